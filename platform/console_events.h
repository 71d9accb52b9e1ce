// Console control events and the handler that receives them.
//
// The core's control handler receives numbered console events. On this host
// the events come from signals collected by the control-signal thread (see
// control_signals.h): SIGHUP, the terminal or session going away, stands for
// the close event, and SIGQUIT (Ctrl-\ at a terminal) for Ctrl-Break. Ctrl-C
// arrives as SIGINT and goes to the SIGINT handler itself; log-off and
// shutdown events have no signal of their own here (a system shutdown sends
// SIGTERM, then SIGKILL).
#pragma once

namespace platform {

inline constexpr unsigned kConsoleCtrlC = 0;
inline constexpr unsigned kConsoleCtrlBreak = 1;
inline constexpr unsigned kConsoleClose = 2;
inline constexpr unsigned kConsoleLogoff = 5;
inline constexpr unsigned kConsoleShutdown = 6;

// Returns nonzero when it has handled the event, 0 to pass it on (the event
// then takes its default course, which ends the process).
using ConsoleHandler = int (*)(unsigned event);

// Installs the handler, replacing an earlier one; nullptr removes it. True.
bool setConsoleHandler(ConsoleHandler handler);

// The console event a signal stands for (SIGHUP: close, SIGQUIT: Ctrl-Break),
// or -1 for any other signal.
int consoleEventForSignal(int signo);

// Hands the event that signo stands for to the installed handler and returns
// the handler's result; 0 (not handled) when no handler is installed or signo
// stands for no event.
int deliverConsoleSignal(int signo);

}  // namespace platform
