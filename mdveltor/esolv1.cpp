// esolv1: Lennard-Jones, Coulomb and generalized-Born/surface-area solvation
// of a run without free-energy mutations: Born radii, the nonpolar term, the
// GB pair loop (which also takes the Lennard-Jones and Coulomb pairs) and the
// forces of the Born radii's motion.
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/esolv_shared.h"
#include "mdveltor/eterms.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/periodic.h"
#include "mdveltor/switch.h"

namespace mdveltor {

namespace {

Arr1<int, kMaxAtom> g_mark;     // +i: self, 1-2, 1-3 of atom i; -i: 1-4
Arr1<double, kMaxAtom> g_charge;

void clearArray(int a) {
  GradArr& g = gparts.g(a);
  for (int i = 1; i <= atomxyz.n; ++i) g(1, i) = g(2, i) = g(3, i) = 0.0;
}

}  // namespace

void esolv1() {
  eparts.e(kSlotVdw) = 0.0;
  eparts.e(kSlotVdw14) = 0.0;
  eparts.e(kSlotCharge) = 0.0;
  eparts.e(kSlotSolv) = 0.0;
  clearArray(kGradPair1);
  clearArray(kGradPair2);
  clearArray(kGradPair3);
  clearArray(kGradSolv);
  gb::clearBornDerivatives();
  born();
  gb::nonpolar();
  esolv1gb();
  esolv1rb();
}

void esolv1gb() {
  const int n = atomxyz.n;
  // Without charge sites the loop still runs, with every charge 0, so that
  // the Lennard-Jones pairs this path stands in for are not lost.
  const Chglist& cl = chglist;
  for (int i = 1; i <= n; ++i) {
    const int s = cl.nsites > 0 ? cl.atomsite(i) : 0;
    g_charge(i) = s > 0 ? cl.charge(s) : 0.0;
  }
  switch_("CHARGE");
  const Tapcof& t = tapcof;
  const double m = 0.5 * (t.off + t.cut);
  const double m2 = m * m;
  const double rm = 1.0 / m;
  const double fc = gb::kCoulomb / ffunits.dielectric;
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
  const double* q = g_charge.data();
  double* bd = solvset.borndrv.data();
  GradArr& grad = gparts.g(kGradPair3);
  double& esolv = eparts.e(kSlotSolv);
  double& evdw = eparts.e(kSlotVdw);
  double& evdw14 = eparts.e(kSlotVdw14);
  double& echg = eparts.e(kSlotCharge);

  // Self terms.
  for (int i = 1; i <= n; ++i) {
    g_mark(i) = 0;
    if (active[i - 1] == 0 || q[i - 1] == 0.0) continue;
    double e, deda;
    gb::selfTerm(q[i - 1], a[i - 1], m2, e, deda);
    esolv += e;
    bd[i - 1] += deda;
  }

  double vxx = 0, vyy = 0, vzz = 0, einter = 0;
  for (int i = 1; i < n; ++i) {
    g_mark(i) = i;
    for (int j = 1; j <= links.nattached(i); ++j) g_mark(links.attached(j, i)) = i;
    for (int j = 1; j <= links.count13(i); ++j) g_mark(links.list13(j, i)) = i;
    for (int j = 1; j <= links.count14(i); ++j) g_mark(links.list14(j, i)) = -i;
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
      const int mk = g_mark(k);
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
            gb::taper(t, r, tv, dt);
            gb::shiftPoly(t, r, sv, ds);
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
            gb::taper(t, r, tv, dt);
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

void esolv1rb() { gb::chainRule(); }

}  // namespace mdveltor
