// Interrupts of a running core: SIGINT, the console close event and the
// client's "-SIGTERM" semaphore.
#include "tests/core/e2e_support.h"

namespace {

using e2e::contains;
using e2e::WorkDir;

// The suffix is fixed, so the second start finds the unit that the first one left.
std::vector<std::string> args(WorkDir& w, const char* cpu = "99") {
  return {"-dir", w.dir(), "-suffix", "g", "-cpu", cpu, "-priority", "255"};
}

// The name becomes part of the test's name, for which googletest allows only letters, digits and
// underscores. The work directory is passed along for the semaphore, which needs more than the
// process id.
struct Interrupt {
  const char* name;
  std::function<void(WorkDir&, pid_t)> send;
};

class E2eInterrupt : public ::testing::TestWithParam<Interrupt> {
 protected:
  void SetUp() override { unsetenv("QRV_KEY_FILE"); }
};

// Each interrupt ends the core with 102, deletes only the work files, and
// leaves a checkpoint the next start resumes from.
TEST_P(E2eInterrupt, EndsWith102AndLeavesARestartableUnit) {
  WorkDir w;
  // The delay and the 2000 frames keep the core busy well past frame 3, so the interrupt meets a
  // running unit.
  w.makeUnit("g", e2e::keyfile("TESTENGINE-DELAY 5\n"), e2e::unit_options(2000));
  e2e::Child c = w.startCore(args(w));
  ASSERT_TRUE(w.waitForLog("g", "Finished a frame (3)\n")) << w.coreLog("g");
  GetParam().send(w, c.pid);
  WorkDir::wait(&c, 20000);
  EXPECT_EQ(c.code, 102);
  const std::string log = w.coreLog("g");
  EXPECT_TRUE(e2e::ends_with(log, "\nQuorvane Core Shutdown: INTERRUPTED\n")) << log;
  // The unpacked inputs are deleted, while the unit, archive and checkpoint files that a restart
  // relies on must remain.
  for (const char* ext : {".key", ".xyz", ".prm"}) EXPECT_FALSE(e2e::exists(w.base("g") + ext)) << ext;
  for (const char* ext : {".dat", ".arc", ".chk", ".dyn"}) EXPECT_TRUE(e2e::exists(w.base("g") + ext)) << ext;
  EXPECT_EQ(e2e::read_file(w.path("registry/CorePID")), std::string(8, '\0'));

  e2e::Child again = w.startCore(args(w));
  // An EXPECT, so that a failure here still reaches the kill and the wait below and leaves no core
  // running.
  EXPECT_TRUE(w.waitForLog("g", "Restarting from checkpointed files.\n")) << w.coreLog("g");
  ::kill(again.pid, SIGINT);
  WorkDir::wait(&again, 20000);
  EXPECT_EQ(again.code, 102);
}

const Interrupt kInterrupts[] = {
    {"Sigint", [](WorkDir&, pid_t pid) { ::kill(pid, SIGINT); }},
    {"SighupConsoleClose", [](WorkDir&, pid_t pid) { ::kill(pid, SIGHUP); }},
    {"SigtermSemaphore", [](WorkDir& w, pid_t pid) { e2e::qrvsignal(w, pid, "term"); }},
};

// Without this naming function the cases would be numbered 0 to 2 instead of carrying their names.
INSTANTIATE_TEST_SUITE_P(Signals, E2eInterrupt, ::testing::ValuesIn(kInterrupts),
                         [](const ::testing::TestParamInfo<Interrupt>& info) { return info.param.name; });

}  // namespace
