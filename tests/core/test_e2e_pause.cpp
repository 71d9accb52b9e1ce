// Pause and resume of a running core: SIGTERM and the client's "-SIGINT"
// semaphore, and an interrupt while paused.
#include "tests/core/e2e_support.h"

namespace {

using e2e::WorkDir;

std::vector<std::string> args(WorkDir& w, const char* cpu = "99") {
  return {"-dir", w.dir(), "-suffix", "g", "-cpu", cpu, "-priority", "255"};
}

class E2ePause : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QRV_KEY_FILE"); }
};

// A pause holds the work thread: the core's CPU time stands still until the
// second request resumes it. A unit that ends while not paused keeps its
// results.
TEST_F(E2ePause, SigtermPausesAndASecondOneResumes) {
  WorkDir w;
  w.makeUnit("g", e2e::keyfile("TESTENGINE-SPIN 5\n"), e2e::unit_options(80));
  e2e::Child c = w.startCore(args(w));
  ASSERT_TRUE(w.waitForLog("g", "Finished a frame (2)\n")) << w.coreLog("g");

  ::kill(c.pid, SIGTERM);
  ASSERT_TRUE(w.waitForLog("g", "Suspending work thread...\n"));
  const uint32_t frames = w.framesDone("g");
  const double held = e2e::process_cpu_seconds(c.pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LT(e2e::process_cpu_seconds(c.pid) - held, 0.06);
  EXPECT_EQ(w.framesDone("g"), frames);

  // The client's "-SIGINT" semaphore toggles the pause as SIGTERM does.
  e2e::qrvsignal(w, c.pid, "int");
  ASSERT_TRUE(w.waitForLog("g", "Resuming work thread...\n"));
  const double resumed = e2e::process_cpu_seconds(c.pid);
  EXPECT_TRUE(e2e::poll_until([&] { return e2e::process_cpu_seconds(c.pid) > resumed + 0.2; }));
  EXPECT_TRUE(e2e::poll_until([&] { return w.framesDone("g") > frames; }));

  // Two more requests in a row: paused and resumed again.
  auto count = [&](const std::string& text) {
    const std::string log = w.coreLog("g");
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  ::kill(c.pid, SIGTERM);
  EXPECT_TRUE(e2e::poll_until([&] { return count("Suspending work thread...\n") == 2; }));
  ::kill(c.pid, SIGTERM);
  EXPECT_TRUE(e2e::poll_until([&] { return count("Resuming work thread...\n") == 2; }));

  WorkDir::wait(&c, 40000);
  EXPECT_EQ(c.code, 100) << w.coreLog("g");
  EXPECT_TRUE(e2e::exists(w.path("wuresults_g.dat")));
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
