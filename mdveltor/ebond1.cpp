// Bond stretching: harmonic with cubic and quartic corrections, or Morse.
#include <cmath>
#include <cstring>
#include <string>

#include "mdveltor/enginelog.h"
#include "mdveltor/eterms.h"
#include "mdveltor/fatal.h"
#include "mdveltor/valence.h"

namespace mdveltor {

// Sums the stretching energy of bonds with at least one active atom: each length's deviation from
// ideal gives an energy and a slope, and the slope gives equal and opposite gradients on the two
// atoms. Gradients are written inside the loop; energy and virial gather in locals and are stored
// after it.
void ebond1() {
  using namespace valence;
  GradArr& g = startTerm(kSlotBond, kGradBond);
  const Bondlst& b = bondlst;
  // An empty bond list returns before the type word is checked, so an unknown type does not end
  // such a run.
  if (b.nbonds <= 0) return;

  const Ffunits& f = ffunits;
  const bool morse = std::memcmp(f.bondtype.c, "MORSE   ", 8) == 0;
  // Any other word has no formula: stop rather than evaluate bonds with
  // values left over from somewhere else.
  if (!morse && std::memcmp(f.bondtype.c, "HARMONIC", 8) != 0) {
    logMessage(" EBOND1  --  Unknown Bond Type " + f.bondtype.trimmed());
    fatal();
  }
  const double u = f.bondunit, c3 = f.bondcubic, c4 = f.bondquartic;

  double e = 0, vx = 0, vy = 0, vz = 0;
  for (int m = 1; m <= b.nbonds; ++m) {
    const int i = b.bondatoms(1, m), j = b.bondatoms(2, m);
    if (!active(i) && !active(j)) continue;
    const double xij = atomxyz.x(i) - atomxyz.x(j);
    const double yij = atomxyz.y(i) - atomxyz.y(j);
    const double zij = atomxyz.z(i) - atomxyz.z(j);
    const double r = std::sqrt(xij * xij + yij * yij + zij * zij);
    const double dt = r - b.bondideal(m);
    const double k = b.bondforce(m);
    double eb, de;
    if (morse) {
      const double w = std::exp(-2.0 * dt);
      // The quarter matches the harmonic form near the ideal length: there 1 - w is about 2 dt, so
      // eb is about u k dt^2.
      const double d = 0.25 * u * k;
      eb = d * (1.0 - w) * (1.0 - w);
      de = 4.0 * d * (1.0 - w) * w;
    } else {
      const double dt2 = dt * dt;
      eb = u * k * dt2 * (1.0 + c3 * dt + c4 * dt2);
      de = 2.0 * u * k * dt * (1.0 + 1.5 * c3 * dt + 2.0 * c4 * dt2);
    }
    e += eb;
    // Coincident atoms: the energy counts, the direction is undefined.
    const double s = r > 0 ? de / r : 0.0;
    const double gx = s * xij, gy = s * yij, gz = s * zij;
    double* gi = g.col(i);
    double* gj = g.col(j);
    gi[0] += gx;
    gi[1] += gy;
    gi[2] += gz;
    gj[0] -= gx;
    gj[1] -= gy;
    gj[2] -= gz;
    vx += xij * gx;
    vy += yij * gy;
    vz += zij * gz;
  }
  eparts.e(kSlotBond) = e;
  // Added, not assigned like the energy, because other terms share this diagonal.
  virtens.vir(1) += vx;
  virtens.vir(2) += vy;
  virtens.vir(3) += vz;
}

}  // namespace mdveltor
