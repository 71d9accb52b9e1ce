// Named semaphores: count folding at 1, owner-only names, stale names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/named_semaphore.h"

namespace {

using platform::NamedSemaphore;

// The process id keeps the names of test runs going on side by side apart.
std::string uniqueName(const char* tag) { return "qrvtest-" + std::to_string(getpid()) + "-" + tag; }

// On Linux, glibc keeps a named semaphore as this file, which lets the tests read its mode.
std::string shmPath(const std::string& name) { return "/dev/shm/sem." + name; }

TEST(NamedSemaphore, ReleasesFoldIntoOneAndCrossProcessHandlesShareIt) {
  std::string name = uniqueName("fold");
  auto owner = NamedSemaphore::create(name);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->value(), 0);
  EXPECT_FALSE(owner->tryTake());

  auto other = NamedSemaphore::open(name);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->release());
  // The second release succeeds too, but the count stays at 1, so a single take empties it.
  EXPECT_TRUE(other->release());
  EXPECT_EQ(owner->value(), 1);
  EXPECT_TRUE(owner->tryTake());
  EXPECT_FALSE(owner->tryTake()) << "two releases delivered twice";

  struct stat st {};
  ASSERT_EQ(stat(shmPath(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "another user could open the name";

  // After unlink the name is gone but open handles still work.
  EXPECT_TRUE(owner->unlink());
  EXPECT_FALSE(NamedSemaphore::open(name));
  EXPECT_TRUE(other->release());
  EXPECT_TRUE(owner->tryTake());
}

TEST(NamedSemaphore, StaleNameIsReplacedWithAFreshOne) {
  std::string name = uniqueName("stale");
  std::string full = "/" + name;
  // Count 1 and a mode other than 0600 make the leftover visible: if create merely opened it, the
  // value or mode checks below would fail.
  sem_t* stale = sem_open(full.c_str(), O_CREAT, 0644, 1u);
  ASSERT_NE(stale, SEM_FAILED);
  // Closing drops only this handle; the name and its count stay behind, as after a process that
  // never unlinked.
  sem_close(stale);
  struct stat before {};
  ASSERT_EQ(stat(shmPath(name).c_str(), &before), 0);

  auto fresh = NamedSemaphore::create(name);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->value(), 0) << "the leftover's count would deliver a signal";
  struct stat after {};
  ASSERT_EQ(stat(shmPath(name).c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  // A name outlives the process until it is unlinked, so the test removes its own.
  fresh->unlink();
}

TEST(NamedSemaphore, RefusesMissingAndMalformedNames) {
  EXPECT_FALSE(NamedSemaphore::open(uniqueName("never-made")));
  // Empty, containing a slash, a dot entry, or 201 characters long: validName, create and open
  // must all agree in refusing these.
  for (std::string bad :
       {std::string(), std::string("a/b"), std::string("."), std::string(".."), std::string(201, 'x')}) {
    EXPECT_FALSE(NamedSemaphore::validName(bad)) << bad;
    EXPECT_FALSE(NamedSemaphore::create(bad)) << bad;
    EXPECT_FALSE(NamedSemaphore::open(bad)) << bad;
  }
}

}  // namespace
