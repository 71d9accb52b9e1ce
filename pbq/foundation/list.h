// List objects (type 2, "list"): an ordered collection of object handles with
// a cursor. A list does not own its members.
#pragma once

#include <cstdint>

#include "pbq/foundation/object.h"

namespace pbq {

struct ListRecord {
  object_handle* members;  // named allocation "list" in the list's own table
  std::int32_t count;
  std::int32_t capacity;
  std::int32_t cursor;

  static constexpr int type_tag = tag::list;
  static constexpr const char* type_name = "list";
  static constexpr int growth_step = 10;
};

inline constexpr int list_member_growth = 100;

// Every operation below that takes a list answers 0 for a handle that names
// no list (unknown, or an object of another type).
void list_register_type();
object_handle list_create();
void list_init(int record_index);
// 1 added, 0 refused (a list already inside the member, or the list itself).
int list_add(object_handle member, object_handle list);
// Removes the first occurrence of member: 1 removed, 0 when it is no member.
// The cursor keeps pointing at the same member (or the one after a removed
// current member, or the last one at the end).
int list_remove(object_handle member, object_handle list);
int list_contains(object_handle handle, object_handle list);
int list_count_type(object_handle list, int tag);
int list_get_current(object_handle* out_handle, object_handle list);
int list_next(object_handle list);
int list_rewind(object_handle list);

// Views.
int list_count(object_handle list);
object_handle list_member(object_handle list, int index);

}  // namespace pbq
