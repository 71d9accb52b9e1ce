/*
 * Gives out handles for typed records and maps a handle back to its record. A type is registered
 * in a slot, ki_make_object adds a zeroed record, a handle entry and a memory table, and
 * delete_object closes the gaps in these arrays, so record pointers and indexes can go stale while
 * handles stay valid. Lookups go through find_entry, whose buckets must be kept in step with the
 * entry array. The shared state is in sys; init_object_system starts it on demand, and
 * reset_toolkit_state drops it along with the memory tables.
 */
#include "pbq/foundation/object.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/internal.h"
#include "pbq/foundation/lcg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"

namespace pbq {

namespace {

constexpr int type_slots = 256;
constexpr int type_name_length = 40;
constexpr int handle_growth = 1000;
constexpr int initial_hash_power = 16;
constexpr std::uint32_t handle_range = 70092;

struct TypeSlot {
  void* records;
  int record_size;
  int count;
  int capacity;
  int growth_step;
  char name[type_name_length + 1];
  int registered;
  ObjectTypeHooks hooks;
};

struct ObjectSystem {
  bool started = false;
  std::array<TypeSlot, type_slots> types{};
  HandleEntry* entries = nullptr;  // named allocation "handles" of the system table
  int entry_count = 0;
  int entry_capacity = 0;
  std::int32_t* bucket_count = nullptr;  // tracked blocks
  std::int32_t* bucket_entry = nullptr;
  int power = initial_hash_power;
  std::uint32_t mask = 0;
  std::int32_t system_table = 0;
  int handle_generator = 0;
};

ObjectSystem sys;
// Level used by the latest object_log call. A message for handle 0 takes it over, so follow-up
// lines appear or stay hidden with the object message before them.
int previous_log_level = 0;

// Keeps the low bits, as mask is the bucket count minus one. With 131072 buckets, handle 131080
// falls in bucket 8.
std::uint32_t bucket_of(std::int32_t handle) { return static_cast<std::uint32_t>(handle) & sys.mask; }

// Entry index of a live handle, or -1. Bucket counts are exact, so an empty
// bucket answers at once and a bucket of one (whose entry is the one placed
// there) with one compare; only a shared bucket needs the linear search.
int find_entry(object_handle handle) {
  if (!sys.started || sys.entry_count == 0) return -1;
  std::uint32_t b = bucket_of(handle);
  if (sys.bucket_count[b] == 0) return -1;
  if (sys.bucket_count[b] == 1) {
    int e = sys.bucket_entry[b];
    return e >= 0 && e < sys.entry_count && sys.entries[e].handle == handle ? e : -1;
  }
  for (int i = 0; i < sys.entry_count; ++i)
    if (sys.entries[i].handle == handle) return i;
  return -1;
}

void hash_insert(int entry_index) {
  std::uint32_t b = bucket_of(sys.entries[entry_index].handle);
  // A shared bucket remembers only the entry placed last, which is why find_entry scans once the
  // count passes 1.
  sys.bucket_entry[b] = entry_index;
  ++sys.bucket_count[b];
}

// Rebuilds the buckets. A full rehash clears every bucket; otherwise only the
// buckets the live entries (and the removed handle) fall in can be non-zero,
// and only those are cleared.
void rehash_handles(bool full, std::int32_t removed_handle) {
  if (full) {
    std::memset(sys.bucket_count, 0, (static_cast<std::size_t>(sys.mask) + 1) * sizeof(std::int32_t));
  } else {
    sys.bucket_count[bucket_of(removed_handle)] = 0;
    for (int i = 0; i < sys.entry_count; ++i) sys.bucket_count[bucket_of(sys.entries[i].handle)] = 0;
  }
  // Counting starts only after the clearing is done; clearing in the same loop would wipe the
  // counts of entries already placed in a shared bucket.
  for (int i = 0; i < sys.entry_count; ++i) hash_insert(i);
}

void grow_handle_hash() {
  // The bucket count is 2 to the power + 1, so power 29 with 2**30 buckets is the largest reached.
  // The first step, from 16 to 17, goes from 131072 to 262144 buckets.
  if (sys.power + 1 >= 30) {
    toolkit_print("Hash Tables cant be resized past 2**30!\nSorry\n");
    raise_toolkit_exit(exit_code::hash_limit, "handle hash cannot grow past 2**30");
  }
  int power = sys.power + 1;
  std::int64_t size = std::int64_t{1} << (power + 1);
  std::int64_t bytes = size * static_cast<std::int64_t>(sizeof(std::int32_t));
  sys.bucket_count = static_cast<std::int32_t*>(km_realloc(sys.bucket_count, bytes));
  sys.bucket_entry = static_cast<std::int32_t*>(km_realloc(sys.bucket_entry, bytes));
  sys.power = power;
  sys.mask = static_cast<std::uint32_t>(size - 1);
  // The wider mask can send handles to other buckets, so the old counts no longer hold and the
  // whole array is cleared.
  rehash_handles(true, 0);
}

// Grows "handles" by 1000 entries when count reaches the capacity.
void grow_handle_table(int count) {
  if (count < sys.entry_capacity) return;
  // One step is enough because ki_make_object asks before it adds an entry: at count 1000 with
  // capacity 1000 the room becomes 2000. The array may move, so HandleEntry pointers go stale.
  int capacity = sys.entry_capacity + handle_growth;
  void* p = malloc_Z(sys.system_table, sys.entries ? malloc_resize : malloc_plain,
                     static_cast<std::int64_t>(sizeof(HandleEntry)), sys.entries, capacity, "handles");
  sys.entries = static_cast<HandleEntry*>(p);
  sys.entry_capacity = capacity;
}

bool tag_is_valid(int tag) { return tag >= 0 && tag < type_slots; }

void* record_at(const TypeSlot& t, int index) {
  return static_cast<char*>(t.records) + static_cast<std::ptrdiff_t>(index) * t.record_size;
}

}  // namespace

void init_object_system() {
  if (sys.started) return;
  for (TypeSlot& t : sys.types) {
    t = TypeSlot{};
    t.name[0] = ' ';
    t.name[1] = '\0';
  }
  sys.started = true;
  sys.power = initial_hash_power;
  std::int64_t size = std::int64_t{1} << (sys.power + 1);
  sys.bucket_count = static_cast<std::int32_t*>(km_calloc(size, sizeof(std::int32_t)));
  sys.bucket_entry = static_cast<std::int32_t*>(km_calloc(size, sizeof(std::int32_t)));
  sys.mask = static_cast<std::uint32_t>(size - 1);
  // The system table must exist before grow_handle_table, which allocates "handles" from it.
  sys.system_table = make_memory_table(0);
  grow_handle_table(sys.entry_count);
}

void grow_handle_table() {
  init_object_system();
  grow_handle_table(sys.entry_count);
}

int register_object_type(int tag, const char* name, int record_size, int growth_step) {
  init_object_system();
  if (tag > 255) {
    object_log(0, "maximum tag number for objects is 255\n");
    return 0;
  }
  if (tag < 0) {
    object_log(0, "tag number for objects cannot be less than 0\n");
    return 0;
  }
  TypeSlot& t = sys.types[tag];
  if (t.registered) {
    object_log(0, "object %s already registered at %d\n", t.name, tag);
    return 0;
  }
  t.record_size = record_size > 0 ? record_size : 0;
  // A step of at least 1 makes the capacity rise whenever ki_make_object runs out of room.
  t.growth_step = growth_step > 0 ? growth_step : 1;
  std::strncpy(t.name, name ? name : "", type_name_length);
  t.name[type_name_length] = '\0';
  t.registered = 1;
  return 1;
}

int ensure_object_type(int tag, const char* name, int record_size, int growth_step, ObjectTypeHooks hooks) {
  init_object_system();
  if (!tag_is_valid(tag)) return 0;
  if (!sys.types[tag].registered && !register_object_type(tag, name, record_size, growth_step)) return 0;
  // Hooks are replaced on repeat calls, while name, record size and growth step stay as first
  // registered.
  sys.types[tag].hooks = hooks;
  return 1;
}

int is_object_type_registered(int tag) {
  return sys.started && tag_is_valid(tag) && sys.types[tag].registered ? 1 : 0;
}

std::uint32_t next_handle_random() {
  if (sys.handle_generator == 0) sys.handle_generator = lcg_create(handle_range, 0);
  return lcg_next(sys.handle_generator);
}

object_handle make_object_handle() {
  // A value already naming a live object or memory table (or 0) is redrawn,
  // so lookups by handle can never reach another owner. One full period of
  // the generator without a free value means every handle is taken.
  for (std::uint32_t attempt = 0; attempt < handle_range; ++attempt) {
    std::uint32_t r1 = next_handle_random();
    std::uint32_t r2 = next_handle_random();
    object_handle h = static_cast<object_handle>((r1 << 15) | r2);
    if (h != 0 && !detail::object_handle_is_live(h) && !detail::table_handle_is_live(h)) return h;
  }
  toolkit_print("no free object handle left\n");
  raise_toolkit_exit(exit_code::hash_limit, "no free object handle left");
}

// Returns the start of the type's record array, not the new record, which sits at the last index;
// make_typed_object looks that up by handle. Null and handle 0 mean that the tag is out of range
// or not registered.
void* ki_make_object(int tag, object_handle* out_handle) {
  init_object_system();
  if (!tag_is_valid(tag) || !sys.types[tag].registered) {
    if (out_handle) *out_handle = 0;
    return nullptr;
  }
  TypeSlot& t = sys.types[tag];
  // Growing may move the records, so pointers from object_record must be fetched again after
  // another object of the type is made.
  if (t.count == t.capacity) {
    int capacity = t.capacity + t.growth_step;
    t.records = malloc_Z(sys.system_table, t.records ? malloc_resize : malloc_plain, t.record_size, t.records,
                         capacity, t.name);
    t.capacity = capacity;
  }
  object_handle h = make_object_handle();
  int n = sys.entry_count;
  grow_handle_table(n + 1);
  std::int32_t table = make_memory_table(h);
  sys.entries[n] = HandleEntry{h, t.count, table, tag, verbosity_silent};
  sys.entry_count = n + 1;
  hash_insert(n);
  // n is the count before this object, so the hash first grows with object 32769: 4 * 32768 =
  // 131072 exceeds the mask 131071.
  if (4 * static_cast<std::int64_t>(n) > static_cast<std::int64_t>(sys.mask)) grow_handle_hash();
  // The slot may hold bytes of a deleted record or uninitialised memory.
  std::memset(record_at(t, t.count), 0, static_cast<std::size_t>(t.record_size));
  if (out_handle) *out_handle = h;
  ++t.count;
  return t.records;
}

object_handle make_typed_object(int tag) {
  object_handle h = 0;
  if (!ki_make_object(tag, &h)) return 0;
  const TypeSlot& t = sys.types[tag];
  // The object is complete and can be found by its handle when the hook runs.
  if (t.hooks.on_create) t.hooks.on_create(object_record(h, tag), h);
  return h;
}

int delete_object(object_handle handle) {
  int e = find_entry(handle);
  if (e < 0) {
    report_warning("can not delete, no such handle as %d\n", handle);
    return 0;
  }
  const HandleEntry entry = sys.entries[e];
  TypeSlot& t = sys.types[entry.tag];
  int i = entry.index;
  // The hook runs first, while the record and the memory table still exist. e and i are not looked
  // up again afterwards, so a hook must not delete other objects.
  if (t.hooks.on_delete) t.hooks.on_delete(record_at(t, i), handle);
  if (i < t.count - 1)
    std::memmove(record_at(t, i), record_at(t, i + 1),
                 static_cast<std::size_t>(t.count - 1 - i) * static_cast<std::size_t>(t.record_size));
  // Has to precede the removal of the handle entry, through which the table is found.
  delete_memory_table(handle);
  --t.count;
  // Records above i moved down one place, so their entries follow: with indexes 0, 1, 2 and 1
  // deleted, 2 becomes 1.
  for (int k = 0; k < sys.entry_count; ++k)
    if (sys.entries[k].tag == entry.tag && sys.entries[k].index > i) --sys.entries[k].index;
  if (e < sys.entry_count - 1)
    std::memmove(&sys.entries[e], &sys.entries[e + 1],
                 static_cast<std::size_t>(sys.entry_count - 1 - e) * sizeof(HandleEntry));
  --sys.entry_count;
  // Entries after e have changed position, so the buckets are refilled from the shortened array.
  rehash_handles(false, handle);
  return 1;
}

int translate_handle(object_handle handle) {
  int e = find_entry(handle);
  return e < 0 ? -1 : sys.entries[e].index;
}

int object_type_of_handle(object_handle handle) {
  int e = find_entry(handle);
  return e < 0 ? -1 : sys.entries[e].tag;
}

std::int32_t get_memory_handle(object_handle handle) {
  int e = find_entry(handle);
  return e < 0 ? -1 : sys.entries[e].memory_table;
}

const char* object_type_name(object_handle handle) {
  // The buffer is shared between calls, so the next call overwrites the text and a caller must
  // copy it to keep it. The longest name here, ECONSTRUCT, fits in 16 bytes.
  static char text[16];
  const char* name = "UNKNOWN";
  switch (object_type_of_handle(handle)) {
    case 1: name = "HANDLE"; break;
    case 2: name = "LIST"; break;
    case 3: name = "MOLECULE"; break;
    case 4: name = "GRID"; break;
    case 5: name = "SURFACE"; break;
    case 6: name = "LOOKUP"; break;
    case 7: name = "PBQ"; break;
    case 8: name = "AREACALC"; break;
    case 9: name = "OVERLAY"; break;
    case 14: name = "ECONSTRUCT"; break;
    case 15: name = "EMER"; break;
    case 16: name = "BINDCALC"; break;
    case 17: name = "PCCALC"; break;
    case 18: name = "ETCALC"; break;
    default: break;  // -1, 0, 10-13 and above 18 have no print name
  }
  std::strcpy(text, name);
  return text;
}

// A null or unrecognised name changes nothing and still answers 1; 0 means that the handle is
// unknown.
int set_object_verbosity(const char* name, object_handle handle) {
  int e = find_entry(handle);
  if (e < 0) return 0;
  if (!name) return 1;
  if (std::strcmp(name, "silent") == 0)
    sys.entries[e].verbosity = verbosity_silent;
  else if (std::strcmp(name, "standard") == 0)
    sys.entries[e].verbosity = verbosity_standard;
  else if (std::strcmp(name, "debug") == 0)
    sys.entries[e].verbosity = verbosity_debug;
  return 1;
}

int get_object_verbosity(object_handle handle) {
  int e = find_entry(handle);
  return e < 0 ? 0 : sys.entries[e].verbosity;
}

void object_log(object_handle handle, const char* format, ...) {
  int level = handle != 0 ? get_object_verbosity(handle) : previous_log_level;
  // A level other than verbosity_standard produces no text, but is still remembered for the next
  // message with handle 0.
  if (level == verbosity_standard) {
    std::va_list args;
    va_start(args, format);
    std::string text = format_text_v(format, args);
    va_end(args);
    write_output(text);
  }
  previous_log_level = level;
}

void print_handles() {
  for (int i = 0; i < sys.entry_count; ++i) object_log(0, "handle %d is %d\n", i, sys.entries[i].handle);
}

// Compares the tag too, so that the index of an object of another type is not used on this type's
// records.
int translate_handle_of_type(object_handle handle, int tag) {
  int e = find_entry(handle);
  if (e < 0 || sys.entries[e].tag != tag) return -1;
  return sys.entries[e].index;
}

void* object_record(object_handle handle, int tag) {
  int i = translate_handle_of_type(handle, tag);
  return i < 0 ? nullptr : record_at(sys.types[tag], i);
}

void* object_record_array(int tag) {
  return sys.started && tag_is_valid(tag) ? sys.types[tag].records : nullptr;
}

int illegitimate_handle(object_handle handle) {
  object_log(0, "illegitimate handle!: %d\n", handle);
  return -1;
}

int object_count() { return sys.entry_count; }

int object_count_of_type(int tag) { return sys.started && tag_is_valid(tag) ? sys.types[tag].count : 0; }

const HandleEntry* handle_entry_at(int index) {
  return index >= 0 && index < sys.entry_count ? &sys.entries[index] : nullptr;
}

int handle_hash_power() { return sys.power; }

namespace {

// The local static is built on the first call, so a hook can be registered from another file's
// static initialiser.
std::vector<void (*)()>& reset_hooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

}  // namespace

void register_reset_hook(void (*hook)()) {
  if (!hook) return;
  for (auto h : reset_hooks())
    if (h == hook) return;
  reset_hooks().push_back(hook);
}

void reset_toolkit_state() {
  // Hooks run while objects and tables still exist. objects_reset frees nothing itself and only
  // overwrites sys: the memory tables have released the records by then, and the hash blocks are
  // left to km_reset. Hooks stay registered for the next reset.
  for (auto hook : reset_hooks()) hook();
  detail::filereg_reset();
  detail::memtables_reset();
  detail::objects_reset();
  detail::queues_reset();
  detail::lcg_reset();
  detail::km_reset();
}

namespace detail {

bool object_handle_is_live(std::int32_t handle) { return find_entry(handle) >= 0; }

// The record arrays and "handles" belong to the system table and the hash
// tables are tracked blocks; their own resets free them.
void objects_reset() {
  // Type registrations go too, so types must be registered again before objects can be made.
  sys = ObjectSystem{};
  previous_log_level = 0;
}

}  // namespace detail

}  // namespace pbq
