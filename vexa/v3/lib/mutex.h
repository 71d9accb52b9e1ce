// The support library's lock: a state word and a binary semaphore that is
// created on first use, so a zero-filled v3Mutex is a valid, unlocked lock.
// A semaphore (not a mutex) is used so that the lock may be released by a
// thread other than the one that took it.
#pragma once

// Lock kinds for v3MutexLock.
inline constexpr int V3_MUTEX_TRY = 13;   // take it only if free, do not wait
inline constexpr int V3_MUTEX_WAIT = 14;  // wait without limit

struct v3Mutex {
  int state;  // 42 once the semaphore exists, 0 before
  void* sem;  // the semaphore, created on first lock
};

// Creates the semaphore on first use (-1 if it cannot be had) and takes the
// lock: kind 14 waits without limit, every other kind only tries. Returns 0
// when the lock is held, -1 otherwise.
[[nodiscard]] int v3MutexLock(v3Mutex* m, int kind);
// Releases the lock: 0, or -1 when the lock was never created or is not held.
[[nodiscard]] int v3MutexUnlock(v3Mutex* m);
// Destroys the semaphore and clears the record. A null or unused lock is ignored.
void v3MutexFree(v3Mutex* m);
