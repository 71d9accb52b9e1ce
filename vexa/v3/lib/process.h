// Processes, threads, priorities and signal delivery of the support library.
//
// Priority levels 0-255 fall into nine bands of 31 levels; each band is a
// process class and a thread priority step (platform/priority.h), applied to
// the calling thread: threads are scheduled one by one on this host.
//
// Signal delivery: another process of the same user delivers SIGINT or
// SIGTERM to a core by releasing one of the core's two named semaphores,
// named by the core's process id in 16 upper-case hexadecimal digits followed
// by "-SIGINT" or "-SIGTERM". The names are crossed with what they deliver:
// releasing "-SIGINT" delivers SIGTERM (15), releasing "-SIGTERM" delivers
// SIGINT (2). One watch thread serves both semaphores and also collects the
// real SIGINT, SIGTERM, SIGHUP and SIGQUIT, which are blocked in every other
// thread; so handlers run on the watch thread as ordinary code, one at a
// time. SIGHUP and SIGQUIT go to the console handler (platform/
// console_events.h) as the close and Ctrl-Break events. Handlers stay
// installed after a delivery; installing them again is harmless.
#pragma once

#include <cstdint>
#include <string>

// Signal numbers of the library.
inline constexpr int v3SigInt = 2;
inline constexpr int v3SigTerm = 15;
inline constexpr int v3SigKill = 0x4242;  // a kill request of the library's own

// A started thread: its system id (0 when it could not be started).
struct v3Thread {
  uint64_t id;
};

using v3ThreadRoutine = void (*)(void* argument);
using v3SignalHandler = void (*)(int signal);

// The own process id.
uint64_t v3ProcessID();

// level / 31 + 1: the band 1-9 of a priority level.
int v3PriorityBand(uint8_t level);

// band x 31 - 30: the representative level of a band.
int v3PriorityLevel(int band);

// Level 0 only queries; any other level puts the calling thread under its
// band's class and priority step, and returns 0 if that fails. Otherwise
// returns the representative level of the band read back from the thread
// (idle class with step 0, 1, 2, -15, -2, -1: bands 4, 5, 6, 1, 2, 3; normal
// class with -15, -2, -1: bands 1, 7, 8; anything else band 9); 0 when the
// scheduling cannot be read. Raising a thread's priority needs privilege on
// this host, so without it going up from a lower level gives 0.
[[nodiscard]] int v3ThreadPriority(uint8_t level);

// The same for the calling thread (the main thread, when called there).
[[nodiscard]] int v3ProcessPriority(uint8_t level);

// Starts routine(argument) on a new thread with the stack size (raised to the
// host's minimum); it runs at once. 0 and the id in *thread, or -1 with id 0.
[[nodiscard]] int v3ThreadBegin(v3Thread* thread, v3ThreadRoutine routine, void* argument,
                                uint64_t stackSize);

// Sleeps the calling thread for the milliseconds (interruptions do not cut
// the sleep short).
void v3Sleep(uint32_t milliseconds);

// Removes the two semaphore names (when registered), flushes every standard
// stream and ends the process with the code at once. Other threads and static
// objects are not run down: the process may end from any thread while the
// others still run. Never returns.
[[noreturn]] void v3Exit(int code);

// The name of a process's signal semaphore: 16 upper-case hexadecimal digits
// of pid, then suffix ("-SIGINT" or "-SIGTERM").
std::string v3SignalSemaphoreName(uint64_t pid, const char* suffix);

// Installs the handler for signal 2 or 15. The first call of the process
// blocks the control signals in the calling thread (call it from the main
// thread before other threads start), creates the two semaphores (owner-only,
// count 0, a leftover of an ended process with the same id replaced) and
// starts the watch thread; later calls only install. 0, or -1 for another
// signal, a null handler, a process id of 0, or a semaphore or the thread
// that cannot be had.
[[nodiscard]] int v3SignalRegister(int signal, v3SignalHandler handler);

// The watch thread's body, started by the first v3SignalRegister with a
// 256 KiB stack (the handlers it runs need ordinary stack depth): waits for
// the control signals and looks at both semaphores every 20 ms; "-SIGINT"
// taken delivers 15, "-SIGTERM" taken delivers 2; never returns. Not for
// calling otherwise.
void v3SignalWatch(void* unused);

// Removes the two semaphore names, so no other process can reach this one
// through them any more; the watch thread goes on with the real signals.
// v3Exit does this. Nothing happens before the first registration.
void v3SignalUnlink();

// v3ProcessSignal (pid, signal). Process ids are accepted only in
// 1 .. 2^31-1; every other id gives -1.
//  - signal 0: the lifeline test: 0 while that other process exists and is
//    not a zombie, -1 when it has ended (the own pid gives -1: it names no
//    other process);
//  - own pid, signal 2 or 15: raises it in the own process, 0; own pid,
//    v3SigKill: v3Exit (-1);
//  - other pid, v3SigKill: ends that process (SIGKILL); 0 when sent;
//  - other pid, signal 2: releases its "-SIGTERM" semaphore; 15: its
//    "-SIGINT" semaphore; 0 when released, -1 when it cannot be opened;
//  - anything else: -1.
[[nodiscard]] int v3ProcessSignal(uint64_t pid, int signal);
