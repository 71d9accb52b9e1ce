// The core's command line.
//
//   qrvcore -dir <directory> -suffix <suffix> [-cleanup] [-echo]
//           [-priority <0-255>] [-cpu <5-100>] [-lifeline <client pid>]
//
// Each argument is compared exactly with the option names; unknown arguments
// are ignored. "-h" or "--help" without a suffix prints the usage text and
// ends with 0 (with a suffix it is ignored like any unknown argument, so a
// client's command line runs as before). An option that takes a value
// consumes the next argument, whatever it holds. The suffix names every work file, so it is held to
// 1-15 characters of letters, digits, '.', '_' and '-' (and is not "." or
// ".."): anything else could point a file name, and the wiping deletes,
// into another directory.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* CORE_NAME = "Quorvane Client Core";
inline constexpr const char* CORE_BUILD_DATE = "June 29, 2004";
// The version printed with "%.2f": (253 + 0.003) x 0.01, that is 2.53.
double CoreVersionNumber();

inline constexpr int WORK_DIR_MAX = 79;  // characters of -dir
inline constexpr int SUFFIX_MAX = 15;    // characters of -suffix

// What the command line asks for, before it is applied to the core state.
struct CoreOptions {
  std::string dir;
  std::string suffix;
  bool haveSuffix = false;
  bool cleanup = false;
  bool echo = false;
  uint8_t priority = 1;
  int cpu = 100;
  uint64_t lifeline = 0;
  bool help = false;  // "-h" or "--help" was given
};

// How the parse ends.
struct ParseOutcome {
  enum Kind {
    kRun,       // go on with the unit
    kDelete,    // delete mode
    kExit,      // end at once with `code`, bypassing the shutdown routine
    kShutdown,  // end through the shutdown routine with `code`
  };
  Kind kind = kRun;
  int code = 0;
};

// Parses the arguments into *options, printing what the command line calls
// for (banner, usage, errors, the lifeline warning) and applying the echo
// flag at once, so that a later -cleanup is echoed. Never ends the process.
ParseOutcome ParseOptions(int argc, char** argv, CoreOptions* options);

// The parse as the core runs it: ends the process on every outcome but run
// and delete mode. 1 to run the unit, 0 in delete mode. The settings land in
// the core state; the directory and suffix in *options.
[[nodiscard]] int ParseArguments(int argc, char** argv, CoreOptions* options);

// Prints the usage text to standard output and ends the process with 115.
[[noreturn]] void PrintUsage();

// The usage text, line by line as printed.
const char* UsageText();

// True for a suffix of 1-15 letters, digits, '.', '_' and '-', not "." or "..".
bool ValidSuffix(const std::string& suffix);

// A non-empty work directory ends with '/': a final '\' becomes '/', any
// other final character gets '/' appended.
std::string NormaliseWorkDir(const std::string& dir);

// The decimal value of an option as the command line reads numbers: leading
// blanks, an optional sign, then digits up to the first other character;
// 0 without digits, held at the 64-bit range beyond it. A value is never cut
// down to a smaller one, so an out-of-range process id stays invalid.
int64_t DecimalValue(const char* text);
