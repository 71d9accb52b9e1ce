// setup_probe <base> [upto=<stage>]
//
// Runs the engine's set-up on <base>.key, <base>.xyz and <base>.prm and
// prints what it built, one key=value per line on standard output, ending
// with exit=normal or exit=fatal. The engine log is <base>.log; lines for the
// core log go to standard error. A fatal end is recorded (the faulty-unit
// exit throws back here) instead of ending the process.
//
// To extend the probe, add a stage to kStages (in set-up order) and its
// summary lines to kKeys, each key naming the stage after which it holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/startup.h"
#include "tools/probe/forcefield.h"
#include "tools/probe/nonbond.h"
#include "tools/probe/structure.h"

using namespace mdveltor;

namespace {

struct ProbeFatal {};

struct Stage {
  const char* name;
  void (*run)(const std::string& base);
};

const Stage kStages[] = {
    {"startup", [](const std::string& base) { initial(base + ".log"); }},
    {"keyfile", [](const std::string& base) { basefile(base + ".xyz"); }},
    {"coordinates", probe::coordinates},
    {"structure", probe::structure},
    {"forcefield", probeForcefieldStage},
};

struct Key {
  const char* name;
  const char* stage;  // printed once this stage has completed
  std::string (*value)();
};

std::string num(long long v) { return std::to_string(v); }

const Key kKeys[] = {
    {"keylines", "keyfile", [] { return num(keytext.nkeylines); }},
    {"digits", "keyfile", [] { return num(msgctl.digits); }},
    {"verbose", "keyfile", [] { return num(msgctl.verbose); }},
    {"archive", "keyfile", [] { return num(outctl.archive); }},
    {"atoms", "coordinates", probe::atoms},
    {"bonds", "structure", probe::bonds},
    {"angles", "structure", probe::angles},
    {"torsions", "structure", probe::torsions},
    {"rings3", "structure", probe::rings3},
    {"rings4", "structure", probe::rings4},
    {"rings5", "structure", probe::rings5},
    {"rings6", "structure", probe::rings6},
    {"molecules", "structure", probe::molecules},
    {"totalmass", "structure", probe::totalmass},
    {"n13", "structure", probe::n13},
    {"n14", "structure", probe::n14},
    {"active", "structure", probe::active},
    {"box", "structure", probe::box},
    {"volume", "structure", probe::volume},
    {"vdwcut", "structure", probe::vdwcut},
    {"chgcut", "structure", probe::chgcut},
    {"vdwtaper", "structure", probe::vdwtaper},
    {"chgtaper", "structure", probe::chgtaper},
};

const char kUsage[] =
    "usage: setup_probe <base> [upto=<stage>]\n"
    "Runs the engine's set-up on <base>.key, <base>.xyz and <base>.prm (the\n"
    "engine log is <base>.log) and prints what it built, one key=value a line,\n"
    "ending with exit=normal or exit=fatal. Stages, in order: startup, keyfile,\n"
    "coordinates, structure, forcefield. Exit code 0 after a normal end, 3\n"
    "after a fatal one, 2 for bad usage.\n";

// Help on standard output (exit 0); a usage error on standard error (2).
int usage(bool asked = false) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

int stageIndex(const char* name) {
  for (std::size_t i = 0; i < std::size(kStages); ++i)
    if (std::strcmp(kStages[i].name, name) == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return usage(true);
  if (argc < 2 || argc > 3) return usage();
  if (argv[1][0] == '-' || argv[1][0] == '\0') {
    // Not a base: an option this program does not know.
    std::fprintf(stderr, "setup_probe: unknown option %s\n", argv[1]);
    return usage();
  }
  const std::string base = argv[1];
  int last = static_cast<int>(std::size(kStages)) - 1;
  if (argc == 3) {
    if (std::strncmp(argv[2], "upto=", 5) != 0 || (last = stageIndex(argv[2] + 5)) < 0) {
      std::fprintf(stderr, "setup_probe: unknown option %s\n", argv[2]);
      return usage();
    }
  }

  ShellCallbacks cb;
  cb.LogEngineLine = [](const char* text, int length) { std::fprintf(stderr, "%.*s\n", length, text); };
  cb.ReportFaultyWorkUnit = [] { throw ProbeFatal{}; };
  setShellCallbacks(cb);

  int done = -1;  // last completed stage
  bool failed = false;
  try {
    for (int i = 0; i <= last; ++i) {
      kStages[i].run(base);
      done = i;
    }
    final();
  } catch (const ProbeFatal&) {
    failed = true;
  }

  for (const Key& k : kKeys) {
    int s = stageIndex(k.stage);
    if (s >= 0 && s <= done) std::printf("%s=%s\n", k.name, k.value().c_str());
  }
  const int ff = stageIndex("forcefield");
  if (last >= ff && done + 1 >= ff) printForcefieldKeys();  // also after its fatal end
  if (last >= ff && done + 1 >= ff) printNonbondKeys();
  if (failed && done + 1 < static_cast<int>(std::size(kStages))) {
    std::printf("failed=%s\n", kStages[done + 1].name);
    std::fprintf(stderr, "setup_probe: the set-up stopped in stage %s; the engine's reason is in %s.log\n",
                 kStages[done + 1].name, base.c_str());
  }
  std::printf("exit=%s\n", failed ? "fatal" : "normal");
  return failed ? 3 : 0;
}
