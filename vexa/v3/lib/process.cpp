/*
 * Maps priority levels to scheduling bands, starts and ends threads and the process, and carries
 * signals between processes through named semaphores. The first registration blocks the control
 * signals, creates two semaphores and starts one watch thread; that thread then turns real signals
 * and semaphore counts into handler calls. A sender in another process reaches it by building the
 * same semaphore name from the target's process id and releasing it. The semaphore pointers and
 * handlers are atomics shared with the watch thread, and the paths here that end the process on
 * purpose remove the semaphore names first.
 */
#include "vexa/v3/lib/process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/console_events.h"
#include "platform/control_signals.h"
#include "platform/lifeline.h"
#include "platform/named_semaphore.h"
#include "platform/priority.h"
#include "platform/thread.h"

namespace {

using platform::PriorityClass;

// One row per band, found at index band - 1; bandOf must stay the inverse of this table, or a
// level that was just set reads back as another band.
struct BandSetting {
  PriorityClass cls;
  int step;
};

// Bands 1-9.
constexpr BandSetting kBands[9] = {
    {PriorityClass::Idle, platform::kPriorityIdle},
    {PriorityClass::Idle, platform::kPriorityLowest},
    {PriorityClass::Idle, platform::kPriorityBelowNormal},
    {PriorityClass::Idle, platform::kPriorityNormal},
    {PriorityClass::Idle, platform::kPriorityAboveNormal},
    {PriorityClass::Idle, platform::kPriorityHighest},
    {PriorityClass::Normal, platform::kPriorityLowest},
    {PriorityClass::Normal, platform::kPriorityBelowNormal},
    {PriorityClass::Normal, platform::kPriorityNormal},
};

// Pairs that the table does not hold still get a band: the normal class at idle step counts as 1,
// and unlisted steps of either class as 9.
int bandOf(PriorityClass cls, int step) {
  if (cls == PriorityClass::Idle) {
    switch (step) {
      case platform::kPriorityNormal: return 4;
      case platform::kPriorityAboveNormal: return 5;
      case platform::kPriorityHighest: return 6;
      case platform::kPriorityIdle: return 1;
      case platform::kPriorityLowest: return 2;
      case platform::kPriorityBelowNormal: return 3;
      default: return 9;
    }
  }
  switch (step) {
    case platform::kPriorityIdle: return 1;
    case platform::kPriorityLowest: return 7;
    case platform::kPriorityBelowNormal: return 8;
    default: return 9;
  }
}

// The watch thread runs the shell's handlers (logging, shutdown), so it gets
// a stack that holds ordinary code, not the bare minimum.
constexpr std::size_t kWatchStack = 256 * 1024;
// How long the watch thread waits for a real signal before it looks at the
// semaphores again: the delay a semaphore delivery may take.
constexpr int kWatchPollMs = 20;

// Serialises first registrations, so that two threads cannot both create the semaphores and start
// a watch thread.
std::mutex registerMutex;
bool registered = false;  // guarded by registerMutex
// Made once and never destroyed: the watch thread uses them until the
// process ends, also while static objects are being destroyed.
std::atomic<platform::NamedSemaphore*> semInt{nullptr};   // "-SIGINT": delivers SIGTERM
std::atomic<platform::NamedSemaphore*> semTerm{nullptr};  // "-SIGTERM": delivers SIGINT
// Atomic because the watch thread reads the handlers without taking registerMutex.
std::atomic<v3SignalHandler> handlerInt{nullptr};
std::atomic<v3SignalHandler> handlerTerm{nullptr};

// Runs the handler for 2 or 15; without one the signal takes its default
// course and ends the process.
void deliver(int signal) {
  v3SignalHandler handler = (signal == v3SigInt ? handlerInt : handlerTerm).load();
  if (handler) {
    handler(signal);
    return;
  }
  // The default action ends the process, so the names have to go first or they would outlive it.
  v3SignalUnlink();
  platform::defaultSignalAction(signal == v3SigInt ? SIGINT : SIGTERM);
}

}  // namespace

// The watch thread: takes the real control signals and the two semaphores,
// forever, and runs what they deliver one at a time.
void v3SignalWatch(void*) {
  // Read once and used without a null check, which is why registration stores both pointers before
  // it starts this thread.
  platform::NamedSemaphore* sint = semInt.load();
  platform::NamedSemaphore* sterm = semTerm.load();
  for (;;) {
    int signo = platform::waitControlSignal(kWatchPollMs);
    if (signo == SIGINT) {
      deliver(v3SigInt);
    } else if (signo == SIGTERM) {
      deliver(v3SigTerm);
    } else if (signo == SIGHUP || signo == SIGQUIT) {
      if (!platform::deliverConsoleSignal(signo)) {
        v3SignalUnlink();
        platform::defaultSignalAction(signo);
      }
    }
    // Checked on every pass, whether or not a signal arrived; a pass makes at most one delivery
    // for each semaphore.
    if (sint->tryTake()) deliver(v3SigTerm);
    if (sterm->tryTake()) deliver(v3SigInt);
  }
}

uint64_t v3ProcessID() { return platform::currentProcessId(); }

// Level 100 gives 100 / 31 + 1 = 4, and 255 gives 9, so a uint8_t cannot index past the table.
int v3PriorityBand(uint8_t level) { return level / 31 + 1; }

int v3PriorityLevel(int band) { return band * 31 - 30; }

// Setting level 100 applies band 4 and, read back unchanged, returns 4 * 31 - 30 = 94. Since band
// 1 gives level 1, a result of 0 can only mean failure.
int v3ThreadPriority(uint8_t level) {
  if (level != 0) {
    const BandSetting& want = kBands[v3PriorityBand(level) - 1];
    if (!platform::setThreadPriority(want.cls, want.step)) return 0;
  }
  PriorityClass cls;
  int step = 0;
  if (!platform::getThreadPriority(&cls, &step)) return 0;
  return v3PriorityLevel(bandOf(cls, step));
}

int v3ProcessPriority(uint8_t level) { return v3ThreadPriority(level); }

int v3ThreadBegin(v3Thread* thread, v3ThreadRoutine routine, void* argument, uint64_t stackSize) {
  if (thread) thread->id = 0;
  if (!routine) return -1;
  // Where size_t is narrower than 64 bits, an oversized request is clamped instead of being cut
  // down to a small stack.
  std::size_t stack = stackSize > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(stackSize);
  uint64_t id = 0;
  if (!platform::startThread(routine, argument, stack, &id)) return -1;
  if (thread) thread->id = id;
  return 0;
}

void v3Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void v3Exit(int code) {
  v3SignalUnlink();
  // _exit does not flush stdio buffers, so this has to come before it.
  std::fflush(nullptr);
  _exit(code);
}

std::string v3SignalSemaphoreName(uint64_t pid, const char* suffix) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name(16, '0');
  // Fills digits from the right, leaving leading zeros: pid 4660 (0x1234) with "-SIGINT" gives
  // "0000000000001234-SIGINT".
  for (int i = 15; i >= 0; --i) {
    name[static_cast<std::size_t>(i)] = kHex[pid & 0xf];
    pid >>= 4;
  }
  if (suffix) name += suffix;
  return name;
}

int v3SignalRegister(int signal, v3SignalHandler handler) {
  if ((signal != v3SigInt && signal != v3SigTerm) || !handler) return -1;
  std::lock_guard<std::mutex> lock(registerMutex);
  if (!registered) {
    uint64_t pid = v3ProcessID();
    if (pid == 0) return -1;
    // Must come before the watch thread starts, because a new thread inherits the signal mask of
    // its creator.
    if (!platform::blockControlSignals()) return -1;
    auto sint = platform::NamedSemaphore::create(v3SignalSemaphoreName(pid, "-SIGINT"));
    auto sterm = platform::NamedSemaphore::create(v3SignalSemaphoreName(pid, "-SIGTERM"));
    if (!sint || !sterm) {
      if (sint) sint->unlink();
      if (sterm) sterm->unlink();
      return -1;
    }
    semInt.store(sint.get());
    semTerm.store(sterm.get());
    if (!platform::startThread(v3SignalWatch, nullptr, kWatchStack, nullptr)) {
      semInt.store(nullptr);
      semTerm.store(nullptr);
      sint->unlink();
      sterm->unlink();
      return -1;
    }
    // This gives up the smart pointers' ownership and does not raise the semaphores; the objects
    // must outlive this call for the watch thread.
    sint.release();
    sterm.release();
    // Set only after every step has succeeded, so a failed first call is tried again in full by
    // the next one.
    registered = true;
  }
  (signal == v3SigInt ? handlerInt : handlerTerm).store(handler);
  return 0;
}

void v3SignalUnlink() {
  if (platform::NamedSemaphore* s = semInt.load()) s->unlink();
  if (platform::NamedSemaphore* s = semTerm.load()) s->unlink();
}

int v3ProcessSignal(uint64_t pid, int signal) {
  // Comes before any kill, for which a pid of 0 or below would address a group of processes.
  if (!platform::validProcessId(pid)) return -1;
  bool own = pid == v3ProcessID();
  if (signal == 0) return !own && platform::processAlive(pid) ? 0 : -1;
  if (own) {
    if (signal == v3SigInt || signal == v3SigTerm)
      return kill(getpid(), signal == v3SigInt ? SIGINT : SIGTERM) == 0 ? 0 : -1;
    // Does not return; the parent sees exit status 255, the low eight bits of -1.
    if (signal == v3SigKill) v3Exit(-1);
    return -1;
  }
  if (signal == v3SigKill) return kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 0 : -1;
  // Crossed to match the watch thread: signal 15 opens the "-SIGINT" name, and taking that one
  // delivers 15 over there.
  const char* suffix = signal == v3SigInt ? "-SIGTERM" : signal == v3SigTerm ? "-SIGINT" : nullptr;
  if (!suffix) return -1;
  auto sem = platform::NamedSemaphore::open(v3SignalSemaphoreName(pid, suffix));
  if (!sem) return -1;
  return sem->release() ? 0 : -1;
}
