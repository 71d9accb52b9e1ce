// The engine's one way to give up.
#pragma once

namespace mdveltor {

// Writes the termination lines to the engine log, closes the log and hands
// over to the shell's faulty-unit exit (the ReportFaultyWorkUnit callback).
// Never returns: should the callback come back, the process aborts. A test
// installs a callback that throws to regain control.
[[noreturn]] void fatal();

}  // namespace mdveltor
