// Interrupts, pause and resume of a running core: signals, the console close
// event and the client's named semaphores.
#include "tests/core/e2e_support.h"

namespace {

using e2e::contains;
using e2e::WorkDir;

std::vector<std::string> args(WorkDir& w, const char* cpu = "99") {
  return {"-dir", w.dir(), "-suffix", "g", "-cpu", cpu, "-priority", "255"};
}

// Releases one of the core's semaphores as the client does.
void qrvsignal(WorkDir& w, pid_t pid, const char* which) {
  e2e::Child s = w.start({e2e::kTools + "/qrvsignal", std::to_string(pid), which}, "qrvsignal");
  WorkDir::wait(&s, 10000);
  ASSERT_EQ(s.code, 0) << e2e::read_file(w.path("qrvsignal.err"));
}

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
  w.makeUnit("g", e2e::keyfile("TESTENGINE-DELAY 5\n"), e2e::unit_options(2000));
  e2e::Child c = w.startCore(args(w));
  ASSERT_TRUE(w.waitForLog("g", "Finished a frame (3)\n")) << w.coreLog("g");
  GetParam().send(w, c.pid);
  WorkDir::wait(&c, 20000);
  EXPECT_EQ(c.code, 102);
  const std::string log = w.coreLog("g");
  EXPECT_TRUE(e2e::ends_with(log, "\nQuorvane Core Shutdown: INTERRUPTED\n")) << log;
  for (const char* ext : {".key", ".xyz", ".prm"}) EXPECT_FALSE(e2e::exists(w.base("g") + ext)) << ext;
  for (const char* ext : {".dat", ".arc", ".chk", ".dyn"}) EXPECT_TRUE(e2e::exists(w.base("g") + ext)) << ext;
  EXPECT_EQ(e2e::read_file(w.path("registry/CorePID")), std::string(8, '\0'));

  e2e::Child again = w.startCore(args(w));
  EXPECT_TRUE(w.waitForLog("g", "Restarting from checkpointed files.\n")) << w.coreLog("g");
  ::kill(again.pid, SIGINT);
  WorkDir::wait(&again, 20000);
  EXPECT_EQ(again.code, 102);
}

const Interrupt kInterrupts[] = {
    {"Sigint", [](WorkDir&, pid_t pid) { ::kill(pid, SIGINT); }},
    {"SighupConsoleClose", [](WorkDir&, pid_t pid) { ::kill(pid, SIGHUP); }},
    {"SigtermSemaphore", [](WorkDir& w, pid_t pid) { qrvsignal(w, pid, "term"); }},
};

INSTANTIATE_TEST_SUITE_P(Signals, E2eInterrupt, ::testing::ValuesIn(kInterrupts),
                         [](const ::testing::TestParamInfo<Interrupt>& info) { return info.param.name; });

class E2ePause : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QRV_KEY_FILE"); }
};

// A pause holds the work thread: the core's CPU time stands still until the
// second request resumes it. Then an interrupt ends it.
TEST_F(E2ePause, SigtermPausesAndASecondOneResumes) {
  WorkDir w;
  w.makeUnit("g", e2e::keyfile("TESTENGINE-SPIN 5\n"), e2e::unit_options(5000));
  e2e::Child c = w.startCore(args(w, "100"));
  ASSERT_TRUE(w.waitForLog("g", "Finished a frame (2)\n")) << w.coreLog("g");

  ::kill(c.pid, SIGTERM);
  ASSERT_TRUE(w.waitForLog("g", "Suspending work thread...\n"));
  const uint32_t frames = w.framesDone("g");
  const double held = e2e::process_cpu_seconds(c.pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LT(e2e::process_cpu_seconds(c.pid) - held, 0.06);
  EXPECT_EQ(w.framesDone("g"), frames);

  // The client's "-SIGINT" semaphore toggles the pause as SIGTERM does.
  qrvsignal(w, c.pid, "int");
  ASSERT_TRUE(w.waitForLog("g", "Resuming work thread...\n"));
  const double resumed = e2e::process_cpu_seconds(c.pid);
  EXPECT_TRUE(e2e::poll_until([&] { return e2e::process_cpu_seconds(c.pid) > resumed + 0.3; }));
  EXPECT_TRUE(e2e::poll_until([&] { return w.framesDone("g") > frames; }));

  ::kill(c.pid, SIGTERM);
  EXPECT_TRUE(e2e::poll_until([&] {
    std::string log = w.coreLog("g");
    return log.find("Suspending work thread...\n") != log.rfind("Suspending work thread...\n");
  }));
  ::kill(c.pid, SIGTERM);
  EXPECT_TRUE(e2e::poll_until([&] {
    std::string log = w.coreLog("g");
    return log.find("Resuming work thread...\n") != log.rfind("Resuming work thread...\n");
  }));
  ::kill(c.pid, SIGINT);
  WorkDir::wait(&c, 20000);
  EXPECT_EQ(c.code, 102);
}

// An interrupt while paused releases the pause, lets a digest in progress
// finish and ends with 102 instead of hanging.
TEST_F(E2ePause, InterruptWhilePausedEndsWith102) {
  WorkDir w;
  w.makeUnit("g", e2e::keyfile("TESTENGINE-DELAY 5\n"), e2e::unit_options(5000));
  e2e::Child c = w.startCore(args(w));
  ASSERT_TRUE(w.waitForLog("g", "Finished a frame (2)\n")) << w.coreLog("g");
  ::kill(c.pid, SIGTERM);
  ASSERT_TRUE(w.waitForLog("g", "Suspending work thread...\n"));
  ::kill(c.pid, SIGINT);
  WorkDir::wait(&c, 40000);
  EXPECT_EQ(c.code, 102);
  EXPECT_TRUE(e2e::ends_with(w.coreLog("g"), "\nQuorvane Core Shutdown: INTERRUPTED\n"));

  // What the interrupt left is consistent: the next start resumes from it.
  e2e::Child again = w.startCore(args(w));
  EXPECT_TRUE(w.waitForLog("g", "Restarting from checkpointed files.\n")) << w.coreLog("g");
  ::kill(again.pid, SIGINT);
  WorkDir::wait(&again, 20000);
  EXPECT_EQ(again.code, 102);
}

}  // namespace
