// The group neighbour list of the free-energy list kernel: for every charge
// group and each of the three mutation ranges, the groups of that range
// numbered at least as high as the group whose centres lie within the list
// cut-off (NEIGHBOR-CUT; water-water pairs of the fast-water scheme within
// NEIGHBOR-WATER-CUT). The list is rebuilt periodically, not at every step,
// so NEIGHBOR-CUT must exceed the interaction cut-off by twice the largest
// drift of a group centre between rebuilds.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

inline constexpr int kMaxNeighborEntries = 900000;

// Sub-list m of group g is entries start(m, g) .. start(m, g) + count(m, g)
// (count -1 for an empty sub-list). For an empty range both are 0 for every
// group and the sub-list must not be read.
struct Nbrlist {
  Arr1<int, kMaxNeighborEntries> entry;  // group numbers, sub-lists one after another
  Arr2<int, kMaxGroup, 3> start;         // start(g, m)
  Arr2<int, kMaxGroup, 3> count;         // count(g, m)
  int built;                             // 1 once makenlist has filled the tables
};
MDV_BLOCK(Nbrlist, nbrlist);

// The positions the list was last built from. The restart file carries
// them, so that a resumed run starts from the list the uninterrupted run
// would be using at that step.
struct Nbrbuild {
  Arr1<double, kMaxAtom> x, y, z;
  int have;  // 1 once positions are held
};
MDV_BLOCK(Nbrbuild, nbrbuild);

// Rewrites the whole list from the current group centres. Ends the run
// without periodic images and when the list would exceed its capacity.
void makenlist();

// True when the list is rebuilt at the evaluation of step `step` with
// NEIGHBOR-FREQ `freq`: at step 0 (the evaluation before the first step) and
// at every step s with s - 1 a multiple of freq (1, freq + 1, 2 freq + 1 ...).
// A period that was never set (0) or is negative rebuilds at every step,
// which keeps the list exact.
inline bool nlistDue(int step, int freq) {
  if (step <= 0) return true;
  if (freq <= 1) return true;
  return (step - 1) % freq == 0;
}

}  // namespace mdveltor
