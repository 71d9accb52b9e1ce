// Named semaphores with a maximum count of 1, shared between processes of the
// same user.
//
// POSIX named semaphores under the name "/<name>". The creator makes the name
// owner-only (mode 0600), so only processes of the same user can open it. A
// semaphore counts at most to 1: releases before the holder takes it fold
// into one.
#pragma once

#include <semaphore.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class NamedSemaphore {
 public:
  // True for a name this layer accepts: 1 to 200 characters, no '/' and no
  // NUL, and not "." or "..".
  static bool validName(std::string_view name);

  // Creates the name with count 0, owner-only. A name already there can only
  // be a leftover of an ended process (the caller builds names from its own
  // process id), so it is removed and made anew. nullptr (errno set) for an
  // invalid name or when the name cannot be had, e.g. a leftover of another
  // user that may not be removed.
  static std::unique_ptr<NamedSemaphore> create(std::string_view name);

  // Opens an existing name for releasing it. nullptr (errno set) when the
  // name does not exist, is invalid, or may not be opened by this user.
  static std::unique_ptr<NamedSemaphore> open(std::string_view name);

  // Closes the handle; the name stays until unlink() (or a later create).
  ~NamedSemaphore();
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Raises the count to 1 (a count already at 1 stays 1). False when the
  // system refuses.
  bool release();

  // Takes the count if it is 1 and returns true; false at once when it is 0.
  // Releases folded beyond the maximum are taken along.
  bool tryTake();

  // Current count (0 or 1), or -1 when it cannot be read.
  int value();

  // Removes the name; the handles open on it keep working. False when the
  // name was already gone or may not be removed.
  bool unlink();

  const std::string& name() const { return name_; }

 private:
  NamedSemaphore(std::string name, sem_t* sem) : name_(std::move(name)), sem_(sem) {}
  std::string name_;
  sem_t* sem_;
};

}  // namespace platform
