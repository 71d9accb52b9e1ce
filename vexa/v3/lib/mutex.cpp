#include "vexa/v3/lib/mutex.h"

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace {

constexpr int kCreated = 42;

// Returns the lock's semaphore, creating it on first use. Two threads that
// race on the first lock agree on one semaphore through a compare-exchange.
sem_t* semaphore_of(v3Mutex* m) {
  std::atomic_ref<void*> slot(m->sem);
  void* cur = slot.load(std::memory_order_acquire);
  if (cur) return static_cast<sem_t*>(cur);
  sem_t* fresh = new (std::nothrow) sem_t;
  if (!fresh) return nullptr;
  if (sem_init(fresh, 0, 1) != 0) {
    delete fresh;
    return nullptr;
  }
  void* expected = nullptr;
  if (!slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    sem_destroy(fresh);
    delete fresh;
    return static_cast<sem_t*>(expected);
  }
  std::atomic_ref<int>(m->state).store(kCreated, std::memory_order_release);
  return fresh;
}

}  // namespace

int v3MutexLock(v3Mutex* m, int kind) {
  if (!m) return -1;
  sem_t* s = semaphore_of(m);
  if (!s) return -1;
  if (kind == V3_MUTEX_WAIT) {
    while (sem_wait(s) != 0) {
      if (errno != EINTR) return -1;
    }
    return 0;
  }
  return sem_trywait(s) == 0 ? 0 : -1;
}

int v3MutexUnlock(v3Mutex* m) {
  if (!m || !m->sem) return -1;
  sem_t* s = static_cast<sem_t*>(m->sem);
  int value = 0;
  // The semaphore counts at most 1: releasing a lock that is free fails.
  if (sem_getvalue(s, &value) != 0 || value >= 1) return -1;
  return sem_post(s) == 0 ? 0 : -1;
}

void v3MutexFree(v3Mutex* m) {
  if (!m) return;
  sem_t* s = static_cast<sem_t*>(m->sem);
  if (s) {
    sem_destroy(s);
    delete s;
  }
  m->sem = nullptr;
  m->state = 0;
}
