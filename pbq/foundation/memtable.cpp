/*
 * Keeps heap blocks in per-owner tables, so that a block can be found by pointer or name, grown,
 * counted and freed together with its owner. A request goes from owner to table index to entry:
 * malloc_Z reuses, grows or adds an entry, and free_Z drops one. The table array, its count and
 * the set of live handles are shared state and must change together. Deleting a table or an entry
 * closes the gap, so indexes and pointers into these arrays do not outlast such a change. An owner
 * needs make_memory_table before malloc_Z, which raises an exit when it finds no table.
 */
#include "pbq/foundation/memtable.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/internal.h"
#include "pbq/foundation/lcg.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"

namespace pbq {

namespace {

constexpr int table_list_growth = 10;
constexpr int entry_growth = 100;
constexpr std::uint32_t table_range = 62569992;

MemoryTable* tables = nullptr;  // dense; a table's index changes on deletion
int table_count = 0;
int table_capacity = 0;
int table_generator = 0;
// Live table handles, so a new handle is checked without a scan.
std::unordered_set<std::int32_t>& live_table_handles_set() {
  static std::unordered_set<std::int32_t> handles;
  return handles;
}

// Raising the exit comes last because it does not return. malloc_Z relies on that and uses its
// block pointer right after the null test.
[[noreturn]] void table_out_of_memory(const std::string& text) {
  report_error("%s", text.c_str());
  write_output(text);
  print_memory_report();
  raise_toolkit_exit(exit_code::out_of_memory, text);
}

// Blocks are never zero bytes in the heap: a zero-size entry still gets a
// distinct block, so it can be found, told apart and freed.
void* heap_block(std::int64_t bytes, bool zeroed) {
  std::size_t n = static_cast<std::size_t>(bytes > 0 ? bytes : 1);
  return zeroed ? std::calloc(n, 1) : std::malloc(n);
}

// Tries the value as a table handle, then as an object handle, without logging a miss. The owner
// field of the tables is not searched, so the system table, whose owner is 0, is reached through
// its own handle and not through 0.
int silent_find(std::int32_t owner) {
  int t = find_table_by_handle(owner);
  if (t >= 0) return t;
  std::int32_t h = get_memory_handle(owner);
  return h == -1 ? -1 : find_table_by_handle(h);
}

// Closes the gap by moving the later entries down one place, which keeps their order. With 5
// entries and e = 1, three entries move; for the last entry only the count drops.
void remove_entry(MemoryTable& table, int e) {
  if (e < table.count - 1)
    std::memmove(&table.entries[e], &table.entries[e + 1],
                 static_cast<std::size_t>(table.count - 1 - e) * sizeof(MemoryTableEntry));
  --table.count;
}

void free_entry(int t, int e, std::int32_t owner);

void store_name(char* field, const char* name) {
  // strncpy writes no terminator when the name fills all 40 characters, so the byte after them is
  // set separately. A null name is stored as an empty one.
  std::strncpy(field, name ? name : "", memory_name_length);
  field[memory_name_length] = '\0';
}

}  // namespace

std::uint32_t next_table_random() {
  if (table_generator == 0) table_generator = lcg_create(table_range, 0);
  return lcg_next(table_generator);
}

std::int32_t make_table_handle() {
  // Redrawn while it would name a live table or object, or be 0.
  for (std::uint32_t attempt = 0; attempt < table_range; ++attempt) {
    std::uint32_t r1 = next_table_random();
    std::uint32_t r2 = next_table_random();
    std::int32_t h = static_cast<std::int32_t>((r1 >> 15) | r2);
    // Both kinds of live handle are excluded because an owner argument may be either, and
    // silent_find could otherwise reach the wrong table.
    if (h != 0 && !detail::table_handle_is_live(h) && !detail::object_handle_is_live(h)) return h;
  }
  toolkit_print("no free memory table handle left\n");
  raise_toolkit_exit(exit_code::hash_limit, "no free memory table handle left");
}

std::int32_t make_memory_table(std::int32_t owner) {
  if (table_count == table_capacity) {
    // Room for 10 tables first; the list then doubles, so making many
    // objects does not copy the whole list every tenth time.
    int capacity = table_capacity == 0 ? table_list_growth : table_capacity * 2;
    // realloc may move the array, so a MemoryTable reference or pointer taken earlier must not be
    // used after a table is made.
    void* p = std::realloc(tables, static_cast<std::size_t>(capacity) * sizeof(MemoryTable));
    if (!p) {
      const char* text = "out of memory mallocing the memory table!\n";
      report_error("%s", text);
      write_output(text);
      print_memory_report();
      raise_toolkit_exit(exit_code::out_of_memory, text);
    }
    tables = static_cast<MemoryTable*>(p);
    table_capacity = capacity;
  }
  std::int32_t handle;
  // ki_make_object makes the table before it enters the new object's handle in the handle list, so
  // the liveness test in make_table_handle cannot see that handle yet. Comparing with owner here
  // keeps the two apart.
  do {
    handle = make_table_handle();
  } while (handle == owner);
  live_table_handles_set().insert(handle);
  tables[table_count++] = MemoryTable{nullptr, 0, 0, 0, 0, 0, MemoryGuardSettings{}, handle, owner};
  return handle;
}

// An object must still be in the handle list when this is called with its handle, since the table
// is found through it. Entries marked keep are freed as well. Later tables move down one place, so
// their indexes drop by one.
void delete_memory_table(std::int32_t owner) {
  int t = find_memory_table(owner);
  if (t < 0) return;
  // Entries are released by position, so a damaged entry cannot stall this.
  while (tables[t].count > 0) free_entry(t, 0, owner);
  std::free(tables[t].entries);
  live_table_handles_set().erase(tables[t].handle);
  if (t < table_count - 1)
    std::memmove(&tables[t], &tables[t + 1],
                 static_cast<std::size_t>(table_count - 1 - t) * sizeof(MemoryTable));
  --table_count;
}

// The set answers for unknown handles without a scan. A known one still needs the linear search,
// because the set holds no positions.
int find_table_by_handle(std::int32_t table_handle) {
  if (!live_table_handles_set().contains(table_handle)) return -1;
  for (int i = 0; i < table_count; ++i)
    if (tables[i].handle == table_handle) return i;
  return -1;
}

int find_memory_table(std::int32_t handle) {
  int t = silent_find(handle);
  if (t >= 0) return t;
  object_log(handle, "no pointer found for memory table handle %d\n", handle);
  for (int i = 0; i < table_count; ++i)
    object_log(handle, "memory table %d has handle %d\n", i, tables[i].handle);
  print_handles();
  return -1;
}

// The scan runs to the end even after a match, since a second entry with the same pointer means
// that two entries claim one block. That case raises an exit instead of returning an index.
int find_table_entry(int table_index, const void* pointer) {
  if (table_index < 0 || table_index >= table_count) return -1;
  const MemoryTable& table = tables[table_index];
  int first = -1;
  int matches = 0;
  for (int i = 0; i < table.count; ++i) {
    if (table.entries[i].pointer != pointer) continue;
    if (++matches == 1) {
      first = i;
    } else {
      object_log(0, "WARNING: Possible corruption of memory table.\n");
      object_log(0, "The pointer checked has the same pointer value as: %s\n", table.entries[first].name);
    }
  }
  if (matches >= 2) {
    object_log(0, "FIX this bug!!!\n");
    raise_toolkit_exit(exit_code::duplicate_pointer, "two memory table entries hold one pointer");
  }
  return first;
}

// Has to run before pointer is written into entry_index. A match at entry_index itself is
// accepted, which happens when realloc returns the same address. Otherwise the answer is the other
// index plus one, so a clash with entry 0 gives 1 and stays distinct from 0 for no clash.
int check_duplicate_pointer(int table_index, const void* pointer, int entry_index) {
  int other = find_table_entry(table_index, pointer);
  if (other < 0 || other == entry_index) return 0;
  const MemoryTable& table = tables[table_index];
  object_log(0, "WARNING! system has duplicated an active table pointer! %s \n", table.entries[other].name);
  object_log(0, "The table is now corrupted!! %d\n", table.count);
  for (int i = 0; i < table.count; ++i) object_log(0, "%d %p %p\n", i, pointer, table.entries[i].pointer);
  return other + 1;
}

// When old_pointer names an entry of the owner's table, that entry is reused or grown; a null or
// unknown one leads to a new entry at the end. A failed allocation raises an exit and does not
// return null. Under strictness 2 an unknown old_pointer comes back unchanged.
void* malloc_Z(std::int32_t owner, int mode, std::int64_t element_size, void* old_pointer, std::int64_t count,
               const char* name) {
  if (!name) name = "";
  if (std::strlen(name) > static_cast<std::size_t>(memory_name_length))
    report_warning("pointer name %s is longer than %d characters\n", name, memory_name_length);
  int t = find_memory_table(owner);
  if (t < 0)
    raise_toolkit_exit(exit_code::duplicate_pointer,
                       format_text("malloc_Z: no memory table for owner %d", owner));
  int e = -1;
  if (old_pointer) {
    e = find_table_entry(t, old_pointer);
    if (e < 0) {
      // Strictness decides what an unknown old pointer does: 0 goes on in silence, 1 logs and goes
      // on, 2 hands the pointer back without allocating, 3 raises an exit. Going on leaves e at
      // -1, so a new entry is made.
      int strictness = tables[t].strictness;
      if (strictness != 0) {
        object_log(owner, "SEVERE WARNING: NO match to pointer table for %s!!\n", name);
        if (strictness == 1) {
          object_log(owner, "Assigning memory anyway.\n");
        } else if (strictness == 2) {
          object_log(owner, "Returning with pointer UNASSIGNED.\n");
          return old_pointer;
        } else if (strictness == 3) {
          object_log(owner, "Exiting program.\n");
          raise_toolkit_exit(exit_code::strict_pointer,
                             format_text("malloc_Z: unknown old pointer for %s", name));
        }
      }
      // An unknown old block is never freed: it may belong to anyone.
    }
  }

  // Sizes are kept as 32-bit byte counts; a negative or larger request can
  // never be met and takes the out-of-memory path.
  bool valid = count >= 0 && element_size >= 0 && (element_size == 0 || count <= INT32_MAX / element_size);
  // With 8-byte elements the largest count is 2147483647 / 8 = 268435455, or 2147483640 bytes; one
  // more is invalid. The -1 is not used as a size, since the paths below test valid first.
  std::int64_t bytes = valid ? count * element_size : -1;

  if (e >= 0) {
    MemoryTableEntry& entry = tables[t].entries[e];
    // A block grows but does not shrink: an entry of 400 bytes asked for 200 keeps its block, and
    // allocated stays 400 while used becomes 200.
    if (!valid || bytes > entry.allocated) {
      void* p = nullptr;
      if (valid) {
        // realloc carries the old contents over; the other two modes give a new block without
        // them. bytes exceeds allocated here, so it is at least 1 and realloc is not called with
        // size zero.
        if (mode == malloc_resize) {
          p = std::realloc(entry.pointer, static_cast<std::size_t>(bytes));
        } else {
          // The new block is taken before the old one is given back,
          // so a failure leaves the entry intact.
          p = heap_block(bytes, mode == malloc_zeroed);
          if (p) std::free(entry.pointer);
        }
      }
      if (!p) table_out_of_memory(format_text("out of memory mallocing %" PRId64 " for %s!\n", count, name));
      if (check_duplicate_pointer(t, p, e) != 0) object_log(owner, "%s \n", name);
      MemoryTableEntry& grown = tables[t].entries[e];
      // Only the difference is added, so this must come before allocated is overwritten: growing
      // from 400 to 1000 bytes raises the total by 600.
      tables[t].total += bytes - grown.allocated;
      grown.pointer = p;
      grown.allocated = static_cast<std::int32_t>(bytes);
      grown.used = static_cast<std::int32_t>(bytes);
      grown.element_size = static_cast<std::int32_t>(element_size);
      store_name(grown.name, name);
    } else {
      // Clears the requested bytes only; the rest of a larger block keeps its old contents. The
      // entry's name and element size also stay as they were.
      if (mode == malloc_zeroed) std::memset(entry.pointer, 0, static_cast<std::size_t>(bytes));
      entry.used = static_cast<std::int32_t>(bytes);
    }
    const MemoryTableEntry& done = tables[t].entries[e];
    if (tables[t].verbose)
      object_log(owner, "malloc_Z: %s has %d used, %d allocated, total memory allocated= %d\n", name,
                 done.used, done.allocated, static_cast<int>(tables[t].total));
    return done.pointer;
  }

  MemoryTable& table = tables[t];
  if (!valid) {
    if (mode == malloc_zeroed || mode == malloc_resize)
      table_out_of_memory(format_text("out of memory mallocing  %" PRId64 " for %s!\n",
                                      count < 0 || element_size < 0 ? count * element_size : INT64_MAX,
                                      name));
    table_out_of_memory(format_text("out of memory mallocing %" PRId64 " for %s!\n", count, name));
  }
  if (table.count == table.capacity) {
    int capacity = table.capacity + entry_growth;
    // Entries grow by 100 at a time and may move, so MemoryTableEntry pointers held from before
    // are stale afterwards.
    void* grown = std::realloc(table.entries, static_cast<std::size_t>(capacity) * sizeof(MemoryTableEntry));
    if (!grown) table_out_of_memory("out of memory mallocing the memory table entries!\n");
    table.entries = static_cast<MemoryTableEntry*>(grown);
    table.capacity = capacity;
  }
  // A resize request without a known old block ends up here too and gets uninitialised memory.
  void* p = heap_block(bytes, mode == malloc_zeroed);
  if (!p) {
    if (mode == malloc_zeroed || mode == malloc_resize)
      table_out_of_memory(format_text("out of memory mallocing  %" PRId64 " for %s!\n", bytes, name));
    table_out_of_memory(format_text("out of memory mallocing %" PRId64 " for %s!\n", count, name));
  }
  MemoryTableEntry& entry = table.entries[table.count];
  entry = MemoryTableEntry{};
  entry.pointer = p;
  entry.allocated = static_cast<std::int32_t>(bytes);
  store_name(entry.name, name);
  entry.old_pointer = old_pointer;
  entry.used = static_cast<std::int32_t>(bytes);
  entry.element_size = static_cast<std::int32_t>(element_size);
  entry.keep = 0;
  // Stored as the caller passed it, so it may be a table handle or an object handle.
  entry.owner = owner;
  table.total += bytes;
  ++table.count;
  if (table.verbose)
    object_log(owner, "malloc_Z: %s has %d used, %d allocated, total memory allocated= %d\n", name,
               entry.used, entry.allocated, static_cast<int>(table.total));
  return p;
}

// The wrappers take count before element_size, while malloc_Z takes element_size first. Both are
// 64-bit integers, so the compiler does not notice a swap.
void* malloc_Z_plain(std::int32_t owner, std::int64_t count, std::int64_t element_size, const char* name,
                     void* old_pointer) {
  return malloc_Z(owner, malloc_plain, element_size, old_pointer, count, name);
}

void* malloc_Z_zeroed(std::int32_t owner, std::int64_t count, std::int64_t element_size, const char* name,
                      void* old_pointer) {
  return malloc_Z(owner, malloc_zeroed, element_size, old_pointer, count, name);
}

void* malloc_Z_resize(std::int32_t owner, std::int64_t count, std::int64_t element_size, const char* name,
                      void* old_pointer) {
  return malloc_Z(owner, malloc_resize, element_size, old_pointer, count, name);
}

// Ignores the old pointer and passes null, so a successful call adds an entry; a block held before
// stays in the table until it is freed separately or with the table.
void* malloc_Z_new(std::int32_t owner, std::int64_t count, std::int64_t element_size, const char* name,
                   void* /*old_pointer*/) {
  return malloc_Z(owner, malloc_plain, element_size, nullptr, count, name);
}

// Leaves the entry in place with its sizes, and the table total unchanged; free_entry does the
// rest.
void release_entry_block(int table_index, int entry_index) {
  MemoryTableEntry& entry = tables[table_index].entries[entry_index];
  std::free(entry.pointer);
  entry.pointer = nullptr;
}

namespace {

// Frees entry e of table t: the block, the total, the entry's place.
void free_entry(int t, int e, std::int32_t owner) {
  MemoryTable& table = tables[t];
  // This refers to the slot and is no copy. remove_entry must therefore come last: it moves the
  // next entry into the slot, while the log and the total still need this one's name and size.
  MemoryTableEntry& entry = table.entries[e];
  if (entry.allocated <= 0)
    object_log(owner, "NOTE: ki_free found pointer %s already had zero associated memory\n", entry.name);
  // A zero-size entry still holds a one-byte heap block; it is freed too.
  release_entry_block(t, e);
  table.total -= entry.allocated;
  if (table.verbose)
    object_log(owner, "free_Z: %s ki_freed %d bytes, total memory allocated=  %d\n", entry.name,
               entry.allocated, static_cast<int>(table.total));
  remove_entry(table, e);
}

}  // namespace

// Looks the table up before the null test, so an unknown owner is logged even for a null pointer.
// A pointer missing from the table is not freed, so a non-null result tells the caller that
// nothing was released.
void* free_Z(std::int32_t owner, void* pointer) {
  int t = find_memory_table(owner);
  if (!pointer) return nullptr;
  if (t < 0) return pointer;  // no table to free it from: refused
  int e = find_table_entry(t, pointer);
  if (e < 0) {
    object_log(owner, "WARNING: No match to pointer table!! table= %d, pointer= %p\n", t, pointer);
    object_log(owner, "Too dangerous to free this rogue pointer!\n");
    return pointer;
  }
  free_entry(t, e, owner);
  return nullptr;
}

void* release_pointer(std::int32_t owner, void* pointer) { return free_Z(owner, pointer); }

// Adds up recorded sizes, so the one-byte heap block behind a zero-size entry counts as nothing.
std::int64_t object_memory_total() {
  std::int64_t total = 0;
  for (int i = 0; i < table_count; ++i) total += tables[i].total;
  return total;
}

namespace {

// The result points into the table's entry array and may go stale with the next allocation or free
// in that table. The missing text is for an unknown pointer; an unknown owner is logged by
// find_memory_table.
const MemoryTableEntry* entry_for(std::int32_t owner, const void* pointer, const char* missing) {
  int t = find_memory_table(owner);
  if (t < 0) return nullptr;
  int e = find_table_entry(t, pointer);
  if (e < 0) {
    object_log(owner, "%s", missing);
    return nullptr;
  }
  return &tables[t].entries[e];
}

}  // namespace

std::int64_t pointer_allocated_size(std::int32_t owner, const void* pointer) {
  if (!pointer) return 0;
  const MemoryTableEntry* e = entry_for(owner, pointer, "no such pointer found in the pointer table!\n");
  return e ? e->allocated : 0;
}

// Does not exceed the allocated size: malloc_Z sets both alike when it grows or adds an entry, and
// changes used alone when the block is big enough.
std::int64_t pointer_used_size(std::int32_t owner, const void* pointer) {
  if (!pointer) return 0;
  const MemoryTableEntry* e = entry_for(owner, pointer, "no such pointer found in the pointer table!\n");
  return e ? e->used : 0;
}

// Returns the first entry with that name; names need not be unique. A name longer than 40
// characters finds nothing, because the stored one was cut.
void* find_pointer_by_name(const char* name, std::int32_t owner) {
  int t = find_memory_table(owner);
  if (t < 0 || !name) return nullptr;
  for (int i = 0; i < tables[t].count; ++i)
    if (std::strcmp(tables[t].entries[i].name, name) == 0) return tables[t].entries[i].pointer;
  return nullptr;
}

int set_memory_verbose(std::int32_t owner, int flag) {
  int t = find_memory_table(owner);
  if (t < 0) return 0;
  tables[t].verbose = flag;
  return 1;
}

// The level takes effect in later malloc_Z calls whose old pointer is unknown. A level above 3
// leaves the old one in force.
int set_memory_strictness(std::int32_t owner, int level) {
  int t = find_memory_table(owner);
  if (t < 0) return 0;
  if (level > 3) {
    object_log(owner, "no Memory Strictness Level %d, hence unchanged.\n", level);
    return 0;
  }
  tables[t].strictness = level;
  switch (level) {
    case 0: object_log(owner, "Memory Strictness set to Zero= garbage pointers treated as NULL\n"); break;
    case 1:
      object_log(owner, "Memory Strictness set to One= warn then garbage pointers treated as NULL\n");
      break;
    case 2:
      object_log(owner, "Memory Strictness set to Two= garbage pointers prevent memory assignment\n");
      break;
    case 3: object_log(owner, "Memory Strictness set to Three= garbage pointers terminate program\n"); break;
    default: break;
  }
  return 1;
}

// The mark holds back purge_memory_table only; free_Z and delete_memory_table ignore it.
int keep_pointer(std::int32_t owner, const void* pointer) {
  int t = find_memory_table(owner);
  if (t < 0) return 0;
  int e = find_table_entry(t, pointer);
  if (e < 0) {
    object_log(owner, "no such pointer found in the memory table!\n");
    return 0;
  }
  tables[t].entries[e].keep = 1;
  return 1;
}

int purge_memory_table(std::int32_t owner) {
  int t = find_memory_table(owner);
  if (t < 0) return 0;
  int i = 0;
  // i advances only past kept entries, because a free moves the next entry into place i. With A, B
  // (kept) and C, A goes, B is passed at 0, then C goes at 1 and one entry remains.
  while (i < tables[t].count) {
    if (tables[t].entries[i].keep)
      ++i;
    else
      free_Z(owner, tables[t].entries[i].pointer);
  }
  object_log(owner, "memory table purged, %d entries remain\n", tables[t].count);
  return 1;
}

void print_memory_table(std::int32_t owner) {
  int t = find_memory_table(owner);
  if (t < 0) return;
  const MemoryTable& table = tables[t];
  object_log(owner, "memory table member array has pnt %p\n", static_cast<void*>(table.entries));
  for (int i = 0; i < table.count; ++i)
    object_log(owner, "entry: %d. array %s, pnt %d, has memory %d\n", i, table.entries[i].name,
               detail::pointer_as_int(table.entries[i].pointer), table.entries[i].allocated);
}

void print_all_memory_tables() {
  for (int i = 0; i < table_count; ++i) {
    const MemoryTable& table = tables[i];
    // Owner 0 names no object, so the system table's type prints as UNKNOWN.
    toolkit_print("total memory for table %d belonging to object %d of type %s is %d\n", i, table.owner,
                  object_type_name(table.owner), static_cast<int>(table.total));
    toolkit_print("memory table member array has pnt %p\n", static_cast<void*>(table.entries));
    for (int k = 0; k < table.count; ++k)
      toolkit_print("entry: %d. array %s, pnt %d, has memory %d\n", k, table.entries[k].name,
                    detail::pointer_as_int(table.entries[k].pointer), table.entries[k].allocated);
  }
  toolkit_print("total memory for all tables: %d\n", static_cast<int>(object_memory_total()));
}

void print_memory_report() {
  write_output("\n*******\n");
  detail::print_memory_summary();
  write_output("*******\n\n");
}

int memory_table_count() { return table_count; }

const MemoryTable* memory_table_at(int index) {
  return index >= 0 && index < table_count ? &tables[index] : nullptr;
}

// Uses the lookup without logging, so an unknown owner gives null and no messages.
const MemoryTable* memory_table_of(std::int32_t owner) {
  int t = silent_find(owner);
  return t < 0 ? nullptr : &tables[t];
}

namespace detail {

void print_memory_summary() {
  double km_total = static_cast<double>(km_memory_total());
  double object_total = static_cast<double>(object_memory_total());
  toolkit_print("Total km_memory currently allocated=        %f Mbytes\n", km_total * 1e-6);
  toolkit_print("Total km_object_memory currently allocated= %f Mbytes\n", object_total * 1e-6);
  toolkit_print("Total memory currently allocated=           %f Mbytes\n", (km_total + object_total) * 1e-6);
  write_output("*******pointer/memory list*******\n");
  km_memory_print();
  write_output("*******object memory********\n");
  print_all_memory_tables();
}

bool table_handle_is_live(std::int32_t handle) { return live_table_handles_set().contains(handle); }

// Frees blocks directly rather than through free_entry, since counts and totals vanish with the
// tables. The object system's records and handle array are among these blocks, so objects_reset
// must follow before an object is looked up again.
void memtables_reset() {
  for (int i = 0; i < table_count; ++i) {
    for (int k = 0; k < tables[i].count; ++k) std::free(tables[i].entries[k].pointer);
    std::free(tables[i].entries);
  }
  std::free(tables);
  tables = nullptr;
  table_count = 0;
  table_capacity = 0;
  table_generator = 0;
  live_table_handles_set().clear();
}

}  // namespace detail

}  // namespace pbq
