// List objects: add, walk, nesting, refusal of cycles, count by type.
#include <gtest/gtest.h>

#include <vector>

#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "toolkit_fixture.h"

namespace {

using pbq::object_handle;

// A minimal record for ObjectType. It bears the molecule tag, which gives the tests live handles
// that are not lists.
struct Other {
  int x;
  static constexpr int type_tag = pbq::tag::molecule;
  static constexpr const char* type_name = "molecule";
  static constexpr int growth_step = 100;
};

class ListTest : public ToolkitTest {};

TEST_F(ListTest, WalkVisitsMembersInOrderAndStopsOnTheLast) {
  object_handle l = pbq::list_create();
  object_handle out = 0;
  // On an empty list there is no current member, so rewinding, reading and advancing each answer
  // 0.
  EXPECT_EQ(pbq::list_rewind(l), 0);
  EXPECT_EQ(pbq::list_get_current(&out, l), 0);
  EXPECT_EQ(pbq::list_next(l), 0);

  std::vector<object_handle> members;
  for (int i = 0; i < 3; ++i) {
    members.push_back(pbq::ObjectType<Other>::create());
    EXPECT_EQ(pbq::list_add(members.back(), l), 1);
  }
  EXPECT_EQ(pbq::list_add(members[0], l), 1);  // a non-list member may come twice
  members.push_back(members[0]);

  std::vector<object_handle> seen;
  ASSERT_EQ(pbq::list_rewind(l), 1);
  // The member is read before advancing because rewind already stands on the first one. list_next
  // answers 0 on the last member, which ends the loop after that member has been seen.
  do {
    ASSERT_EQ(pbq::list_get_current(&out, l), 1);
    seen.push_back(out);
  } while (pbq::list_next(l) == 1);
  EXPECT_EQ(seen, members);
  // At the end the cursor stays on the last member.
  EXPECT_EQ(pbq::list_next(l), 0);
  ASSERT_EQ(pbq::list_get_current(&out, l), 1);
  EXPECT_EQ(out, members.back());
}

TEST_F(ListTest, MemberArrayGrowsByHundredKeepingMembers) {
  object_handle l = pbq::list_create();
  // The members are plain numbers here, not handles of live objects. One hundred of them fill the
  // first capacity exactly, so the next add has to grow the array.
  for (int i = 1; i <= 100; ++i) pbq::list_add(i, l);
  const auto* r = pbq::ObjectType<pbq::ListRecord>::get(l);
  EXPECT_EQ(r->capacity, 100);
  EXPECT_EQ(pbq::pointer_allocated_size(l, r->members), 100 * 4);
  pbq::list_add(101, l);
  // Fetched again after the growth, which may have moved the member array.
  r = pbq::ObjectType<pbq::ListRecord>::get(l);
  EXPECT_EQ(r->capacity, 200);
  EXPECT_EQ(r->members, pbq::find_pointer_by_name("list", l));
  // Still one entry: the array was resized in place in the table, not recorded a second time.
  EXPECT_EQ(pbq::memory_table_of(l)->count, 1);
  for (int i = 0; i < 101; ++i) ASSERT_EQ(pbq::list_member(l, i), i + 1);
}

TEST_F(ListTest, RemoveKeepsOrderAndTheCursorOnItsMember) {
  object_handle l = pbq::list_create();
  // The handle 12 stands in twice, so one removal must take the first and leave the other.
  for (object_handle h : {11, 12, 13, 14, 12}) pbq::list_add(h, l);
  pbq::list_rewind(l);
  pbq::list_next(l);
  pbq::list_next(l);                      // cursor on 13
  EXPECT_EQ(pbq::list_remove(12, l), 1);  // the first 12, before the cursor
  object_handle out = 0;
  pbq::list_get_current(&out, l);
  EXPECT_EQ(out, 13);
  EXPECT_EQ(pbq::list_remove(13, l), 1);  // the current member: the next one takes its place
  pbq::list_get_current(&out, l);
  EXPECT_EQ(out, 14);
  EXPECT_EQ(pbq::list_remove(99, l), 0);
  // Takes the remaining 12 at the end, leaving 11 and 14 with the cursor still on 14.
  EXPECT_EQ(pbq::list_remove(12, l), 1);
  EXPECT_EQ(pbq::list_remove(14, l), 1);  // cursor falls back to the last member
  pbq::list_get_current(&out, l);
  EXPECT_EQ(out, 11);
  EXPECT_EQ(pbq::list_remove(11, l), 1);
  EXPECT_EQ(pbq::list_count(l), 0);
  EXPECT_EQ(pbq::list_get_current(&out, l), 0);
  EXPECT_EQ(pbq::list_add(11, l), 1);  // the member array is reused
  EXPECT_EQ(pbq::memory_table_of(l)->count, 1);
  // A handle that names no object is answered with 0, as an absent member is.
  EXPECT_EQ(pbq::list_remove(11, 4242), 0);
}

TEST_F(ListTest, NestingIsFollowedAndCyclesAreRefused) {
  object_handle a = pbq::list_create();
  object_handle b = pbq::list_create();
  object_handle c = pbq::list_create();
  object_handle m = pbq::ObjectType<Other>::create();
  // The expected texts below are printed under this verbosity, so each list taking part is set to
  // it.
  pbq::set_object_verbosity("standard", a);
  pbq::set_object_verbosity("standard", b);
  pbq::set_object_verbosity("standard", c);

  ASSERT_EQ(pbq::list_add(b, a), 1);  // a holds b
  ASSERT_EQ(pbq::list_add(c, b), 1);  // b holds c
  ASSERT_EQ(pbq::list_add(m, c), 1);
  // Two lines for three adds: the check runs when the new member is itself a list, and m is not.
  EXPECT_EQ(take_output(), "checked for recursion! 0\nchecked for recursion! 0\n");
  EXPECT_EQ(pbq::list_contains(m, a), 1);
  EXPECT_EQ(pbq::list_contains(c, a), 1);
  EXPECT_EQ(pbq::list_contains(a, c), 0);

  struct Case {
    object_handle member, list;
  };
  // With a holding b and b holding c, each pair would close a loop: directly, through two levels,
  // directly again, and a list put into itself.
  for (const Case& k : {Case{a, b}, Case{a, c}, Case{b, c}, Case{a, a}}) {
    EXPECT_EQ(pbq::list_add(k.member, k.list), 0);
    std::string s = std::to_string(k.member), t = std::to_string(k.list);
    EXPECT_EQ(take_output(), "checked for recursion! 1\nattempt to add list " + s + " to " + t + " where " +
                                 s + " contains " + t + "!!\n");
  }
  // The refused adds changed nothing: c still holds just m, and a just b.
  EXPECT_EQ(pbq::list_count(c), 1);
  EXPECT_EQ(pbq::list_count(a), 1);

  // Once b is out of a, a may go into c.
  ASSERT_EQ(pbq::list_remove(b, a), 1);
  EXPECT_EQ(pbq::list_add(a, c), 1);
  // The chain now runs from b through c to a, so putting b back into a is the add that would close
  // the loop.
  EXPECT_EQ(pbq::list_contains(a, b), 1);
  EXPECT_EQ(pbq::list_add(b, a), 0);
}

TEST_F(ListTest, CountByTypeAndHandlesOfOtherTypes) {
  object_handle l = pbq::list_create();
  object_handle inner = pbq::list_create();
  object_handle m1 = pbq::ObjectType<Other>::create();
  object_handle m2 = pbq::ObjectType<Other>::create();
  for (object_handle h : {m1, inner, m2, m1}) pbq::list_add(h, l);
  // Entries are counted, not distinct handles: m1, m2 and m1 again make 3.
  EXPECT_EQ(pbq::list_count_type(l, pbq::tag::molecule), 3);
  EXPECT_EQ(pbq::list_count_type(l, pbq::tag::list), 1);
  EXPECT_EQ(pbq::list_count_type(l, pbq::tag::grid), 0);

  // A molecule handle is no list: every list operation answers 0.
  object_handle out = 0;
  EXPECT_EQ(pbq::list_add(m2, m1), 0);
  EXPECT_EQ(pbq::list_count_type(m1, pbq::tag::molecule), 0);
  EXPECT_EQ(pbq::list_rewind(m1), 0);
  EXPECT_EQ(pbq::list_get_current(&out, m1), 0);
  EXPECT_EQ(pbq::list_next(m1), 0);
  EXPECT_EQ(pbq::list_contains(m2, m1), 0);
  // The field still reads 0, so the refused list calls wrote nothing into the molecule's record.
  EXPECT_EQ(pbq::ObjectType<Other>::get(m1)->x, 0);

  // Deleting a list leaves its members alive.
  pbq::delete_object(l);
  // The deleted list held position 0, so inner has moved down from 1 to 0 while its handle stays
  // the same.
  EXPECT_EQ(pbq::translate_handle(inner), 0);
  EXPECT_EQ(pbq::object_type_of_handle(m1), pbq::tag::molecule);
}

}  // namespace
