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

}  // namespace pbq
