// The engine's one way to give up.
#pragma once

#include <string>

namespace mdveltor {

// Writes the termination lines to the engine log, closes the log and hands
// over to the shell's faulty-unit exit (the ReportFaultyWorkUnit callback).
// Never returns: should the callback come back, the process aborts. A test
// installs a callback that throws to regain control.
[[noreturn]] void fatal();

// Ends the run for a local condition, not a fault of the unit: a file of the
// run could not be written. Writes the reason and the termination lines to
// the engine log, closes it and hands over to the shell's ReportLocalFailure
// (which keeps the unit for a later start); without that callback it takes
// fatal(). Never returns.
[[noreturn]] void localFailure(const std::string& reason);

}  // namespace mdveltor
