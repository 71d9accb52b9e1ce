// The lifeline test: alive while the process exists and is not a zombie.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "platform/lifeline.h"

namespace {

pid_t sleepingChild() {
  pid_t pid = fork();
  if (pid == 0) {
    // pause returns after a handled signal, so the loop keeps the child from running on into the
    // test code.
    for (;;) pause();
  }
  return pid;
}

// Waits (bounded) until the child has become a zombie, without reaping it.
bool waitZombie(pid_t pid) {
  for (int i = 0; i < 5000; ++i) {
    siginfo_t info{};
    // WNOWAIT leaves the zombie in place. With WNOHANG a still running child also gives 0, but
    // with si_pid left at zero, hence the second check.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    usleep(1000);
  }
  return false;
}

TEST(Lifeline, RunningChildIsAliveZombieAndReapedChildAreGone) {
  pid_t child = sleepingChild();
  ASSERT_GT(child, 0);
  EXPECT_TRUE(platform::processAlive(static_cast<std::uint64_t>(child)));

  kill(child, SIGKILL);
  // kill returns before the child has necessarily exited, so the zombie state must be awaited.
  ASSERT_TRUE(waitZombie(child));
  EXPECT_FALSE(platform::processAlive(static_cast<std::uint64_t>(child))) << "zombie";

  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(platform::processAlive(static_cast<std::uint64_t>(child))) << "reaped";
}

TEST(Lifeline, IdsOutsideThePositive32BitRangeAreRefused) {
  // The last two values would become 1 and this live process's own id if cut to 32 bits, so a
  // check made after narrowing would report them alive.
  const std::uint64_t bad[] = {0, UINT64_MAX /* -1 */, 0x80000000ull, (1ull << 32) + 1,
                               (1ull << 32) + static_cast<std::uint64_t>(getpid())};
  for (std::uint64_t pid : bad) {
    EXPECT_FALSE(platform::validProcessId(pid)) << pid;
    EXPECT_FALSE(platform::processAlive(pid)) << pid;
  }
  EXPECT_TRUE(platform::validProcessId(1));
  EXPECT_TRUE(platform::validProcessId(0x7fffffff));
  EXPECT_TRUE(platform::processAlive(platform::currentProcessId()));
}

}  // namespace
