// Geometric restraints: flat-bottomed position, distance and dihedral
// restraints, the BASIN attraction between all atoms and the spherical WALL.
// Energy goes to the restraint slot of eparts, the gradient to its gparts
// array, each term's virial to the diagonal of virtens.
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/eterms.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/periodic.h"

namespace mdveltor {

namespace {

constexpr int kSlot = kSlotGeom;
constexpr int kArray = kGradGeom;
constexpr double kDegPerRad = 57.29577951308232;

void addGrad(int i, double gx, double gy, double gz) {
  gparts.g(kArray)(1, i) += gx;
  gparts.g(kArray)(2, i) += gy;
  gparts.g(kArray)(3, i) += gz;
}

void addVirial(double vx, double vy, double vz) {
  virtens.vir(1) += vx;
  virtens.vir(2) += vy;
  virtens.vir(3) += vz;
}

bool active(int i) { return actlist.activeflag(i) != 0; }

// Flat-bottomed harmonic pull of one atom towards a fixed point.
void positionRestraints() {
  const Rstlist& r = rstlist;
  for (int k = 1; k <= r.nposrest; ++k) {
    const int i = r.posatom;
    if (!active(i)) continue;
    const double dx = atomxyz.x(i) - r.posx;
    const double dy = atomxyz.y(i) - r.posy;
    const double dz = atomxyz.z(i) - r.posz;
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    double dt = dist - r.posradius;
    if (dt < 0.0) dt = 0.0;
    eparts.e(kSlot) += r.posforce * dt * dt;
    const double de = 2.0 * r.posforce * dt / (dist == 0.0 ? 1.0 : dist);
    addGrad(i, de * dx, de * dy, de * dz);
    addVirial(dx * de * dx, dy * de * dy, dz * de * dz);
  }
}

// Flat-bottomed harmonic restraint on the distance of two atoms; atoms of
// different molecules are taken at their nearest image under periodic
// boundaries, and their energy counts as intermolecular.
void distanceRestraints() {
  const Rstlist& r = rstlist;
  for (int k = 1; k <= r.ndistrest; ++k) {
    const int a = r.distatoms(1);
    const int b = r.distatoms(2);
    if (!active(a) && !active(b)) continue;
    const bool intermol = molinfo.atommol(a) != molinfo.atommol(b);
    double dx = atomxyz.x(a) - atomxyz.x(b);
    double dy = atomxyz.y(a) - atomxyz.y(b);
    double dz = atomxyz.z(a) - atomxyz.z(b);
    if (pbcbox.usebounds != 0 && intermol) boxImage(dx, dy, dz);
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    double dt = 0.0;
    if (dist > r.disthigh) {
      dt = dist - r.disthigh;
    } else if (dist < r.distlow) {
      dt = dist - r.distlow;
    }
    const double e = r.distforce * dt * dt;
    eparts.e(kSlot) += e;
    if (intermol) interen.einter += e;
    const double de = 2.0 * r.distforce * dt / (dist == 0.0 ? 1.0 : dist);
    const double gx = de * dx, gy = de * dy, gz = de * dz;
    addGrad(a, gx, gy, gz);
    addGrad(b, -gx, -gy, -gz);
    addVirial(dx * gx, dy * gy, dz * gz);
  }
}

// Brings an angle difference (degrees) into -180..180.
double wrapDegrees(double d) {
  if (d > 180.0) {
    d -= 360.0;
  } else if (d < -180.0) {
    d += 360.0;
  }
  return d;
}

// Flat-bottomed harmonic restraint on a dihedral angle. The flat range runs
// from dihlow up to dihhigh, across 180 degrees when dihlow > dihhigh. With
// three collinear atoms the angle is undefined and the restraint gives
// neither energy nor force.
void dihedralRestraints() {
  const Rstlist& r = rstlist;
  for (int k = 1; k <= r.ndihrest; ++k) {
    const int ia = r.dihatoms(1), ib = r.dihatoms(2), ic = r.dihatoms(3), id = r.dihatoms(4);
    if (!active(ia) && !active(ib) && !active(ic) && !active(id)) continue;
    const double b1x = atomxyz.x(ib) - atomxyz.x(ia);
    const double b1y = atomxyz.y(ib) - atomxyz.y(ia);
    const double b1z = atomxyz.z(ib) - atomxyz.z(ia);
    const double b2x = atomxyz.x(ic) - atomxyz.x(ib);
    const double b2y = atomxyz.y(ic) - atomxyz.y(ib);
    const double b2z = atomxyz.z(ic) - atomxyz.z(ib);
    const double b3x = atomxyz.x(id) - atomxyz.x(ic);
    const double b3y = atomxyz.y(id) - atomxyz.y(ic);
    const double b3z = atomxyz.z(id) - atomxyz.z(ic);
    // u = b1 x b2, w = b2 x b3
    const double ux = b1y * b2z - b1z * b2y;
    const double uy = b1z * b2x - b1x * b2z;
    const double uz = b1x * b2y - b1y * b2x;
    const double wx = b2y * b3z - b2z * b3y;
    const double wy = b2z * b3x - b2x * b3z;
    const double wz = b2x * b3y - b2y * b3x;
    const double u2 = ux * ux + uy * uy + uz * uz;
    const double w2 = wx * wx + wy * wy + wz * wz;
    const double uw = u2 * w2;
    if (uw == 0.0) continue;
    const double b2len = std::sqrt(b2x * b2x + b2y * b2y + b2z * b2z);
    // (u x w) . b2 / |b2|
    const double cx = uy * wz - uz * wy;
    const double cy = uz * wx - ux * wz;
    const double cz = ux * wy - uy * wx;
    const double sine = (cx * b2x + cy * b2y + cz * b2z) / b2len;
    const double cosine = ux * wx + uy * wy + uz * wz;
    const double phi = kDegPerRad * std::atan2(sine, cosine);

    const double lo = r.dihlow, hi = r.dihhigh;
    const bool inside = lo <= hi ? (phi >= lo && phi <= hi) : (phi >= lo || phi <= hi);
    if (inside) continue;
    const double d1 = wrapDegrees(phi - lo);
    const double d2 = wrapDegrees(phi - hi);
    const double dt = std::fabs(d1) < std::fabs(d2) ? d1 : d2;
    const double e = r.dihforce * dt * dt;
    eparts.e(kSlot) += e;
    const int ma = molinfo.atommol(ia);
    if (ma != molinfo.atommol(ib) || ma != molinfo.atommol(ic) || ma != molinfo.atommol(id))
      interen.einter += e;
    const double dedphi = 2.0 * kDegPerRad * r.dihforce * dt;

    // Chain rule of phi: dphi/da = -|b2|/|u|^2 u, dphi/dd = |b2|/|w|^2 w;
    // the middle atoms take the rest so that the four gradients sum to 0.
    const double fa = -dedphi * b2len / u2;
    const double fd = dedphi * b2len / w2;
    const double gax = fa * ux, gay = fa * uy, gaz = fa * uz;
    const double gdx = fd * wx, gdy = fd * wy, gdz = fd * wz;
    const double inv2 = 1.0 / (b2len * b2len);
    const double p = (b1x * b2x + b1y * b2y + b1z * b2z) * inv2;  // b1.b2 / |b2|^2
    const double q = (b3x * b2x + b3y * b2y + b3z * b2z) * inv2;  // b3.b2 / |b2|^2
    const double gbx = -(1.0 + p) * gax + q * gdx;
    const double gby = -(1.0 + p) * gay + q * gdy;
    const double gbz = -(1.0 + p) * gaz + q * gdz;
    const double gcx = -gax - gbx - gdx;
    const double gcy = -gay - gby - gdy;
    const double gcz = -gaz - gbz - gdz;
    addGrad(ia, gax, gay, gaz);
    addGrad(ib, gbx, gby, gbz);
    addGrad(ic, gcx, gcy, gcz);
    addGrad(id, gdx, gdy, gdz);
    // Coordinate times gradient over the four atoms, taken from the bond
    // vectors (the gradients sum to 0): a.ga + b.gb + c.gc + d.gd.
    const double sbx = gbx + gcx + gdx, sby = gby + gcy + gdy, sbz = gbz + gcz + gdz;
    const double scx = gcx + gdx, scy = gcy + gdy, scz = gcz + gdz;
    addVirial(b1x * sbx + b2x * scx + b3x * gdx, b1y * sby + b2y * scy + b3y * gdy,
              b1z * sbz + b2z * scz + b3z * gdz);
  }
}

// Gaussian attraction between every pair of atoms; pairs beyond the reach
// of the exponential contribute the constant -basindepth and no force.
void basin() {
  const Rstlist& r = rstlist;
  const int n = atomxyz.n;
  const double depth = r.basindepth, width = r.basinwidth;
  double e = 0.0;
  double vx = 0.0, vy = 0.0, vz = 0.0;
  for (int i = 1; i < n; ++i) {
    const double xi = atomxyz.x(i), yi = atomxyz.y(i), zi = atomxyz.z(i);
    const bool acti = active(i);
    double gix = 0.0, giy = 0.0, giz = 0.0;
    for (int k = i + 1; k <= n; ++k) {
      if (!acti && !active(k)) continue;
      const double dx = xi - atomxyz.x(k);
      const double dy = yi - atomxyz.y(k);
      const double dz = zi - atomxyz.z(k);
      const double x = -width * (dx * dx + dy * dy + dz * dz);
      if (x > -50.0) {
        const double ex = depth * std::exp(x);
        e += ex - depth;
        const double de = -2.0 * width * ex;
        const double gx = de * dx, gy = de * dy, gz = de * dz;
        gix += gx;
        giy += gy;
        giz += gz;
        addGrad(k, -gx, -gy, -gz);
        vx += dx * gx;
        vy += dy * gy;
        vz += dz * gz;
      } else {
        e -= depth;
      }
    }
    addGrad(i, gix, giy, giz);
  }
  eparts.e(kSlot) += e;
  addVirial(vx, vy, vz);
}

// Keeps atoms near the sphere of radius wallradius + 2.5 about the origin:
// a 12-6 potential in s = R - r with its minimum at s = 2, steep on both
// sides of the sphere. An atom exactly on the sphere (s = 0) is where the
// potential is singular; it gets neither energy nor force there.
void wall() {
  const int n = atomxyz.n;
  const double big = rstlist.wallradius + 2.5;
  for (int i = 1; i <= n; ++i) {
    if (!active(i)) continue;
    const double x = atomxyz.x(i), y = atomxyz.y(i), z = atomxyz.z(i);
    const double dist = std::sqrt(x * x + y * y + z * z);
    const double s = big - dist;
    if (s == 0.0) continue;
    const double s2 = s * s;
    const double s6 = s2 * s2 * s2;
    const double s12 = s6 * s6;
    eparts.e(kSlot) += 2048.0 / s12 - 64.0 / s6;
    const double de = 24576.0 / (s12 * s) - 384.0 / (s6 * s);
    const double f = de / (dist == 0.0 ? 1.0 : dist);
    const double gx = f * x, gy = f * y, gz = f * z;
    addGrad(i, gx, gy, gz);
    // The wall's virial weighs each gradient component with s p_c / r.
    const double w = s / (dist == 0.0 ? 1.0 : dist);
    addVirial(w * x * gx, w * y * gy, w * z * gz);
  }
}

}  // namespace

void egeom1() {
  const int n = atomxyz.n;
  eparts.e(kSlot) = 0.0;
  for (int i = 1; i <= n; ++i) {
    gparts.g(kArray)(1, i) = 0.0;
    gparts.g(kArray)(2, i) = 0.0;
    gparts.g(kArray)(3, i) = 0.0;
  }
  positionRestraints();
  distanceRestraints();
  dihedralRestraints();
  if (rstlist.usebasin != 0) basin();
  if (rstlist.usewall != 0) wall();
}

}  // namespace mdveltor
