// Mutation spring of free-energy runs: a harmonic spring between the
// geometric centres of the atoms mutated in and the atoms mutated out, added
// to the extra-term slot and gradient array.
#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/eterms.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/periodic.h"

namespace mdveltor {

namespace {

constexpr int kSlot = kSlotExtra;
constexpr int kArray = kGradExtra;

// Count, geometric centre and mass centre of one mutation range. A range
// with first atom 0 or its last atom before its first is empty: count 0 and
// both centres at the origin.
struct Centres {
  int first = 0, last = -1, count = 0;
  double gx = 0, gy = 0, gz = 0;
  double cx = 0, cy = 0, cz = 0;
};

Centres centres(int range) {
  Centres c;
  const int lo = mutrange.rangefirst(range);
  const int hi = mutrange.rangelast(range);
  if (lo < 1 || hi < lo) return c;
  c.first = lo;
  c.last = hi;
  c.count = hi - lo + 1;
  double mass = 0.0;
  for (int i = lo; i <= hi; ++i) {
    const double x = atomxyz.x(i), y = atomxyz.y(i), z = atomxyz.z(i);
    const double m = atmass.mass(i);
    c.gx += x;
    c.gy += y;
    c.gz += z;
    c.cx += m * x;
    c.cy += m * y;
    c.cz += m * z;
    mass += m;
  }
  c.gx /= c.count;
  c.gy /= c.count;
  c.gz /= c.count;
  if (mass > 0.0) {
    c.cx /= mass;
    c.cy /= mass;
    c.cz /= mass;
  } else {
    c.cx = c.cy = c.cz = 0.0;
  }
  return c;
}

}  // namespace

void mspring1() {
  const Centres in = centres(1);
  const Centres out = centres(2);
  double gx = in.gx - out.gx, gy = in.gy - out.gy, gz = in.gz - out.gz;
  double cx = in.cx - out.cx, cy = in.cy - out.cy, cz = in.cz - out.cz;
  if (pbcbox.use_image != 0) {  // nearest images in the box itself
    boxImage(gx, gy, gz);
    boxImage(cx, cy, cz);
  }
  const double k = fepset.springmut;
  eparts.e(kSlot) += 0.5 * k * (gx * gx + gy * gy + gz * gz);
  if (in.count > 0) {
    const double f = k / in.count;
    for (int i = in.first; i <= in.last; ++i) {
      gparts.g(kArray)(1, i) += f * gx;
      gparts.g(kArray)(2, i) += f * gy;
      gparts.g(kArray)(3, i) += f * gz;
    }
  }
  if (out.count > 0) {
    const double f = k / out.count;
    for (int i = out.first; i <= out.last; ++i) {
      gparts.g(kArray)(1, i) -= f * gx;
      gparts.g(kArray)(2, i) -= f * gy;
      gparts.g(kArray)(3, i) -= f * gz;
    }
  }
  // The force between the two groups times the distance of their mass
  // centres, both in the atomic and in the molecular virial.
  const double vx = k * gx * cx, vy = k * gy * cy, vz = k * gz * cz;
  virtens.vir(1) += vx;
  virtens.vir(2) += vy;
  virtens.vir(3) += vz;
  virtens.virmol(1) += vx;
  virtens.virmol(2) += vy;
  virtens.virmol(3) += vz;
}

}  // namespace mdveltor
