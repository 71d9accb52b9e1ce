/*
 * Keeps ordered lists of object handles, each with a cursor for stepping through it. Functions
 * look the record up by handle on entry and return 0 when the handle names no list. Lists may hold
 * other lists, so adding one first searches it for the target to keep the nesting free of cycles.
 * The cursor stays on a valid member, or at 0 while the list is empty.
 */
#include "pbq/foundation/list.h"

#include <cstring>
#include <vector>

#include "pbq/foundation/memtable.h"

namespace pbq {

namespace {

using Lists = ObjectType<ListRecord>;

}  // namespace

void list_register_type() { Lists::ensure_registered(); }

void list_init(int record_index) {
  // Works on a record index, not a handle, and ignores an index outside the current records.
  if (record_index < 0 || record_index >= object_count_of_type(tag::list)) return;
  auto* records = static_cast<ListRecord*>(object_record_array(tag::list));
  std::memset(&records[record_index], 0, sizeof(ListRecord));
}

object_handle list_create() {
  // New records come zero-filled: no members, cursor 0.
  return Lists::create();
}

// Looks through nested lists at any depth. The list itself does not count as its own content,
// which is why list_add tests that case separately.
int list_contains(object_handle handle, object_handle list) {
  // Walks the lists inside `list` once each, so even a cycle (which list_add
  // refuses to build) cannot make this run forever.
  std::vector<object_handle> pending{list};
  std::vector<object_handle> seen;
  while (!pending.empty()) {
    object_handle current = pending.back();
    pending.pop_back();
    const ListRecord* r = Lists::get(current);
    // A handle that no longer names a list is passed over.
    if (!r) continue;
    bool visited = false;
    for (object_handle s : seen)
      if (s == current) {
        visited = true;
        break;
      }
    // A list reachable by several routes is searched only once.
    if (visited) continue;
    seen.push_back(current);
    for (int i = 0; i < r->count; ++i) {
      object_handle m = r->members[i];
      if (m == handle) return 1;
      if (object_type_of_handle(m) == tag::list) pending.push_back(m);
    }
  }
  return 0;
}

int list_add(object_handle member, object_handle list) {
  if (!Lists::get(list)) return 0;
  if (object_type_of_handle(member) == tag::list) {
    // A list added to itself would make it contain itself.
    int inside = member == list ? 1 : list_contains(list, member);
    object_log(list, "checked for recursion! %d\n", inside);
    if (inside == 1) {
      object_log(list, "attempt to add list %d to %d where %d contains %d!!\n", member, list, member, list);
      return 0;
    }
  }
  // The record is fetched again here and after the allocation, so r does not depend on records
  // staying in place across those calls.
  ListRecord* r = Lists::get(list);
  if (r->count == r->capacity) {
    int capacity = r->capacity + list_member_growth;
    // Grows by a fixed step; a list without a member block gets a plain allocation, later ones
    // resize it.
    object_handle* members = malloc_Z_of<object_handle>(list, r->members ? malloc_resize : malloc_plain,
                                                        capacity, r->members, "list");
    r = Lists::get(list);
    r->members = members;
    r->capacity = capacity;
  }
  // Duplicates are accepted, and each takes its own place.
  r->members[r->count++] = member;
  return 1;
}

// Removes only the first occurrence and keeps the order of the rest.
int list_remove(object_handle member, object_handle list) {
  ListRecord* r = Lists::get(list);
  if (!r) return 0;
  for (int i = 0; i < r->count; ++i) {
    if (r->members[i] != member) continue;
    std::memmove(&r->members[i], &r->members[i + 1],
                 static_cast<std::size_t>(r->count - 1 - i) * sizeof(object_handle));
    --r->count;
    // Keeps the cursor on the same member: with the cursor at 2, removing index 0 moves it to 1.
    // Removing the current member leaves the cursor on its successor.
    if (i < r->cursor) --r->cursor;
    // When the removed member was the current and last one, the cursor steps back to the new last,
    // or to 0 in an empty list.
    if (r->cursor >= r->count) r->cursor = r->count > 0 ? r->count - 1 : 0;
    return 1;
  }
  return 0;
}

// Counts direct members only; nested lists are not entered.
int list_count_type(object_handle list, int tag) {
  const ListRecord* r = Lists::get(list);
  if (!r) return 0;
  int n = 0;
  for (int i = 0; i < r->count; ++i)
    if (object_type_of_handle(r->members[i]) == tag) ++n;
  return n;
}

int list_get_current(object_handle* out_handle, object_handle list) {
  const ListRecord* r = Lists::get(list);
  if (!r || r->count == 0) return 0;
  // out_handle may be null when the caller only wants to know whether there is a current member.
  if (out_handle) *out_handle = r->members[r->cursor];
  return 1;
}

int list_next(object_handle list) {
  ListRecord* r = Lists::get(list);
  if (!r || r->count == 0) return 0;
  ++r->cursor;
  if (r->cursor < r->count) return 1;
  // At the end the cursor stays on the last member and 0 is returned, so a loop must use the
  // current member before calling this.
  r->cursor = r->count - 1;
  return 0;
}

int list_rewind(object_handle list) {
  ListRecord* r = Lists::get(list);
  if (!r || r->count == 0) return 0;
  r->cursor = 0;
  return 1;
}

int list_count(object_handle list) {
  const ListRecord* r = Lists::get(list);
  return r ? r->count : 0;
}

// Reads by position without moving the cursor; 0 stands for a bad list or index.
object_handle list_member(object_handle list, int index) {
  const ListRecord* r = Lists::get(list);
  return r && index >= 0 && index < r->count ? r->members[index] : 0;
}

}  // namespace pbq
