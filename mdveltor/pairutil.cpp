#include "mdveltor/pairutil.h"

#include <algorithm>

#include "platform/recordfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

void replicaWarning() {
  rec::write(rec::kStdErr, rec::Record().br().L("cutoffs too large for speed method"));
}

namespace detail {

// Wrapping the components in box axes puts the displacement into the box
// parallelepiped centred on the origin; in a skewed box a corner of it can
// lie closer to a neighbouring lattice point, so the 26 lattice neighbours
// are compared and the shortest kept (the wrapped vector wins ties).
void boxImageSkewed(double& dx, double& dy, double& dz) {
  const Pbcbox& p = pbcbox;
  double zf = dz / p.gammaterm;
  double yf = (dy - zf * p.betaterm) / p.gammasin;
  double xf = dx - zf * p.betacos - yf * p.gammacos;
  xf = wrapPeriod(xf, p.aaxis, p.halfa);
  yf = wrapPeriod(yf, p.baxis, p.halfb);
  zf = wrapPeriod(zf, p.caxis, p.halfc);
  const double x = xf + yf * p.gammacos + zf * p.betacos;
  const double y = yf * p.gammasin + zf * p.betaterm;
  const double z = zf * p.gammaterm;

  minimumLatticeImage(x, y, z, p.aaxis, p.baxis * p.gammacos, p.baxis * p.gammasin, p.caxis * p.betacos,
                      p.caxis * p.betaterm, p.caxis * p.gammaterm, dx, dy, dz);
}

}  // namespace detail
}  // namespace mdveltor
