// Tracked allocator, error and warning queues, open-file registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "toolkit_fixture.h"

namespace {

class TrackedAllocTest : public ToolkitTest {};

// The empty check is needed because back() on an empty vector is undefined; without warnings the
// result is an empty string.
std::string last_warning() {
  auto all = pbq::queue_messages(pbq::warning_queue());
  return all.empty() ? std::string() : all.back();
}

TEST_F(TrackedAllocTest, SlotsAreReusedNewestReleasedFirst) {
  EXPECT_EQ(pbq::km_memory_capacity(), 0);
  pbq::km_memory_print();
  EXPECT_EQ(take_output(), "no pointers found in km_memory system\n");

  void* a = pbq::km_malloc(10);
  void* b = pbq::km_calloc(5, 4);
  void* c = pbq::km_malloc(30);
  // km_calloc counts its product, so the total is 10 + 5 * 4 + 30 = 60.
  EXPECT_EQ(pbq::km_memory_total(), 60);
  EXPECT_EQ(pbq::km_memory_find(b), 1);
  pbq::km_free(a);
  pbq::km_free(c);
  EXPECT_EQ(pbq::km_memory_total(), 20);
  void* d = pbq::km_malloc(7);  // takes c's slot (the newest released)
  void* e = pbq::km_malloc(8);  // then a's
  EXPECT_EQ(pbq::km_memory_find(d), 2);
  EXPECT_EQ(pbq::km_memory_find(e), 0);
  // Both new blocks went into released slots, so the count stays at 3 and the total is 20 + 7 + 8
  // = 35.
  EXPECT_EQ(pbq::km_memory_slot_count(), 3);
  EXPECT_EQ(pbq::km_memory_free_depth(), 0);
  EXPECT_EQ(pbq::km_memory_total(), 35);
  for (void* p : {b, d, e}) pbq::km_free(p);
  EXPECT_EQ(pbq::km_memory_total(), 0);
}

TEST_F(TrackedAllocTest, TableDoublesWhenThe1001stSlotIsHandedOut) {
  std::vector<void*> blocks;
  for (int i = 0; i < 1000; ++i) blocks.push_back(pbq::km_malloc(1));
  // A table that is exactly full has not grown yet; the next allocation makes it grow.
  EXPECT_EQ(pbq::km_memory_capacity(), 1000);
  blocks.push_back(pbq::km_malloc(1));
  EXPECT_EQ(pbq::km_memory_capacity(), 2000);
  EXPECT_EQ(pbq::km_memory_total(), 1001);
  for (void* p : blocks) pbq::km_free(p);
  EXPECT_EQ(pbq::km_memory_total(), 0);
}

TEST_F(TrackedAllocTest, ReallocGrowsButNeverShrinks) {
  auto* p = static_cast<char*>(pbq::km_malloc(16));
  std::strcpy(p, "kept contents");
  // A smaller request returns the same pointer, and the slot keeps its recorded size of 16, not 4.
  EXPECT_EQ(pbq::km_realloc(p, 4), p);
  EXPECT_EQ(pbq::km_memory_slot_size(pbq::km_memory_find(p)), 16);
  auto* q = static_cast<char*>(pbq::km_realloc(p, 4000));
  EXPECT_STREQ(q, "kept contents");
  // The block keeps its one slot and the total is adjusted from 16 to 4000, not increased by 4000.
  EXPECT_EQ(pbq::km_memory_total(), 4000);
  EXPECT_EQ(pbq::km_memory_slot_count(), 1);
  // A null old pointer makes this a plain allocation with a slot of its own, hence 4000 + 12.
  void* fresh = pbq::km_realloc(nullptr, 12);
  EXPECT_EQ(pbq::km_memory_total(), 4012);
  pbq::km_free(q);
  pbq::km_free(fresh);
}

TEST_F(TrackedAllocTest, UntrackedPointersAreRefused) {
  int local = 0;
  pbq::km_free(&local);
  // rfind with position 0 tests for a prefix, so the rest of the message does not have to be
  // matched.
  EXPECT_EQ(last_warning().rfind("attempt to free a pointer, ", 0), 0u);
  // Unlike the standard free, a null pointer is not ignored silently here: it queues a second
  // warning.
  pbq::km_free(nullptr);
  EXPECT_EQ(pbq::warning_queue().count, 2);
  try {
    pbq::km_realloc(&local, 64);
    // Reached only if the call above returns. An untracked pointer is a mere warning for km_free
    // but ends in a ToolkitExit with code 4 for km_realloc.
    FAIL() << "no exit";
  } catch (const pbq::ToolkitExit& e) {
    EXPECT_EQ(e.code(), 4);
  }
  EXPECT_EQ(last_warning().rfind("old pointer ", 0), 0u);
  EXPECT_NE(last_warning().find("was not found in the km_memory system"), std::string::npos);
}

TEST_F(TrackedAllocTest, OutOfMemoryQueuesReportsAndCarriesCodeSeven) {
  // Keeps one live block so that the memory listing printed on failure has a 99-byte entry to
  // show.
  void* held = pbq::km_malloc(99);
  take_output();
  try {
    pbq::km_malloc(-1);
    FAIL() << "no exit";
  } catch (const pbq::ToolkitExit& e) {
    EXPECT_EQ(e.code(), pbq::exit_code::out_of_memory);
  }
  const char* text = "Out of memory trying to allocate -1 bytes of memory\n";
  EXPECT_EQ(pbq::queue_messages(pbq::error_queue()).back(), text);
  std::string out = take_output();
  EXPECT_EQ(out.rfind(std::string(text) + "\n*******\nTotal km_memory currently allocated=", 0), 0u) << out;
  EXPECT_NE(out.find(" has 99 bytes of memory\n"), std::string::npos);
  // The closing marker is 9 characters long: seven stars between two newlines.
  EXPECT_EQ(out.substr(out.size() - 9), "\n*******\n");
  EXPECT_EQ(pbq::km_memory_slot_count(), 2);  // the held block and the error queue
  pbq::km_free(held);
}

TEST_F(TrackedAllocTest, QueuesCutLongMessagesAndNoteEmptyOnes) {
  std::string long_text(250, 'e');
  pbq::report_error("%s", long_text.c_str());
  EXPECT_EQ(pbq::queue_messages(pbq::error_queue()), std::vector<std::string>{std::string(200, 'e')});
  // The notice about a cut error goes to the warning queue, so the error queue holds nothing but
  // the 200 characters kept.
  EXPECT_EQ(pbq::queue_messages(pbq::warning_queue()),
            std::vector<std::string>{"had to truncate an error message"});

  pbq::report_warning("%s", long_text.c_str());
  pbq::report_error("%s", "");
  pbq::report_warning("%s", "");
  // The order shows that a truncation notice is queued ahead of the message it concerns. Empty
  // messages are not stored themselves; a note in the warning queue replaces them, whichever queue
  // they were meant for.
  EXPECT_EQ(
      pbq::queue_messages(pbq::warning_queue()),
      (std::vector<std::string>{"had to truncate an error message", "had to truncate an warning message",
                                std::string(200, 'e'), "zero length warning sent to error queue",
                                "zero length warning sent to warning queue"}));
  EXPECT_EQ(pbq::error_queue().count, 1);
  EXPECT_EQ(pbq::error_queue().has_messages, 1);
  pbq::report_warning("value %d of %s", 3, "x");
  // last is the offset in the buffer where the newest message starts.
  EXPECT_STREQ(pbq::warning_queue().buffer + pbq::warning_queue().last, "value 3 of x");
}

TEST_F(TrackedAllocTest, QueueGrowsWhenTheTerminatorWouldNotFit) {
  // 9 messages of 99 characters use 900 bytes of the first 1000.
  for (int i = 0; i < 9; ++i) pbq::report_error("%s", std::string(99, static_cast<char>('a' + i)).c_str());
  EXPECT_EQ(pbq::error_queue().capacity, 1000);
  pbq::report_error("%s", std::string(99, 'x').c_str());  // 900 + 100 = 1000: still fits
  EXPECT_EQ(pbq::error_queue().capacity, 1000);
  EXPECT_EQ(pbq::error_queue().used, 1000);
  // The buffer is full at 1000 bytes, so even one character and its terminator force growth.
  pbq::report_error("%s", "y");
  EXPECT_EQ(pbq::error_queue().capacity, 2000);

  pbq::reset_toolkit_state();
  for (int i = 0; i < 9; ++i) pbq::report_error("%s", std::string(99, 'a').c_str());
  // The 100 characters alone would end exactly at 1000, but the terminator makes it 1001. The
  // checks below confirm that the older messages survive the growth.
  pbq::report_error("%s", std::string(100, 'b').c_str());  // used + length == capacity
  EXPECT_EQ(pbq::error_queue().capacity, 2000);
  auto all = pbq::queue_messages(pbq::error_queue());
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[0], std::string(99, 'a'));
  EXPECT_EQ(all[9], std::string(100, 'b'));
}

class FileRegistryTest : public ToolkitTest {
 protected:
  std::string path(const char* name) { return ::testing::TempDir() + "pbq_filereg_" + name; }
};

TEST_F(FileRegistryTest, OnePathSharesOneStreamWhileOpen) {
  std::string p = path("shared.txt");
  EXPECT_EQ(pbq::close_file_name(p.c_str()), 0);  // never used
  std::FILE* w = pbq::open_file_shared(p.c_str(), "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(pbq::open_file_shared(p.c_str(), "r"), w);  // whatever the mode
  EXPECT_EQ(pbq::file_registry_entry_count(), 1);
  EXPECT_EQ(pbq::is_file_open(p.c_str()), 1);
  std::fputs("line\n", w);
  // One close is enough although the path was opened twice, so opens are not counted. Closing also
  // flushes the line that is read back below.
  EXPECT_EQ(pbq::close_file_name(p.c_str()), 1);
  EXPECT_EQ(pbq::is_file_open(p.c_str()), 0);
  EXPECT_EQ(pbq::file_registry_open_count(), 0);

  std::FILE* r = pbq::open_file_shared(p.c_str(), "r");
  ASSERT_NE(r, nullptr);
  // A closed entry stays in the registry and reopening adds another, so entries number 2 while one
  // stream is open.
  EXPECT_EQ(pbq::file_registry_entry_count(), 2);
  char buf[16] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, r), nullptr);
  EXPECT_STREQ(buf, "line\n");
  EXPECT_EQ(pbq::close_file_pointer(r), 1);
  EXPECT_EQ(pbq::close_file_pointer(r), 0);
  std::remove(p.c_str());
}

TEST_F(FileRegistryTest, FailedOpenIsReportedAndNotRegistered) {
  // The prefix is joined to the first component, so the path runs through a directory that this
  // test does not create and the open fails.
  std::string p = path("missing/dir/file.txt");
  EXPECT_EQ(pbq::open_file_shared(p.c_str(), "r"), nullptr);
  EXPECT_EQ(take_output(), "Failed to open file " + p + "\n");
  EXPECT_EQ(pbq::file_registry_entry_count(), 0);
  EXPECT_EQ(pbq::is_file_open(p.c_str()), 0);
}

TEST_F(FileRegistryTest, RegistryGrowsPastTenEntries) {
  std::vector<std::string> paths;
  for (int i = 0; i < 23; ++i) {
    // The temporary string lives until the end of this statement, long enough for path() to copy
    // its characters.
    paths.push_back(path(("many" + std::to_string(i)).c_str()));
    ASSERT_NE(pbq::open_file_shared(paths.back().c_str(), "w"), nullptr);
  }
  // All 23 files are held open together, so closed entries cannot account for the growth past ten.
  EXPECT_EQ(pbq::file_registry_open_count(), 23);
  for (const std::string& p : paths) {
    EXPECT_EQ(pbq::close_file_name(p.c_str()), 1);
    std::remove(p.c_str());
  }
  EXPECT_EQ(pbq::file_registry_open_count(), 0);
}

}  // namespace
