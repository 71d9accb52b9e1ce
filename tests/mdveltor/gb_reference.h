// The plain generalized-Born kernels as they stood before the vectorised
// ones replaced them: the STILL, HCT and ACE Born radii, the GB, Coulomb and
// Lennard-Jones pair loop of esolv1 and the Born-radius chain rule, each a
// plain pair loop over the shared blocks. The tests hold the engine's
// kernels to these (equal up to the order of the sums).
#pragma once

#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/esolv_shared.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/surface.h"
#include "mdveltor/switch.h"
#include "mdveltor/units.h"

namespace mdveltor::gbref {

using namespace mdveltor::gb;

constexpr double kPi = 3.141592653589793;

// Work arrays of the reference kernels.
struct Work {
  AtomReals g_rad, g_factor, g_sum;
  Arr1<int, kMaxAtom> g_skip, g_mark;
  Arr1<double, kMaxAtom> g_weight, g_charge;
};
inline Work& work() {
  static Work w;
  return w;
}

inline void still(int n) {
  const Solvset& s = solvset;
  const double p5inv = 1.0 / s.stillp5;
  const double pip5 = kPi * s.stillp5;
  const double* x = atomxyz.x.data();
  const double* y = atomxyz.y.data();
  const double* z = atomxyz.z.data();
  const double* rs = s.solvradius.data();
  const double* vol = s.solvvolume.data();
  int* mark = work().g_skip.data();
  std::fill(mark, mark + n, 0);
  for (int i = 1; i <= n; ++i) {
    mark[i - 1] = i;
    for (int j = 1; j <= links.nattached(i); ++j) mark[links.attached(j, i) - 1] = i;
    for (int j = 1; j <= links.count13(i); ++j) mark[links.list13(j, i) - 1] = i;
    const double xi = x[i - 1], yi = y[i - 1], zi = z[i - 1], ri = rs[i - 1];
    double g = s.gbself(i);
    for (int k = 0; k < n; ++k) {
      if (mark[k] == i) continue;
      const double dx = xi - x[k], dy = yi - y[k], dz = zi - z[k];
      const double r2 = dx * dx + dy * dy + dz * dz;
      // A coincident atom adds nothing: c / r^4 vanishes as r goes to 0.
      if (r2 == 0.0) continue;
      const double r4 = r2 * r2;
      const double contact = ri + rs[k];
      const double ratio = r2 / (contact * contact);
      double c = 1.0;
      if (ratio <= p5inv) {
        const double h = 0.5 * (1.0 - std::cos(ratio * pip5));
        c = h * h;
      }
      g += s.stillp4 * c * vol[k] / r4;
    }
    if (g < -166.02691 / kMaxBornRadius) {
      const double a = -166.02691 / g;
      solvset.bornradius(i) = a;
      work().g_factor(i) = a * a / 166.02691;
    } else {
      solvset.bornradius(i) = kMaxBornRadius;  // buried beyond the largest radius
      work().g_factor(i) = 0.0;
    }
  }
}

inline double hctTerm(double r, double ri, double sk) {
  const double lower = std::max(ri, r - sk);
  const double l = 1.0 / lower, u = 1.0 / (r + sk);
  const double l2 = l * l, u2 = u * u;
  return l - u + 0.25 * r * (u2 - l2) + (0.5 / r) * std::log(u / l) + (0.25 * sk * sk / r) * (l2 - u2);
}

// Each unordered pair is visited once and descreens both atoms; every
// atom's sum still takes its neighbours in ascending order.
inline void hct(int n) {
  const double* x = atomxyz.x.data();
  const double* y = atomxyz.y.data();
  const double* z = atomxyz.z.data();
  const double* rad = work().g_rad.data();
  const double* scale = solvset.hctscale.data();
  double* sum = work().g_sum.data();
  for (int i = 0; i < n; ++i) sum[i] = 1.0 / rad[i];
  for (int i = 0; i < n; ++i) {
    const double xi = x[i], yi = y[i], zi = z[i];
    const double ri = rad[i], si = ri * scale[i];
    double own = sum[i];
    for (int k = i + 1; k < n; ++k) {
      const double dx = xi - x[k], dy = yi - y[k], dz = zi - z[k];
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (r == 0.0) continue;  // a coincident pair descreens neither atom
      const double rk = rad[k], sk = rk * scale[k];
      if (ri < r + sk) own -= 0.5 * hctTerm(r, ri, sk);
      if (rk < r + si) sum[k] -= 0.5 * hctTerm(r, rk, si);
    }
    sum[i] = own;
  }
  for (int i = 1; i <= n; ++i) {
    const double ri = rad[i - 1];
    const double si = sum[i - 1];
    if (si <= 1.0 / kMaxBornRadius) {
      // Buried beyond the largest radius (a sum at or below zero included).
      solvset.bornradius(i) = std::max(ri, kMaxBornRadius);
      work().g_factor(i) = 0.0;
      continue;
    }
    const double inv = 1.0 / si;
    if (ri < inv) {
      solvset.bornradius(i) = inv;
      work().g_factor(i) = 0.5 * inv * inv;
    } else {
      // The radius sits on its lower bound, which does not move with the
      // neighbours.
      solvset.bornradius(i) = ri;
      work().g_factor(i) = 0.0;
    }
  }
}

inline double aceTerm(const Solvset& s, int ci, int ck, double vol, double r, double r2) {
  const double u = s.aceu(ci, ck);
  const double u4 = u * u * u * u;
  const double w = r * r2 / (r2 * r2 + u4);
  const double w2 = w * w;
  return s.acew(ci, ck) * std::exp(-r2 / s.aces2(ci, ck)) + vol * 0.039788735772973836 * w2 * w2;
}

// Each unordered pair is visited once and descreens both atoms; every
// atom's sum still takes its neighbours in ascending order.
inline void ace(int n) {
  const Solvset& s = solvset;
  double total = 0.0;
  for (int i = 1; i <= n; ++i) total += s.solvvolume(i);
  const double rmu = std::pow(0.75 * total * 0.3183098861837907, 1.0 / 3.0);
  const double b0 = 0.5 / rmu;
  const double* x = atomxyz.x.data();
  const double* y = atomxyz.y.data();
  const double* z = atomxyz.z.data();
  const int* cls = atprops.atomclass.data();
  const double* vol = s.solvvolume.data();
  double* sum = work().g_sum.data();
  for (int i = 1; i <= n; ++i) {
    const int ci = cls[i - 1];
    sum[i - 1] = 1.0 / s.solvradius(i) + 2.0 * s.acew(ci, ci);
  }
  for (int i = 0; i < n; ++i) {
    const int ci = cls[i];
    const double xi = x[i], yi = y[i], zi = z[i];
    double own = sum[i];
    for (int k = i + 1; k < n; ++k) {
      const int ck = cls[k];
      const double dx = xi - x[k], dy = yi - y[k], dz = zi - z[k];
      const double r2 = dx * dx + dy * dy + dz * dz;
      const double r = std::sqrt(r2);
      own -= 2.0 * aceTerm(s, ci, ck, vol[k], r, r2);
      sum[k] -= 2.0 * aceTerm(s, ck, ci, vol[i], r, r2);
    }
    sum[i] = own;
  }
  for (int i = 1; i <= n; ++i) {
    const double si = sum[i - 1];
    if (si >= b0) {
      const double a = 1.0 / si;
      solvset.bornradius(i) = a;
      work().g_factor(i) = 2.0 * a * a;
    } else {
      // Below the threshold the radius follows the tangent of 1/sum at b0:
      // the same value 2 rmu and slope there, growing as the sum falls, so
      // it never drops below 2 rmu however negative the sum becomes.
      solvset.bornradius(i) = 4.0 * rmu * (1.0 - rmu * si);
      work().g_factor(i) = 8.0 * rmu * rmu;
    }
  }
}

// The reference radii by the model of solvset.solvmodel (STILL, HCT, ACE),
// into solvset.bornradius; their chain factors in work().g_factor.
inline void born() {
  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i) work().g_rad(i) = solvset.solvradius(i) + solvset.radoffset;
  if (solvset.solvmodel == "STILL") {
    still(n);
  } else if (solvset.solvmodel == "HCT") {
    hct(n);
  } else if (solvset.solvmodel == "ACE") {
    ace(n);
  }
}

inline double hctDerivative(double r, double rinv, double ri, double sk) {
  const double uu = r + sk;
  const bool follows = r - sk > ri;  // the lower limit moves with r
  const double ll = follows ? r - sk : ri;
  const double l = 1.0 / ll, u = 1.0 / uu;
  const double l2 = l * l, u2 = u * u;
  const double du = -u2;                  // du/dr
  const double dl = follows ? -l2 : 0.0;  // dl/dr
  const double dlogu = -u;                // (du/dr) / u
  const double dlogl = follows ? -l : 0.0;
  const double s2 = sk * sk;
  const double rinv2 = rinv * rinv;
  return dl - du + 0.25 * (u2 - l2) + 0.5 * r * (u * du - l * dl) - 0.5 * rinv2 * std::log(ll * u) +
         0.5 * rinv * (dlogu - dlogl) - 0.25 * s2 * rinv2 * (l2 - u2) + 0.5 * s2 * rinv * (l * dl - u * du);
}

// dT/dr of the ACE descreening term with weight w, squared width s2, volume
// vol and length u.
inline double aceDerivative(double r, double r2, double w, double s2, double vol, double u) {
  const double u4 = u * u * u * u;
  const double den = r2 * r2 + u4;
  const double q = r * r2 / den;
  const double dq = r2 * (3.0 * u4 - r2 * r2) / (den * den);
  // A class pair with no gaussian weight has no width either (0 / 0).
  const double gauss = w != 0.0 ? w * std::exp(-r2 / s2) * (-2.0 * r / s2) : 0.0;
  return gauss + vol * 0.039788735772973836 * 4.0 * q * q * q * dq;
}

inline void addPair(int i, int k, double dx, double dy, double dz, double r, double dedr) {
  const double g = dedr / r;
  GradArr& d = gparts.g(kGradSolv);
  d(1, i) += g * dx;
  d(2, i) += g * dy;
  d(3, i) += g * dz;
  d(1, k) -= g * dx;
  d(2, k) -= g * dy;
  d(3, k) -= g * dz;
  virtens.vir(1) += g * dx * dx;
  virtens.vir(2) += g * dy * dy;
  virtens.vir(3) += g * dz * dz;
}

// The chain rule (after born() and esolv1gb()).
inline void chainRule() {
  const Solvset& s = solvset;
  const int n = atomxyz.n;
  const FText<5>& model = s.solvmodel;
  const bool isStill = model == "STILL", isHct = model == "HCT", isAce = model == "ACE";
  if (!isStill && !isHct && !isAce) return;
  const double* x = atomxyz.x.data();
  const double* y = atomxyz.y.data();
  const double* z = atomxyz.z.data();
  double* wt = work().g_weight.data();
  for (int i = 1; i <= n; ++i) wt[i - 1] = s.borndrv(i) * work().g_factor(i);
  if (isStill) {
    const double p5inv = 1.0 / s.stillp5;
    const double pip5 = kPi * s.stillp5;
    std::fill(work().g_mark.begin(), work().g_mark.begin() + n, 0);
    for (int i = 1; i < n; ++i) {
      work().g_mark(i) = i;
      for (int j = 1; j <= links.nattached(i); ++j) work().g_mark(links.attached(j, i)) = i;
      for (int j = 1; j <= links.count13(i); ++j) work().g_mark(links.list13(j, i)) = i;
      const double wi = wt[i - 1];
      const double ri = s.solvradius(i), vi = s.solvvolume(i);
      for (int k = i + 1; k <= n; ++k) {
        if (work().g_mark(k) == i) continue;
        const double dx = x[i - 1] - x[k - 1], dy = y[i - 1] - y[k - 1], dz = z[i - 1] - z[k - 1];
        const double r2 = dx * dx + dy * dy + dz * dz;
        if (r2 == 0.0) continue;  // a coincident pair adds nothing to the radii
        const double r = std::sqrt(r2);
        const double contact = ri + s.solvradius(k);
        const double ratio = r2 / (contact * contact);
        double c = 1.0, dc = 0.0;
        if (ratio <= p5inv) {
          const double theta = ratio * pip5;
          const double h = 0.5 * (1.0 - std::cos(theta));
          c = h * h;
          dc = 2.0 * h * std::sin(theta) * theta;
        }
        const double r5 = r2 * r2 * r;
        const double dedr = s.stillp4 * (dc - 4.0 * c) / r5 * (wi * s.solvvolume(k) + wt[k - 1] * vi);
        addPair(i, k, dx, dy, dz, r, dedr);
      }
    }
    return;
  }
  for (int i = 1; i < n; ++i) {
    const double wi = wt[i - 1];
    const int ci = atprops.atomclass(i);
    const double ri = s.solvradius(i) + s.radoffset;
    for (int k = i + 1; k <= n; ++k) {
      const double wk = wt[k - 1];
      const double dx = x[i - 1] - x[k - 1], dy = y[i - 1] - y[k - 1], dz = z[i - 1] - z[k - 1];
      const double r2 = dx * dx + dy * dy + dz * dz;
      const double r = std::sqrt(r2);
      double dedr = 0.0;
      if (isHct) {
        if (r == 0.0) continue;  // a coincident pair adds nothing to the radii
        const double rk = s.solvradius(k) + s.radoffset;
        const double sk = rk * s.hctscale(k);
        const double si = ri * s.hctscale(i);
        const double rinv = 1.0 / r;
        if (ri < r + sk && wi != 0.0) dedr += wi * hctDerivative(r, rinv, ri, sk);
        if (rk < r + si && wk != 0.0) dedr += wk * hctDerivative(r, rinv, rk, si);
      } else {
        const int ck = atprops.atomclass(k);
        dedr += wi * aceDerivative(r, r2, s.acew(ci, ck), s.aces2(ci, ck), s.solvvolume(k), s.aceu(ci, ck));
        dedr += wk * aceDerivative(r, r2, s.acew(ck, ci), s.aces2(ck, ci), s.solvvolume(i), s.aceu(ck, ci));
      }
      if (dedr != 0.0) addPair(i, k, dx, dy, dz, r, dedr);
    }
  }
}

// The pair loop of esolv1.
inline void esolv1gb() {
  const int n = atomxyz.n;
  // Without charge sites the loop still runs, with every charge 0, so that
  // the Lennard-Jones pairs this path stands in for are not lost.
  const Chglist& cl = chglist;
  for (int i = 1; i <= n; ++i) {
    const int s = cl.nsites > 0 ? cl.atomsite(i) : 0;
    work().g_charge(i) = s > 0 ? cl.charge(s) : 0.0;
  }
  switch_("CHARGE");
  const Tapcof& t = tapcof;
  const double m = 0.5 * (t.off + t.cut);
  const double m2 = m * m;
  const double rm = 1.0 / m;
  const double fc = units::kCoulomb / ffunits.dielectric;
  const double chgscale = ffunits.chgscale;
  const double vdwscale = vdwform.vdwscale;
  const bool useImage = pbcbox.use_image != 0;
  const Solvset& s = solvset;
  const int* active = actlist.activeflag.data();
  const int* mol = molinfo.atommol.data();
  const int* cls = atprops.atomclass.data();
  const double* x = atomxyz.x.data();
  const double* y = atomxyz.y.data();
  const double* z = atomxyz.z.data();
  const double* a = s.bornradius.data();
  const double* q = work().g_charge.data();
  double* bd = solvset.borndrv.data();
  GradArr& grad = gparts.g(kGradPair3);
  double& esolv = eparts.e(kSlotSolv);
  double& evdw = eparts.e(kSlotVdw);
  double& evdw14 = eparts.e(kSlotVdw14);
  double& echg = eparts.e(kSlotCharge);

  // Self terms.
  for (int i = 1; i <= n; ++i) {
    work().g_mark(i) = 0;
    if (active[i - 1] == 0 || q[i - 1] == 0.0) continue;
    double e, deda;
    gb::selfTerm(q[i - 1], a[i - 1], m2, e, deda);
    esolv += e;
    bd[i - 1] += deda;
  }

  double vxx = 0, vyy = 0, vzz = 0, einter = 0;
  for (int i = 1; i < n; ++i) {
    work().g_mark(i) = i;
    for (int j = 1; j <= links.nattached(i); ++j) work().g_mark(links.attached(j, i)) = i;
    for (int j = 1; j <= links.count13(i); ++j) work().g_mark(links.list13(j, i)) = i;
    for (int j = 1; j <= links.count14(i); ++j) work().g_mark(links.list14(j, i)) = -i;
    const double qi = q[i - 1], ai = a[i - 1];
    const double xi = x[i - 1], yi = y[i - 1], zi = z[i - 1];
    const bool iActive = active[i - 1] != 0;
    const int ci = cls[i - 1];
    double gxi = 0, gyi = 0, gzi = 0, bdi = 0;
    for (int k = i + 1; k <= n; ++k) {
      if (!iActive && active[k - 1] == 0) continue;
      double dx = xi - x[k - 1], dy = yi - y[k - 1], dz = zi - z[k - 1];
      // The nearest image in the box itself, whatever the replicated cell.
      if (useImage) boxImage(dx, dy, dz);
      const double r2 = dx * dx + dy * dy + dz * dz;
      if (r2 > t.off2) continue;
      const double r = std::sqrt(r2);
      const double rr = 1.0 / r;
      const int mk = work().g_mark(k);
      const bool one4 = mk == -i;
      const bool excluded = mk == i;
      const double qq = qi * q[k - 1];
      double etot = 0.0, dedr = 0.0;
      if (qq != 0.0) {
        const double egb = gb::kGbFactor * qq;
        const double egbs = one4 ? egb / chgscale : egb;
        const gb::PairTerm p = gb::pairTerm(r, r2, ai * a[k - 1], egb, egbs, t, m2);
        esolv += p.e;
        etot += p.e;
        dedr += p.dedr;
        bdi += a[k - 1] * p.deda;
        bd[k - 1] += ai * p.deda;
      }
      if (!excluded) {
        double ec = 0.0, dec = 0.0;
        if (qq != 0.0) {
          double e = fc * qq;
          if (one4) e /= chgscale;
          ec = e * (rr - rm);
          dec = -e * rr * rr;
          if (r2 > t.cut2) {
            double tv, dt, sv, ds;
            taper5(t, r, tv, dt);
            smooth7(t, r, sv, ds);
            dec = dec * tv + ec * dt + e * ds;
            ec = ec * tv + e * sv;
          }
        }
        const int ck = cls[k - 1];
        double rv, eps;
        if (one4) {
          rv = vdwpair.radmin14(ci, ck);
          eps = vdwpair.epsilon14(ci, ck) / vdwscale;
        } else {
          rv = vdwpair.radmin(ci, ck);
          eps = vdwpair.epsilon(ci, ck);
        }
        double elj = 0.0, delj = 0.0;
        if (eps != 0.0) {
          const double p2 = rv * rv * rr * rr;
          const double p = p2 * p2 * p2;
          elj = eps * (p * p - 2.0 * p);
          delj = -12.0 * eps * (p * p - p) * rr;
          if (r2 > t.cut2) {
            double tv, dt;
            taper5(t, r, tv, dt);
            delj = delj * tv + elj * dt;
            elj *= tv;
          }
        }
        echg += ec;
        if (one4) {
          evdw14 += elj;
        } else {
          evdw += elj;
        }
        etot += ec + elj;
        dedr += dec + delj;
      }
      const double g = dedr * rr;
      gxi += g * dx;
      gyi += g * dy;
      gzi += g * dz;
      grad(1, k) -= g * dx;
      grad(2, k) -= g * dy;
      grad(3, k) -= g * dz;
      vxx += g * dx * dx;
      vyy += g * dy * dy;
      vzz += g * dz * dz;
      if (mol[i - 1] != mol[k - 1]) einter += etot;
    }
    grad(1, i) += gxi;
    grad(2, i) += gyi;
    grad(3, i) += gzi;
    bd[i - 1] += bdi;
  }
  virtens.vir(1) += vxx;
  virtens.vir(2) += vyy;
  virtens.vir(3) += vzz;
  interen.einter += einter;
}

// The whole esolv1 term by the reference kernels.
inline void esolv1() {
  eparts.e(kSlotVdw) = eparts.e(kSlotVdw14) = eparts.e(kSlotCharge) = eparts.e(kSlotSolv) = 0.0;
  for (int a : {kGradPair1, kGradPair2, kGradPair3, kGradSolv})
    for (int i = 1; i <= atomxyz.n; ++i) gparts.g(a)(1, i) = gparts.g(a)(2, i) = gparts.g(a)(3, i) = 0.0;
  clearBornDerivatives();
  born();
  nonpolar();
  esolv1gb();
  chainRule();
}

}  // namespace mdveltor::gbref
