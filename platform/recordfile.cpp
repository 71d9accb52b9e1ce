#include "platform/recordfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace rec {

namespace {

struct Unit {
  std::FILE* fp = nullptr;
  std::string path;
};

Unit g_units[kMaxUnit + 1];

std::string trimName(std::string_view path) {
  std::size_t n = path.size();
  while (n > 0 && (path[n - 1] == ' ' || path[n - 1] == '\0')) --n;
  return std::string(path.substr(0, n));
}

bool validUnit(int unit) { return unit >= 0 && unit <= kMaxUnit; }

std::FILE* stream(int unit) {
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
  if (status == Status::Old && exists(name) && !isRegular(name)) {
    errno = EINVAL;
    return false;
  }
  const char* mode = "rb";
  switch (status) {
    case Status::Old: mode = "rb"; break;
    case Status::New: mode = "wbx"; break;
    case Status::Replace: mode = "wb"; break;
    case Status::Unknown: mode = exists(name) ? "r+b" : "w+b"; break;
    case Status::Append: mode = "ab"; break;
  }
  std::FILE* fp = std::fopen(name.c_str(), mode);
  if (fp == nullptr) return false;
  g_units[unit].fp = fp;
  g_units[unit].path = std::move(name);
  return true;
}

bool isOpen(int unit) { return stream(unit) != nullptr; }

std::string fileName(int unit) {
  if (!validUnit(unit) || unit == kStdErr) return std::string();
  return g_units[unit].path;
}

bool close(int unit) {
  if (!validUnit(unit) || unit == kStdErr || g_units[unit].fp == nullptr) return true;
  bool ok = std::fclose(g_units[unit].fp) == 0;
  g_units[unit].fp = nullptr;
  g_units[unit].path.clear();
  return ok;
}

bool rewind(int unit) {
  std::FILE* fp = stream(unit);
  if (fp == nullptr || unit == kStdErr) return false;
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
      if (len == 0) return ReadStatus::Eof;
      break;  // a last line without LF is a record
    }
    if (c == '\n') break;
    ++len;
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
  return text.empty() || std::fwrite(text.data(), 1, text.size(), fp) == text.size();
}

bool writeRecord(int unit, std::string_view text) {
  std::FILE* fp = stream(unit);
  if (fp == nullptr) return false;
  bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  return std::fputc('\n', fp) != EOF && ok;
}

bool flush(int unit) {
  std::FILE* fp = stream(unit);
  return fp != nullptr && std::fflush(fp) == 0;
}

}  // namespace rec
