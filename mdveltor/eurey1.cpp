// Urey-Bradley 1-3 stretching.
#include <cmath>

#include "mdveltor/eterms.h"
#include "mdveltor/valence.h"

namespace mdveltor {

void eurey1() {
  using namespace valence;
  GradArr& g = startTerm(kSlotUrey, kGradUrey);
  const Ureylst& ub = ureylst;
  const double u = ffunits.ureyunit, c3 = ffunits.ureycubic, c4 = ffunits.ureyquartic;

  const bool mutating = mutatedRangesInUse();
  double e = 0, vx = 0, vy = 0, vz = 0;
  for (int m = 1; m <= ub.nurey; ++m) {
    const int i = ub.ureyatoms(1, m), k = ub.ureyatoms(2, m);
    if (!active(i) && !active(k)) continue;
    // With mutated ranges in use, a pair that joins them is left out of energy, gradient and
    // virial alike.
    if (mutating && joinsMutatedRanges(i, k)) continue;
    const double xik = atomxyz.x(i) - atomxyz.x(k);
    const double yik = atomxyz.y(i) - atomxyz.y(k);
    const double zik = atomxyz.z(i) - atomxyz.z(k);
    const double r = std::sqrt(xik * xik + yik * yik + zik * zik);
    const double dt = r - ub.ureyideal(m);
    const double dt2 = dt * dt;
    const double kf = ub.ureyforce(m);
    e += u * kf * dt2 * (1.0 + c3 * dt + c4 * dt2);
    // The exact derivative of the energy line above, so the two must be changed together. With u =
    // 1, kf = 10, dt = 0.1 and no cubic or quartic part, the energy is 0.1 and de is 2.
    const double de = 2.0 * u * kf * dt * (1.0 + 1.5 * c3 * dt + 2.0 * c4 * dt2);
    // Coincident end atoms: no direction, no gradient (as for bonds).
    const double s = r > 0 ? de / r : 0.0;
    const double gx = s * xik, gy = s * yik, gz = s * zik;
    double* gi = g.col(i);
    double* gk = g.col(k);
    gi[0] += gx;
    gi[1] += gy;
    gi[2] += gz;
    gk[0] -= gx;
    gk[1] -= gy;
    gk[2] -= gz;
    // Since the two ends get opposite gradients, separation times gradient gives the pair's virial
    // without reference to an origin; the three diagonal parts are summed locally and added once
    // after the loop.
    vx += xik * gx;
    vy += yik * gy;
    vz += zik * gz;
  }
  eparts.e(kSlotUrey) = e;
  virtens.vir(1) += vx;
  virtens.vir(2) += vy;
  virtens.vir(3) += vz;
}

}  // namespace mdveltor
