/*
 * Turns a signal number into a console event and hands it to one process-wide handler, held in an
 * atomic so that installing and delivering may run in different threads.
 */
#include "platform/console_events.h"

#include <signal.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<ConsoleHandler> installed{nullptr};

}  // namespace

bool setConsoleHandler(ConsoleHandler handler) {
  installed.store(handler);
  return true;
}

int consoleEventForSignal(int signo) {
  switch (signo) {
    case SIGHUP: return static_cast<int>(kConsoleClose);
    case SIGQUIT: return static_cast<int>(kConsoleCtrlBreak);
    default: return -1;
  }
}

int deliverConsoleSignal(int signo) {
  int event = consoleEventForSignal(signo);
  // Loaded once, so the null test and the call see the same pointer.
  ConsoleHandler handler = installed.load();
  if (event < 0 || !handler) return 0;
  return handler(static_cast<unsigned>(event));
}

}  // namespace platform
