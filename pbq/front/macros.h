// The multi-run macros of the "macro" section: "test", "focussing",
// "binding", "random" and "duplex".
#pragma once

#include "pbq/front/run_state.h"

namespace pbq {

// One step of the macro whose list slot the command loop is at (position i).
// Answers the position the loop continues from before its advance: the
// macro's first slot, rewritten into the step's command, comes next, or the
// entry behind the macro's two slots once it has ended. A count above 1000
// throws ToolkitExit (code 15); a count below 2 skips the macro.
int run_macro_step(RunState& rs, int i);

// The grid of a focussing run around the target box that box_min and
// box_max hold on entry (atom coordinates, no radii): centred on it, with
// the dimensions for the fine spacing h and a buffer b on each side, and
// focus_levels set to the number of doublings of h after which the grid
// holds the molecule's atoms. Sets the grid's spacing to h; box_min and
// box_max hold the widened box of the molecule afterwards.
void focussing_grid(RunState& rs, float h, float b);

}  // namespace pbq
