// The support library's file layer: a caller-owned handle over the system's
// descriptor-level calls with explicit open flags, 64-bit sizes and positions
// and small negative result codes (v3codes.h); a status query with 128-bit
// times; a delete that overwrites a file with zeros before removing it; a
// truncation that wipes the bytes it cuts off; big-endian store and load.
#pragma once

#include <cstdint>

#include "vexa/v3/lib/int128.h"
#include "vexa/v3/lib/v3codes.h"

// Open flags (any combination below 128).
inline constexpr int V3_FILE_EXISTS = 0x01;    // only test that the path exists
inline constexpr int V3_FILE_READ = 0x02;      // read (with write or append: read and write)
inline constexpr int V3_FILE_WRITE = 0x04;     // write
inline constexpr int V3_FILE_APPEND = 0x08;    // every write goes to the end; no seeking
inline constexpr int V3_FILE_CREATE = 0x10;    // create when missing (owner rwx)
inline constexpr int V3_FILE_TRUNCATE = 0x20;  // wipe with zeros, then cut to 0 (needs write)
inline constexpr int V3_FILE_SYNC = 0x40;      // make written data durable after every write

inline constexpr int V3_PATH_MAX = 256;  // path buffer, terminator included

// Caller-owned handle; zero-fill it before v3FileOpen.
struct v3File {
  char path[V3_PATH_MAX];  // the path as the caller gave it
  uint64_t position;       // recorded at open, seek and truncation
  uint64_t length;         // recorded at open and truncation
  int64_t descriptor;      // the system's descriptor
  int openState;           // 1 open, 0 closed
  int openFlags;           // as passed to v3FileOpen
  int lockMode;            // 0-3, recorded only; no lock is taken
};

// Whole seconds since 2000-01-01 00:00:00 UTC in the high half, the fraction
// of a second in units of 2^-64 in the low half.
using v3Time = v3S128;

// Seconds between 1970-01-01 and 2000-01-01 (UTC).
inline constexpr int64_t V3_TIME_EPOCH_OFFSET = 946684800;

inline constexpr int V3_KIND_REGULAR = 1;
inline constexpr int V3_KIND_DIRECTORY = 2;
inline constexpr int V3_KIND_CHARDEV = 3;
inline constexpr int V3_KIND_OTHER = 4;

inline constexpr int V3_RIGHT_READ = 1;
inline constexpr int V3_RIGHT_WRITE = 2 | 4;
inline constexpr int V3_RIGHT_EXEC = 8;

struct v3FileStatus {
  int64_t length;   // bytes
  int kind;         // V3_KIND_*
  int rights;       // V3_RIGHT_* bits of the owner
  v3Time modified;  // last modification
  v3Time created;   // status change
  v3Time accessed;  // last access
};

// 0; -2 null handle or not found; -4 read-only file system; -10 already open;
// -12 bad path; -13 bad flags or lock mode; -1 anything else.
[[nodiscard]] int v3FileOpen(v3File* file, const char* path, int flags, int lockMode);
// Reads at most count bytes (below 2^31); *bytesRead is 0 at the end of file.
// 0, -18 null argument, -10 not open, -11 count too large, -1 access, -2 other.
[[nodiscard]] int v3FileRead(void* buffer, uint64_t* bytesRead, v3File* file, uint64_t count);
// Writes count bytes (below 2^31). Codes as v3FileRead.
[[nodiscard]] int v3FileWrite(v3File* file, uint64_t* bytesWritten, const void* data, uint64_t count);
// Moves to offset from the start (below 2^63). 0, -2 null handle, -10 not
// open, -1 append mode, -11 bad offset or failed seek.
[[nodiscard]] int v3FileSeek(v3File* file, uint64_t offset);
// 0, -2 null handle or the close failed, -10 not open.
[[nodiscard]] int v3FileClose(v3File* file);
// Removes a regular, singly linked file and overwrites its data with zeros;
// any other kind of entry (symbolic link, hard-linked file, FIFO ...) only
// loses its name. The name goes first: a file whose name cannot be removed
// is left as it was, never wiped. 0 also when nothing was there; -12 bad
// path; the open or wipe code; -1 when the removal fails.
[[nodiscard]] int v3FileDelete(const char* path);
// 0; -1 null argument or other failure; -12 bad path; -2 not found. On
// failure the record is not touched.
[[nodiscard]] int v3FileInfo(v3FileStatus* status, const char* path);

// Big-endian integers whatever the host. Null pointers are ignored.
void v3LoadU32(uint32_t* value, const void* bytes);
void v3LoadU16(uint16_t* value, const void* bytes);
void v3LoadU64(uint64_t* value, const void* bytes);
void v3SaveU32(void* bytes, uint32_t value);
void v3SaveU16(void* bytes, uint16_t value);
void v3SaveU64(void* bytes, uint64_t value);

// The layer's own building blocks.
// Checks a path and copies it for the system call into destination (V3_PATH_MAX
// bytes): with '|' characters it must be at most 255 characters long and they
// are dropped; otherwise it must fit with its terminator. 0 or -1.
[[nodiscard]] int v3PathNormalise(char* destination, const char* path);
// Write core: one transfer of count bytes (below 2^31) through the descriptor.
[[nodiscard]] int v3FileWriteRaw(v3File* file, uint64_t* bytesWritten, const void* data, uint64_t count);
// Seek core: the descriptor to offset (below 2^63), recorded as the position.
[[nodiscard]] int v3FileSeekRaw(v3File* file, uint64_t offset);
// The descriptor's position (-15 when it cannot be read) and length (-16).
[[nodiscard]] int v3FileTell(v3File* file, uint64_t* position);
[[nodiscard]] int v3FileLength(v3File* file, uint64_t* length);
// Wipes from newLength to the end, cuts the file there and moves to it.
[[nodiscard]] int v3FileTruncate(v3File* file, uint64_t newLength);
// Records the lock mode (0-3); no lock is taken on the file.
[[nodiscard]] int v3FileLockSet(v3File* file, int lockMode);
[[nodiscard]] int v3FileLockClear(v3File* file);
// Overwrites the file with zeros from offset up to the length it had when
// the wipe began; the file never grows.
[[nodiscard]] int v3FileWipe(v3File* file, uint64_t offset);
// Whether any of the file's data may already be on storage: false only when
// the file system tells that every byte is still in memory, waiting for its
// blocks (a delayed allocation), or that the file has no data at all.
[[nodiscard]] bool v3FileOnStorage(v3File* file);
