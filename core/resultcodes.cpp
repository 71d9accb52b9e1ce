/*
 * Maps a result code to the text the core log prints for it, by one switch over the named
 * constants. The strings are literals, so callers never free them; 253 has no case either and
 * takes the default.
 */
#include "core/resultcodes.h"

const char* ResultCodeName(int code) {
  switch (code) {
    case RESULT_FINISHED_UNIT: return "FINISHED_UNIT\n";
    case RESULT_SPECIAL_EXIT: return "SPECIAL_EXIT\n";
    case RESULT_INTERRUPTED: return "INTERRUPTED\n";
    case RESULT_CORE_OUTDATED: return "CORE_OUTDATED\n";
    case RESULT_BAD_FILE_FORMAT: return "BAD_FILE_FORMAT\n";
    case RESULT_BAD_FRAME_CHECKSUM: return "BAD_FRAME_CHECKSUM\n";
    case RESULT_BAD_CORE_FILES: return "BAD_CORE_FILES\n";
    case RESULT_BAD_WORK_UNIT: return "BAD_WORK_UNIT\n";
    case RESULT_BAD_ARGUMENTS: return "BAD_ARGUMENTS\n";
    case RESULT_MISSING_WORK_FILES: return "MISSING_WORK_FILES\n";
    case RESULT_FILE_IO_ERROR: return "FILE_IO_ERROR\n";
    default: return "UNKNOWN_ERROR\n";  // 103 and 119 among them
  }
}
