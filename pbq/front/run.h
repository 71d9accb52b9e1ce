// The runner: one Poisson-Boltzmann job per call, from a control text, a
// parameter file ("file <name>") or a macro type ("forces", "solvation",
// "run", ...), carried out by the command interpreter on one run state.
#pragma once

#include <string>

#include "pbq/foundation/object.h"
#include "pbq/front/run_state.h"

namespace pbq {

// Runs the job. 1 when the command list ran to its end (or to an "exit"), 0
// on a refusal (wrong handle, unknown macro, missing molecule, unreadable
// parameter file, a molecule without charges). A solve that cannot run
// throws ToolkitExit after the object's memory table has been purged.
int pbq_run(const char* text, object_handle handle);

// The control text a macro type composes on a calculation object, as the
// run would parse it (empty when the run would refuse).
std::string pbq_compose_macro_text(const char* macro_type, object_handle handle);

// The command loop over the parsed control of a prepared run state. 1 at
// the end of the list or at "exit", 0 when a command ended the run with 0.
int run_command_loop(RunState& rs);

// Entry n (1 to 60) of the icosahedral rotation table (nine floats, rows);
// null for a number outside the table.
const float* icosahedral_rotation(int n);

}  // namespace pbq
