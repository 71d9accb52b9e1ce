/*
 * Translates a class and step into Linux scheduling for the calling thread, and back. The idle
 * step becomes a policy, the other steps a nice value under SCHED_OTHER. Nothing is stored:
 * reading back works from policy and nice value alone, so the idle step set under the normal class
 * reads as the idle class.
 */
#include "platform/priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool niceFor(PriorityClass cls, int step, int* nice) {
  static constexpr int kIdleNice[] = {19, 18, 17, 16, 15};
  static constexpr int kNormalNice[] = {2, 1, 0, -1, -2};
  if (step < kPriorityLowest || step > kPriorityHighest) return false;
  // Step -2 gives index 0 and step 2 index 4; step 1 of the normal class thus picks nice -1.
  int index = step - kPriorityLowest;
  *nice = cls == PriorityClass::Idle ? kIdleNice[index] : kNormalNice[index];
  return true;
}

// On Linux, setpriority() and getpriority() accept a thread id, which confines them to this
// thread.
id_t selfTid() { return static_cast<id_t>(syscall(SYS_gettid)); }

}  // namespace

bool setThreadPriority(PriorityClass cls, int step) {
  sched_param param{};
  param.sched_priority = 0;
  if (step == kPriorityIdle) {
    int rc = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    // pthread calls return the error code and need not set errno, so it is copied for the caller.
    if (rc != 0) errno = rc;
    return rc == 0;
  }
  int nice = 0;
  if (!niceFor(cls, step, &nice)) {
    errno = EINVAL;
    return false;
  }
  // The nice value first: leaving SCHED_IDLE is checked against it.
  if (setpriority(PRIO_PROCESS, selfTid(), nice) != 0) return false;
  int policy = 0;
  sched_param current{};
  if (pthread_getschedparam(pthread_self(), &policy, &current) != 0) return false;
  if (policy != SCHED_OTHER) {
    int rc = pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    if (rc != 0) {
      errno = rc;
      return false;
    }
  }
  return true;
}

bool getThreadScheduling(bool* idlePolicy, int* nice) {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return false;
  // -1 is also a valid nice value; only errno, cleared beforehand, tells it from a failure.
  errno = 0;
  int value = getpriority(PRIO_PROCESS, selfTid());
  if (value == -1 && errno != 0) return false;
  *idlePolicy = policy == SCHED_IDLE;
  *nice = value;
  return true;
}

bool getThreadPriority(PriorityClass* cls, int* step) {
  bool idle = false;
  int nice = 0;
  if (!getThreadScheduling(&idle, &nice)) return false;
  if (idle) {
    *cls = PriorityClass::Idle;
    *step = kPriorityIdle;
  } else if (nice >= 15) {
    *cls = PriorityClass::Idle;
    *step = 17 - nice;  // 19 -> -2 ... 15 -> 2
  } else if (nice > 2) {
    *cls = PriorityClass::Normal;
    *step = kPriorityLowest;
  } else if (nice >= -2) {
    *cls = PriorityClass::Normal;
    *step = -nice;  // 2 -> -2 ... -2 -> 2
  } else {
    *cls = PriorityClass::Normal;
    *step = kPriorityHighest;
  }
  return true;
}

}  // namespace platform
