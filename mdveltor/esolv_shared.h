// Pieces shared by the two generalized-Born paths (esolv1 and esolv_old):
// the GB pair term, the self term, the nonpolar term and the chain rule that
// turns dE/d(Born radius) into Cartesian forces.
#pragma once

#include <cmath>

#include "mdveltor/blocks/box.h"
#include "mdveltor/gbvec.h"
#include "mdveltor/pairutil.h"

namespace mdveltor::gb {

inline constexpr double kGbFactor = -327.81303047254147;  // -332.05382 (1 - 1/78.3)

// exp(-m^2 / (4 A)) and the matching 1/F at the shift distance m; exp of an
// argument below -745 is exactly 0, which saves the call in vacuum.
inline double shiftExp(double m2, double a) {
  const double arg = m2 / (4.0 * a);
  return arg > 745.2 ? 0.0 : std::exp(-arg);
}

struct PairTerm {
  double e;     // energy
  double dedr;  // dE/dr
  double deda;  // dE/dA, A = a_i a_k
};

// The GB energy of a pair at distance r (r2 = r^2) with A = a_i a_k and
// egb = -327.81 q_i q_k, shifted by its value at the middle m of the taper
// window; the shift's dependence on A is part of dE/dA. In the taper zone
// (r2 > cut2) the energy is tapered and egbs times the smoothing polynomial
// added.
inline PairTerm pairTerm(double r, double r2, double a, double egb, double egbs, const Tapcof& t, double m2) {
  const double ra = 1.0 / a;
  const double x = std::exp(-0.25 * r2 * ra);
  const double f2 = r2 + a * x;
  const double rf = 1.0 / std::sqrt(f2);
  const double inv = egb * rf;
  const double rf2 = rf * rf;
  const double xm = shiftExp(m2, a);
  PairTerm p;
  p.dedr = -inv * r * (1.0 - 0.25 * x) * rf2;
  p.deda = -inv * x * (0.5 + 0.125 * r2 * ra) * rf2;
  if (xm != 0.0) {
    const double fm2 = m2 + a * xm;
    const double invm = egb / std::sqrt(fm2);
    p.e = inv - invm;
    p.deda += invm * xm * (0.5 + 0.125 * m2 * ra) / fm2;
  } else {
    p.e = inv - egb / std::sqrt(m2);
  }
  if (r2 > t.cut2) {
    double tv, dt, sv, ds;
    taper5(t, r, tv, dt);
    smooth7(t, r, sv, ds);
    p.dedr = p.dedr * tv + p.e * dt + egbs * ds;
    p.e = p.e * tv + egbs * sv;
    p.deda *= tv;
  }
  return p;
}

// Self energy of an atom of Born radius a and charge q (half the pair term
// at r = 0) and its derivative by a, shift included.
inline void selfTerm(double q, double a, double m2, double& e, double& deda) {
  const double e0 = kGbFactor * q * q;
  const double aa = a * a;
  const double xm = shiftExp(m2, aa);
  const double fm2 = m2 + aa * xm;
  const double fm = std::sqrt(fm2);
  e = 0.5 * e0 / a - 0.5 * e0 / fm;
  deda = -0.5 * e0 / aa;
  if (xm != 0.0) deda += e0 * a * xm * (0.5 + m2 / (8.0 * aa)) / (fm2 * fm);
}

// Padded work arrays of the vector kernels (gbvec.h): slot s holds one value
// per atom, zero past the atoms it was filled for.
enum PadSlot { kPadX, kPadY, kPadZ, kPadA, kPadB, kPadC, kPadD, kPadE, kPadF, kPadG, kPadH, kPadSlots };
// The slot's array for n atoms, entries n .. n + kPad - 1 set to zero.
double* padded(int slot, int n);
// The same, filled with src[0 .. n).
double* paddedCopy(int slot, const double* src, int n);
// The coordinates of atoms 1..n in slots kPadX, kPadY, kPadZ.
void paddedCoordinates(int n);

// Partner lists of every atom in compressed form (0-based atoms): the
// entries of atom i run from start[i] to start[i + 1] - 1.
struct Partners {
  const int* start;
  const int* list;
  const int* kind;  // +1 for the atom itself, 1-2 and 1-3, -1 for 1-4
};
// STILL's exclusions: the atom itself, its 1-2 and its 1-3 partners.
Partners stillPartners(int n);
// The pair loop's: 1-2 and 1-3 (+1), then 1-4 (-1), in that order.
Partners pairPartners(int n);
// 0-based atom classes of atoms 1..n (padded with class 0).
const int* zeroBasedClasses(int n);

// Clears borndrv of atoms 1..n.
void clearBornDerivatives();
// The nonpolar term of every atom with a Born radius: slot 21 and borndrv.
void nonpolar();
// Forces of the Born radii's motion (STILL, HCT and ACE; nothing for any
// other model) from borndrv, into gradient array 10 and the virial.
void chainRule();

}  // namespace mdveltor::gb
