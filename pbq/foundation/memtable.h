// Memory tables: every toolkit object owns a table of named allocations, freed
// whole when the object is deleted. One more table, owned by 0 (the system
// table), holds the object system's own arrays.
//
// An owner argument is either a table handle or an object handle; the table is
// looked up first by table handle, then through the object's handle entry.
#pragma once

#include <cstdint>

namespace pbq {

inline constexpr int memory_name_length = 40;

// Modes of malloc_Z.
inline constexpr int malloc_plain = 1;
inline constexpr int malloc_zeroed = 2;
inline constexpr int malloc_resize = 3;

struct MemoryTableEntry {
  void* pointer;
  std::int32_t allocated;  // bytes of the block
  char name[memory_name_length + 1];
  void* old_pointer;  // as passed when the entry was made (recorded only)
  std::int32_t used;  // bytes asked for by the latest call
  std::int32_t element_size;
  std::int32_t guard[4];  // pattern offsets and guard sizes; 0 (guards inactive)
  std::int32_t keep;      // 1: survives purge_memory_table
  std::int32_t owner;
};

// Guard settings; no operation enables them, so blocks carry no guard bytes.
struct MemoryGuardSettings {
  int bounds_check;
  int quiet;
  int mode;
  void* pattern;
  int pattern_blocks;
  int pattern_bytes;
};

struct MemoryTable {
  MemoryTableEntry* entries;
  int count;
  int capacity;
  std::int64_t total;
  int verbose;
  int strictness;
  MemoryGuardSettings guard;
  std::int32_t handle;
  std::int32_t owner;
};

std::int32_t make_memory_table(std::int32_t owner);
void delete_memory_table(std::int32_t owner);
int find_memory_table(std::int32_t handle);
int find_table_by_handle(std::int32_t table_handle);
int find_table_entry(int table_index, const void* pointer);

void* malloc_Z(std::int32_t owner, int mode, std::int64_t element_size, void* old_pointer, std::int64_t count,
               const char* name);
void* malloc_Z_plain(std::int32_t owner, std::int64_t count, std::int64_t element_size, const char* name,
                     void* old_pointer);
void* malloc_Z_zeroed(std::int32_t owner, std::int64_t count, std::int64_t element_size, const char* name,
                      void* old_pointer);
void* malloc_Z_resize(std::int32_t owner, std::int64_t count, std::int64_t element_size, const char* name,
                      void* old_pointer);
void* malloc_Z_new(std::int32_t owner, std::int64_t count, std::int64_t element_size, const char* name,
                   void* old_pointer);

// Typed form: count elements of T (T must be trivially copyable).
template <class T>
T* malloc_Z_of(std::int32_t owner, int mode, std::int64_t count, T* old_pointer, const char* name) {
  return static_cast<T*>(malloc_Z(owner, mode, static_cast<std::int64_t>(sizeof(T)),
                                  const_cast<void*>(static_cast<const void*>(old_pointer)), count, name));
}

// Null when the entry was removed (or the pointer was null); the pointer itself
// when it was refused. Callers store the result in the variable they freed.
void* free_Z(std::int32_t owner, void* pointer);
void* release_pointer(std::int32_t owner, void* pointer);
void release_entry_block(int table_index, int entry_index);
int check_duplicate_pointer(int table_index, const void* pointer, int entry_index);

std::int64_t object_memory_total();
std::int64_t pointer_allocated_size(std::int32_t owner, const void* pointer);
std::int64_t pointer_used_size(std::int32_t owner, const void* pointer);
void* find_pointer_by_name(const char* name, std::int32_t owner);

// These return 1 when the owner's table was found and the request taken, else 0.
int set_memory_verbose(std::int32_t owner, int flag);
int set_memory_strictness(std::int32_t owner, int level);
int keep_pointer(std::int32_t owner, const void* pointer);
int purge_memory_table(std::int32_t owner);

void print_memory_table(std::int32_t owner);
void print_all_memory_tables();
void print_memory_report();

std::uint32_t next_table_random();
std::int32_t make_table_handle();

// Views for reports and tests; the pointer is valid until the next table is
// made or deleted.
int memory_table_count();
const MemoryTable* memory_table_at(int index);
const MemoryTable* memory_table_of(std::int32_t owner);

}  // namespace pbq
