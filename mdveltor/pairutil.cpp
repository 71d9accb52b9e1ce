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

  const double ax = p.aaxis;
  const double bx = p.baxis * p.gammacos, by = p.baxis * p.gammasin;
  const double cx = p.caxis * p.betacos, cy = p.caxis * p.betaterm, cz = p.caxis * p.gammaterm;
  double best = x * x + y * y + z * z;

  // No lattice vector is shorter than the smallest distance between opposite
  // faces, so a vector within half that distance is already the shortest
  // (face distance = volume / face area, compared squared).
  const double vol = ax * by * cz;
  const double bc1 = by * cz, bc2 = -bx * cz, bc3 = bx * cy - by * cx;
  const double ca2 = cz * ax, ca3 = -cy * ax;
  const double ab3 = ax * by;
  const double areaMax2 =
      std::max({bc1 * bc1 + bc2 * bc2 + bc3 * bc3, ca2 * ca2 + ca3 * ca3, ab3 * ab3});
  double bestx = x, besty = y, bestz = z;
  if (4.0 * best * areaMax2 > vol * vol) {
    for (int k = -1; k <= 1; ++k)
      for (int j = -1; j <= 1; ++j) {
        const double ty = y + j * by + k * cy;
        const double tz = z + k * cz;
        const double txjk = x + j * bx + k * cx;
        for (int i = -1; i <= 1; ++i) {
          const double tx = txjk + i * ax;
          const double r2 = tx * tx + ty * ty + tz * tz;
          if (r2 < best) {
            best = r2;
            bestx = tx;
            besty = ty;
            bestz = tz;
          }
        }
      }
  }
  dx = bestx;
  dy = besty;
  dz = bestz;
}

}  // namespace detail
}  // namespace mdveltor
