// The open-file registry: one buffered stream per open path, shared by every
// caller that opens the same path while it is open (whatever mode it asks for).
#pragma once

#include <cstdio>

namespace pbq {

struct FileRegistryEntry {
  std::FILE* stream;
  char* path;  // tracked copy
  int open;
};

// A mode that reads ("r", "rb") opens only a regular file: a device, a pipe
// or a directory is refused with a message, since the readers would wait
// for it or read it without end (/dev/zero has no line end). Null when the
// file cannot be opened.
std::FILE* open_file_shared(const char* path, const char* mode);
// The same check for a stream outside the registry: fopen of a regular file,
// or null (with the message) for anything else.
std::FILE* open_regular_file(const char* path, const char* mode);
int close_file_pointer(std::FILE* stream);
int close_file_name(const char* path);
int is_file_open(const char* path);

// Views for reports and tests.
int file_registry_entry_count();
int file_registry_open_count();

}  // namespace pbq
