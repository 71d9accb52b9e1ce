/*
 * Turns the argument list into settings and one of four outcomes: run, delete, exit at once, or
 * end through the shutdown routine. ParseOptions fills the caller's CoreOptions and only reports
 * the outcome; ParseArguments copies settings to the core state and then acts on it. Apart from
 * printing, the parse itself touches shared state only through the echo flag. The directory and
 * suffix stay with the caller, which builds the file names from them.
 */
#include "core/options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/corelog.h"
#include "core/corestate.h"
#include "core/resultcodes.h"
#include "core/shutdown.h"
#include "vexa/v3/lib/print.h"
#include "vexa/v3/lib/process.h"

namespace {

// Options are compared over at most this many characters.
constexpr size_t kOptionCompare = 16;

// The option names are shorter than 16 characters, so the comparison reaches their terminator and
// a longer argument such as "-cpux" does not match "-cpu".
bool is_option(const char* arg, const char* name) { return std::strncmp(arg, name, kOptionCompare) == 0; }

void print_stdout(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// One line on standard error saying what the command line refused: the
// core log cannot be open yet, so without it the refusal would be silent.
void refuse(const char* what, const char* value, const char* rule) {
  // The value is cut to 200 characters, but the count printed is its full length.
  std::fprintf(stderr, "qrvcore: %s refused (%zu characters, %s): %.200s\n", what, std::strlen(value), rule,
               value);
  std::fflush(stderr);
}

bool is_help(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0; }

}  // namespace

// The product is 2.53003. The small excess keeps it above 2.53, so a print that truncates reals
// cannot show 2.52.
double CoreVersionNumber() { return (CORE_VERSION + 0.003) * 0.01; }

const char* UsageText() {
  // Printed as literal text: "x%" must not be read as a conversion.
  return "\nUsage:   qrvcore [-mode]\n\n"
         "Mode:       -dir x      Use work files from the directory x\n"
         "            -suffix y   Use the y suffix for work files\n"
         "            -cleanup    Delete all work files with the given suffix\n"
         "            -echo       Echo output to standard output\n"
         "            -cpu x      Try to use x% of the CPU. x = 5 - 100\n";
}

void PrintUsage() {
  print_stdout(UsageText());
  v3Exit(RESULT_BAD_ARGUMENTS);
}

bool ValidSuffix(const std::string& suffix) {
  if (suffix.empty() || suffix.size() > size_t(SUFFIX_MAX)) return false;
  // Both names would pass the character test below, so they are refused here.
  if (suffix == "." || suffix == "..") return false;
  for (char ch : suffix) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
              ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

// The result is put directly in front of file names: "work" and "work\" both give "work/". An
// empty directory stays empty, which leaves the names relative to the current directory.
std::string NormaliseWorkDir(const std::string& dir) {
  std::string d = dir;
  if (d.empty() || d.back() == '/') return d;
  if (d.back() == '\\')
    d.back() = '/';
  else
    d += '/';
  return d;
}

int64_t DecimalValue(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  // One sign at most is taken, so "+-5" has no digits after it and gives 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t v = 0;
  const uint64_t limit = uint64_t(INT64_MAX);
  for (; *p >= '0' && *p <= '9'; ++p) {
    uint64_t digit = uint64_t(*p - '0');
    // The test comes before the multiplication, so v never wraps. At v = 922337203685477580 a 7
    // still fits and gives exactly INT64_MAX, while an 8 lowers the quotient to ...579 and v is
    // held at the limit. Further digits leave it there.
    v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
  }
  // v is at most INT64_MAX, so the negation cannot overflow; the lowest result is -INT64_MAX.
  return negative ? -int64_t(v) : int64_t(v);
}

ParseOutcome ParseOptions(int argc, char** argv, CoreOptions* options) {
  CoreOptions& o = *options;
  // Starting from defaults means an early return leaves only the options read so far. When an
  // option is repeated, the last value wins.
  o = CoreOptions{};
  ParseOutcome out;
  if (argc <= 1) {
    char banner[256];
    v3PrintString(banner, sizeof banner, "%.99s Version %.2f\nBuilt %.99s\n", CORE_NAME, CoreVersionNumber(),
                  CORE_BUILD_DATE);
    std::fputs(banner, stderr);
    std::fflush(stderr);
    out.kind = ParseOutcome::kExit;
    out.code = RESULT_VERSION_BANNER;
    return out;
  }
  // A value-taking option in the last position ends the parse at once.
  auto missing_value = [&](const char* name) {
    // A null name ends the parse with the same code but prints nothing; -lifeline uses this.
    if (name) {
      char line[128];
      std::snprintf(line, sizeof line, "Error: %s must be followed by an argument\n", name);
      print_stdout(line);
    }
    out.kind = ParseOutcome::kExit;
    out.code = RESULT_BAD_ARGUMENTS;
    return out;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) continue;
    const bool last = i + 1 >= argc;
    if (is_option(arg, "-dir")) {
      if (last) return missing_value("-dir");
      const char* v = argv[++i];
      if (std::strlen(v) > size_t(WORK_DIR_MAX)) {
        refuse("work directory", v, "at most 79 allowed");
        out.kind = ParseOutcome::kShutdown;
        out.code = RESULT_BAD_ARGUMENTS;
        return out;
      }
      o.dir = v;
    } else if (is_option(arg, "-suffix")) {
      if (last) return missing_value("-suffix");
      const char* v = argv[++i];
      if (!ValidSuffix(v)) {
        refuse("suffix", v, "1-15 letters, digits, '.', '_' or '-' allowed, not \".\" or \"..\"");
        out.kind = ParseOutcome::kShutdown;
        out.code = RESULT_BAD_ARGUMENTS;
        return out;
      }
      o.suffix = v;
      o.haveSuffix = true;
    } else if (is_option(arg, "-cleanup")) {
      o.cleanup = true;
      // The echo flag has to be set already for this line to reach standard output, so -echo
      // counts only when it comes before -cleanup.
      LogPrintf("Deleting work files for given suffix...\n");
    } else if (is_option(arg, "-echo")) {
      o.echo = true;
      Core().echo = 1;
    } else if (is_option(arg, "-priority")) {
      if (last) return missing_value("-priority");
      // Only the low byte is kept, so -1 gives 255 and text without digits gives 0.
      o.priority = uint8_t(uint64_t(DecimalValue(argv[++i])) & 0xFFu);
    } else if (is_option(arg, "-cpu")) {
      if (last) return missing_value("-cpu");
      int cpu = int(uint64_t(DecimalValue(argv[++i])) & 0xFFu);
      // A byte outside 5 to 100 means full use: 3, or text without digits, gives 100.
      o.cpu = (cpu < 5 || cpu > 100) ? 100 : cpu;
    } else if (is_option(arg, "-lifeline")) {
      if (last) return missing_value(nullptr);
      // Sign-extended, so a negative value never names a valid process, and
      // never cut down, so a value beyond the process ids stays invalid.
      uint64_t pid = uint64_t(DecimalValue(argv[++i]));
      if (v3ProcessSignal(pid, 0) == 0) {
        o.lifeline = pid;
      } else {
        print_stdout("Warning: Invalid lifeline pid for client. Ignoring... \n");
        o.lifeline = 0;
      }
    } else if (is_help(arg)) {
      o.help = true;
    }
  }
  if (o.cleanup) {
    out.kind = ParseOutcome::kDelete;
  }
  // A missing suffix overrides the delete outcome set above, so -cleanup alone deletes nothing.
  // Help is tested first because it ends with 0 instead of an error code.
  if (!o.haveSuffix && o.help) {
    // Asked for help (and no unit named): the usage text, and success.
    print_stdout(UsageText());
    out.kind = ParseOutcome::kExit;
    out.code = 0;
  } else if (!o.haveSuffix) {
    print_stdout("Error: Must provide suffix for core working files\n");
    print_stdout(UsageText());
    out.kind = ParseOutcome::kExit;
    out.code = RESULT_BAD_ARGUMENTS;
  }
  return out;
}

int ParseArguments(int argc, char** argv, CoreOptions* options) {
  ParseOutcome out = ParseOptions(argc, argv, options);
  CoreState& c = Core();
  // The settings are stored before the outcome is acted on, so they are in place when the shutdown
  // routine runs.
  c.echo = options->echo ? 1 : 0;
  c.priority = options->priority;
  c.cpu = options->cpu;
  c.lifeline = options->lifeline;
  switch (out.kind) {
    // This case and the next end the process, so neither needs a break.
    case ParseOutcome::kExit: v3Exit(out.code);
    case ParseOutcome::kShutdown: CoreShutdown(out.code);
    case ParseOutcome::kDelete: return 0;
    case ParseOutcome::kRun: break;
  }
  return 1;
}
