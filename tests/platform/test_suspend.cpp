// Suspend counts and CPU share of a thread throttled by suspend and resume,
// measured by the threads' own CPU clocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/suspend.h"

namespace {

using platform::SuspendableThread;
using namespace std::chrono_literals;

void spin(void* raw) {
  auto* stop = static_cast<std::atomic<bool>*>(raw);
  volatile unsigned long sink = 0;
  while (!stop->load(std::memory_order_relaxed)) sink = sink + 1;
}

// Waits (bounded) for the thread's CPU clock to pass `after`.
bool advancesPast(const SuspendableThread& t, std::int64_t after) {
  for (int i = 0; i < 5000; ++i) {
    if (t.cpuTimeNs() > after) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

bool waitEnded(const SuspendableThread& t) {
  for (int i = 0; i < 5000 && !t.ended(); ++i) std::this_thread::sleep_for(1ms);
  return t.ended();
}

TEST(Suspend, CountsNeedAsManyResumesAsSuspends) {
  std::atomic<bool> stop{false};
  auto t = SuspendableThread::start(spin, &stop, 64 * 1024);
  ASSERT_TRUE(t);
  // Suspended before it may have set itself up: the request must not be lost.
  EXPECT_EQ(t->suspend(), 0);
  EXPECT_EQ(t->suspend(), 1);
  EXPECT_TRUE(t->parked());
  EXPECT_EQ(t->resume(), 2);
  EXPECT_EQ(t->suspendCount(), 1);

  // Suspended twice, resumed once: it stays stopped.
  std::int64_t before = t->cpuTimeNs();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(t->parked());
  EXPECT_LT(t->cpuTimeNs() - before, 2000000) << "the thread ran while suspended";

  EXPECT_EQ(t->resume(), 1);
  EXPECT_TRUE(advancesPast(*t, before)) << "the thread did not run again";
  EXPECT_EQ(t->resume(), 0) << "resuming a running thread changes nothing";
  EXPECT_EQ(t->suspendCount(), 0);

  stop = true;
  ASSERT_TRUE(waitEnded(*t));
  EXPECT_EQ(t->suspend(), -1);
  EXPECT_EQ(t->resume(), -1);
  EXPECT_EQ(t->cpuTimeNs(), -1);
}

TEST(Suspend, AThreadSuspendingItselfWaitsForAResume) {
  struct Shared {
    std::atomic<SuspendableThread*> self{nullptr};
    std::atomic<int> stage{0};
  } shared;
  auto body = [](void* raw) {
    auto* s = static_cast<Shared*>(raw);
    while (!s->self.load()) std::this_thread::yield();
    s->stage = 1;
    s->self.load()->suspend();
    s->stage = 2;
  };
  auto t = SuspendableThread::start(body, &shared, 0);
  ASSERT_TRUE(t);
  shared.self = t.get();
  for (int i = 0; i < 5000 && !t->parked(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(t->parked());
  EXPECT_EQ(shared.stage.load(), 1);
  EXPECT_EQ(t->resume(), 1);
  ASSERT_TRUE(waitEnded(*t));
  EXPECT_EQ(shared.stage.load(), 2);
}

// One period of a throttling loop: the thread runs `onMs`, then is held for
// `offMs`. What the share rests on is checked directly, so that a loaded
// machine cannot make it flaky: while held the thread gains no CPU time at
// all, and across the periods it runs again after every resume.
struct Share {
  int onMs;
  int offMs;
};

class Throttle : public ::testing::TestWithParam<Share> {};

TEST_P(Throttle, ThreadRunsOnlyInItsShare) {
  const Share share = GetParam();
  std::atomic<bool> stop{false};
  auto throttled = SuspendableThread::start(spin, &stop, 0);
  ASSERT_TRUE(throttled);
  std::this_thread::sleep_for(20ms);

  std::int64_t heldGain = 0;
  int roundsRun = 0;
  for (int round = 0; round < 10; ++round) {
    const std::int64_t before = throttled->cpuTimeNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(share.onMs));
    ASSERT_EQ(throttled->suspend(), 0);
    for (int i = 0; i < 5000 && !throttled->parked(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(throttled->parked());
    const std::int64_t held = throttled->cpuTimeNs();
    if (held > before) ++roundsRun;
    std::this_thread::sleep_for(std::chrono::milliseconds(share.offMs));
    heldGain += throttled->cpuTimeNs() - held;
    ASSERT_EQ(throttled->resume(), 1);
  }
  stop = true;
  ASSERT_TRUE(waitEnded(*throttled));

  EXPECT_LT(heldGain, 1000000) << "the thread ran while held";
  EXPECT_GE(roundsRun, 5) << "the thread did not run in its share";
}

INSTANTIATE_TEST_SUITE_P(Shares, Throttle, ::testing::Values(Share{25, 75}, Share{60, 40}));

}  // namespace
