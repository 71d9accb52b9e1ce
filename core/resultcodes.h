// The numbered result codes with which the core ends, and the names the core
// log gives them. The client reads the exit code; the log line is for people.
#pragma once

inline constexpr int RESULT_FINISHED_UNIT = 100;       // results written, frame files deleted
inline constexpr int RESULT_SPECIAL_EXIT = 101;        // delete mode removed the unit's files
inline constexpr int RESULT_INTERRUPTED = 102;         // SIGINT, a console event, the client's semaphore
inline constexpr int RESULT_CLIENT_GONE = 103;         // the lifeline client process is gone
inline constexpr int RESULT_CORE_OUTDATED = 110;       // the unit asks for a newer core
inline constexpr int RESULT_BAD_FILE_FORMAT = 111;     // status word not 1000, or no whole frame
inline constexpr int RESULT_BAD_FRAME_CHECKSUM = 112;  // the archive failed verification after the run
inline constexpr int RESULT_BAD_CORE_FILES = 113;      // named only
inline constexpr int RESULT_BAD_WORK_UNIT = 114;       // the engine ended the unit as faulty
inline constexpr int RESULT_BAD_ARGUMENTS = 115;       // bad command line
inline constexpr int RESULT_MISSING_WORK_FILES = 116;  // no work-unit file
inline constexpr int RESULT_FILE_IO_ERROR = 117;       // unreadable unit, failed run or results
inline constexpr int RESULT_NO_MEMORY = 119;           // no memory for the archive excerpt
inline constexpr int RESULT_VERSION_BANNER = 253;      // no arguments: the banner only

// The name logged for a code, with its line feed; "UNKNOWN_ERROR\n" for a
// code without a name of its own.
const char* ResultCodeName(int code);
