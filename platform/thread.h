// Thread start with a chosen stack size, and thread ids.
//
// Threads are POSIX threads, detached: nobody joins them. A requested stack
// size below what the host allows is raised to the host's minimum.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace platform {

using ThreadRoutine = void (*)(void* argument);

// The smallest stack a thread may have on this host.
std::size_t minimumStackSize();

// The stack size a request turns into: at least the minimum, rounded up to
// whole pages.
std::size_t effectiveStackSize(std::size_t requested);

// Starts a detached thread running routine(argument) with the stack size of
// effectiveStackSize(stackSize); it runs at once. Returns true and stores the
// new thread's system id in *id and its pthread handle in *native (either may
// be null; the handle is valid only while the thread runs); false, with errno
// set, when the thread cannot be started.
bool startThread(ThreadRoutine routine, void* argument, std::size_t stackSize, std::uint64_t* id,
                 pthread_t* native = nullptr);

// System id of the calling thread (the id the scheduler and /proc use).
std::uint64_t currentThreadId();

}  // namespace platform
