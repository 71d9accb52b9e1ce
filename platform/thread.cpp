/*
 * Starts a detached thread through a block on the starter's stack and returns only after the new
 * thread has put its id there. The thread copies routine and argument out, reports under the
 * block's mutex and then runs the routine.
 */
#include "platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// Handed to the new thread; the starter waits until the thread has reported
// its id, so the id is known when startThread returns.
struct StartBlock {
  ThreadRoutine routine;
  void* argument;
  std::mutex mutex;
  std::condition_variable ready;
  bool started = false;
  std::uint64_t id = 0;
};

void* trampoline(void* raw) {
  auto* block = static_cast<StartBlock*>(raw);
  // Copied out before reporting, because the block is gone once startThread returns.
  ThreadRoutine routine = block->routine;
  void* argument = block->argument;
  {
    std::lock_guard<std::mutex> lock(block->mutex);
    block->id = currentThreadId();
    block->started = true;
    // Notifying under the lock keeps the starter from destroying the condition variable during
    // this call.
    block->ready.notify_one();
  }
  // The block belongs to the starter from here on.
  routine(argument);
  return nullptr;
}

}  // namespace

std::size_t minimumStackSize() {
  long minimum = sysconf(_SC_THREAD_STACK_MIN);
  if (minimum <= 0) minimum = PTHREAD_STACK_MIN;
  return static_cast<std::size_t>(minimum);
}

std::size_t effectiveStackSize(std::size_t requested) {
  std::size_t size = std::max(requested, minimumStackSize());
  long page = sysconf(_SC_PAGESIZE);
  std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
  // This close to the top of the range, rounding up would overflow, so it rounds down.
  if (size > SIZE_MAX - p) return size - size % p;
  // With 4096-byte pages, a size of 20000 gives 24095 / 4096 = 5 pages, or 20480.
  return (size + p - 1) / p * p;
}

bool startThread(ThreadRoutine routine, void* argument, std::size_t stackSize, std::uint64_t* id,
                 pthread_t* native) {
  if (id) *id = 0;
  if (!routine) {
    errno = EINVAL;
    return false;
  }
  StartBlock block;
  block.routine = routine;
  block.argument = argument;

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  rc = pthread_attr_setstacksize(&attr, effectiveStackSize(stackSize));
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The pthread calls return their error number instead of setting errno.
    errno = rc;
    return false;
  }
  std::unique_lock<std::mutex> lock(block.mutex);
  // The flag covers a thread that reported before this wait began, as well as spurious wake-ups.
  block.ready.wait(lock, [&] { return block.started; });
  if (id) *id = block.id;
  if (native) *native = thread;
  return true;
}

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

}  // namespace platform
