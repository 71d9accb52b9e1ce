#include "platform/suspend.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

constexpr int kParkSignal = SIGUSR1;
constexpr int kWakeSignal = SIGUSR2;

struct SuspendableThread::State {
  // Read by the parked thread inside its signal handler: lock-free atomics.
  std::atomic<int> count{0};
  std::atomic<bool> parked{false};
  std::atomic<bool> ended{false};
  // Held while a signal is sent or the thread's clock is read, and by the
  // thread when it marks itself ended: the pthread handle of a detached
  // thread stays valid only while the thread has not passed that point.
  mutable std::mutex mutex;
  pthread_t native{};
  std::uint64_t id = 0;
  ThreadRoutine routine = nullptr;
  void* argument = nullptr;
};

namespace {

using State = SuspendableThread::State;

thread_local State* tlsState = nullptr;

// Parks the thread until its suspend count is 0. Only the wake signal gets
// through while parked, so nothing else runs on the thread meanwhile.
void onPark(int) {
  int savedErrno = errno;
  State* state = tlsState;
  if (state) {
    sigset_t waitMask;
    sigfillset(&waitMask);
    sigdelset(&waitMask, kWakeSignal);
    state->parked.store(true);
    while (state->count.load() > 0) sigsuspend(&waitMask);
    state->parked.store(false);
  }
  errno = savedErrno;
}

void onWake(int) {}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction park {};
    park.sa_handler = onPark;
    park.sa_flags = SA_RESTART;
    sigemptyset(&park.sa_mask);
    sigaddset(&park.sa_mask, kWakeSignal);
    sigaction(kParkSignal, &park, nullptr);

    struct sigaction wake {};
    wake.sa_handler = onWake;
    wake.sa_flags = SA_RESTART;
    sigemptyset(&wake.sa_mask);
    sigaction(kWakeSignal, &wake, nullptr);
  });
}

struct Launch {
  std::shared_ptr<State> state;
};

void body(void* raw) {
  std::shared_ptr<State> state = std::move(static_cast<Launch*>(raw)->state);
  delete static_cast<Launch*>(raw);
  tlsState = state.get();
  // The thread starts with both signals blocked (see start); from here on a
  // park request is taken at once, the wake request only while parked.
  sigset_t park;
  sigemptyset(&park);
  sigaddset(&park, kParkSignal);
  pthread_sigmask(SIG_UNBLOCK, &park, nullptr);

  state->routine(state->argument);

  // No signal may be sent to this thread once it has passed this point. The
  // signals are blocked before the lock is taken, so a park request still in
  // flight cannot stop the thread while it holds the lock; such a request
  // simply finds the thread ended.
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, kParkSignal);
  sigaddset(&both, kWakeSignal);
  pthread_sigmask(SIG_BLOCK, &both, nullptr);
  std::lock_guard<std::mutex> lock(state->mutex);
  tlsState = nullptr;
  state->ended.store(true);
}

}  // namespace

std::unique_ptr<SuspendableThread> SuspendableThread::start(ThreadRoutine routine, void* argument,
                                                            std::size_t stackSize) {
  if (!routine) {
    errno = EINVAL;
    return nullptr;
  }
  installHandlers();
  auto state = std::make_shared<State>();
  state->routine = routine;
  state->argument = argument;
  auto* launch = new Launch{state};

  // The new thread inherits this mask: a suspension sent before it has set
  // itself up waits as a pending signal instead of being lost.
  sigset_t both, old;
  sigemptyset(&both);
  sigaddset(&both, kParkSignal);
  sigaddset(&both, kWakeSignal);
  pthread_sigmask(SIG_BLOCK, &both, &old);
  std::uint64_t id = 0;
  pthread_t native{};
  bool ok;
  {
    // The handle and id must be in place before the first suspend can come.
    std::lock_guard<std::mutex> lock(state->mutex);
    ok = startThread(body, launch, stackSize, &id, &native);
    if (ok) {
      state->native = native;
      state->id = id;
    }
  }
  int savedErrno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!ok) {
    delete launch;
    errno = savedErrno;
    return nullptr;
  }
  return std::unique_ptr<SuspendableThread>(new SuspendableThread(std::move(state)));
}

SuspendableThread::SuspendableThread(std::shared_ptr<State> state) : state_(std::move(state)) {}

SuspendableThread::~SuspendableThread() = default;

int SuspendableThread::suspend() {
  int before;
  bool self;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->ended.load()) return -1;
    self = pthread_equal(state_->native, pthread_self());
    before = state_->count.fetch_add(1);
    if (before == 0 && !self) pthread_kill(state_->native, kParkSignal);
  }
  if (before == 0 && self) {
    // Parks right here until another thread resumes us.
    pthread_kill(pthread_self(), kParkSignal);
    return before;
  }
  if (before == 0) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!state_->parked.load() && !state_->ended.load() && state_->count.load() > 0 &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  return before;
}

int SuspendableThread::resume() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->ended.load()) return -1;
  // Every change of the count happens under the lock.
  int before = state_->count.load();
  if (before <= 0) return 0;
  state_->count.store(before - 1);
  if (before == 1) pthread_kill(state_->native, kWakeSignal);
  return before;
}

int SuspendableThread::suspendCount() const { return state_->count.load(); }

bool SuspendableThread::parked() const { return state_->parked.load(); }

bool SuspendableThread::ended() const { return state_->ended.load(); }

std::uint64_t SuspendableThread::id() const { return state_->id; }

std::int64_t SuspendableThread::cpuTimeNs() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->ended.load()) return -1;
  clockid_t clock;
  if (pthread_getcpuclockid(state_->native, &clock) != 0) return -1;
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace platform
