/*
 * Presents a POSIX named semaphore as a flag that is up or down, although the system's own counter
 * can go above 1. release() does not post when the count is already up, tryTake() drains any
 * surplus, and value() caps what it reports. create() and open() check the name first and return
 * an owning object; its destructor closes the handle but leaves the name.
 */
#include "platform/named_semaphore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {

std::string systemName(std::string_view name) {
  std::string full = "/";
  full.append(name);
  return full;
}

}  // namespace

bool NamedSemaphore::validName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  if (name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::create(std::string_view name) {
  if (!validName(name)) {
    errno = EINVAL;
    return nullptr;
  }
  std::string full = systemName(name);
  sem_t* sem = sem_open(full.c_str(), O_CREAT | O_EXCL, S_IRUSR | S_IWUSR, 0u);
  // O_EXCL makes a leftover name fail with EEXIST instead of being opened with its old count and
  // mode. ENOENT from the unlink is harmless, as the name is gone either way.
  if (sem == SEM_FAILED && errno == EEXIST) {
    if (sem_unlink(full.c_str()) != 0 && errno != ENOENT) return nullptr;
    sem = sem_open(full.c_str(), O_CREAT | O_EXCL, S_IRUSR | S_IWUSR, 0u);
  }
  if (sem == SEM_FAILED) return nullptr;
  return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::string(name), sem));
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::open(std::string_view name) {
  if (!validName(name)) {
    errno = EINVAL;
    return nullptr;
  }
  sem_t* sem = sem_open(systemName(name).c_str(), 0);
  if (sem == SEM_FAILED) return nullptr;
  return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::string(name), sem));
}

NamedSemaphore::~NamedSemaphore() { sem_close(sem_); }

bool NamedSemaphore::release() {
  int count = 0;
  if (sem_getvalue(sem_, &count) == 0 && count >= 1) return true;
  return sem_post(sem_) == 0;
}

bool NamedSemaphore::tryTake() {
  if (sem_trywait(sem_) != 0) return false;
  // Two releasers may both have seen 0 and posted; those count as one.
  while (sem_trywait(sem_) == 0) {
  }
  return true;
}

int NamedSemaphore::value() {
  int count = 0;
  if (sem_getvalue(sem_, &count) != 0) return -1;
  return count > 1 ? 1 : count;
}

bool NamedSemaphore::unlink() { return sem_unlink(systemName(name_).c_str()) == 0; }

}  // namespace platform
