// Nonpolar term and Born-radius chain rule of the generalized-Born paths.
#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/esolv_shared.h"

namespace mdveltor::gb {

namespace {

constexpr double kPi = 3.141592653589793;
Arr1<int, kMaxAtom> g_mark;
Arr1<double, kMaxAtom> g_weight;  // borndrv times the radius's chain factor

// d(term)/dr of the HCT descreening of a sphere of radius ri by a neighbour
// sphere of scaled radius sk at distance r (ri < r + sk), rinv = 1/r.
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
  return dl - du + 0.25 * (u2 - l2) + 0.5 * r * (u * du - l * dl) -
         0.5 * rinv2 * std::log(ll * u) + 0.5 * rinv * (dlogu - dlogl) -
         0.25 * s2 * rinv2 * (l2 - u2) + 0.5 * s2 * rinv * (l * dl - u * du);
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

}  // namespace

void clearBornDerivatives() {
  for (int i = 1; i <= atomxyz.n; ++i) solvset.borndrv(i) = 0.0;
}

void nonpolar() {
  const Solvset& s = solvset;
  for (int i = 1; i <= atomxyz.n; ++i) {
    const double a = s.bornradius(i);
    if (a == 0.0) continue;
    const double rs = s.solvradius(i);
    const double ratio = rs / a;
    const double r3 = ratio * ratio * ratio;
    const double e = 12.566370614359172 * s.surfcoef(i) * (rs + 1.4) * (rs + 1.4) * r3 * r3;
    eparts.e(kSlotSolv) += e;
    solvset.borndrv(i) += -6.0 * e / a;
  }
}

void chainRule() {
  const Solvset& s = solvset;
  const int n = atomxyz.n;
  const FText<5>& model = s.solvmodel;
  const bool isStill = model == "STILL", isHct = model == "HCT", isAce = model == "ACE";
  if (!isStill && !isHct && !isAce) return;
  const double* x = atomxyz.x.data();
  const double* y = atomxyz.y.data();
  const double* z = atomxyz.z.data();
  double* wt = g_weight.data();
  for (int i = 1; i <= n; ++i) wt[i - 1] = s.borndrv(i) * bornChainFactor(i);
  if (isStill) {
    const double p5inv = 1.0 / s.stillp5;
    const double pip5 = kPi * s.stillp5;
    std::fill(g_mark.begin(), g_mark.begin() + n, 0);
    for (int i = 1; i < n; ++i) {
      g_mark(i) = i;
      for (int j = 1; j <= links.nattached(i); ++j) g_mark(links.attached(j, i)) = i;
      for (int j = 1; j <= links.count13(i); ++j) g_mark(links.list13(j, i)) = i;
      const double wi = wt[i - 1];
      const double ri = s.solvradius(i), vi = s.solvvolume(i);
      for (int k = i + 1; k <= n; ++k) {
        if (g_mark(k) == i) continue;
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
        const double dedr = s.stillp4 * (dc - 4.0 * c) / r5 *
                            (wi * s.solvvolume(k) + wt[k - 1] * vi);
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
        dedr += wi * aceDerivative(r, r2, s.acew(ci, ck), s.aces2(ci, ck), s.solvvolume(k),
                                   s.aceu(ci, ck));
        dedr += wk * aceDerivative(r, r2, s.acew(ck, ci), s.aces2(ck, ci), s.solvvolume(i),
                                   s.aceu(ck, ci));
      }
      if (dedr != 0.0) addPair(i, k, dx, dy, dz, r, dedr);
    }
  }
}

}  // namespace mdveltor::gb
