// The control signals a core takes as ordinary events instead of letting them
// interrupt whatever code runs: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
//
// They are blocked in every thread and collected by one thread that waits for
// them, so whatever they trigger runs as ordinary code, one at a time. Block
// them in the main thread before any other thread is started: threads inherit
// the mask, and a thread that does not block them could take one with its
// default action (ending the process).
#pragma once

#include <signal.h>

namespace platform {

// Fills *set with the four control signals.
void controlSignalSet(sigset_t* set);

// Blocks the control signals in the calling thread. False when that fails.
bool blockControlSignals();

// Waits at most timeoutMs (0: only looks) for one of the control signals and
// returns its number; 0 when none came. The calling thread must block them.
int waitControlSignal(int timeoutMs);

// Ends the process as the signal's default action does, from a thread that
// blocks it: the handler is reset and the signal raised in this thread with
// the signal let through. For a signal whose default action does not end the
// process, the process ends with exit code 128 + signo.
[[noreturn]] void defaultSignalAction(int signo);

}  // namespace platform
