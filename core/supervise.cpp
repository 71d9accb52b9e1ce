#include "core/supervise.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "core/corelog.h"
#include "core/corestate.h"
#include "core/resultcodes.h"
#include "core/rununit.h"
#include "core/shutdown.h"
#include "core/unitfiles.h"
#include "platform/console_events.h"
#include "platform/suspend.h"
#include "vexa/v3/lib/process.h"

namespace {

// The work thread, once started; never destroyed (the process ends with it).
std::atomic<platform::SuspendableThread*> g_work{nullptr};

// Serialises pause toggles against the endings that undo a pause.
std::mutex g_pauseMutex;

// The supervision loop sleeps in pieces this long and looks at the status
// word between them. No lock is shared with the work thread, which may be
// suspended at any instruction.
constexpr uint32_t kEndCheckMs = 10;

constexpr uint32_t kLongSleepMs = 5000;
constexpr uint32_t kLifelinePeriodMs = 15000;
constexpr uint32_t kStopStepMs = 50;

// An interrupt or a lost client: stop new digests, release a pause so that a
// digest in progress can finish, and wait for it (bounded).
void release_pause() {
  std::lock_guard<std::mutex> lock(g_pauseMutex);
  CoreState& c = Core();
  if (c.paused.load()) {
    c.paused = 0;
    if (platform::SuspendableThread* w = g_work.load()) w->resume();
  }
}

// An interrupt or a lost client: release a pause, ask the work thread to
// stop at its next safe point and wait for it there (bounded), logging while
// a digest is being written.
void quiesce_work() {
  release_pause();
  RequestWorkStop();
  CoreState& c = Core();
  for (uint32_t waited = 0;; waited += kStopStepMs) {
    platform::SuspendableThread* w = g_work.load();
    if (!w || w->ended() || WorkParked()) break;
    if (waited >= WORK_STOP_WAIT_MS) break;
    if (c.checksumming.load()) LogPrintf("Got kill during checksumming! Sleeping for 50ms...\n");
    v3Sleep(kStopStepMs);
  }
}

}  // namespace

bool SleepUnlessWorkEnded(uint32_t ms) {
  CoreState& c = Core();
  for (uint32_t slept = 0;; slept += kEndCheckMs) {
    if (c.status.load() != 1) return true;
    if (slept >= ms) return false;
    v3Sleep(ms - slept < kEndCheckMs ? ms - slept : kEndCheckMs);
  }
}

void WorkThread(void* statusWord) {
  auto* status = static_cast<std::atomic<int>*>(statusWord);
  CoreState& c = Core();
  (void)v3ThreadPriority(c.priority);
  int ok = RunWorkUnit(c.remainingSteps, double(c.header.dt), double(c.header.dt_dump) * 0.1,
                       double(c.header.temperature), c.base, c.xyzText, c.keyText, c.prmText);
  if (!ok) {
    status->store(-1);
    return;
  }
  c.header.word74 = 0;
  c.header.word78 = 0;
  c.header.extra_size = 0;
  c.header.xyz_size = 0;
  c.header.key_size = 0;
  c.header.prm_size = 0;
  c.header.status = STATUS_FINISHED;
  LogPrintf("Leaving Run\n");
  status->store(0);  // last action of the thread
}

int StartWorkThread() {
  auto t = platform::SuspendableThread::start(WorkThread, &Core().status, WORK_THREAD_STACK);
  if (!t) return -1;
  g_work.store(t.release());
  return 0;
}

void SuperviseWorkThread() {
  CoreState& c = Core();
  platform::SuspendableThread* work = g_work.load();
  const uint32_t on = uint32_t(10 * c.cpu);
  const uint32_t off = 1000 - on;
  bool running = true;
  uint32_t slept = 0;
  while (c.status.load() == 1) {
    if (c.paused.load()) {
      (void)SleepUnlessWorkEnded(kLongSleepMs);
      slept += kLongSleepMs;
    } else if (!running) {
      if (work) work->resume();
      running = true;
      (void)SleepUnlessWorkEnded(on);
      slept += on;
    } else if (off == 0) {
      (void)SleepUnlessWorkEnded(kLongSleepMs);
      slept += kLongSleepMs;
    } else {
      if (work) work->suspend();
      running = false;
      (void)SleepUnlessWorkEnded(off);
      slept += off;
    }
    if (c.lifeline != 0 && slept > kLifelinePeriodMs) {
      if (v3ProcessSignal(c.lifeline, 0) != 0) {
        // The work thread must not stay held by this loop while the core ends.
        if (!running && work) work->resume();
        running = true;
        if (!ClaimEnding()) {  // another ending is under way; keep the loop going
          slept = 0;
          continue;
        }
        LogPrintf("Client no longer detected. Shutting down core \n");
        quiesce_work();
        (void)DeleteWorkFiles(c.base);
        CoreShutdown(RESULT_CLIENT_GONE);
      }
      slept = 0;
    }
  }
  // The thread has left its run; a suspension of this loop is undone.
  if (!running && work) work->resume();
}

void SignalHandler(int signal) {
  CoreState& c = Core();
  if (signal == v3SigInt) {
    if (!ClaimEnding()) {
      // Another thread is ending the core; it may need the work thread.
      release_pause();
      ClaimEndingOrWait();
    }
    quiesce_work();
    CoreShutdown(RESULT_INTERRUPTED);
  } else if (signal == v3SigTerm) {
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    platform::SuspendableThread* w = g_work.load();
    // Nothing to hold before the work thread runs, and nothing once the core
    // is ending: a pause then could hold an ending that needs the thread.
    if (w && !EndingClaimed()) {
      // Logged only while the work thread runs: held by a pause it may hold
      // the core log's lock.
      if (c.paused.load()) {
        c.paused = 0;
        w->resume();
        LogPrintf("Resuming work thread...\n");
      } else {
        LogPrintf("Suspending work thread...\n");
        c.paused = 1;
        w->suspend();
      }
    }
  } else {
    LogPrintf("Received unknown signal from OS (%u). Ignoring...", unsigned(signal));
  }
  (void)v3SignalRegister(v3SigTerm, SignalHandler);
  (void)v3SignalRegister(v3SigInt, SignalHandler);
}

int ConsoleCtrlHandler(unsigned event) {
  switch (event) {
    case platform::kConsoleCtrlC:
    case platform::kConsoleCtrlBreak:
    case platform::kConsoleClose:
    case platform::kConsoleShutdown: SignalHandler(v3SigInt); return 1;
    default: LogPrintf("Received unknown signal from OS. Ignoring..."); return 0;
  }
}
