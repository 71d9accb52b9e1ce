#include "vexa/v3/lib/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vexa/v3/lib/v3codes.h"

namespace {

constexpr uint64_t kLimit32 = 0xFFFFFFFFull;
constexpr uint64_t kTableStep = 64;

// The size rounded up to a multiple of 16, or 0 when it is 0 or the rounded
// size would not fit in 32 bits.
uint64_t roundedSize(uint64_t size) {
  if (size == 0 || size > kLimit32) return 0;
  uint64_t r = size / 16 * 16;
  if (r != size) r += 16;
  return r > kLimit32 ? 0 : r;
}

// Whether a request of this kind may be served; prints the warning for the
// secure kind.
bool kindServed(int kind) {
  if (kind == v3MemKindOrdinary) return true;
  if (kind == v3MemKindSecure) v3MemSecureWarning();
  return false;
}

// The live-block table. Blocks are allocated and freed from several threads
// (work thread, main thread, signal-watch thread), so the table is guarded.
struct DebugTable {
  std::mutex lock;
  v3MemDebugEntry* entries = nullptr;
  uint64_t count = 0;
  uint64_t capacity = 0;
};

DebugTable& table() {
  static DebugTable t;
  return t;
}

// Index of the entry of `block`, or -1. Caller holds the lock.
int64_t findEntry(const DebugTable& t, const void* block) {
  for (uint64_t i = 0; i < t.count; ++i)
    if (t.entries[i].address == block) return static_cast<int64_t>(i);
  return -1;
}

void copyName(char* destination, const char* file) {
  destination[0] = '\0';
  if (file == nullptr) return;
  std::size_t n = strnlen(file, 255);
  std::memcpy(destination, file, n);
  destination[n] = '\0';
}

// Appends an entry for a new block. Caller holds the lock. When the table
// cannot grow the block simply goes untracked: nothing relies on the table.
void addEntry(DebugTable& t, void* block, uint64_t size, const char* file, int line) {
  if (t.count + 1 > t.capacity) {
    uint64_t capacity = t.capacity + kTableStep;
    void* grown = v3MemRealloc(t.entries, capacity * sizeof(v3MemDebugEntry), v3MemKindOrdinary);
    if (grown == nullptr) return;
    t.entries = static_cast<v3MemDebugEntry*>(grown);
    t.capacity = capacity;
  }
  v3MemDebugEntry& e = t.entries[t.count++];
  copyName(e.allocFile, file);
  e.reallocFile[0] = '\0';
  e.size = size;
  e.allocLine = line;
  e.reallocLine = 0;
  e.address = block;
}

}  // namespace

void v3MemSecureWarning() {
  std::fputs("Secure memory requested, but not available.\n", stdout);
  std::fflush(stdout);
}

void* v3MemAlloc(uint64_t size, int kind) {
  uint64_t r = roundedSize(size);
  if (r == 0 || !kindServed(kind)) return nullptr;
  return std::calloc(1, r);
}

void* v3MemRealloc(void* block, uint64_t size, int kind) {
  if (size == 0) {
    v3MemFreeDebug(block);
    return nullptr;
  }
  if (block == nullptr) return v3MemAlloc(size, kind);
  uint64_t r = roundedSize(size);
  if (r == 0 || !kindServed(kind)) return nullptr;
  return std::realloc(block, r);
}

void v3MemFree(void* block) { std::free(block); }

void* v3MemAllocDebug(uint64_t size, int kind, const char* file, int line) {
  void* block = v3MemAlloc(size, kind);
  if (block == nullptr) return nullptr;
  DebugTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  addEntry(t, block, size, file, line);
  return block;
}

void* v3MemReallocDebug(void* block, uint64_t size, int kind, const char* file, int line) {
  if (size == 0) {
    v3MemFreeDebug(block);
    return nullptr;
  }
  DebugTable& t = table();
  // The resize and the entry update happen under one lock, so no other
  // thread sees the entry pointing at a freed address.
  std::lock_guard<std::mutex> guard(t.lock);
  void* moved = block == nullptr ? v3MemAlloc(size, kind) : v3MemRealloc(block, size, kind);
  if (moved == nullptr) return nullptr;
  int64_t i = block == nullptr ? -1 : findEntry(t, block);
  if (i < 0) {
    addEntry(t, moved, size, file, line);
    i = findEntry(t, moved);
    if (i < 0) return moved;
  }
  v3MemDebugEntry& e = t.entries[i];
  e.address = moved;
  e.size = size;
  copyName(e.reallocFile, file);
  e.reallocLine = line;
  return moved;
}

void v3MemFreeDebug(void* block) {
  if (block == nullptr) return;
  DebugTable& t = table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    int64_t i = findEntry(t, block);
    if (i >= 0) {
      t.entries[i] = t.entries[t.count - 1];
      --t.count;
    }
  }
  std::free(block);
}

int v3MemCopy(void* destination, const void* source, uint64_t count) {
  if (destination == nullptr || source == nullptr || count > kLimit32) return V3_ERR_OTHER;
  if (destination == source || count == 0) return V3_OK;
  std::memmove(destination, source, count);
  return V3_OK;
}

int v3MemSet(void* destination, uint64_t count, int value) {
  if (destination == nullptr || count > kLimit32) return V3_ERR_OTHER;
  std::memset(destination, value, count);
  return V3_OK;
}

const void* v3MemOffset(const void* pointer, uint64_t offset) {
  if (pointer == nullptr || offset > kLimit32) return nullptr;
  uintptr_t base = reinterpret_cast<uintptr_t>(pointer);
  if (base + offset < base) return nullptr;
  return static_cast<const unsigned char*>(pointer) + offset;
}

void* v3MemOffset(void* pointer, uint64_t offset) {
  return const_cast<void*>(v3MemOffset(static_cast<const void*>(pointer), offset));
}

uint64_t v3MemDebugCount() {
  DebugTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.count;
}

bool v3MemDebugFind(const void* block, v3MemDebugEntry* entry) {
  DebugTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  int64_t i = findEntry(t, block);
  if (i < 0) return false;
  if (entry != nullptr) *entry = t.entries[i];
  return true;
}
