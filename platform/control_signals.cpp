/*
 * Blocks the control signals and later collects them synchronously, both from one shared set, so
 * the signals waited for are the ones blocked.
 */
#include "platform/control_signals.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace platform {

void controlSignalSet(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGINT);
  sigaddset(set, SIGTERM);
  sigaddset(set, SIGHUP);
  sigaddset(set, SIGQUIT);
}

bool blockControlSignals() {
  sigset_t set;
  controlSignalSet(&set);
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int waitControlSignal(int timeoutMs) {
  sigset_t set;
  controlSignalSet(&set);
  if (timeoutMs < 0) timeoutMs = 0;
  timespec limit{};
  // 1500 ms becomes 1 s and 500000000 ns; tv_nsec must stay below one second.
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
  // Timeout and an interruption by an unrelated handler both end the wait
  // without a signal.
  int signo = sigtimedwait(&set, nullptr, &limit);
  return signo > 0 ? signo : 0;
}

void defaultSignalAction(int signo) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signo);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  // The signal is unblocked here, so raise() delivers it before returning; _exit() is reached only
  // if the process survived that.
  raise(signo);
  _exit(128 + signo);
}

}  // namespace platform
