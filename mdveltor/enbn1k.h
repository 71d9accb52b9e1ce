// The vector kernel of the plain nonbonded term: one row site against a block
// of partner sites of equal atom count, one partner site per vector lane.
// enbn1k.isa.cpp is compiled once per instruction set (see simdisa.h); every
// build of it gives the same per-lane arithmetic and differs from the others
// only in how many lanes are summed together.
#pragma once

#include "mdveltor/simdisa.h"

namespace mdveltor::enbn1k {

inline constexpr int kMaxSiteAtoms = 4;  // larger groups take the general pair path
inline constexpr int kMaxLanes = 8;      // the widest vector; blocks are padded to it

// The atoms of the row site: offset from the site, charge times the Coulomb
// factor, and the vdW radius and depth columns of each atom's class.
struct Row {
  int na = 0;
  double ox[kMaxSiteAtoms], oy[kMaxSiteAtoms], oz[kMaxSiteAtoms], q[kMaxSiteAtoms];
  const double* rad[kMaxSiteAtoms];
  const double* eps[kMaxSiteAtoms];
};

// The window: cut-off and taper start squared, the Coulomb shift and the
// taper (c) and charge smoothing (f) coefficients.
struct Window {
  double cut2, shift;
  double c[6], f[8];
};

// Partner sites of one block, structure of arrays, n lanes padded up to a
// multiple of kMaxLanes with copies of lane 0 and weight 0. Inputs: the
// imaged site separation d (row site minus partner site) and its square, 1
// for a partner in another molecule, the lane weight (1, or 0 for padding),
// and per partner atom b < nb its offset from its site, its charge and its
// class index (class - 1). When the class of atom b is the same in every
// lane, uniform[b] holds it (else -1) and the kernel reads the tables once.
// Outputs: per partner atom the sum over the row atoms of the pair forces
// (to be subtracted from that atom's gradient), and the smoothing force on
// the partner site (to be subtracted from its gradient).
struct Block {
  int n = 0, nb = 0;
  double *dx, *dy, *dz, *r2, *inter, *weight;
  double *ox[kMaxSiteAtoms], *oy[kMaxSiteAtoms], *oz[kMaxSiteAtoms], *q[kMaxSiteAtoms];
  int* cls[kMaxSiteAtoms];
  int uniform[kMaxSiteAtoms];
  double *gx[kMaxSiteAtoms], *gy[kMaxSiteAtoms], *gz[kMaxSiteAtoms];
  double *tx, *ty, *tz;
};

// Accumulators kept across the rows of one evaluation, one slot per lane;
// summed lane by lane in lane order at the end.
struct Sums {
  double ev[kMaxLanes], ec[kMaxLanes], einter[kMaxLanes];
  double vx[kMaxLanes], vy[kMaxLanes], vz[kMaxLanes];  // d (pair force + smoothing force)
};

// Row outputs, added to: gradient of each row atom and the smoothing force on
// the row site.
struct RowOut {
  double gx[kMaxSiteAtoms], gy[kMaxSiteAtoms], gz[kMaxSiteAtoms];
  double tx, ty, tz;
};

using BlockKernel = void (*)(const Row& row, const Window& w, const Block& blk, Sums& sums, RowOut& out);

// The kernel of each instruction set (declared for every set; only those the
// build compiled are defined, see simdisa.cpp).
void blockKernelBaseline(const Row&, const Window&, const Block&, Sums&, RowOut&);
void blockKernelAvx2(const Row&, const Window&, const Block&, Sums&, RowOut&);
void blockKernelAvx512(const Row&, const Window&, const Block&, Sums&, RowOut&);

// The kernel of the instruction set in use (simdIsa()).
BlockKernel blockKernel();

}  // namespace mdveltor::enbn1k
