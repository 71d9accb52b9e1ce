// Object system: handle sequence, registration, lookup, deletion, logging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "pbq/foundation/lcg.h"
#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "toolkit_fixture.h"

namespace {

using pbq::object_handle;

// A congruential generator built here from its written description, not from
// the library: modulus = range, multiplier a = t + 1 for the first t in
// m - P, m - 2P, ... with the highest potency, increment the first coprime
// candidate around m * (1/2 +- sqrt(3)/6).
struct ModelLcg {
  // m is the modulus, a the multiplier, c the increment and x the state. Starting x at 0 makes the
  // first value drawn equal to c.
  std::uint64_t m, a, c, x = 0;

  // Counts the smallest s for which (a - 1)^s is 0 modulo m, stopping at 50 when the power does
  // not vanish. For m = 70092 and a - 1 = 62304 the residues are 62304, 23364, 0, so the answer is
  // 3. Products stay below m squared, which fits 64 bits for both ranges used here.
  static int potency(std::uint64_t m, std::uint64_t a) {
    std::uint64_t x = a - 1;
    int s = 1;
    while (x != 0 && s < 50) {
      x = x * (a - 1) % m;
      ++s;
    }
    return s;
  }

  // The factors must cover the distinct primes of the range, with 4 in place of 2 when 4 divides
  // it, because a full period needs a - 1 divisible by all of them. For 70092 the product p is
  // 7788.
  ModelLcg(std::uint64_t range, std::vector<std::uint64_t> factors) : m(range) {
    std::uint64_t p = std::accumulate(factors.begin(), factors.end(), std::uint64_t{1},
                                      [](std::uint64_t u, std::uint64_t v) { return u * v; });
    int best = 0;
    // t is unsigned, so the test t >= p ends the loop before a subtraction could wrap.
    for (std::uint64_t t = m - p; t >= p; t -= p) {
      int s = potency(m, t + 1);
      // The strict comparison keeps the first t among equals. For 70092 that is 70092 - 7788 =
      // 62304, giving a = 62305.
      if (s > best) {
        best = s;
        a = t + 1;
      }
      // 50 is the cap of potency(), so no later t could score higher. The range 62569992 stops
      // here on its first candidate, 62569980, because powers of 12 never contain its large prime
      // factor.
      if (s >= 50) break;
    }
    std::int64_t c1 = static_cast<std::int64_t>(std::floor(m * 0.7886751345948 + 0.5));
    std::int64_t c2 = static_cast<std::int64_t>(std::floor(m * 0.2113248654052 + 0.5));
    auto ok = [this](std::int64_t v) { return std::gcd(static_cast<std::uint64_t>(v), m) == 1; };
    // The value 1 doubles as the "nothing found yet" mark for the search below, and it is itself
    // coprime to every modulus.
    c = 1;
    if (ok(c1)) {
      c = c1;
    } else if (ok(c2)) {
      c = c2;
    } else {
      // Candidates are tried outward from both centres in a fixed order, which decides the result.
      // For 70092, c1 = 55280 and c2 = 14812 are even and 55281 is divisible by 3, so c becomes
      // 55279. The inner break leaves one loop; the c == 1 condition ends the other.
      for (std::int64_t i = 1; c == 1 && i < static_cast<std::int64_t>(m / 2); ++i)
        for (std::int64_t v : {c1 + i, c1 - i, c2 + i, c2 - i})
          if (ok(v)) {
            c = v;
            break;
          }
    }
  }
  // The state stays below m, and m is below 2^32 for both ranges, so the narrowing cast loses
  // nothing.
  std::uint32_t next() {
    x = (a * x + c) % m;
    return static_cast<std::uint32_t>(x);
  }
};

// The handles a fresh process hands out: the system table's handle first,
// then per object its handle and its table's handle, each redrawn while it is
// 0 or already names something live.
struct HandleModel {
  ModelLcg objects{70092, {4, 3, 11, 59}};
  ModelLcg tables{62569992, {4, 3}};
  // Object and table handles share this one set, so a table handle cannot repeat an object handle
  // or the reverse.
  std::set<std::int32_t> live;

  // The first draw must supply the high part, so the order of the two next() calls matters. The
  // opening values 55279 and 32678 give 55279 * 32768 + 32678 = 1811414950. A first draw of 65536
  // or more sets bit 31 and makes the handle negative.
  std::int32_t draw_object() {
    for (;;) {
      std::uint32_t r1 = objects.next(), r2 = objects.next();
      auto h = static_cast<std::int32_t>((r1 << 15) | r2);
      // Zero is rejected before the insert and so never enters the set. A rejected handle still
      // uses up two generator values, which shifts everything drawn later.
      if (h != 0 && live.insert(h).second) return h;
    }
  }
  // Shifting right leaves at most 1909 from the first draw, merged into the low bits of the
  // second. Table handles are therefore positive and below 2^26, and different pairs of draws can
  // give the same handle.
  std::int32_t draw_table() {
    for (;;) {
      std::uint32_t r1 = tables.next(), r2 = tables.next();
      auto h = static_cast<std::int32_t>((r1 >> 15) | r2);
      if (h != 0 && live.insert(h).second) return h;
    }
  }
};

TEST(Lcg, ParametersOfTheTwoRanges) {
  struct Case {
    std::uint32_t range;
    std::vector<std::uint64_t> factors;
    int potency;
  };
  for (const Case& k : {Case{70092, {4, 3, 11, 59}, 3}, Case{62569992, {4, 3}, 50}}) {
    ModelLcg model(k.range, k.factors);
    pbq::LcgParameters p = pbq::lcg_choose_parameters(k.range);
    EXPECT_EQ(p.modulus, k.range);
    EXPECT_EQ(p.multiplier, model.a) << k.range;
    EXPECT_EQ(p.increment, model.c) << k.range;
    EXPECT_EQ(pbq::lcg_potency(p.modulus, p.multiplier), k.potency);
  }
  // Each prime appears once although 70092 = 4 * 27 * 11 * 59. The model is given 4 instead of 2
  // because of the multiplier rule, not because of this list.
  EXPECT_EQ(pbq::prime_factors(70092), (std::vector<std::uint32_t>{2, 3, 11, 59}));
  // The large prime cofactor of 62569992 lies above the root of what remains.
  EXPECT_EQ(pbq::prime_factors(62569992), (std::vector<std::uint32_t>{2, 3}));
}

// The two generators are stepped alternately, so equal values also show that neither disturbs the
// other's state. 2000 draws over a range of 1000 run past the longest possible period.
TEST(Lcg, ValuesStayBelowTheRangeAndRepeatPerSeed) {
  int g1 = pbq::lcg_create(1000, 7);
  int g2 = pbq::lcg_create(1000, 7);
  EXPECT_NE(g1, g2);
  for (int i = 0; i < 2000; ++i) {
    std::uint32_t v = pbq::lcg_next(g1);
    EXPECT_LT(v, 1000u);
    EXPECT_EQ(v, pbq::lcg_next(g2));
  }
}

class ObjectsTest : public ToolkitTest {};

TEST_F(ObjectsTest, FirstHandlesFollowTheGeneratorAfterEveryReset) {
  // The second round proves that a reset restarts both generators, because a new model again
  // starts from its first values.
  for (int round = 0; round < 2; ++round) {
    pbq::reset_toolkit_state();
    HandleModel model;
    std::int32_t system_table = model.draw_table();
    int negative = 0;
    for (int i = 0; i < 12; ++i) {
      std::int32_t expect_object = model.draw_object();
      std::int32_t expect_table = model.draw_table();
      object_handle h = pbq::list_create();
      ASSERT_EQ(h, expect_object) << "object " << i;
      EXPECT_NE(h, 0);
      EXPECT_EQ(pbq::get_memory_handle(h), expect_table) << "object " << i;
      negative += h < 0;
    }
    EXPECT_GT(negative, 0);  // handles with the top bit set are valid
    ASSERT_NE(pbq::memory_table_at(0), nullptr);
    EXPECT_EQ(pbq::memory_table_at(0)->handle, system_table);
    EXPECT_EQ(pbq::memory_table_at(0)->owner, 0);
  }
}

TEST_F(ObjectsTest, HandlesThatWouldCollideAreRedrawn) {
  // Within the first few thousand objects a table handle repeats; the redraw
  // keeps every live handle distinct and otherwise follows the sequence.
  HandleModel model;
  // Discards the system table's handle, which is taken before the first object's. Without this
  // draw the table sequence would be off by one from the start.
  model.draw_table();
  std::vector<object_handle> made;
  std::set<std::int32_t> seen;
  for (int i = 0; i < 2400; ++i) {
    std::int32_t expect_object = model.draw_object();
    std::int32_t expect_table = model.draw_table();
    object_handle h = pbq::list_create();
    ASSERT_EQ(h, expect_object) << "object " << i;
    ASSERT_EQ(pbq::get_memory_handle(h), expect_table) << "object " << i;
    EXPECT_TRUE(seen.insert(h).second);
    EXPECT_TRUE(seen.insert(pbq::get_memory_handle(h)).second);
    made.push_back(h);
  }
  for (std::size_t i = 0; i < made.size(); ++i)
    ASSERT_EQ(pbq::translate_handle(made[i]), static_cast<int>(i));
}

TEST_F(ObjectsTest, RegistrationRefusalsAreLoggedAndChangeNothing) {
  // Creating a list also registers the list type, which the third case below needs in order to
  // collide.
  object_handle loud = pbq::list_create();
  pbq::set_object_verbosity("standard", loud);
  struct Case {
    int tag;
    const char* message;
  };
  for (const Case& k : {Case{256, "maximum tag number for objects is 255\n"},
                        Case{-1, "tag number for objects cannot be less than 0\n"},
                        Case{pbq::tag::list, "object list already registered at 2\n"}}) {
    pbq::object_log(loud, "%s", "");  // previous level := 1
    take_output();
    EXPECT_EQ(pbq::register_object_type(k.tag, "other", 8, 1), 0);
    EXPECT_EQ(take_output(), k.message);
  }
  // Silent when the previous level is 0.
  pbq::object_log(12345, "%s", "unknown handle");
  // 300 is out of range just like 256, and the call still answers 0; only the message is missing.
  EXPECT_EQ(pbq::register_object_type(300, "x", 8, 1), 0);
  EXPECT_EQ(take_output(), "");
  // The first registration of "list" stands.
  object_handle second = pbq::list_create();
  EXPECT_EQ(pbq::object_type_of_handle(second), pbq::tag::list);
  EXPECT_EQ(pbq::object_count_of_type(pbq::tag::list), 2);
}

TEST_F(ObjectsTest, UnregisteredTagMakesNothing) {
  // Starts at a nonzero value so that the write of 0 on failure can be seen. Tag 99 is within the
  // range but unregistered, while 400 is beyond the limit of 255.
  object_handle h = 77;
  EXPECT_EQ(pbq::ki_make_object(99, &h), nullptr);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(pbq::ki_make_object(400, &h), nullptr);
  EXPECT_EQ(pbq::object_count(), 0);
}

TEST_F(ObjectsTest, DeletionCompactsRecordsEntriesAndTables) {
  object_handle a = pbq::list_create();
  object_handle b = pbq::list_create();
  object_handle c = pbq::list_create();
  pbq::list_add(a, b);  // b's record carries a member to follow it
  int tables = pbq::memory_table_count();

  // The records behind the hole move down by one and keep their order: b goes from 1 to 0 and c
  // from 2 to 1. Filling the hole with the last record would have put c at 0 instead.
  EXPECT_EQ(pbq::delete_object(a), 1);
  EXPECT_EQ(pbq::translate_handle(a), -1);
  EXPECT_EQ(pbq::translate_handle(b), 0);
  EXPECT_EQ(pbq::translate_handle(c), 1);
  EXPECT_EQ(pbq::list_count(b), 1);
  EXPECT_EQ(pbq::list_member(b, 0), a);  // a list does not own its members
  EXPECT_EQ(pbq::memory_table_count(), tables - 1);
  EXPECT_EQ(pbq::memory_table_of(a), nullptr);
  EXPECT_EQ(pbq::object_count(), 2);
  EXPECT_EQ(pbq::handle_entry_at(0)->handle, b);
  EXPECT_EQ(pbq::handle_entry_at(1)->handle, c);

  // Deleting the last record moves nothing.
  EXPECT_EQ(pbq::delete_object(c), 1);
  EXPECT_EQ(pbq::translate_handle(b), 0);

  // Unknown handle: 0, a queued warning, nothing changed.
  int warnings = pbq::warning_queue().count;
  EXPECT_EQ(pbq::delete_object(c), 0);
  EXPECT_EQ(pbq::warning_queue().count, warnings + 1);
  EXPECT_EQ(pbq::queue_messages(pbq::warning_queue()).back(),
            "can not delete, no such handle as " + std::to_string(c) + "\n");
  EXPECT_EQ(pbq::object_count(), 1);
}

TEST_F(ObjectsTest, UnknownHandlesAnswerMinusOne) {
  object_handle only = pbq::list_create();
  // The last two values are near misses of a live handle: one is its neighbour, the other differs
  // in bit 17 alone and shares its low 16 bits. A lookup must compare the whole handle to refuse
  // them.
  for (object_handle h : {object_handle{0}, object_handle{1}, object_handle{-5}, only + 1, only ^ 0x20000}) {
    EXPECT_EQ(pbq::translate_handle(h), -1) << h;
    EXPECT_EQ(pbq::object_type_of_handle(h), -1);
    EXPECT_EQ(pbq::get_memory_handle(h), -1);
    EXPECT_EQ(pbq::get_object_verbosity(h), 0);
    EXPECT_EQ(pbq::set_object_verbosity("standard", h), 0);
    EXPECT_STREQ(pbq::object_type_name(h), "UNKNOWN");
  }
  EXPECT_EQ(pbq::translate_handle(only), 0);
  EXPECT_STREQ(pbq::object_type_name(only), "LIST");
}

TEST_F(ObjectsTest, LookupOfAnotherTypeIsIllegitimate) {
  object_handle list = pbq::list_create();
  EXPECT_EQ(pbq::translate_handle_of_type(list, pbq::tag::list), 0);
  EXPECT_EQ(pbq::translate_handle_of_type(list, pbq::tag::molecule), -1);
  EXPECT_EQ(pbq::object_record(list, pbq::tag::grid), nullptr);
  pbq::object_log(list, "%s", "");
  EXPECT_EQ(pbq::illegitimate_handle(list), -1);
  EXPECT_EQ(take_output(), "");  // the previous level (silent list) gates it
  pbq::set_object_verbosity("standard", list);
  pbq::object_log(list, "%s", "");
  EXPECT_EQ(pbq::illegitimate_handle(4711), -1);
  EXPECT_EQ(take_output(), "illegitimate handle!: 4711\n");
}

TEST_F(ObjectsTest, LogFollowsVerbosityAndHandleZeroFollowsThePreviousCall) {
  object_handle h = pbq::list_create();
  struct Case {
    const char* verbosity;
    int level;
    bool prints;
  };
  // Level 3 prints nothing while level 1 does, so printing is not a matter of reaching a minimum
  // level. The closing "standard" case leaves level 1 in place for the checks after the loop.
  for (const Case& k : {Case{"standard", 1, true}, Case{"debug", 3, false}, Case{"silent", 0, false},
                        Case{"standard", 1, true}}) {
    ASSERT_EQ(pbq::set_object_verbosity(k.verbosity, h), 1);
    EXPECT_EQ(pbq::get_object_verbosity(h), k.level);
    pbq::object_log(h, "value %d\n", 5);
    pbq::object_log(0, "follow\n");
    EXPECT_EQ(take_output(), k.prints ? "value 5\nfollow\n" : "") << k.verbosity;
  }
  // Another name leaves the level alone and still answers 1.
  EXPECT_EQ(pbq::set_object_verbosity("Standard", h), 1);
  EXPECT_EQ(pbq::get_object_verbosity(h), 1);
  // An unknown handle silences the handle-0 calls after it.
  pbq::object_log(99, "x\n");
  pbq::object_log(0, "y\n");
  EXPECT_EQ(take_output(), "");
}

TEST_F(ObjectsTest, PrintHandlesListsEntriesInOrder) {
  object_handle a = pbq::list_create();
  object_handle b = pbq::list_create();
  pbq::set_object_verbosity("standard", a);
  pbq::object_log(a, "%s", "");
  pbq::print_handles();
  EXPECT_EQ(take_output(), "handle 0 is " + std::to_string(a) + "\nhandle 1 is " + std::to_string(b) + "\n");
}

// A record type of a later module, registered through the typed helper.
struct ProbeRecord {
  int value;
  int* block;
  static constexpr int type_tag = pbq::tag::molecule;
  static constexpr const char* type_name = "molecule";
  static constexpr int growth_step = 3;
  // These counters are static and outlive a toolkit reset, so a test has to zero them before it
  // counts.
  static inline int created = 0;
  static inline int deleted_with_block = 0;
  static void on_create(ProbeRecord& r, object_handle h) {
    ++created;
    r.value = 40;
    // The block is allocated under the object's own handle, which is why on_delete can find it
    // again by name.
    r.block = pbq::malloc_Z_of<int>(h, pbq::malloc_zeroed, 4, nullptr, "probe");
  }
  static void on_delete(ProbeRecord& r, object_handle h) {
    // The object's named allocations are still there when the hook runs.
    if (pbq::find_pointer_by_name("probe", h) == r.block) ++deleted_with_block;
  }
};

TEST_F(ObjectsTest, TypedObjectsRunTheirHooksAndMoveWithTheArray) {
  using Probes = pbq::ObjectType<ProbeRecord>;
  ProbeRecord::created = ProbeRecord::deleted_with_block = 0;
  std::vector<object_handle> hs;
  for (int i = 0; i < 7; ++i) {  // several growths of the record array
    hs.push_back(Probes::create());
    // The record is fetched anew by handle instead of through a kept pointer, because a later
    // create may move the array.
    Probes::get(hs.back())->value += i;
  }
  EXPECT_EQ(ProbeRecord::created, 7);
  EXPECT_STREQ(pbq::object_type_name(hs[0]), "MOLECULE");
  EXPECT_EQ(Probes::get(pbq::list_create()), nullptr);
  EXPECT_EQ(pbq::delete_object(hs[2]), 1);
  EXPECT_EQ(ProbeRecord::deleted_with_block, 1);
  for (int i = 0; i < 7; ++i) {
    if (i == 2) continue;
    ASSERT_NE(Probes::get(hs[i]), nullptr);
    // Survivors keep their contents when they shift: the fourth record moves from index 2 + 1 to 2
    // and still holds 43.
    EXPECT_EQ(Probes::get(hs[i])->value, 40 + i);
    EXPECT_EQ(Probes::get(hs[i])->block, pbq::find_pointer_by_name("probe", hs[i]));
  }
}

// Small records in one array, so many objects are cheap to make.
struct TinyRecord {
  int value;
  static constexpr int type_tag = 9;
  static constexpr const char* type_name = "tiny";
  // Larger than the 32769 records that the biggest test here creates.
  static constexpr int growth_step = 40000;
};

TEST_F(ObjectsTest, HandleTableGrowsByAThousandWhenFull) {
  using Tiny = pbq::ObjectType<TinyRecord>;
  pbq::init_object_system();
  const std::int32_t system_table = pbq::memory_table_at(0)->handle;
  // The block is looked up by name on each call, since growing the table may move it.
  const auto handles_bytes = [&] {
    return pbq::pointer_allocated_size(system_table, pbq::find_pointer_by_name("handles", system_table));
  };
  const std::int64_t entry = sizeof(pbq::HandleEntry);
  EXPECT_EQ(handles_bytes(), 1000 * entry);
  std::vector<object_handle> hs;
  for (int i = 0; i < 999; ++i) hs.push_back(Tiny::create());
  pbq::grow_handle_table();  // 999 entries: room is left
  EXPECT_EQ(handles_bytes(), 1000 * entry);
  // Growth happens as soon as the table becomes full, not when a further entry finds no room. The
  // explicit calls around this line show that growing does nothing while space is left.
  hs.push_back(Tiny::create());  // the 1000th entry fills it
  EXPECT_EQ(handles_bytes(), 2000 * entry);
  pbq::grow_handle_table();  // 1000 entries, room for 2000
  EXPECT_EQ(handles_bytes(), 2000 * entry);
  // A stride of 111 visits 0, 111, up to 999, so both the first and the last entry are checked.
  for (std::size_t i = 0; i < hs.size(); i += 111)
    EXPECT_EQ(pbq::handle_entry_at(static_cast<int>(i))->handle, hs[i]);
}

TEST_F(ObjectsTest, HashGrowsAtTheThresholdAndLookupsStayRight) {
  using Tiny = pbq::ObjectType<TinyRecord>;
  std::vector<object_handle> hs;
  // 32768 is half of 2^16. Reaching that load leaves the hash alone, and the next insertion
  // doubles it.
  for (int i = 0; i < 32768; ++i) hs.push_back(Tiny::create());
  EXPECT_EQ(pbq::handle_hash_power(), 16);
  hs.push_back(Tiny::create());
  EXPECT_EQ(pbq::handle_hash_power(), 17);
  for (std::size_t i = 0; i < hs.size(); i += 97)
    ASSERT_EQ(pbq::translate_handle(hs[i]), static_cast<int>(i));
  // The stride of 97 stops at 32689, so the object that triggered the growth is checked
  // separately.
  EXPECT_EQ(pbq::translate_handle(hs.back()), 32768);
}

}  // namespace

namespace {

// A module's process-wide tracked table, forgotten on reset.
void* module_table = nullptr;
int resets_seen = 0;

TEST_F(ObjectsTest, ResetHooksRunBeforeTheBlocksAreFreed) {
  static auto hook = [] {
    ++resets_seen;
    // Still tracked when the hook runs (hooks stay for every later reset).
    if (module_table) {
      EXPECT_GE(pbq::km_memory_find(module_table), 0);
    }
    // The hook stays registered, so clearing the pointer keeps a later reset from searching for a
    // block that has been freed.
    module_table = nullptr;
  };
  // The unary plus turns the captureless lambda into a plain function pointer. Both registrations
  // pass the same pointer, and resets_seen == 1 below shows that the duplicate is dropped.
  pbq::register_reset_hook(+hook);
  pbq::register_reset_hook(+hook);  // once is enough
  module_table = pbq::km_malloc(100);
  resets_seen = 0;
  pbq::reset_toolkit_state();
  EXPECT_EQ(resets_seen, 1);
  EXPECT_EQ(module_table, nullptr);
  EXPECT_EQ(pbq::km_memory_total(), 0);
  EXPECT_EQ(pbq::object_count(), 0);
  EXPECT_EQ(pbq::memory_table_count(), 0);
}

}  // namespace
