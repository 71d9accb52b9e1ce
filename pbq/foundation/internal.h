// Links between the runtime's own modules; not for use outside pbq/foundation.
#pragma once

#include <cstdint>

namespace pbq::detail {

// A pointer printed as the 32-bit int the memory reports show.
inline int pointer_as_int(const void* p) {
  return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)));
}

// The three totals lines, the km list and the table list of the memory report
// (everything between its opening "\n*******\n" and its closing line).
void print_memory_summary();

bool object_handle_is_live(std::int32_t handle);
bool table_handle_is_live(std::int32_t handle);

void objects_reset();
void memtables_reset();
void km_reset();
void queues_reset();
void filereg_reset();
void lcg_reset();

}  // namespace pbq::detail
