/*
 * Measures a distance, a bond angle or a signed dihedral from the shared coordinates in atomxyz,
 * with zero atom indices choosing the case: ic == 0 gives the distance, id == 0 the angle at ib,
 * otherwise the dihedral about ib-ic. Both angular cases form a cosine and pass it to angleOf,
 * which returns degrees.
 */
#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/numeric.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {

double angleOf(double c0) {
  c0 = std::clamp(c0, -1.0, 1.0);
  // The clamp keeps rounding from making the root's argument negative. For c0 = 0.5 the sine is
  // 0.866 and the result 60 degrees.
  return std::atan2(std::sqrt((1.0 + c0) * (1.0 - c0)), c0) * units::kDegreesPerRadian;
}
}  // namespace

double geometry(int ia, int ib, int ic, int id) {
  const Atomxyz& p = atomxyz;
  if (ic == 0) {
    double dx = p.x(ia) - p.x(ib), dy = p.y(ia) - p.y(ib), dz = p.z(ia) - p.z(ib);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  if (id == 0) {
    double xab = p.x(ia) - p.x(ib), yab = p.y(ia) - p.y(ib), zab = p.z(ia) - p.z(ib);
    double xcb = p.x(ic) - p.x(ib), ycb = p.y(ic) - p.y(ib), zcb = p.z(ic) - p.z(ib);
    double rab2 = xab * xab + yab * yab + zab * zab;
    double rcb2 = xcb * xcb + ycb * ycb + zcb * zcb;
    double rabc = std::sqrt(rab2 * rcb2);
    // Coincident atoms leave the angle undefined; 0 avoids the division.
    if (rabc == 0.0) return 0.0;
    return angleOf((xab * xcb + yab * ycb + zab * zcb) / rabc);
  }
  double xba = p.x(ib) - p.x(ia), yba = p.y(ib) - p.y(ia), zba = p.z(ib) - p.z(ia);
  double xcb = p.x(ic) - p.x(ib), ycb = p.y(ic) - p.y(ib), zcb = p.z(ic) - p.z(ib);
  double xdc = p.x(id) - p.x(ic), ydc = p.y(id) - p.y(ic), zdc = p.z(id) - p.z(ic);
  // t = (b - a) x (c - b), u = (c - b) x (d - c)
  double xt = yba * zcb - ycb * zba, yt = zba * xcb - zcb * xba, zt = xba * ycb - xcb * yba;
  double xu = ycb * zdc - ydc * zcb, yu = zcb * xdc - zdc * xcb, zu = xcb * ydc - xdc * ycb;
  double rtru = std::sqrt((xt * xt + yt * yt + zt * zt) * (xu * xu + yu * yu + zu * zu));
  if (rtru == 0.0) return 0.0;
  double angle = angleOf((xt * xu + yt * yu + zt * zu) / rtru);
  // angleOf covers only 0 to 180, so the side of the a-b-c plane on which d lies supplies the
  // sign.
  if (xba * xu + yba * yu + zba * zu < 0.0) angle = -angle;
  return angle;
}

}  // namespace mdveltor
