#include "mdveltor/switch.h"

#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/box.h"
#include "mdveltor/periodic.h"

namespace mdveltor {

namespace {

bool modeIs(std::string_view mode, std::string_view word) { return mode.substr(0, word.size()) == word; }

// Integral of r^k from a to b (k not -1).
double powInt(int k, double a, double b) { return (std::pow(b, k + 1) - std::pow(a, k + 1)) / (k + 1); }

// For the switch S(r) = q0 + q1 r^2 + q2 r^4 + q3 r^6 on [a, b]:
// int12 = int S r^-10, int6 = int S r^-4, dint12 = int r S' r^-10,
// dint6 = int r S' r^-4, each from a to b, term by term.
struct WindowIntegrals {
  double int12, int6, dint12, dint6;
};

WindowIntegrals windowIntegrals(double q0, double q1, double q2, double q3, double a, double b) {
  WindowIntegrals w;
  w.int12 = q0 * powInt(-10, a, b) + q1 * powInt(-8, a, b) + q2 * powInt(-6, a, b) + q3 * powInt(-4, a, b);
  w.int6 = q0 * powInt(-4, a, b) + q1 * powInt(-2, a, b) + q2 * powInt(0, a, b) + q3 * powInt(2, a, b);
  // r S'(r) = 2 q1 r^2 + 4 q2 r^4 + 6 q3 r^6
  w.dint12 = 2.0 * q1 * powInt(-8, a, b) + 4.0 * q2 * powInt(-6, a, b) + 6.0 * q3 * powInt(-4, a, b);
  w.dint6 = 2.0 * q1 * powInt(-2, a, b) + 4.0 * q2 * powInt(0, a, b) + 6.0 * q3 * powInt(2, a, b);
  return w;
}

// Coefficients of S(r) = (ro^2 - r^2)^2 (ro^2 + 2 r^2 - 3 rc^2) / (ro^2 - rc^2)^3
// in powers of r^2; all zero when the window has no width.
void r2Switch(double ro, double rc, double& q0, double& q1, double& q2, double& q3) {
  q0 = q1 = q2 = q3 = 0.0;
  const double ro2 = ro * ro, rc2 = rc * rc;
  const double d = (ro2 - rc2) * (ro2 - rc2) * (ro2 - rc2);
  if (d == 0.0) return;
  q0 = (ro2 - 3.0 * rc2) * ro2 * ro2 / d;
  q1 = 6.0 * ro2 * rc2 / d;
  q2 = -3.0 * (ro2 + rc2) / d;
  q3 = 2.0 / d;
}

}  // namespace

void switch_(std::string_view mode) {
  Tapcof& t = tapcof;
  Cutset& s = cutset;

  if (modeIs(mode, "VDW")) {
    t.off = s.vdwcutoff;
    t.cut = s.vdwtaper;
  } else if (modeIs(mode, "CHARGE")) {
    t.off = s.chgcutoff;
    t.cut = s.chgtaper;
  } else if (modeIs(mode, "CHGDPL")) {
    t.off = std::sqrt(s.chgcutoff * s.dplcutoff);
    t.cut = std::sqrt(s.chgtaper * s.dpltaper);
  } else if (modeIs(mode, "DIPOLE")) {
    t.off = s.dplcutoff;
    t.cut = s.dpltaper;
  } else if (modeIs(mode, "MPOLE")) {
    t.off = s.mpolecutoff;
    t.cut = s.mpoletaper;
  } else if (modeIs(mode, "EWALD")) {
    t.off = s.ewaldcutoff;
    t.cut = s.ewaldcutoff;
  } else {
    t.off = std::min({s.vdwcutoff, s.chgcutoff, s.dplcutoff, s.mpolecutoff});
    t.cut = std::min({s.vdwtaper, s.chgtaper, s.dpltaper, s.mpoletaper});
  }
  t.woff = s.watercutoff;
  t.wcut = s.watertaper;

  replica(t.off);

  t.off2 = t.off * t.off;
  t.cut2 = t.cut * t.cut;
  t.woff2 = t.woff * t.woff;
  t.wcut2 = t.wcut * t.wcut;

  t.c0 = t.c1 = t.c2 = t.c3 = t.c4 = t.c5 = 0.0;
  t.f0 = t.f1 = t.f2 = t.f3 = t.f4 = t.f5 = t.f6 = t.f7 = 0.0;
  t.s0 = t.s1 = t.s2 = t.s3 = 0.0;
  t.w0 = t.w1 = t.w2 = t.w3 = 0.0;

  if (!(t.cut < t.off)) return;  // empty window: no smoothing at all

  const double ro = t.off, rc = t.cut;
  const double wo = t.woff, wc = t.wcut;
  r2Switch(ro, rc, t.s0, t.s1, t.s2, t.s3);
  // A water window of no width keeps its switch at zero (a sharp cut at
  // woff); its tail integral below is then the plain sharp-cut correction.
  r2Switch(wo, wc, t.w0, t.w1, t.w2, t.w3);

  // The integrals reach down to the smoothing start; a start at zero (or
  // below) would make them infinite, so they are left as they were.
  if (s.longrangevdw != 0 && wc > 0.0) {
    const WindowIntegrals w = windowIntegrals(t.w0, t.w1, t.w2, t.w3, wc, wo);
    s.wint12 = w.int12 - std::pow(wc, -9) / 9.0;
    s.wint6 = w.int6 - std::pow(wc, -3) / 3.0;
    s.wdint12 = w.dint12;
    s.wdint6 = w.dint6;
  }
  if (s.antitapervdw != 0 && rc > 0.0) {
    const WindowIntegrals w = windowIntegrals(t.s0, t.s1, t.s2, t.s3, rc, ro);
    s.tint12 = w.int12;
    s.tint6 = w.int6;
    s.tdint12 = w.dint12;
    s.tdint6 = w.dint6;
  }

  // Fifth-order taper: 1 at rc, 0 at ro, first and second derivatives zero
  // at both ends.
  const double denom = std::pow(ro - rc, 5);
  t.c0 = ro * ro * ro * (ro * ro - 5.0 * ro * rc + 10.0 * rc * rc) / denom;
  t.c1 = -30.0 * ro * ro * rc * rc / denom;
  t.c2 = 30.0 * (ro * ro * rc + ro * rc * rc) / denom;
  t.c3 = -10.0 * (ro * ro + 4.0 * ro * rc + rc * rc) / denom;
  t.c4 = 15.0 * (ro + rc) / denom;
  t.c5 = -6.0 / denom;

  // Seventh-order charge smoothing: value, slope and curvature zero at both
  // ends. A smoothing start at zero gives no polynomial (its denominator
  // vanishes).
  if (modeIs(mode, "CHARGE")) {
    const double term = 9.3 * rc * ro / (ro - rc);
    const double denom7 = term * std::pow(rc - ro, 7);
    if (denom7 != 0.0 && std::isfinite(denom7)) {
      const double ro2 = ro * ro, ro3 = ro2 * ro, ro4 = ro3 * ro;
      const double rc2 = rc * rc, rc3 = rc2 * rc, rc4 = rc3 * rc;
      t.f0 = ro3 * rc3 * (64.0 * ro - 39.0 * rc) / denom7;
      t.f1 = ro2 * rc2 * (117.0 * rc2 - 100.0 * rc * ro - 192.0 * ro2) / denom7;
      t.f2 = ro * rc * (192.0 * ro3 + 534.0 * rc * ro2 - 84.0 * rc2 * ro - 117.0 * rc3) / denom7;
      t.f3 = (-64.0 * ro4 - 612.0 * rc * ro3 - 450.0 * rc2 * ro2 + 212.0 * rc3 * ro + 39.0 * rc4) / denom7;
      t.f4 = (217.0 * ro3 + 684.0 * rc * ro2 + 66.0 * rc2 * ro - 92.0 * rc3) / denom7;
      t.f5 = (42.0 * rc2 - 300.0 * rc * ro - 267.0 * ro2) / denom7;
      t.f6 = (139.0 * ro + 36.0 * rc) / denom7;
      t.f7 = -25.0 / denom7;
    }
  }
}

}  // namespace mdveltor
