// The core's main program: start-up, the run of the unit on its work thread
// under supervision, and the ending with a numbered result code.
#pragma once

// Never returns: every path ends the process through CoreShutdown or at once
// (version banner, missing option value, missing -suffix).
[[noreturn]] void WinMain(int argc, char** argv);
