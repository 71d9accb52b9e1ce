// Angle bending: harmonic in degrees with cubic to sextic corrections, or
// a Fourier series term.
//
// In three passes over the angles: the cosines of the angles that count,
// their arc cosines in a loop of their own, then the energies and
// gradients, in angle order as one pass would give them. A call to the arc
// cosine in the middle of the geometry would keep every value of it in
// memory across the call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mdveltor/eterms.h"
#include "mdveltor/units.h"
#include "mdveltor/valence.h"

namespace mdveltor {

namespace {

// The angles of one call that count, and their cosines, then their values
// in degrees.
struct AngleWork {
  std::vector<int> live;
  std::vector<double> theta;
};
AngleWork angleWork;

}  // namespace

void eangle1() {
  using namespace valence;
  GradArr& g = startTerm(kSlotAngle, kGradAngle);
  const Anglst& an = anglst;
  const Ffunits& f = ffunits;
  const double u = f.angleunit;
  const double c3 = f.anglecubic, c4 = f.anglequartic, c5 = f.anglepentic, c6 = f.anglesextic;

  const bool mutating = mutatedRangesInUse();
  // The arms of angle m and the normal of their plane.
  struct Arms {
    Vec a, b, p;
  };
  auto arms = [](int i, int j, int k) {
    const Vec pj = pos(j);
    const Vec a = pos(i) - pj;
    const Vec b = pos(k) - pj;
    return Arms{a, b, cross(b, a)};
  };
  AngleWork& w = angleWork;
  w.live.clear();
  w.theta.clear();
  for (int m = 1; m <= an.nangles; ++m) {
    const int i = an.angleatoms(1, m), j = an.angleatoms(2, m), k = an.angleatoms(3, m);
    if (!active(i) && !active(j) && !active(k)) continue;
    if (mutating && joinsMutatedRanges(i, j, k)) continue;
    const Arms r = arms(i, j, k);
    const double rp = std::sqrt(dot(r.p, r.p));
    if (rp == 0) continue;  // linear or a zero-length arm: no plane, no term
    const double ra2 = dot(r.a, r.a), rb2 = dot(r.b, r.b);
    w.live.push_back(m);
    w.theta.push_back(std::clamp(dot(r.a, r.b) / std::sqrt(ra2 * rb2), -1.0, 1.0));
  }
  const std::size_t nlive = w.live.size();
  double* theta = w.theta.data();
  for (std::size_t l = 0; l < nlive; ++l) theta[l] = units::kDegreesPerRadian * std::acos(theta[l]);

  double e = 0;
  for (std::size_t l = 0; l < nlive; ++l) {
    const int m = w.live[l];
    const int i = an.angleatoms(1, m), j = an.angleatoms(2, m), k = an.angleatoms(3, m);
    const Arms r = arms(i, j, k);
    const Vec a = r.a, b = r.b, p = r.p;
    const double rp = std::sqrt(dot(p, p));
    const double ra2 = dot(a, a), rb2 = dot(b, b);
    const double t = theta[l];
    const double kf = an.angleforce(m);
    double de;
    if (std::memcmp(an.angletype(m).c, "FOURIER ", 8) == 0) {
      const double period = an.angleperiod(m);
      const double q = (period * t - an.angleideal(m)) * units::kRadiansPerDegree;
      const double ff = 2.0 * (units::kDegreesPerRadian / period) * (units::kDegreesPerRadian / period);
      e += u * kf * ff * (1.0 + std::cos(q));
      de = -u * kf * ff * period * std::sin(q);
    } else {
      const double dt = t - an.angleideal(m);
      const double dt2 = dt * dt, dt3 = dt2 * dt, dt4 = dt2 * dt2;
      e += u * kf * dt2 * (1.0 + c3 * dt + c4 * dt2 + c5 * dt3 + c6 * dt4);
      de = u * kf * dt * units::kDegreesPerRadian *
           (2.0 + 3.0 * c3 * dt + 4.0 * c4 * dt2 + 5.0 * c5 * dt3 + 6.0 * c6 * dt4);
    }
    const Vec gi = (-de / (ra2 * rp)) * cross(a, p);
    const Vec gk = (de / (rb2 * rp)) * cross(b, p);
    add(g, i, gi);
    add(g, k, gk);
    add(g, j, -1.0 * (gi + gk));
    virtens.vir(1) += a.x * gi.x + b.x * gk.x;
    virtens.vir(2) += a.y * gi.y + b.y * gk.y;
    virtens.vir(3) += a.z * gi.z + b.z * gk.z;
  }
  eparts.e(kSlotAngle) = e;
}

}  // namespace mdveltor
