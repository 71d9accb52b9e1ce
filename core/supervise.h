// The work thread and its supervision: the thread that runs the unit, the
// main thread's loop that throttles it to its CPU share and watches the
// client, and the handlers of pause, resume and interrupt requests.
#pragma once

#include <cstdint>

// The work thread's stack. The engine's fixed-capacity arrays live in static
// storage; the stack only holds ordinary call frames.
inline constexpr uint64_t WORK_THREAD_STACK = 16ull << 20;

// How long an interrupt waits for the work thread to reach a safe point
// (the end of its step, or of a digest being written).
inline constexpr uint32_t WORK_STOP_WAIT_MS = 10000;

// The work thread's body: applies the priority level to itself and runs the
// unit; on success it marks the header as results of a finished unit. Sets
// the status word last: 0 done, -1 failed.
void WorkThread(void* statusWord);

// Starts WorkThread on the core's status word with the work thread's stack.
// 0, or -1 when it cannot be started.
[[nodiscard]] int StartWorkThread();

// Sleeps up to ms milliseconds, and less once the work thread has left its
// run: returns true as soon as the status word is no longer 1 (at once when
// it already is; the word is looked at every 10 ms), false when the time ran
// out first.
bool SleepUnlessWorkEnded(uint32_t ms);

// The main thread's loop, while the status word is 1: runs the work thread
// cpu percent of every second, sleeps 5 seconds at a time while paused (or at
// 100 percent), and ends the core with 103 when the lifeline client is gone.
// Every sleep ends as soon as the work thread has left its run, so a unit
// ends when its work does, not at the next tick.
void SuperviseWorkThread();

// Signal 2 interrupts the core (102), signal 15 toggles pause and resume of
// the work thread; others are logged and ignored.
void SignalHandler(int signal);

// Ctrl-C, Ctrl-Break, close and system shutdown interrupt the core (1);
// other events are logged and passed on (0).
int ConsoleCtrlHandler(unsigned event);
