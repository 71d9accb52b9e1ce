// Pieces shared by the pair kernels: the exclusion mask, the charge of each
// atom, the minimum image by the box, the taper polynomials of the cut-off
// window and the replica warning.
#pragma once

#include <cmath>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/box.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/blocks/nonbond.h"
#include "mdveltor/periodic.h"

namespace mdveltor {

// Stamps the exclusion mask for atom i before its partners are visited:
// mask[i] = i, then every 1-2, 1-3 and 1-4 partner k gets the CHG-12-USE,
// CHG-13-USE or CHG-14-USE setting times i (a later list overwrites an
// earlier one). A partner with mask[k] == i is excluded, one with
// mask[k] == -i is a 1-4 pair. The mask is indexed by atom number (entry 0
// unused) and is never cleared between atoms: values stamped for another
// atom can never equal +i or -i.
inline void stampMask(int* mask, int i) {
  mask[i] = i;
  const int u12 = ffunits.chg12use * i;
  const int u13 = ffunits.chg13use * i;
  const int u14 = ffunits.chg14use * i;
  const int* a = links.attached.col(i);
  for (int j = 0, nj = links.nattached(i); j < nj; ++j) mask[a[j]] = u12;
  const int* l13 = links.list13.col(i);
  for (int j = 0, nj = links.count13(i); j < nj; ++j) mask[l13[j]] = u13;
  const int* l14 = links.list14.col(i);
  for (int j = 0, nj = links.count14(i); j < nj; ++j) mask[l14[j]] = u14;
}

// Partial charge of atom i's charge site, 0.0 for an atom without one.
inline double atomCharge(int i) {
  const int s = chglist.atomsite(i);
  return s >= 1 ? chglist.charge(s) : 0.0;
}

namespace detail {
// The monoclinic and triclinic cases of boxImage().
void boxImageSkewed(double& dx, double& dy, double& dz);
}  // namespace detail

// Reduces a displacement to its minimum image in the periodic box itself,
// whatever the replicated cell: the orthogonal box wraps each component by
// its box length, the skewed boxes wrap in box axes and keep the shortest
// lattice neighbour, the truncated octahedron adds its corner rule. Values of
// exactly half a period stay. With copies of the box in use (a cut-off beyond
// half the box) this is the nearest image only, as the kernels warn.
inline void boxImage(double& dx, double& dy, double& dz) {
  const Pbcbox& p = pbcbox;
  if (p.orthogonal != 0) {
    dx = wrapPeriod(dx, p.aaxis, p.halfa);
    dy = wrapPeriod(dy, p.baxis, p.halfb);
    dz = wrapPeriod(dz, p.caxis, p.halfc);
  } else if (p.monoclinic != 0 || p.triclinic != 0) {
    detail::boxImageSkewed(dx, dy, dz);
  } else if (p.octahedron != 0) {
    image(dx, dy, dz, 0);
  }
}

// The fifth-order taper T(r) of the window and its derivative dT/dr.
inline void taper5(const Tapcof& w, double r, double& t, double& dt) {
  const double r2 = r * r, r3 = r2 * r, r4 = r2 * r2, r5 = r4 * r;
  t = w.c0 + w.c1 * r + w.c2 * r2 + w.c3 * r3 + w.c4 * r4 + w.c5 * r5;
  dt = w.c1 + 2.0 * w.c2 * r + 3.0 * w.c3 * r2 + 4.0 * w.c4 * r3 + 5.0 * w.c5 * r4;
}

// The seventh-order charge smoothing polynomial P(r) and dP/dr.
inline void smooth7(const Tapcof& w, double r, double& p, double& dp) {
  const double r2 = r * r, r3 = r2 * r, r4 = r2 * r2, r5 = r4 * r, r6 = r3 * r3, r7 = r6 * r;
  p = w.f0 + w.f1 * r + w.f2 * r2 + w.f3 * r3 + w.f4 * r4 + w.f5 * r5 + w.f6 * r6 + w.f7 * r7;
  dp = w.f1 + 2.0 * w.f2 * r + 3.0 * w.f3 * r2 + 4.0 * w.f4 * r3 + 5.0 * w.f5 * r4 + 6.0 * w.f6 * r5 +
       7.0 * w.f7 * r6;
}

// The switch in r^2 of the main window, S(r2) = s0 + s1 r2 + s2 r2^2 +
// s3 r2^3, and (1/r) dS/dr.
inline void switchR2(const Tapcof& w, double r2, double& s, double& ds) {
  s = w.s0 + r2 * (w.s1 + r2 * (w.s2 + r2 * w.s3));
  ds = 2.0 * w.s1 + r2 * (4.0 * w.s2 + r2 * 6.0 * w.s3);
}

// The same switch for the water window.
inline void switchWaterR2(const Tapcof& w, double r2, double& s, double& ds) {
  s = w.w0 + r2 * (w.w1 + r2 * (w.w2 + r2 * w.w3));
  ds = 2.0 * w.w1 + r2 * (4.0 * w.w2 + r2 * 6.0 * w.w3);
}

// The warning of the pair kernels when the cut-off needs copies of the box:
// an empty record and "cutoffs too large for speed method" on the standard
// error stream; the kernel's energies stand with the nearest image only.
void replicaWarning();

// The all-pairs kernel behind enbn1().
void enbn1a();
// How often enbn1a() has built its site list so far (tests, benchmarks).
long long enbn1ListBuilds();
// How often enbn1a() has collected its sites and their atoms from the
// topology (again only after the atoms, their sites, charges, classes,
// molecules, bonded partners or the exclusion settings changed).
long long enbn1SiteCollections();
// The free-energy kernels behind enbn1mut(): every group pair, and the
// neighbour-list candidates with the water-water fast path.
void enbn1mua();
void enbn1muc();

}  // namespace mdveltor
