// State a resumed run takes from the restart file beyond the run's own
// blocks: the steps of the unit done by earlier runs.
#pragma once

#include "mdveltor/blocks/registry.h"

namespace mdveltor {

struct Dynresume {
  // Steps of this unit taken by earlier runs (0 in a fresh run). The
  // fast-change lambda schedule counts its steps from here.
  int priorsteps;
};
MDV_BLOCK(Dynresume, dynresume);

}  // namespace mdveltor
