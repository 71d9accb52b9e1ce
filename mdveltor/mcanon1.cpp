// Multicanonical force factor.
#include "mdveltor/blocks/run.h"
#include "mdveltor/eterms.h"
#include "mdveltor/units.h"

namespace mdveltor {

// dU/dE of U(E) = R T (c0 + c1 E + c2 E^2 + c3 E^3), held at the slope of the
// nearer window end outside the window (the linear continuation of U).
double mcanon1(const double& e) {
  const Mcanpar& p = mcanpar;
  double x = e;
  if (e < p.mcemin) x = p.mcemin;
  if (e > p.mcemax) x = p.mcemax;
  return units::kGasConstant * ensbl.bathtemp * (p.c1 + 2.0 * p.c2 * x + 3.0 * p.c3 * x * x);
}

}  // namespace mdveltor
