// Formatted record files: sequential text files addressed by unit numbers.
//
// Units 0..99. Unit 0 is the standard error stream (always open, write only,
// never closed). Every other unit is free until open() binds a file to it;
// handing out numbers is the caller's business. Records are lines: a record
// read takes one line, a record write ends with a line feed. File names are
// taken whole with trailing blanks removed.
//
//   rec::open(unit, "run.key", rec::Status::Old);
//   std::string line;
//   while (rec::readRecord(unit, 80, line) == rec::ReadStatus::Ok) { ... }
//   rec::close(unit);
#pragma once

#include <string>
#include <string_view>

namespace rec {

inline constexpr int kMaxUnit = 99;
inline constexpr int kStdErr = 0;

enum class Status {
  Old,      // the file must exist and be a regular file; opened for reading
  New,      // the file must not exist; created for writing
  Replace,  // created or truncated; for writing
  Unknown,  // opened for reading and writing, created when missing
  Append,   // opened for writing at its end, created when missing
  // Opened for writing at its start, created when missing; the old bytes
  // stay until written over, and close() cuts the file at the position
  // reached. A file rewritten at the same length keeps its storage.
  Rewrite,
};

enum class ReadStatus { Ok, Eof, Error };

// True when a directory entry exists under the (blank-trimmed) name.
bool exists(std::string_view path);

// True when the (blank-trimmed) name is that of a regular file (a symbolic
// link is followed).
bool isRegular(std::string_view path);

// Binds the file to the unit. False (and errno set) when the file cannot be
// opened as asked, the unit number is out of range, unit 0, or already open.
// A file to be read (Old) must be a regular file: a device, a pipe or a
// directory is refused with errno EINVAL, since a reader of records would
// wait for it or read it without end.
bool open(int unit, std::string_view path, Status status);

bool isOpen(int unit);

// Name of the file open on the unit ("" when none).
std::string fileName(int unit);

// Flushes and closes; the file is kept (a file opened with Rewrite is first
// cut at the position reached). Closing a unit that is not open is a no-op.
// False when buffered output could not be written or the file not cut.
bool close(int unit);

// Back to the first record.
bool rewind(int unit);

// Closes every unit (for tests that end inside a routine).
void closeAll();

// Reads the next record as exactly `width` characters: the line's first
// `width` characters, blank-padded. The rest of a longer line is skipped
// without being held. A CR just before the LF is dropped; a last line
// without LF is a record. Eof when no character is left; Error on a read
// failure or when the unit is not open.
ReadStatus readRecord(int unit, int width, std::string& record);

// Reads the next record whole (no padding, no cut), up to `limit`
// characters; the rest of a longer line is skipped.
ReadStatus readLine(int unit, std::string& line, std::size_t limit = 1u << 20);

// Writes one record (the text and a line feed).
bool writeRecord(int unit, std::string_view text);

// Writes text without a line end.
bool writeText(int unit, std::string_view text);

bool flush(int unit);

// Moves the (blank-trimmed) file `from` over `to` in one step, so that `to`
// names at every moment either its old file or the new one. Where the file
// system can exchange two names in one step the old file stays under
// `from`, to be rewritten in place next time (which spares the system
// freeing its storage and allocating it again); elsewhere, and when `to`
// does not exist, it is replaced as by rename(). False (and errno set) when
// neither works.
bool moveOver(std::string_view from, std::string_view to);

}  // namespace rec
