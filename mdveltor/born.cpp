// born: Born radii of the generalized-Born solvation term, recomputed from
// the current coordinates at every energy evaluation.
#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/surface.h"

namespace mdveltor {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kFourPi = 12.566370614359172;

// Work arrays: the offset radius of every atom, the skip mark of the STILL
// sum, the chain-rule factor of each atom's radius and the descreening sums.
AtomReals g_rad;
Arr1<int, kMaxAtom> g_skip;
AtomReals g_factor;
AtomReals g_sum;  // descreening sums of HCT and ACE

void onion(int n) {
  for (int i = 1; i <= n; ++i) {
    const double kept = g_rad(i);
    double a = kept;
    double t = 0.1;
    double sum = 0.0;
    for (;;) {
      g_rad(i) = a + 0.5 * t;
      double area = 0.0;
      surfatom(i, area, g_rad);
      const double f = area / (kFourPi * g_rad(i) * g_rad(i));
      if (f >= 0.99) {
        sum += 1.0 / a;
        break;
      }
      sum += f * (1.0 / a - 1.0 / (a + t));
      a += t;
      t *= 1.5;
    }
    solvset.bornradius(i) = 1.0 / sum;
    g_rad(i) = kept;
    g_factor(i) = 0.0;
  }
}

void still(int n) {
  const Solvset& s = solvset;
  const double p5inv = 1.0 / s.stillp5;
  const double pip5 = kPi * s.stillp5;
  const double* x = atomxyz.x.data();
  const double* y = atomxyz.y.data();
  const double* z = atomxyz.z.data();
  const double* rs = s.solvradius.data();
  const double* vol = s.solvvolume.data();
  int* mark = g_skip.data();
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
      g_factor(i) = a * a / 166.02691;
    } else {
      solvset.bornradius(i) = kMaxBornRadius;  // buried beyond the largest radius
      g_factor(i) = 0.0;
    }
  }
}

// Descreening of a sphere of radius ri by a neighbour sphere of scaled
// radius sk at distance r (ri < r + sk).
inline double hctTerm(double r, double ri, double sk) {
  const double lower = std::max(ri, r - sk);
  const double l = 1.0 / lower, u = 1.0 / (r + sk);
  const double l2 = l * l, u2 = u * u;
  return l - u + 0.25 * r * (u2 - l2) + (0.5 / r) * std::log(u / l) +
         (0.25 * sk * sk / r) * (l2 - u2);
}

// Each unordered pair is visited once and descreens both atoms; every
// atom's sum still takes its neighbours in ascending order.
void hct(int n) {
  const double* x = atomxyz.x.data();
  const double* y = atomxyz.y.data();
  const double* z = atomxyz.z.data();
  const double* rad = g_rad.data();
  const double* scale = solvset.hctscale.data();
  double* sum = g_sum.data();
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
      g_factor(i) = 0.0;
      continue;
    }
    const double inv = 1.0 / si;
    if (ri < inv) {
      solvset.bornradius(i) = inv;
      g_factor(i) = 0.5 * inv * inv;
    } else {
      // The radius sits on its lower bound, which does not move with the
      // neighbours.
      solvset.bornradius(i) = ri;
      g_factor(i) = 0.0;
    }
  }
}

// The ACE descreening of an atom of class ci by a neighbour of class ck and
// volume vol at squared distance r2 (distance r).
inline double aceTerm(const Solvset& s, int ci, int ck, double vol, double r, double r2) {
  const double u = s.aceu(ci, ck);
  const double u4 = u * u * u * u;
  const double w = r * r2 / (r2 * r2 + u4);
  const double w2 = w * w;
  return s.acew(ci, ck) * std::exp(-r2 / s.aces2(ci, ck)) + vol * 0.039788735772973836 * w2 * w2;
}

// Each unordered pair is visited once and descreens both atoms; every
// atom's sum still takes its neighbours in ascending order.
void ace(int n) {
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
  double* sum = g_sum.data();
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
      g_factor(i) = 2.0 * a * a;
    } else {
      // Below the threshold the radius follows the tangent of 1/sum at b0:
      // the same value 2 rmu and slope there, growing as the sum falls, so
      // it never drops below 2 rmu however negative the sum becomes.
      solvset.bornradius(i) = 4.0 * rmu * (1.0 - rmu * si);
      g_factor(i) = 8.0 * rmu * rmu;
    }
  }
}

void listing(int n) {
  // (/," Born Radii for Individual Atoms :",/)
  logRecord(rec::Record().br().L(" Born Radii for Individual Atoms :").br());
  // (1X,5(I7,F8.3))
  for (int k = 1; k <= n; k += 5) {
    rec::Record r;
    r.X(1);
    for (int i = k; i <= std::min(k + 4, n); ++i) r.I(i, 7).F(solvset.bornradius(i), 8, 3);
    logRecord(r);
  }
}

}  // namespace

double bornChainFactor(int i) { return g_factor(i); }

void born() {
  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i) g_rad(i) = solvset.solvradius(i) + solvset.radoffset;
  const FText<5>& model = solvset.solvmodel;
  if (model == "ONION") {
    onion(n);
  } else if (model == "STILL") {
    still(n);
  } else if (model == "HCT") {
    hct(n);
  } else if (model == "ACE") {
    ace(n);
  }
  if (msgctl.debug != 0) listing(n);
}

}  // namespace mdveltor
