#include <algorithm>

#include "mdveltor/periodic.h"

namespace mdveltor::detail {

// The shortest of v = (x, y, z) and its 26 neighbours v + i A + j B + k C
// (i, j, k in -1..1) for the lattice A = (ax, 0, 0), B = (bx, by, 0),
// C = (cx, cy, cz); v wins ties.
void minimumLatticeImage(double x, double y, double z, double ax, double bx, double by, double cx, double cy,
                         double cz, double& dx, double& dy, double& dz) {
  double best = x * x + y * y + z * z;

  // No lattice vector is shorter than the smallest distance between
  // opposite cell faces, so a vector within half that distance is already
  // the shortest. Face distance = volume / face area, compared squared:
  // 4 |v|^2 area^2 <= volume^2 for each face.
  const double vol = ax * by * cz;
  const double vol2 = vol * vol;
  const double bc1 = by * cz, bc2 = -bx * cz, bc3 = bx * cy - by * cx;  // b x c
  const double ca2 = cz * ax, ca3 = -cy * ax;                           // c x a
  const double ab3 = ax * by;                                           // a x b
  const double areaMax2 = std::max({bc1 * bc1 + bc2 * bc2 + bc3 * bc3, ca2 * ca2 + ca3 * ca3, ab3 * ab3});
  if (4.0 * best * areaMax2 <= vol2) {
    dx = x;
    dy = y;
    dz = z;
    return;
  }

  double bestx = x, besty = y, bestz = z;
  for (int k = -1; k <= 1; ++k) {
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

// Monoclinic and triclinic cells. Wrapping the components in box axes puts
// the displacement into the cell parallelepiped centred on the origin, which
// in a skewed cell is not always its shortest image: a corner of the
// parallelepiped can lie closer to a neighbouring lattice point. The wrapped
// vector is therefore compared with its 26 neighbours v + i A + j B + k C
// (i, j, k in -1..1, A, B, C the cell vectors) and the shortest is kept; the
// wrapped vector wins ties.
void imageSkewed(double& dx, double& dy, double& dz, int cell) {
  const Pbcbox& p = pbcbox;
  const Cellrep& c = cellrep;

  double zf = dz / p.gammaterm;
  double yf = (dy - zf * p.betaterm) / p.gammasin;
  double xf = dx - zf * p.betacos - yf * p.gammacos;
  if (cell > 0) {
    xf += c.replicashift(1, cell) * p.aaxis;
    yf += c.replicashift(2, cell) * p.baxis;
    zf += c.replicashift(3, cell) * p.caxis;
  }
  xf = wrapPeriod(xf, c.xcell, c.xcell2);
  yf = wrapPeriod(yf, c.ycell, c.ycell2);
  zf = wrapPeriod(zf, c.zcell, c.zcell2);
  const double x = xf + yf * p.gammacos + zf * p.betacos;
  const double y = yf * p.gammasin + zf * p.betaterm;
  const double z = zf * p.gammaterm;

  minimumLatticeImage(x, y, z, c.xcell, c.ycell * p.gammacos, c.ycell * p.gammasin, c.zcell * p.betacos,
                      c.zcell * p.betaterm, c.zcell * p.gammaterm, dx, dy, dz);
}

}  // namespace mdveltor::detail
