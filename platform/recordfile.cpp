/*
 * Keeps a table of stdio streams indexed by unit number, which the reading and writing functions
 * look up through stream(). open() fills a slot and close() empties it, and a slot with a non-null
 * stream counts as taken. The table has no lock and reading uses getc_unlocked(), so callers must
 * not use a unit from two threads at once. Names go through trimName() before they reach the
 * system, so blank-padded names find the same file.
 */
#include "platform/recordfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace rec {

namespace {

struct Unit {
  std::FILE* fp = nullptr;
  std::string path;
  bool cutAtClose = false;  // opened with Rewrite
};

Unit g_units[kMaxUnit + 1];

std::string trimName(std::string_view path) {
  std::size_t n = path.size();
  while (n > 0 && (path[n - 1] == ' ' || path[n - 1] == '\0')) --n;
  return std::string(path.substr(0, n));
}

bool validUnit(int unit) { return unit >= 0 && unit <= kMaxUnit; }

std::FILE* stream(int unit) {
  // Unit 0 has a stream but no table slot, so functions that must not touch it test for kStdErr
  // themselves.
  if (unit == kStdErr) return stderr;
  if (!validUnit(unit)) return nullptr;
  return g_units[unit].fp;
}

}  // namespace

bool exists(std::string_view path) {
  std::string name = trimName(path);
  if (name.empty()) return false;
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

bool isRegular(std::string_view path) {
  std::string name = trimName(path);
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool open(int unit, std::string_view path, Status status) {
  if (!validUnit(unit) || unit == kStdErr || g_units[unit].fp != nullptr) {
    errno = EINVAL;
    return false;
  }
  std::string name = trimName(path);
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  // A missing file passes this test, so that fopen() below reports ENOENT rather than EINVAL. The
  // check comes before opening because opening a pipe for reading could already block.
  if (status == Status::Old && exists(name) && !isRegular(name)) {
    errno = EINVAL;
    return false;
  }
  std::FILE* fp = nullptr;
  if (status == Status::Rewrite) {
    // fopen() has no mode that writes without emptying the file first.
    int fd;
    do fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    fp = ::fdopen(fd, "wb");
    if (fp == nullptr) {
      const int err = errno;
      ::close(fd);
      // close() may change errno, and the caller should see why fdopen() failed.
      errno = err;
      return false;
    }
  } else {
    const char* mode = "rb";
    switch (status) {
      case Status::Old: mode = "rb"; break;
      case Status::New: mode = "wbx"; break;
      case Status::Replace: mode = "wb"; break;
      // r+b does not create a file and w+b empties an existing one, so the choice depends on
      // whether the name exists.
      case Status::Unknown: mode = exists(name) ? "r+b" : "w+b"; break;
      case Status::Append: mode = "ab"; break;
      case Status::Rewrite: break;
    }
    fp = std::fopen(name.c_str(), mode);
    if (fp == nullptr) return false;
  }
  g_units[unit].fp = fp;
  g_units[unit].path = std::move(name);
  g_units[unit].cutAtClose = status == Status::Rewrite;
  return true;
}

bool isOpen(int unit) { return stream(unit) != nullptr; }

std::string fileName(int unit) {
  if (!validUnit(unit) || unit == kStdErr) return std::string();
  return g_units[unit].path;
}

bool close(int unit) {
  if (!validUnit(unit) || unit == kStdErr || g_units[unit].fp == nullptr) return true;
  Unit& u = g_units[unit];
  bool ok = true;
  if (u.cutAtClose) {
    // What lies past the position reached is left over from the old file.
    ok = std::fflush(u.fp) == 0;
    // The buffer is flushed first so that the cut follows the written data. With 100 old bytes and
    // 60 written, the position is 60 and the last 40 go. If flush or position fails, r stays -1:
    // nothing is cut and close() returns false.
    const off_t end = ok ? ::ftello(u.fp) : -1;
    int r = -1;
    if (end >= 0) {
      do r = ::ftruncate(::fileno(u.fp), end);
      while (r != 0 && errno == EINTR);
    }
    ok = r == 0;
  }
  // fclose() stands first in the condition so that the stream is released even when the cut
  // failed.
  ok = std::fclose(u.fp) == 0 && ok;
  u.fp = nullptr;
  u.path.clear();
  u.cutAtClose = false;
  return ok;
}

bool rewind(int unit) {
  std::FILE* fp = stream(unit);
  if (fp == nullptr || unit == kStdErr) return false;
  // fseek() clears the end mark but not the error mark, and a stale error would make readRaw()
  // report the next end of file as Error.
  std::clearerr(fp);
  return std::fseek(fp, 0L, SEEK_SET) == 0;
}

void closeAll() {
  for (int u = 1; u <= kMaxUnit; ++u) close(u);
}

namespace {

// Reads one line into `out` (at most `keep` characters kept). Returns Eof when
// the stream was already at its end.
ReadStatus readRaw(std::FILE* fp, std::size_t keep, std::string& out) {
  out.clear();
  std::size_t len = 0;  // characters of the line, CR included
  bool lastCR = false;
  for (;;) {
    int c = getc_unlocked(fp);
    if (c == EOF) {
      if (std::ferror(fp)) return ReadStatus::Error;
      // Tests len, not out: with keep 0 nothing is stored, yet characters read still make a
      // record.
      if (len == 0) return ReadStatus::Eof;
      break;  // a last line without LF is a record
    }
    if (c == '\n') break;
    ++len;
    // With keep 3, "ab" plus CR has len 3, so the CR was stored and is popped. With keep 2 the CR
    // was never stored, and popping would lose the "b".
    lastCR = (c == '\r');
    if (out.size() < keep) out.push_back(static_cast<char>(c));
  }
  // A CR just before the line end belongs to the line end.
  if (lastCR && len <= keep) out.pop_back();
  return ReadStatus::Ok;
}

}  // namespace

ReadStatus readRecord(int unit, int width, std::string& record) {
  std::FILE* fp = stream(unit);
  if (fp == nullptr || unit == kStdErr || width < 0) {
    record.assign(width > 0 ? width : 0, ' ');
    return ReadStatus::Error;
  }
  ReadStatus st = readRaw(fp, static_cast<std::size_t>(width), record);
  // Applies to Eof and Error too, so the caller gets exactly width characters whatever the status.
  record.resize(static_cast<std::size_t>(width), ' ');
  return st;
}

ReadStatus readLine(int unit, std::string& line, std::size_t limit) {
  std::FILE* fp = stream(unit);
  if (fp == nullptr || unit == kStdErr) {
    line.clear();
    return ReadStatus::Error;
  }
  return readRaw(fp, limit, line);
}

bool writeText(int unit, std::string_view text) {
  std::FILE* fp = stream(unit);
  if (fp == nullptr) return false;
  // True means the stream accepted the text; a disk error may show only at flush() or close().
  return text.empty() || std::fwrite(text.data(), 1, text.size(), fp) == text.size();
}

bool writeRecord(int unit, std::string_view text) {
  std::FILE* fp = stream(unit);
  if (fp == nullptr) return false;
  bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  // The line feed is attempted even after a short write, and the result is still false then.
  return std::fputc('\n', fp) != EOF && ok;
}

bool flush(int unit) {
  std::FILE* fp = stream(unit);
  return fp != nullptr && std::fflush(fp) == 0;
}

bool moveOver(std::string_view from, std::string_view to) {
  const std::string a = trimName(from), b = trimName(to);
  if (a.empty() || b.empty()) {
    errno = ENOENT;
    return false;
  }
#ifdef RENAME_EXCHANGE
  // Fails when `to` does not exist yet or the file system cannot exchange
  // names; rename() then does the move or tells why it cannot be done.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
#endif
  return std::rename(a.c_str(), b.c_str()) == 0;
}

}  // namespace rec
