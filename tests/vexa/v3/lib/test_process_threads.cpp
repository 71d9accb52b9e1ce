// Priority levels and bands, reported from fresh threads, and thread start.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/priority.h"
#include "platform/thread.h"
#include "vexa/v3/lib/process.h"

namespace {

// The expected bands follow level / 31 + 1 in whole numbers: 61 / 31 is 1, so band 2, while 62 /
// 31 is 2, so band 3. Band 9 is cut short at 255, the largest 8-bit level.
TEST(PriorityBands, LevelsFallIntoBandsOfThirtyOne) {
  struct Case {
    int level, band;
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{30, 1}, Case{31, 2}, Case{61, 2}, Case{62, 3}, Case{247, 8},
                 Case{248, 9}, Case{255, 9}}) {
    EXPECT_EQ(v3PriorityBand(static_cast<uint8_t>(c.level)), c.band) << c.level;
  }
  for (int band = 1; band <= 9; ++band) {
    // Together the two checks leave one possible level per band, 31 * (band - 1) + 1: band 2 gives
    // 32 and band 9 gives 249.
    int level = v3PriorityLevel(band);
    EXPECT_EQ(v3PriorityBand(static_cast<uint8_t>(level)), band);
    EXPECT_EQ(level % 31, 1) << "representative level is the band's first";
  }
}

struct Applied {
  int reported;
  bool idle;
  int nice;
};

// Applies the level in a fresh thread (started from this normal, nice 0
// thread) and reads back what the thread reports and how it is scheduled.
Applied applyInFreshThread(int level) {
  Applied a{};
  // The join comes before the return, so both fields are written before the caller reads them, and
  // the lowered priority ends with the thread.
  std::thread([&] {
    a.reported = v3ThreadPriority(static_cast<uint8_t>(level));
    platform::getThreadScheduling(&a.idle, &a.nice);
  }).join();
  return a;
}

TEST(ThreadPriority, EachBandIsReportedAndReallyScheduled) {
  struct Case {
    int level, reported;
    bool idle;
    int nice;  // when not idle
  };
  // The reported value is the representative level of the band, not the level asked for: 155 lies
  // in band 6, which reports 31 * 5 + 1 = 156.
  const Case cases[] = {
      {1, 1, true, 0},       {30, 1, true, 0},     {31, 32, false, 19},
      {62, 63, false, 18},   {93, 94, false, 17},  {124, 125, false, 16},
      {155, 156, false, 15}, {186, 187, false, 2}, {217, 218, false, 1},
      {248, 249, false, 0},  {255, 249, false, 0}, {0, 249, false, 0},  // only queries a normal thread
  };
  for (const Case& c : cases) {
    Applied a = applyInFreshThread(c.level);
    EXPECT_EQ(a.reported, c.reported) << "level " << c.level;
    EXPECT_EQ(a.idle, c.idle) << "level " << c.level;
    if (!c.idle) {
      EXPECT_EQ(a.nice, c.nice) << "level " << c.level;
    }
  }
}

TEST(ThreadPriority, GoingUpWithoutPrivilegeReportsFailure) {
  // Giving up root cannot be undone and affects the whole process, so it happens in a child whose
  // exit code carries the outcome back.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    rlimit nice{};
    getrlimit(RLIMIT_NICE, &nice);
    // A soft limit of 0 leaves an unprivileged thread no room to lower its nice value; the parent
    // turns 77 into a skip.
    if (nice.rlim_cur != 0) _exit(77);  // this user may raise priorities
    int result = 0;
    std::thread([&] {
      if (v3ThreadPriority(1) != 1)
        result = 4;
      else if (v3ThreadPriority(255) != 0)
        result = 5;  // leaving the idle band fails
      else if (v3ThreadPriority(0) != 1)
        result = 6;  // and the thread stays idle
    }).join();
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "RLIMIT_NICE allows raising priorities";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ThreadBegin, StartsAtOnceWithAtLeastTheMinimumStack) {
  struct Seen {
    std::atomic<uint64_t> id{0};
    std::atomic<size_t> stack{0};
  } seen;
  v3Thread thread{};
  auto body = [](void* raw) {
    auto* s = static_cast<Seen*>(raw);
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &size);
      pthread_attr_destroy(&attr);
    }
    // The stack size is stored before the id, because the test polls the id and reads the size
    // once that is non-zero.
    s->stack = size;
    s->id = platform::currentThreadId();
  };
  ASSERT_EQ(v3ThreadBegin(&thread, body, &seen, 4096), 0);
  EXPECT_NE(thread.id, 0u);
  for (int i = 0; i < 5000 && seen.id == 0; ++i) v3Sleep(1);
  EXPECT_EQ(seen.id.load(), thread.id);
  EXPECT_GE(seen.stack.load(), platform::minimumStackSize());

  // A non-zero id is planted so that the last check proves the refused start cleared it.
  thread.id = 99;
  EXPECT_EQ(v3ThreadBegin(&thread, nullptr, nullptr, 0), -1);
  EXPECT_EQ(thread.id, 0u);
}

}  // namespace
