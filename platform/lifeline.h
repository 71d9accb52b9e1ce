// Whether another process is still there: the lifeline test of a client.
//
// A process counts as alive while it exists and is not a zombie; one that has
// ended, reaped or not, is gone. Process ids come from outside (the command
// line, a client), so only ids 1 .. 2^31-1 are accepted: kill() and friends
// read 0 and negative ids as whole process groups or every process of the
// user, and an id that does not fit must not be cut down to one that does.
#pragma once

#include <cstdint>

namespace platform {

// True for an id in 1 .. 2^31-1.
bool validProcessId(std::uint64_t pid);

// True while the process exists and is not a zombie. False for an invalid id
// and for a process that has ended. A process of another user counts as
// alive while it exists.
bool processAlive(std::uint64_t pid);

// The calling process's id.
std::uint64_t currentProcessId();

}  // namespace platform
