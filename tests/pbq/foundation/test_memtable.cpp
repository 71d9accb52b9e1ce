// Memory tables: named allocations, reuse and growth, strictness, purge,
// deletion with the owner, the memory report and the fatal paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "toolkit_fixture.h"

namespace {

using pbq::object_handle;

// Gives each test a fresh list object whose memory table is the one under test. An empty list has
// no member array yet, so the table starts without entries and the tests can count from 0.
class MemTableTest : public ToolkitTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so that the owner is created in the state it leaves behind.
    ToolkitTest::SetUp();
    owner = pbq::list_create();
    pbq::set_object_verbosity("standard", owner);
    // Drops what the set-up printed, so that later comparisons see the test's own messages.
    take_output();
  }
  // Looks the table up at each call, because an allocation may move the entry array and leave an
  // older reference dangling.
  const pbq::MemoryTableEntry& entry(int i) const { return pbq::memory_table_of(owner)->entries[i]; }
  int entries() const { return pbq::memory_table_of(owner)->count; }

  object_handle owner = 0;
};

// Runs f and turns a toolkit exit into its code. A normal return gives -1, which stands for "no
// exit" in the tables of expected results.
int exit_code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const pbq::ToolkitExit& e) {
    return e.code();
  }
  return -1;
}

TEST_F(MemTableTest, KnownPointerIsReusedInPlaceOrGrown) {
  // The arguments run owner, mode, element size, old pointer, count, name; the block has element
  // size times count bytes.
  auto* a = static_cast<unsigned char*>(pbq::malloc_Z(owner, pbq::malloc_plain, 1, nullptr, 64, "a"));
  auto* b = static_cast<unsigned char*>(pbq::malloc_Z(owner, pbq::malloc_plain, 1, nullptr, 16, "b"));
  // Two different fill patterns show later which bytes were kept, cleared or moved.
  std::memset(a, 0xAB, 64);
  std::memset(b, 0xCD, 16);
  std::int64_t total = pbq::memory_table_of(owner)->total;
  EXPECT_EQ(total, 80);

  // Smaller request, plain: same block, contents kept, used follows the request.
  EXPECT_EQ(pbq::malloc_Z(owner, pbq::malloc_plain, 1, a, 40, "a2"), a);
  // Byte 63 lies beyond the 40 now in use but within the 64 allocated, so it must be untouched.
  EXPECT_EQ(a[63], 0xAB);
  EXPECT_EQ(pbq::pointer_used_size(owner, a), 40);
  EXPECT_EQ(pbq::pointer_allocated_size(owner, a), 64);
  EXPECT_STREQ(entry(0).name, "a");  // reuse keeps the name

  // Smaller request, zeroed: exactly the requested bytes become 0.
  EXPECT_EQ(pbq::malloc_Z(owner, pbq::malloc_zeroed, 4, a, 5, "a"), a);
  // Four times five is 20 bytes to clear, so byte 19 is the last zero and byte 20 keeps its
  // pattern.
  EXPECT_TRUE(std::all_of(a, a + 20, [](unsigned char c) { return c == 0; }));
  EXPECT_EQ(a[20], 0xAB);

  // Growth with resize keeps contents and the entry's position, takes the new name.
  auto* g = static_cast<unsigned char*>(pbq::malloc_Z(owner, pbq::malloc_resize, 1, b, 4096, "bigger"));
  // The 16 bytes held before the growth have to come along into the larger block.
  EXPECT_TRUE(std::all_of(g, g + 16, [](unsigned char c) { return c == 0xCD; }));
  EXPECT_EQ(entry(1).pointer, g);
  EXPECT_STREQ(entry(1).name, "bigger");
  EXPECT_EQ(entry(1).allocated, 4096);
  EXPECT_EQ(entry(1).used, 4096);
  // The total adds up allocated sizes, not used ones: the first block counts 64 although 20 bytes
  // of it are in use.
  EXPECT_EQ(pbq::memory_table_of(owner)->total, 64 + 4096);

  // Growth with zeroing gives a zero block in the same entry.
  auto* z = static_cast<unsigned char*>(pbq::malloc_Z(owner, pbq::malloc_zeroed, 8, a, 100, "a"));
  // 800 bytes do not fit in the 64 held, so the block is replaced and all of the new one is
  // cleared.
  EXPECT_TRUE(std::all_of(z, z + 800, [](unsigned char c) { return c == 0; }));
  EXPECT_EQ(entry(0).pointer, z);
  EXPECT_EQ(entries(), 2);
  EXPECT_EQ(pbq::memory_table_of(owner)->total, 800 + 4096);
}

TEST_F(MemTableTest, NewBlocksAreRecordedAndZeroedOnRequest) {
  // Here the count comes before the element size, the other way round from malloc_Z.
  auto* z = static_cast<int*>(pbq::malloc_Z_zeroed(owner, 100, sizeof(int), "zeros", nullptr));
  EXPECT_TRUE(std::all_of(z, z + 100, [](int v) { return v == 0; }));
  void* p = pbq::malloc_Z_new(owner, 3, 8, "plain", z);  // the old pointer is ignored
  EXPECT_NE(p, z);
  ASSERT_EQ(entries(), 2);
  EXPECT_EQ(entry(1).element_size, 8);
  EXPECT_EQ(entry(1).owner, owner);
  // New entries start unmarked, so a purge drops them unless keep_pointer is called first.
  EXPECT_EQ(entry(1).keep, 0);
  EXPECT_EQ(pbq::pointer_allocated_size(owner, p), 24);
}

// Passes an address the table no longer knows as the old pointer, under each strictness level in
// turn. The stale address is compared but never read through.
TEST_F(MemTableTest, UnknownOldPointerFollowsStrictness) {
  void* gone = pbq::malloc_Z(owner, pbq::malloc_plain, 1, nullptr, 32, "gone");
  EXPECT_EQ(pbq::free_Z(owner, gone), nullptr);  // `gone` is now a stale address
  take_output();
  // One level with the line printed on setting it, the messages of the allocation, whether an
  // entry is added, and the exit code, where -1 is a normal return.
  struct Case {
    int level;
    const char* set_line;
    const char* messages;
    bool new_entry;
    int exit;
  };
  const Case cases[] = {
      {0, "Memory Strictness set to Zero= garbage pointers treated as NULL\n", "", true, -1},
      {1, "Memory Strictness set to One= warn then garbage pointers treated as NULL\n",
       "SEVERE WARNING: NO match to pointer table for x!!\nAssigning memory anyway.\n", true, -1},
      {2, "Memory Strictness set to Two= garbage pointers prevent memory assignment\n",
       "SEVERE WARNING: NO match to pointer table for x!!\nReturning with pointer UNASSIGNED.\n", false, -1},
      {3, "Memory Strictness set to Three= garbage pointers terminate program\n",
       "SEVERE WARNING: NO match to pointer table for x!!\nExiting program.\n", false, 4},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(pbq::set_memory_strictness(owner, k.level), 1);
    EXPECT_EQ(take_output(), k.set_line);
    int before = entries();
    void* result = nullptr;
    int code = exit_code_of([&] { result = pbq::malloc_Z(owner, pbq::malloc_plain, 1, gone, 8, "x"); });
    EXPECT_EQ(code, k.exit) << k.level;
    EXPECT_EQ(take_output(), k.messages) << k.level;
    EXPECT_EQ(entries(), before + (k.new_entry ? 1 : 0)) << k.level;
    if (k.level == 2) {
      // At level 2 the old pointer comes back as it was, not as null, so a non-null result does
      // not prove that memory was assigned.
      EXPECT_EQ(result, gone);
    }
    if (k.new_entry) {
      // The new entry remembers the unknown pointer it was asked to replace.
      EXPECT_EQ(entry(entries() - 1).old_pointer, gone);
      // Besides restoring the count, this keeps the stale address unknown for the next level: the
      // allocator may have handed out that very address again, and the table would then recognise
      // it.
      pbq::free_Z(owner, result);
      take_output();
    }
  }
  // Level 7 is refused and the level stays 3.
  EXPECT_EQ(pbq::set_memory_strictness(owner, 7), 0);
  EXPECT_EQ(take_output(), "no Memory Strictness Level 7, hence unchanged.\n");
  EXPECT_EQ(pbq::memory_table_of(owner)->strictness, 3);
}

// A table can be reached by its object's handle or by its own. With its own, the level 1 warning
// about the unknown pointer is not printed, though the block is still assigned and can be found
// through the object.
TEST_F(MemTableTest, MessagesForATableHandleOwnerAreSilent) {
  std::int32_t table = pbq::get_memory_handle(owner);
  pbq::set_memory_strictness(table, 1);
  int dummy = 0;
  void* p = pbq::malloc_Z(table, pbq::malloc_plain, 4, &dummy, 2, "via table");
  EXPECT_EQ(take_output(), "");
  EXPECT_EQ(pbq::find_pointer_by_name("via table", owner), p);  // same table either way
}

TEST_F(MemTableTest, FreeRefusesWhatItDoesNotHold) {
  EXPECT_EQ(pbq::free_Z(owner, nullptr), nullptr);
  int local = 0;
  void* p = pbq::malloc_Z(owner, pbq::malloc_plain, 4, nullptr, 1, "one");
  take_output();
  // Getting the same pointer back is the sign of a refusal; null means the block was freed, or
  // that null was passed in.
  EXPECT_EQ(pbq::free_Z(owner, &local), &local);
  std::string out = take_output();
  // The text is searched in pieces because the printed pointer value differs from run to run.
  EXPECT_NE(out.find("WARNING: No match to pointer table!! table= 1, pointer= "), std::string::npos) << out;
  EXPECT_NE(out.find("Too dangerous to free this rogue pointer!\n"), std::string::npos);
  EXPECT_EQ(entries(), 1);
  EXPECT_EQ(pbq::release_pointer(owner, p), nullptr);
  EXPECT_EQ(entries(), 0);
}

TEST_F(MemTableTest, ZeroSizeEntriesAreListedAndFreed) {
  void* a = pbq::malloc_Z(owner, pbq::malloc_plain, 8, nullptr, 0, "empty1");
  void* b = pbq::malloc_Z(owner, pbq::malloc_zeroed, 8, nullptr, 0, "empty2");
  // An entry of no bytes still gets a pointer of its own, since the table finds entries by address
  // and two equal ones could not be told apart.
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);  // two entries never share a pointer
  EXPECT_EQ(entry(0).allocated, 0);
  EXPECT_EQ(pbq::memory_table_of(owner)->total, 0);
  take_output();
  EXPECT_EQ(pbq::free_Z(owner, a), nullptr);
  EXPECT_EQ(take_output(), "NOTE: ki_free found pointer empty1 already had zero associated memory\n");
  EXPECT_EQ(entries(), 1);
  // The other goes with its object (the sanitizer build sees any leak).
}

TEST_F(MemTableTest, VerboseTablesTraceEveryCall) {
  pbq::set_memory_verbose(owner, 1);
  void* p = pbq::malloc_Z(owner, pbq::malloc_plain, 4, nullptr, 10, "traced");
  // 20 bytes fit in the 40 held, so the used figure drops while the allocated size and the total
  // stay.
  pbq::malloc_Z(owner, pbq::malloc_plain, 4, p, 5, "traced");
  pbq::free_Z(owner, p);
  EXPECT_EQ(take_output(),
            "malloc_Z: traced has 40 used, 40 allocated, total memory allocated= 40\n"
            "malloc_Z: traced has 20 used, 40 allocated, total memory allocated= 40\n"
            "free_Z: traced ki_freed 40 bytes, total memory allocated=  0\n");
}

TEST_F(MemTableTest, PurgeKeepsExactlyTheKeptEntriesInOrder) {
  std::vector<void*> ps;
  for (const char* name : {"a", "b", "c", "d", "e", "b"})
    ps.push_back(pbq::malloc_Z(owner, pbq::malloc_plain, 1, nullptr, 8, name));
  EXPECT_EQ(pbq::find_pointer_by_name("b", owner), ps[1]);  // the first of two
  EXPECT_EQ(pbq::find_pointer_by_name("zz", owner), nullptr);
  // Marked in reverse order on purpose: the survivors must stand in table order, ps[1] before
  // ps[3], not in the order of marking.
  pbq::keep_pointer(owner, ps[3]);
  pbq::keep_pointer(owner, ps[1]);
  int local = 0;
  take_output();
  EXPECT_EQ(pbq::keep_pointer(owner, &local), 0);
  EXPECT_EQ(take_output(), "no such pointer found in the memory table!\n");
  pbq::purge_memory_table(owner);
  EXPECT_EQ(take_output(), "memory table purged, 2 entries remain\n");
  ASSERT_EQ(entries(), 2);
  EXPECT_EQ(entry(0).pointer, ps[1]);
  EXPECT_EQ(entry(1).pointer, ps[3]);
  // Two blocks of 8 bytes are left, so the purge has taken the other four off the total.
  EXPECT_EQ(pbq::memory_table_of(owner)->total, 16);
}

TEST_F(MemTableTest, LongNamesAreCutAndWarned) {
  std::string name(45, 'n');
  // 45 characters: the entry keeps the first 40, while the queued warning quotes the whole name.
  pbq::malloc_Z(owner, pbq::malloc_plain, 1, nullptr, 1, name.c_str());
  EXPECT_EQ(std::string(entry(0).name), std::string(40, 'n'));
  EXPECT_EQ(pbq::queue_messages(pbq::warning_queue()).back(),
            "pointer name " + name + " is longer than 40 characters\n");
}

TEST_F(MemTableTest, DeletingTheOwnerFreesEveryBlockAndKeepsTheListDense) {
  object_handle other = pbq::list_create();
  object_handle third = pbq::list_create();
  for (int i = 0; i < 150; ++i)  // more than one growth of the entry array
    pbq::malloc_Z(other, pbq::malloc_plain, 16, nullptr, 4, "block");
  pbq::malloc_Z(third, pbq::malloc_plain, 1, nullptr, 7, "kept");
  // Read with all three objects in place, so that the differences below come from the deletion
  // alone.
  std::int64_t total = pbq::object_memory_total();
  int tables = pbq::memory_table_count();
  std::int32_t third_table = pbq::get_memory_handle(third);

  pbq::delete_object(other);
  // Each of the 150 blocks has 16 times 4 = 64 bytes, and all of them must leave the total.
  EXPECT_EQ(pbq::object_memory_total(), total - 150 * 64);
  EXPECT_EQ(pbq::memory_table_count(), tables - 1);
  // The third table was last, at index tables - 1. With one table before it gone it closes the gap
  // at tables - 2, while its handle stays valid.
  EXPECT_EQ(pbq::find_table_by_handle(third_table), tables - 2);
  EXPECT_EQ(pbq::memory_table_of(third)->count, 1);
}

TEST_F(MemTableTest, ReportNamesExactlyTheBlocksHeld) {
  object_handle l = pbq::list_create();
  // Gives l a member array, one of the two blocks named "list" expected in the report. The owner's
  // own list stays empty and adds none.
  pbq::list_add(owner, l);
  pbq::malloc_Z(owner, pbq::malloc_plain, 8, nullptr, 3, "atoms");
  pbq::malloc_Z(owner, pbq::malloc_plain, 4, nullptr, 3, "radii");
  take_output();
  pbq::print_memory_report();
  std::string out = take_output();
  // rfind with position 0 tests that the output starts with this text.
  EXPECT_EQ(out.rfind("\n*******\nTotal km_memory currently allocated=        ", 0), 0u) << out;
  EXPECT_NE(out.find("*******pointer/memory list*******\n"), std::string::npos);
  EXPECT_NE(out.find("*******object memory********\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 9), "*******\n\n");

  // The report's lines, read field by field.
  std::vector<std::string> names;
  long long total = -1;
  long long km_lines = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    char name[64];
    long long a = 0, b = 0;
    int end = 0;
    // %n stores how far the scan got, and the check that the line ends there rejects lines with
    // further text. The variable a takes two fields in turn, as the name alone matters here.
    if (std::sscanf(line.c_str(), "entry: %lld. array %63[^, ], pnt %lld, has memory %lld%n", &a, name, &b,
                    &a, &end) == 4 &&
        line[static_cast<std::size_t>(end)] == '\0')
      names.push_back(name);
    const std::size_t t = line.find("total memory for all tables: ");
    // 29 is the length of the searched label, so the number begins right after it.
    if (t != std::string::npos) total = std::stoll(line.substr(t + 29));
    const std::size_t k = line.find("pointer ");
    end = 0;
    if (k != std::string::npos &&
        std::sscanf(line.c_str() + k, "pointer %lld has %lld bytes of memory%n", &a, &b, &end) == 2 &&
        line[k + static_cast<std::size_t>(end)] == '\0')
      ++km_lines;
  }
  // Sorted so that the comparison does not depend on the order of tables and entries in the
  // report.
  std::sort(names.begin(), names.end());
  // System table: the handle entries and the list record array; l: its members.
  EXPECT_EQ(names, (std::vector<std::string>{"atoms", "handles", "list", "list", "radii"}));
  EXPECT_EQ(total, pbq::object_memory_total());
  // The report must have one such line for each slot in use, that is, all slots less the free
  // ones.
  EXPECT_EQ(km_lines, pbq::km_memory_slot_count() - pbq::km_memory_free_depth());
  // Three elements of 8 bytes and three of 4 make 24 + 12 = 36.
  EXPECT_NE(out.find("belonging to object " + std::to_string(owner) + " of type LIST is 36\n"),
            std::string::npos);
}

TEST_F(MemTableTest, ImpossibleRequestsEndWithTheOutOfMemoryCode) {
  struct Case {
    int mode;
    std::int64_t size, count;
    const char* text;
  };
  // A negative count, a request of 2^50 bytes and a negative count in zeroing mode. The plain
  // messages quote the count, the zeroing one quotes bytes: 4 times -3 is -12.
  for (const Case& k : {Case{pbq::malloc_plain, 8, -1, "out of memory mallocing -1 for huge!\n"},
                        Case{pbq::malloc_plain, 1024, std::int64_t{1} << 40,
                             "out of memory mallocing 1099511627776 for huge!\n"},
                        Case{pbq::malloc_zeroed, 4, -3, "out of memory mallocing  -12 for huge!\n"}}) {
    int before = entries();
    std::int64_t total = pbq::object_memory_total();
    take_output();
    EXPECT_EQ(exit_code_of([&] { pbq::malloc_Z(owner, k.mode, k.size, nullptr, k.count, "huge"); }), 7);
    EXPECT_EQ(pbq::queue_messages(pbq::error_queue()).back(), k.text);
    std::string out = take_output();
    // The message comes first and the memory report follows it, printed before the exit is raised.
    EXPECT_EQ(out.rfind(k.text, 0), 0u) << out;
    EXPECT_NE(out.find("*******object memory********\n"), std::string::npos);
    // A failed request must leave no half-made entry and no change in the totals.
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(pbq::object_memory_total(), total);
  }
  // Growing a known block that cannot be grown leaves it intact.
  auto* p = static_cast<char*>(pbq::malloc_Z(owner, pbq::malloc_plain, 1, nullptr, 8, "small"));
  std::strcpy(p, "intact");
  // The exit is raised before the old block is given up, so the caller's pointer and its recorded
  // size of 8 still hold.
  EXPECT_EQ(exit_code_of([&] { pbq::malloc_Z(owner, pbq::malloc_resize, 1, p, -5, "small"); }), 7);
  EXPECT_STREQ(p, "intact");
  EXPECT_EQ(pbq::pointer_allocated_size(owner, p), 8);
}

TEST_F(MemTableTest, OwnerNamingNothing) {
  int local = 0;
  pbq::object_log(owner, "%s", "");
  take_output();
  // Allocating for an owner that does not exist ends with code 3, while freeing, looking up and
  // setting the strictness just answer that nothing was done.
  EXPECT_EQ(exit_code_of([&] { pbq::malloc_Z(424242, pbq::malloc_plain, 1, nullptr, 4, "x"); }), 3);
  EXPECT_EQ(pbq::free_Z(424242, &local), &local);
  EXPECT_EQ(pbq::find_pointer_by_name("x", 424242), nullptr);
  EXPECT_EQ(pbq::pointer_allocated_size(424242, &local), 0);
  EXPECT_EQ(pbq::set_memory_strictness(424242, 1), 0);
  // The system table and the owner's: the calls with the unknown handle created none.
  EXPECT_EQ(pbq::memory_table_count(), 2);
}

}  // namespace
