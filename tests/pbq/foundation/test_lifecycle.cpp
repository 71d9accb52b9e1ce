// Long runs of create, allocate and delete return every count and total.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "toolkit_fixture.h"

namespace {

using pbq::object_handle;

// The counts and byte totals that must return to their starting values. The defaulted comparison
// covers every member, so a drift in one of them fails the test.
struct Snapshot {
  int objects, tables, km_slots_live, warnings, errors;
  std::int64_t object_memory, km_memory;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  // Slots in use are all slots less the free ones, so a slot table that has grown but been emptied
  // again does not count as a difference.
  return Snapshot{pbq::object_count(),
                  pbq::memory_table_count(),
                  pbq::km_memory_slot_count() - pbq::km_memory_free_depth(),
                  pbq::warning_queue().count,
                  pbq::error_queue().count,
                  pbq::object_memory_total(),
                  pbq::km_memory_total()};
}

class LifecycleTest : public ToolkitTest {};

TEST_F(LifecycleTest, TenThousandCyclesLeaveCountsAndTotalsWhereTheyStarted) {
  // Lasting objects around the churn, so records move under it.
  object_handle keeper = pbq::list_create();
  object_handle other = pbq::list_create();
  pbq::list_add(other, keeper);
  pbq::malloc_Z(keeper, pbq::malloc_plain, 8, nullptr, 10, "lasting");
  // Taken after the lasting objects and their block exist, so these belong to the baseline.
  const Snapshot start = snapshot();

  for (int cycle = 0; cycle < 10000; ++cycle) {
    object_handle a = pbq::list_create();
    object_handle b = pbq::list_create();
    pbq::list_add(b, a);
    // The short-lived list also holds the keeper, so deleting it must leave its member alive.
    pbq::list_add(keeper, a);
    auto* atoms = pbq::malloc_Z_of<double>(a, pbq::malloc_plain, 30, nullptr, "atoms");
    std::memset(atoms, 1, 30 * sizeof(double));
    // Grows the tracked block from 240 to 720 bytes, so the totals have to follow a resize as
    // well.
    atoms = pbq::malloc_Z_of<double>(a, pbq::malloc_resize, 90, atoms, "atoms");
    auto* radii = pbq::malloc_Z_of<float>(b, pbq::malloc_zeroed, 30, nullptr, "radii");
    // Marked to survive the purge two lines down, which drops the empty entry; the radii then go
    // when b is deleted.
    pbq::keep_pointer(b, radii);
    pbq::malloc_Z(b, pbq::malloc_plain, 4, nullptr, 0, "empty");
    pbq::purge_memory_table(b);
    void* scratch = pbq::km_calloc(64, 4);
    pbq::km_free(scratch);
    // Alternate the order so both the first and the last record go.
    ASSERT_EQ(pbq::delete_object(cycle % 2 ? a : b), 1);
    ASSERT_EQ(pbq::delete_object(cycle % 2 ? b : a), 1);
    // The lasting records stand in front of the churn, so their positions 0 and 1 must not shift.
    ASSERT_EQ(pbq::translate_handle(keeper), 0);
    ASSERT_EQ(pbq::translate_handle(other), 1);
  }

  EXPECT_TRUE(snapshot() == start);
  EXPECT_EQ(pbq::list_member(keeper, 0), other);
  EXPECT_NE(pbq::find_pointer_by_name("lasting", keeper), nullptr);
}

}  // namespace
