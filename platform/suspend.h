// Threads that another thread can suspend and resume, with suspend counts.
//
// Each suspension adds one to the thread's suspend count and each resumption
// takes one away; the thread runs only while the count is 0, so a thread
// suspended twice (say by a throttling loop and by a pause request) needs two
// resumptions. A suspension may stop the thread at any instruction, with
// whatever locks it holds at that moment.
//
// Built on two signals sent to the thread alone: SIGUSR1 parks it inside its
// signal handler until its count is back at 0, SIGUSR2 wakes it. A thread
// started here must not block SIGUSR1 or change the handlers of either signal.
//
//   auto work = platform::SuspendableThread::start(body, &state, 1 << 20);
//   work->suspend();   // returns once the thread is parked
//   work->resume();
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/thread.h"

namespace platform {

class SuspendableThread {
 public:
  // Starts routine(argument) on a new thread with the stack size (raised to
  // the host's minimum); it runs at once and can be suspended from the moment
  // this returns. nullptr, with errno set, when the thread cannot be started.
  static std::unique_ptr<SuspendableThread> start(ThreadRoutine routine, void* argument,
                                                  std::size_t stackSize);

  // Dropping the handle leaves the thread as it is (running, or suspended
  // for good); the thread does not need the handle.
  ~SuspendableThread();
  SuspendableThread(const SuspendableThread&) = delete;
  SuspendableThread& operator=(const SuspendableThread&) = delete;

  // Adds one to the suspend count and returns the count it had before; -1
  // when the thread has ended. From 0 it stops the thread and, when called
  // from another thread, returns once the thread is parked (waiting at most
  // about two seconds for a thread that does not react).
  int suspend();

  // Takes one from the suspend count and returns the count it had before:
  // 0 when the thread was not suspended (nothing changes), -1 when it has
  // ended. At 0 the thread runs again.
  int resume();

  // Current suspend count.
  int suspendCount() const;

  // True while the thread sits parked by a suspension.
  bool parked() const;

  // True once the routine has returned.
  bool ended() const;

  // System id of the thread.
  std::uint64_t id() const;

  // CPU time the thread has used so far, in nanoseconds, by its own CPU
  // clock; -1 once it has ended.
  std::int64_t cpuTimeNs() const;

  struct State;

 private:
  explicit SuspendableThread(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace platform
