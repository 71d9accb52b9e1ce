// The run of one unit on the work thread: the engine's input files from the
// payload, the call into the engine, and the result sections gathered after
// it returns.
#pragma once

#include <cstdint>

// Writes <base>.key (with a last line naming <base>.prm as the parameter
// file), <base>.xyz, <base>.prm and <dir>current.xyz, calls the engine's
// dynamic() with the unit's run values, then verifies the archive and
// gathers the archive excerpt, the statistics file and the engine log into
// the core state. 1 when the sections are gathered, 0 on failure (after
// logging). Ends the process itself with 119 (no memory for the excerpt) or
// 112 (the archive fails verification).
[[nodiscard]] int RunWorkUnit(uint32_t nsteps, double dt, double dtDump, double temperature, const char* base,
                              const char* xyzText, const char* keyText, const char* prmText);
