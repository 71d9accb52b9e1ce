// Improper dihedrals: harmonic in the dihedral angle's deviation.
#include <algorithm>
#include <cmath>

#include "mdveltor/eterms.h"
#include "mdveltor/numeric.h"
#include "mdveltor/units.h"
#include "mdveltor/valence.h"

namespace mdveltor {

void eimprop1() {
  using namespace valence;
  GradArr& g = startTerm(kSlotImprop, kGradImprop);
  const Imprlst& im = imprlst;
  const double u = ffunits.impropunit;

  double e = 0;
  Dihedral d;
  for (int m = 1; m <= im.nimpr; ++m) {
    const int i = im.impratoms(1, m), j = im.impratoms(2, m);
    const int k = im.impratoms(3, m), l = im.impratoms(4, m);
    if (!active(i) && !active(j) && !active(k) && !active(l)) continue;
    if (!dihedral(i, j, k, l, d)) continue;
    // acos alone gives 0 to 180 degrees, so the sign comes from sinphi: cosphi 0.5 with a negative
    // sinphi gives -60. The clamp keeps a cosine rounded just past 1 from turning into NaN.
    double phi = units::kDegreesPerRadian * std::acos(std::clamp(d.cosphi, -1.0, 1.0));
    if (d.sinphi < 0) phi = -phi;
    const double dt = wrapPhase(phi - im.imprideal(m)) * units::kRadiansPerDegree;
    const double kf = im.imprforce(m);
    e += u * kf * dt * dt;
    // The last argument is the derivative of u * kf * dt^2 with respect to the angle in radians.
    spreadDihedral(g, i, j, k, l, d, 2.0 * u * kf * dt);
  }
  eparts.e(kSlotImprop) = e;
}

}  // namespace mdveltor
