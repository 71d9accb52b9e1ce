// Endings of the core.
//
// Only one ending runs. Endings start on the main thread (normal end, start-up
// failures, the lifeline), on the signal-watch thread (interrupts) and on the
// work thread (a faulty unit, a bad archive after the run); whoever claims the
// ending first carries it out and ends the process, and any other thread that
// tries to end it afterwards waits until that has happened. A claim is taken
// before the results file is written, so a late interrupt cannot cut it off.
#pragma once

#include <cstdint>

// Claims the ending for the calling thread. True when it is now (or already
// was) the calling thread's; false when another thread holds it.
bool ClaimEnding();

// True once any thread has claimed the ending.
bool EndingClaimed();

// Claims the ending, or, when another thread holds it, waits for that thread
// to end the process (never returns then).
void ClaimEndingOrWait();

// Stopping the work for an ending on another thread. The work thread passes
// safe points where none of its files is half-written: the engine's per-step
// NoOp (the previous frame's restart file, checksum record and archive entry
// are complete, the next ones not begun), and the entry and return of the
// engine. Once an ending has asked the work to stop, the work thread stays at
// the next safe point until the process ends, so the files it leaves stay
// consistent for a restart.
void RequestWorkStop();
// Called by the work thread at its safe points; never returns once a stop
// was requested.
void WorkSafePoint();
// True once the work thread sits at a safe point for good.
bool WorkParked();

// The shutdown routine: claims the ending, logs the result-code name, deletes
// the unit files (100 only) and the work files, closes the core log, resets
// the CorePID value and ends the process with the code. Never returns.
[[noreturn]] void CoreShutdown(int code);

// The engine's faulty-unit exit, called by its fatal end on the work thread:
// results of status 1200 carrying only the engine log, the unit's files
// deleted, and the ending 114. Never returns.
[[noreturn]] void ReportFaultyWorkUnit();

// The engine's exit for a local condition (a file of the run could not be
// written: a full disk, a directory that has become unwritable), called on
// the work thread: logs the reason and ends with 117 like a failed work
// thread, keeping the unit, its archive and its restart file, so that a later
// start resumes from the last saved frame. Never returns.
[[noreturn]] void ReportLocalFailure(const char* text, int32_t length);

// Sets the client's CorePID value to the process id. 0, or -1 when the value
// cannot be stored; callers ignore the result.
[[nodiscard]] int SetCorePID(uint64_t pid);

// The seconds ReportFaultyWorkUnit waits before it gathers the engine log.
inline constexpr uint32_t FAULTY_UNIT_WAIT_MS = 10000;
