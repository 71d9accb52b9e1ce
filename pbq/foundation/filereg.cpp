/*
 * Keeps a growing table of opened paths so that a second request for an open path gets the stream
 * already there. Closing clears an entry's open flag but leaves the entry in place, so lookups
 * must test that flag and a reopened path gets a new entry. The table is allocated on the first
 * shared open and forgotten by the reset.
 */
#include "pbq/foundation/filereg.h"

#include <sys/stat.h>

#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/internal.h"
#include "pbq/foundation/tracked_alloc.h"

namespace pbq {

namespace {

// count includes closed entries and only grows until the reset; open_count is the number with a
// live stream.
struct FileRegistry {
  FileRegistryEntry* entries = nullptr;
  int count = 0;
  int capacity = 0;
  int open_count = 0;
  bool started = false;
};

FileRegistry registry;

void init_file_table() {
  registry.entries = static_cast<FileRegistryEntry*>(km_calloc(10, sizeof(FileRegistryEntry)));
  registry.capacity = 10;
  registry.started = true;
}

// Searches by path when one is given, otherwise by stream; -1 means no open entry matches.
int latest_open_entry(const char* path, std::FILE* stream) {
  for (int i = registry.count - 1; i >= 0; --i) {
    const FileRegistryEntry& e = registry.entries[i];
    if (!e.open) continue;
    if (path ? std::strcmp(e.path, path) == 0 : e.stream == stream) return i;
  }
  return -1;
}

int close_entry(int i) {
  // Accepts the -1 of a failed lookup, so callers can pass the result straight on and get 0.
  if (i < 0) return 0;
  std::fclose(registry.entries[i].stream);
  registry.entries[i].open = 0;
  --registry.open_count;
  return 1;
}

// A name to be read that exists but is no regular file. A missing file is
// left to fopen, which fails on it as before.
bool refused_for_reading(const char* path, const char* mode) {
  if (mode[0] != 'r' || std::strchr(mode, '+') != nullptr) return false;
  struct stat st;
  if (::stat(path, &st) != 0 || S_ISREG(st.st_mode)) return false;
  toolkit_print("Failed to open file %s: not a regular file\n", path);
  return true;
}

}  // namespace

std::FILE* open_regular_file(const char* path, const char* mode) {
  if (refused_for_reading(path, mode)) return nullptr;
  return std::fopen(path, mode);
}

std::FILE* open_file_shared(const char* path, const char* mode) {
  if (!registry.started) init_file_table();
  // The earliest open entry wins; there is never more than one per path.
  for (int i = 0; i < registry.count; ++i) {
    const FileRegistryEntry& e = registry.entries[i];
    if (e.open && std::strcmp(e.path, path) == 0) return e.stream;
  }
  // Room is made before the file is opened, so the append below cannot overrun: 10 entries of 10
  // grow to 20.
  if (registry.count == registry.capacity) {
    std::int64_t bytes = static_cast<std::int64_t>(registry.capacity + 10) * sizeof(FileRegistryEntry);
    registry.entries = static_cast<FileRegistryEntry*>(km_realloc(registry.entries, bytes));
    registry.capacity += 10;
  }
  // Reached only for a path that is not open yet; a shared stream is returned above without this
  // check.
  if (refused_for_reading(path, mode)) return nullptr;
  std::size_t length = std::strlen(path);
  // The entry needs its own copy because the caller's string may not outlive the call.
  char* copy = static_cast<char*>(km_malloc(static_cast<std::int64_t>(length) + 1));
  std::memcpy(copy, path, length + 1);
  std::FILE* stream = std::fopen(path, mode);
  if (!stream) {
    km_free(copy);
    toolkit_print("Failed to open file %s\n", path);
    return nullptr;
  }
  registry.entries[registry.count++] = FileRegistryEntry{stream, copy, 1};
  ++registry.open_count;
  return stream;
}

// There is no use count: one close ends the stream for all callers that were given it.
int close_file_pointer(std::FILE* stream) {
  if (!registry.started || !stream) return 0;
  return close_entry(latest_open_entry(nullptr, stream));
}

int close_file_name(const char* path) {
  if (!registry.started || !path) return 0;
  return close_entry(latest_open_entry(path, nullptr));
}

int is_file_open(const char* path) {
  if (!registry.started || !path) return 0;
  return latest_open_entry(path, nullptr) >= 0 ? 1 : 0;
}

int file_registry_entry_count() { return registry.count; }

int file_registry_open_count() { return registry.open_count; }

namespace detail {

// Closes what is still open; the blocks are tracked and freed by the
// allocator's reset.
void filereg_reset() {
  for (int i = 0; i < registry.count; ++i)
    if (registry.entries[i].open) std::fclose(registry.entries[i].stream);
  // This also clears started, so the next shared open allocates a fresh table instead of using the
  // old block.
  registry = FileRegistry{};
}

}  // namespace detail

}  // namespace pbq
