/*
 * Keeps each value as one file, and looks the directory up again on every call, so no state is
 * held in memory between calls. Writing and reading both check the name before a path is built
 * from it. A write fills and flushes a temporary file before renaming it over the value, while a
 * read accepts only a regular file of limited size. The CorePID pair builds on these two and fixes
 * the byte order.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string registryDirectory() {
  const char* setting = std::getenv("QRV_REGISTRY_DIR");
  if (setting && *setting) return setting;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  std::string dir = home;
  if (dir.back() != '/') dir += '/';
  return dir + ".config/Vorquelle/Quorvane";
}

bool validValueName(std::string_view name) {
  // Refusing a leading dot shuts out "." and ".." and keeps the dotted temporary files of
  // setBinaryValue from being read as values.
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

bool setBinaryValue(std::string_view name, const void* data, std::size_t size) {
  if (!validValueName(name) || (!data && size)) {
    errno = EINVAL;
    return false;
  }
  std::string dir = registryDirectory();
  if (dir.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  std::string target = dir + "/" + std::string(name);
  std::string temp = dir + "/." + std::string(name) + ".XXXXXX";
  // mkstemp creates the file 0600 and never follows a planted name.
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that after a crash the name does not point at data that never
  // reached the disk.
  if (ok && fsync(fd) != 0) ok = false;
  // Kept because close and unlink below may overwrite errno, which the caller reads.
  int savedErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  // rename replaces the name itself: a symbolic link standing there is
  // replaced, its target is never written.
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = savedErrno;
  }
  return ok;
}

std::optional<std::vector<std::uint8_t>> readBinaryValue(std::string_view name) {
  if (!validValueName(name)) return std::nullopt;
  std::string dir = registryDirectory();
  if (dir.empty()) return std::nullopt;
  std::string path = dir + "/" + std::string(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checked on the open descriptor, so the answer concerns the very file being read. Exactly 65536
  // bytes still pass.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536) {
    close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(done);
  return bytes;
}

bool setCorePID(std::uint64_t pid) {
  unsigned char bytes[8];
  // Shifting makes the order independent of the host: 0x1234 is stored as 34 12 followed by six
  // zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(pid >> (8 * i));
  return setBinaryValue("CorePID", bytes, sizeof bytes);
}

std::optional<std::uint64_t> readCorePID() {
  auto bytes = readBinaryValue("CorePID");
  if (!bytes || bytes->size() != 8) return std::nullopt;
  std::uint64_t pid = 0;
  // Goes from the highest byte down: 0x12 comes first, then 0x12 << 8 | 0x34 gives 0x1234.
  for (int i = 7; i >= 0; --i) pid = pid << 8 | (*bytes)[static_cast<std::size_t>(i)];
  return pid;
}

}  // namespace platform
