/*
 * Hands out heap blocks and keeps the address and size of each in a table slot until it is freed.
 * An allocation gets its block first and then a slot, either the one emptied last or a new one at
 * the end. Resizing and freeing begin with a search for the address, so a block must be listed
 * here to be accepted. Failed allocations are reported and end in raise_toolkit_exit.
 */
#include "pbq/foundation/tracked_alloc.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/internal.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"

namespace pbq {

namespace {

// pointers and sizes are indexed by slot; the first free_depth entries of free_slots are a stack
// of emptied slots below slot_count. The three arrays come straight from the heap and are not
// listed in the table.
struct KmMemory {
  void** pointers = nullptr;
  std::int64_t* sizes = nullptr;
  int* free_slots = nullptr;
  int capacity = 0;
  int slot_count = 0;
  int free_depth = 0;
};

KmMemory km;
// Shared by both out-of-memory routines, so a failure of either kind while the other is queueing
// its message does not queue a second one.
bool in_out_of_memory = false;

[[noreturn]] void km_table_out_of_memory() {
  const char* text = "Out of memory trying to allocate for the km_memory system\n";
  if (!in_out_of_memory) {
    in_out_of_memory = true;
    report_error("%s", text);
  }
  write_output(text);
  in_out_of_memory = false;
  raise_toolkit_exit(exit_code::out_of_memory, text);
}

void km_memory_grow_table() {
  int new_capacity = km.capacity == 0 ? 1000 : km.capacity * 2;
  std::size_t n = static_cast<std::size_t>(new_capacity);
  // Each new address is stored before the next realloc, because a successful realloc ends the old
  // block. If a later one fails, all three pointers are still valid and capacity keeps its old
  // value.
  void** p = static_cast<void**>(std::realloc(km.pointers, n * sizeof(void*)));
  if (!p) km_table_out_of_memory();
  km.pointers = p;
  std::int64_t* s = static_cast<std::int64_t*>(std::realloc(km.sizes, n * sizeof(std::int64_t)));
  if (!s) km_table_out_of_memory();
  km.sizes = s;
  int* f = static_cast<int*>(std::realloc(km.free_slots, n * sizeof(int)));
  if (!f) km_table_out_of_memory();
  km.free_slots = f;
  for (int i = km.capacity; i < new_capacity; ++i) {
    km.pointers[i] = nullptr;
    km.sizes[i] = 0;
    km.free_slots[i] = 0;
  }
  km.capacity = new_capacity;
}

// Takes a slot for a block the heap just returned.
int register_new_block(void* p, std::int64_t size) {
  // km_memory_register expects the count to be raised already. If the table cannot grow, the count
  // is lowered again and the block freed, since no slot would lead to it.
  ++km.slot_count;
  if (km.slot_count > km.capacity) {
    try {
      km_memory_grow_table();
    } catch (...) {
      --km.slot_count;
      std::free(p);
      throw;
    }
  }
  return km_memory_register(p, size);
}

// The upper limit lets km_memory_print cast a size to int without loss.
bool size_is_valid(std::int64_t size) { return size >= 0 && size <= INT32_MAX; }

}  // namespace

int km_memory_register(void* pointer, std::int64_t size) {
  int slot;
  // With slot_count 5 and slot 2 empty, the caller raises the count to 6, slot 2 is popped and the
  // count returns to 5. With no empty slot, the block goes to slot 5.
  if (km.free_depth > 0) {
    slot = km.free_slots[--km.free_depth];
    --km.slot_count;  // the caller raised it for a new slot
  } else {
    slot = km.slot_count - 1;
  }
  km.pointers[slot] = pointer;
  km.sizes[slot] = size;
  return slot;
}

int km_memory_find(const void* pointer) {
  // Emptied slots hold null, so a null argument could otherwise match one of them.
  if (!pointer) return -1;
  for (int i = km.slot_count - 1; i >= 0; --i)
    if (km.pointers[i] == pointer) return i;
  return -1;
}

void km_memory_update(int slot, void* pointer, std::int64_t size) {
  km.pointers[slot] = pointer;
  km.sizes[slot] = size;
}

// Only empties the slot; freeing the block is left to the caller. Release a slot once per
// registration: a second release would stack it twice and later give it to two blocks.
void km_memory_release(int slot) {
  km.pointers[slot] = nullptr;
  km.sizes[slot] = 0;
  km.free_slots[km.free_depth++] = slot;
}

std::int64_t km_memory_total() {
  std::int64_t total = 0;
  for (int i = 0; i < km.slot_count; ++i) total += km.sizes[i];
  return total;
}

void km_memory_print() {
  if (km.slot_count == 0) {
    toolkit_print("no pointers found in km_memory system\n");
    return;
  }
  for (int i = 0; i < km.slot_count; ++i)
    if (km.pointers[i])
      toolkit_print("pointer %d has %d bytes of memory\n", detail::pointer_as_int(km.pointers[i]),
                    static_cast<int>(km.sizes[i]));
}

void km_out_of_memory(std::int64_t size) {
  std::string text = format_text("Out of memory trying to allocate %" PRId64 " bytes of memory\n", size);
  // Queueing may itself need memory; a second failure must not recurse.
  if (!in_out_of_memory) {
    in_out_of_memory = true;
    try {
      report_error("%s", text.c_str());
    } catch (...) {
    }
  }
  write_output(text);
  write_output("\n*******\n");
  detail::print_memory_summary();
  write_output("\n*******\n");
  in_out_of_memory = false;
  raise_toolkit_exit(exit_code::out_of_memory, text);
}

void* km_malloc(std::int64_t size) {
  if (!size_is_valid(size)) km_out_of_memory(size);
  // A zero-byte request still gets a distinct block so it can be tracked.
  void* p = std::malloc(static_cast<std::size_t>(size > 0 ? size : 1));
  if (!p) km_out_of_memory(size);
  register_new_block(p, size);
  return p;
}

void* km_calloc(std::int64_t count, std::int64_t size) {
  // Dividing keeps the test itself from overflowing: for size 1000000000 the limit is 2, so a
  // count of 3 is refused before the product is formed.
  if (count < 0 || size < 0 || (size > 0 && count > INT32_MAX / size))
    km_out_of_memory(count < 0 || size < 0 ? -1 : INT64_MAX);
  std::int64_t bytes = count * size;
  void* p = std::calloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1), 1);
  if (!p) km_out_of_memory(bytes);
  register_new_block(p, bytes);
  return p;
}

void* km_realloc(void* pointer, std::int64_t size) {
  if (!pointer) return km_malloc(size);
  int slot = km_memory_find(pointer);
  if (slot < 0) {
    // Resizing a block the heap may not own, or that a memory table still
    // holds, would corrupt memory: refuse it.
    report_warning("old pointer %d was not found in the km_memory system, reallocing anyway\n",
                   detail::pointer_as_int(pointer));
    raise_toolkit_exit(exit_code::strict_pointer, "km_realloc of an untracked pointer");
  }
  // A smaller request leaves the recorded size alone, so growing again within that size does not
  // move the block.
  if (size <= km.sizes[slot]) return pointer;
  if (!size_is_valid(size)) km_out_of_memory(size);
  void* p = std::realloc(pointer, static_cast<std::size_t>(size));
  // On failure the old block is still valid and listed. On success its slot takes the new address,
  // and bytes past the old size are uninitialised.
  if (!p) km_out_of_memory(size);
  km_memory_update(slot, p, size);
  return p;
}

void km_free(void* pointer) {
  int slot = km_memory_find(pointer);
  if (slot < 0) {
    report_warning("attempt to free a pointer, %p, not in the km_memory system\n", pointer);
    return;
  }
  km_memory_release(slot);
  std::free(pointer);
}

int km_memory_capacity() { return km.capacity; }

int km_memory_slot_count() { return km.slot_count; }

int km_memory_free_depth() { return km.free_depth; }

std::int64_t km_memory_slot_size(int slot) { return slot >= 0 && slot < km.slot_count ? km.sizes[slot] : 0; }

namespace detail {

void km_reset() {
  // free ignores the null in emptied slots. Holders of a block's address, such as the message
  // queues, must drop it in their own reset.
  for (int i = 0; i < km.slot_count; ++i) std::free(km.pointers[i]);
  std::free(km.pointers);
  std::free(km.sizes);
  std::free(km.free_slots);
  km = KmMemory{};
  in_out_of_memory = false;
}

}  // namespace detail

}  // namespace pbq
