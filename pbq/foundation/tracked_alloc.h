// The tracked allocator: raw blocks that belong to no object (hash tables,
// queue buffers, the file registry, generator tables, scratch arrays) are
// registered here so the memory report can list every live block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pbq {

void* km_malloc(std::int64_t size);
void* km_calloc(std::int64_t count, std::int64_t size);
// Grows a tracked block (never shrinks it). A null pointer allocates.
// A pointer the allocator does not know is refused with a queued warning and
// ToolkitExit (code 4): it cannot be resized safely.
void* km_realloc(void* pointer, std::int64_t size);
// Releases a tracked block; an untracked pointer (or null) only draws a warning.
void km_free(void* pointer);

int km_memory_register(void* pointer, std::int64_t size);
int km_memory_find(const void* pointer);
void km_memory_update(int slot, void* pointer, std::int64_t size);
void km_memory_release(int slot);
std::int64_t km_memory_total();
void km_memory_print();
[[noreturn]] void km_out_of_memory(std::int64_t size);

// Read-only views of the table, for reports and tests.
int km_memory_capacity();
int km_memory_slot_count();
int km_memory_free_depth();
std::int64_t km_memory_slot_size(int slot);

// Owning pointer to a tracked scratch block.
struct KmDeleter {
  void operator()(void* p) const noexcept {
    if (p) km_free(p);
  }
};

}  // namespace pbq
