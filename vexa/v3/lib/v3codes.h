// Result codes shared by the support library's file, memory, string and print
// layers. Success is 0; every failure is a small negative number.
#pragma once

inline constexpr int V3_OK = 0;
inline constexpr int V3_ERR_OTHER = -1;         // any other failure, also access denied
inline constexpr int V3_ERR_NOT_FOUND = -2;     // not found, a null handle, a failed transfer
inline constexpr int V3_ERR_READ_ONLY_FS = -4;  // read-only file system
inline constexpr int V3_ERR_STATE = -10;        // handle open when it must be closed, or the reverse
inline constexpr int V3_ERR_SIZE = -11;         // bad size or offset, failed seek
inline constexpr int V3_ERR_PATH = -12;         // bad path
inline constexpr int V3_ERR_FLAGS = -13;        // bad open flags or lock mode
inline constexpr int V3_ERR_POSITION = -15;     // the position cannot be read
inline constexpr int V3_ERR_LENGTH = -16;       // the length cannot be read
inline constexpr int V3_ERR_NULL = -18;         // a null argument
