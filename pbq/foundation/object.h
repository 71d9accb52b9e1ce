// The object system: typed toolkit objects addressed by integer handles.
//
// Every object is a fixed-size record in a dense array owned by its type, has
// a handle entry (handle, record index, memory table, type tag, verbosity) and
// its own memory table. Record addresses change when an object of the same
// type is made or deleted: translate the handle anew for every access.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace pbq {

using object_handle = std::int32_t;

// Type tags of the toolkit's object types.
namespace tag {
inline constexpr int list = 2;
inline constexpr int molecule = 3;
inline constexpr int grid = 4;
inline constexpr int pbq = 7;
inline constexpr int area = 8;
}  // namespace tag

// Verbosity levels.
inline constexpr int verbosity_silent = 0;
inline constexpr int verbosity_standard = 1;
inline constexpr int verbosity_debug = 3;

struct HandleEntry {
  std::int32_t handle;
  std::int32_t index;         // record index in the type's record array
  std::int32_t memory_table;  // handle of the object's memory table
  std::int32_t tag;
  std::int32_t verbosity;
};

// Optional per-type hooks. on_create runs on the zero-filled record of a new
// object made through make_typed_object; on_delete runs on the record before
// the object's memory table (and with it every named allocation) is freed.
// Hooks must not make or delete objects of their own type.
struct ObjectTypeHooks {
  void (*on_create)(void* record, object_handle handle) = nullptr;
  void (*on_delete)(void* record, object_handle handle) = nullptr;
};

int register_object_type(int tag, const char* name, int record_size, int growth_step);
// Registers the type unless it already is; installs the hooks either way.
// Returns 1 when the type is registered afterwards.
int ensure_object_type(int tag, const char* name, int record_size, int growth_step,
                       ObjectTypeHooks hooks = {});
int is_object_type_registered(int tag);
void init_object_system();
// Grows the "handles" array by 1000 entries when the number of entries has
// reached its capacity.
void grow_handle_table();

// Makes an object of a registered type. Returns the type's record array (it may
// have moved); the new record, zero-filled, is the last one. An unregistered
// tag makes nothing: null is returned and the handle set to 0.
void* ki_make_object(int tag, object_handle* out_handle);
// Makes an object and runs the type's on_create hook; returns the handle, 0 for
// an unregistered tag.
object_handle make_typed_object(int tag);
int delete_object(object_handle handle);

int translate_handle(object_handle handle);
int object_type_of_handle(object_handle handle);
std::int32_t get_memory_handle(object_handle handle);
const char* object_type_name(object_handle handle);
int set_object_verbosity(const char* name, object_handle handle);
int get_object_verbosity(object_handle handle);
void object_log(object_handle handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void print_handles();

// Typed lookups: a handle of another type counts as unknown.
int translate_handle_of_type(object_handle handle, int tag);
void* object_record(object_handle handle, int tag);
// The type's current record array (null before its first object).
void* object_record_array(int tag);
// Logs "illegitimate handle!: %d\n" through object_log with handle 0; returns -1.
int illegitimate_handle(object_handle handle);

// Views for reports and tests.
int object_count();
int object_count_of_type(int tag);
const HandleEntry* handle_entry_at(int index);
int handle_hash_power();

// Handle generator.
std::uint32_t next_handle_random();
object_handle make_object_handle();

// Drops every object, table, tracked block, queued message, open registry
// entry and generator, so the process starts over as if new. For tests and for
// drivers that run many independent jobs.
void reset_toolkit_state();
// Modules that keep their own process-wide tables (tracked blocks, type
// records) register a hook here; reset_toolkit_state calls every hook first,
// so they can forget those tables before the blocks are freed.
void register_reset_hook(void (*hook)());

// A record type served by the object system. It declares
//   static constexpr int type_tag; static constexpr const char* type_name;
//   static constexpr int growth_step;
// and may declare static void on_create(R&, object_handle) and
// static void on_delete(R&, object_handle).
template <class R>
concept ObjectRecord = std::is_trivially_copyable_v<R> && requires {
  { R::type_tag } -> std::convertible_to<int>;
  { R::type_name } -> std::convertible_to<const char*>;
  { R::growth_step } -> std::convertible_to<int>;
};

template <ObjectRecord R>
struct ObjectType {
  static int ensure_registered() {
    ObjectTypeHooks hooks;
    if constexpr (requires(R & r, object_handle h) { R::on_create(r, h); })
      hooks.on_create = [](void* rec, object_handle h) { R::on_create(*static_cast<R*>(rec), h); };
    if constexpr (requires(R & r, object_handle h) { R::on_delete(r, h); })
      hooks.on_delete = [](void* rec, object_handle h) { R::on_delete(*static_cast<R*>(rec), h); };
    return ensure_object_type(R::type_tag, R::type_name, static_cast<int>(sizeof(R)), R::growth_step, hooks);
  }
  static object_handle create() {
    ensure_registered();
    return make_typed_object(R::type_tag);
  }
  // Null for an unknown handle or one of another type.
  static R* get(object_handle handle) { return static_cast<R*>(object_record(handle, R::type_tag)); }
  static int index(object_handle handle) { return translate_handle_of_type(handle, R::type_tag); }
};

}  // namespace pbq
