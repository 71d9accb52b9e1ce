// The -cpu share, seen in the CPU time the core uses.
#include "tests/core/e2e_support.h"

namespace {

using e2e::WorkDir;

// The work thread's CPU time over the same stretch of running, at 20 and at
// 100 percent: about a fifth.
TEST(E2eCpu, CpuShareThrottlesTheWorkThread) {
  auto cpu_used = [](const char* share) {
    WorkDir w;
    w.makeUnit("c", e2e::keyfile("TESTENGINE-SPIN 5\n"), e2e::unit_options(5000));
    e2e::Child c = w.startCore({"-dir", w.dir(), "-suffix", "c", "-cpu", share, "-priority", "255"});
    EXPECT_TRUE(w.waitForLog("c", "field parameters given with the work unit.\n"));
    double start = e2e::process_cpu_seconds(c.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    double end = e2e::process_cpu_seconds(c.pid);
    ::kill(c.pid, SIGINT);
    WorkDir::wait(&c, 20000);
    EXPECT_EQ(c.code, 102);
    return end - start;
  };
  double full = cpu_used("100");
  double fifth = cpu_used("20");
  ASSERT_GT(full, 1.0);
  std::printf("cpu 20: %.2f s, cpu 100: %.2f s\n", fifth, full);
  EXPECT_GT(fifth / full, 0.08) << fifth << " of " << full;
  EXPECT_LT(fifth / full, 0.40) << fifth << " of " << full;
}

}  // namespace
