// Every shared block registers itself here so that resetEngineState() can put
// the whole engine back to its process-start state (all zero) between tests.
//
// Declare a block in a header with
//   MDV_BLOCK(Atomxyz, atomxyz);
// which defines the single static instance and its reset. Blocks must be
// trivially copyable (no constructors, no std::string): they are zero at
// process start and reset by zero-filling, never by assigning a temporary
// (a capacity-sized temporary would land on the work thread's small stack).
#pragma once

#include <cstring>
#include <type_traits>

namespace mdveltor {

using BlockReset = void (*)();

// Adds a reset routine to the list run by resetEngineState(). Returns true.
bool registerBlock(BlockReset reset);

// Zero-fills every registered block and runs the extra resets (file names,
// open units). For tests and for the probe tool; the product starts zero.
void resetEngineState();

}  // namespace mdveltor

#define MDV_BLOCK(Type, name)                                                                          \
  static_assert(std::is_trivially_copyable_v<Type> && std::is_trivially_default_constructible_v<Type>, \
                "a shared block must be a plain struct");                                              \
  inline Type name;                                                                                    \
  inline const bool name##_registered_ =                                                               \
      ::mdveltor::registerBlock([] { std::memset(static_cast<void*>(&name), 0, sizeof(Type)); })
