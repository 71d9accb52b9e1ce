// The supervision loop's sleep: it ends as soon as the work thread has left
// its run (the status word is no longer 1), so a unit at -cpu 100 ends when
// its work does instead of at the next 5-second tick.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/corestate.h"
#include "core/supervise.h"

namespace {

TEST(Supervise, SleepEndsWhenTheWorkThreadLeavesItsRun) {
  CoreReset();
  CoreState& c = Core();
  for (int end : {0, -1}) {
    SCOPED_TRACE(end);
    c.status = 1;
    // A long sleep, woken by the status word; the future only keeps a test
    // that is not woken from hanging.
    auto sleeper = std::async(std::launch::async, [] { return SleepUnlessWorkEnded(120000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c.status = end;
    ASSERT_EQ(sleeper.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(sleeper.get());
  }
  // Already ended: no sleep at all; still running: the whole time.
  EXPECT_TRUE(SleepUnlessWorkEnded(120000));
  c.status = 1;
  EXPECT_FALSE(SleepUnlessWorkEnded(20));
  CoreReset();
}

}  // namespace
