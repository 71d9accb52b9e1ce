// Engine start-up, file names, file units and the normal end.
#pragma once

#include <string>
#include <string_view>

namespace mdveltor {

// Start values of the engine, the engine log (replaced) and the banner.
// With `resume` (the unit goes on from its restart file) the log is
// continued after the earlier processes' lines instead of begun anew, so the
// unit's log holds every run the unit took.
void initial(std::string_view logname, bool resume = false);
// The banner: five lines to the core log, a framed box to the engine log.
void promo();
// Closes the engine log and reports the normal end to the core log.
void final();
// Base name and directory part of the run's file names from the coordinate
// file's name; then loads the keyfile (getkey) and its output keywords (control).
void basefile(std::string_view name);
// Adds "." and ext unless the name has an extension or names an existing file.
void suffix(std::string& name, std::string_view ext);
// "old": the newest existing version of the name (name, name_2, name_3 ...);
// "new": the first version that does not exist yet.
void version(std::string& name, std::string_view status);
// The lowest free file unit (1..99, never the input unit or the log unit).
int freeunit();

}  // namespace mdveltor
