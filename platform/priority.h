// Priority classes and thread priority steps, applied to the calling thread.
//
// The core thinks in a process class (idle or normal) and a thread priority
// step within it. Linux schedules each thread on its own, so both apply to the
// calling thread only (threads it starts later inherit them). The mapping:
//
//   idle class:   step -15 -> SCHED_IDLE; -2, -1, 0, 1, 2 -> nice 19, 18, 17, 16, 15
//   normal class: step -15 -> SCHED_IDLE; -2, -1, 0, 1, 2 -> nice 2, 1, 0, -1, -2
//
// so every lower level really yields the CPU to the higher ones. Lowering a
// nice value or leaving SCHED_IDLE needs privilege (CAP_SYS_NICE or
// RLIMIT_NICE); without it the change fails and is reported as failed.
#pragma once

namespace platform {

enum class PriorityClass { Idle, Normal };

// Thread priority steps.
inline constexpr int kPriorityIdle = -15;
inline constexpr int kPriorityLowest = -2;
inline constexpr int kPriorityBelowNormal = -1;
inline constexpr int kPriorityNormal = 0;
inline constexpr int kPriorityAboveNormal = 1;
inline constexpr int kPriorityHighest = 2;

// Puts the calling thread under the class and step. False (errno set) when
// the step is unknown or the system refuses the change; a refused change
// leaves the thread as it was where the system allows.
bool setThreadPriority(PriorityClass cls, int step);

// Reads the calling thread's class and step back. A nice value the mapping
// does not produce reads as the nearest step of the normal class (above 2:
// lowest; below -2: highest). False when the scheduling cannot be read.
bool getThreadPriority(PriorityClass* cls, int* step);

// The calling thread's raw scheduling: whether it runs under SCHED_IDLE, and
// its nice value. False when it cannot be read.
bool getThreadScheduling(bool* idlePolicy, int* nice);

}  // namespace platform
