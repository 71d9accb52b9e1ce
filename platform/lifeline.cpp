#include "platform/lifeline.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// The state letter of /proc/<pid>/stat ("pid (comm) S ..."); 'X' when the
// entry is gone although /proc is there (the process ended just now); 0 when
// it cannot be read. The command name may itself hold ')' and blanks, so the
// state follows the last ')'.
char procState(std::uint64_t pid) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%llu/stat", static_cast<unsigned long long>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT && access("/proc/self/stat", R_OK) == 0 ? 'X' : 0;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (!close || close[1] != ' ' || close[2] == '\0') return 0;
  return close[2];
}

}  // namespace

bool validProcessId(std::uint64_t pid) { return pid >= 1 && pid <= 0x7fffffffu; }

bool processAlive(std::uint64_t pid) {
  if (!validProcessId(pid)) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  char state = procState(pid);
  // Z: zombie, X: torn down or gone. With /proc unreadable, existing is alive.
  return state != 'Z' && state != 'X';
}

std::uint64_t currentProcessId() { return static_cast<std::uint64_t>(getpid()); }

}  // namespace platform
