// Zero-filled allocations and bounded memory helpers of the support library.
//
// Every block is zero-filled and its size is rounded up to a multiple of 16
// bytes; the rounded size must fit in 32 bits. A request names its kind:
// ordinary memory, or secure memory, which this host cannot provide (the
// request prints a warning and yields nothing, so callers fall back to
// ordinary memory). The Debug forms also keep a process-wide table of live
// blocks with the source file and line of the allocating call.
#pragma once

#include <cstdint>

// Allocation kinds.
inline constexpr int v3MemKindOrdinary = 41;
inline constexpr int v3MemKindSecure = 42;

// A zero-filled block of `size` rounded up to 16 bytes, or nullptr for size 0,
// a size whose rounding does not fit in 32 bits, an unknown kind, the secure
// kind (after the warning) or exhausted memory.
void* v3MemAlloc(uint64_t size, int kind);

// Resizes `block` (nullptr: allocates as v3MemAlloc). The new size is rounded
// up to 16; bytes added by growing are not cleared. Size 0 frees the block
// and yields nullptr. Any refusal (bad size, kind, no memory) yields nullptr
// and leaves the old block as it was.
void* v3MemRealloc(void* block, uint64_t size, int kind);

// Frees a block; nullptr is ignored.
void v3MemFree(void* block);

// As above, with a live-block table entry that records `file` (at most 255
// characters kept) and `line` of the allocating or resizing call.
void* v3MemAllocDebug(uint64_t size, int kind, const char* file, int line);
void* v3MemReallocDebug(void* block, uint64_t size, int kind, const char* file, int line);
// Removes the block's entry (if any) and frees it; nullptr is ignored.
void v3MemFreeDebug(void* block);

// Prints "Secure memory requested, but not available.\n" to standard output.
void v3MemSecureWarning();

// Copies `count` bytes; overlapping areas are handled. 0, or -1 for a null
// pointer or a count of 2^32 or more.
[[nodiscard]] int v3MemCopy(void* destination, const void* source, uint64_t count);

// Fills `count` bytes with `value`. 0, or -1 for a null pointer or a count of
// 2^32 or more.
[[nodiscard]] int v3MemSet(void* destination, uint64_t count, int value);

// `pointer` + `offset`, or nullptr for a null pointer, an offset of 2^32 or
// more, or an address that would wrap around.
void* v3MemOffset(void* pointer, uint64_t offset);
const void* v3MemOffset(const void* pointer, uint64_t offset);

// One entry of the live-block table.
struct v3MemDebugEntry {
  char allocFile[256];    // source file of the allocating call
  char reallocFile[256];  // source file of the last resize; empty until then
  uint64_t size;          // requested size
  int allocLine;
  int reallocLine;
  void* address;
};

// Inspection of the live-block table (diagnostics and tests): the number of
// live entries, and a copy of the entry of `block` (false when it has none).
uint64_t v3MemDebugCount();
bool v3MemDebugFind(const void* block, v3MemDebugEntry* entry);
