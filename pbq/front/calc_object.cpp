/*
 * Keeps the settings of calculation records that callers address by handle. The set, has and get
 * operations look the record up afresh through find_calc on each call, and most of them pass a
 * pointer to the wanted member to one of a few shared helpers. pbq_create registers the type,
 * makes the object and resets its record before the handle is returned. Descriptor lines are
 * stored twice: cut to size in the record and whole in the object's memory table. The two
 * level-count functions work on caller-supplied records and one static array, with no calculation
 * object involved.
 */
#include "pbq/front/calc_object.h"

#include <cstring>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/front/calc_internal.h"
#include "pbq/grid/grid_object.h"

namespace pbq {
namespace front_detail {

// The pointer is for immediate use within one operation, so the callers here fetch it again each
// time instead of storing it. Callers that must stay silent on a bad handle use pbq_find_object,
// which skips the two messages.
pbq_object* find_calc(object_handle handle) {
  pbq_object* p = ObjectType<pbq_object>::get(handle);
  if (p == nullptr) {
    illegitimate_handle(handle);
    report_warning("illegitimate handle given to PBQ!: %d\n", handle);
  }
  return p;
}

}  // namespace front_detail

namespace {

using calc_type = ObjectType<pbq_object>;
using front_detail::find_calc;

// Copies up to `capacity - 1` characters of a terminated text and terminates.
void copy_bounded(char* dst, std::size_t capacity, const char* src) {
  // Zeroing the whole field supplies the terminator, wipes the tail of a longer earlier text and
  // leaves an empty text when src is null. It also runs before src is read, so src must not point
  // into dst.
  std::memset(dst, 0, capacity);
  if (src == nullptr) return;
  // The bound is tested before src[n] is read. With the 81-byte text fields a 100-character text
  // stops at n = 80, so byte 80 keeps its zero.
  std::size_t n = 0;
  while (n + 1 < capacity && src[n] != '\0') ++n;
  std::memcpy(dst, src, n);
}

// The whole text of a descriptor line, kept (like the result lists) in the
// object's table so that the purge at the end of a run leaves it.
constexpr const char* descriptor_line_block = "pbq.descriptor_line";
// The two lines need different names because keep_whole_line finds the previous block by name;
// with a shared name, setting one line would take over the block of the other.
constexpr const char* descriptor_line_full_block = "pbq.descriptor_line_full";

// The previous block of that name goes into the allocation before text is copied. Text must
// therefore not be the pointer handed out by pbq_get_descriptor_line, which is valid only until
// the next line is set.
void keep_whole_line(const char* text, const char* name, object_handle handle) {
  const std::size_t n = text != nullptr ? std::strlen(text) : 0;
  char* old = static_cast<char*>(find_pointer_by_name(name, handle));
  // One more than the length, for the terminator: a 3-character text asks for 4 bytes, and a null
  // or empty text for 1.
  char* line = static_cast<char*>(malloc_Z_plain(handle, static_cast<std::int64_t>(n) + 1, 1, name, old));
  // Skipped for length 0, where text may be null.
  if (n > 0) std::memcpy(line, text, n);
  line[n] = '\0';
  keep_pointer(handle, line);
}

// The member pointer selects the setting, so one body serves them all. T is deduced from both the
// field and the value, so the two types must agree exactly. The value is stored without a range
// check.
template <class T>
int set_value(pbq_setting<T> pbq_object::*field, T value, object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  (p->*field).value = value;
  (p->*field).set = 1;
  return 1;
}

// A null text is accepted: it stores an empty string and still marks the setting as set.
int set_text(pbq_text_setting pbq_object::*field, const char* text, object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  copy_bounded((p->*field).value, sizeof((p->*field).value), text);
  (p->*field).set = 1;
  return 1;
}

// Works for any setting type with a set member. The answer has three states and -1 counts as true
// in C++, so callers should compare with 1 instead of testing it as a condition.
template <class S>
int has(S pbq_object::*field, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  return (p->*field).set ? 1 : 0;
}

// A null destination answers 0, the same as an unset value, so 0 alone does not tell the two cases
// apart.
template <class T>
int get_value(pbq_setting<T> pbq_object::*field, T* dst, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  if (!(p->*field).set || dst == nullptr) return 0;
  *dst = (p->*field).value;
  return 1;
}

// One set word covers the three components, so either all of them are copied or none. The
// destination needs room for three elements.
template <class T>
int get_triple(pbq_triple_setting<T> pbq_object::*field, T* dst, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  if (!(p->*field).set || dst == nullptr) return 0;
  for (int i = 0; i < 3; ++i) dst[i] = (p->*field).value[i];
  return 1;
}

int get_text(pbq_text_setting pbq_object::*field, char* dst, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  if (!(p->*field).set || dst == nullptr) return 0;
  // Copies the full 81 bytes whatever the text length, so the destination needs that room even for
  // a short text.
  std::memcpy(dst, (p->*field).value, sizeof((p->*field).value));
  return 1;
}

// File settings have no set word; a nonzero type word plays that part.
int get_file_name(pbq_file_setting pbq_object::*field, char* dst, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  if ((p->*field).type == 0 || dst == nullptr) return 0;
  // The search stops at 80 characters, so with the terminator at most 81 bytes are written. Unlike
  // get_text, a short name touches only its own length plus one.
  const std::size_t n = strnlen((p->*field).name, pbq_text_length);
  std::memcpy(dst, (p->*field).name, n);
  dst[n] = '\0';
  return 1;
}

// Level counts saved by the solve while it works on a level's lists.
std::int32_t level_count_store[pbq_max_level_counts];

// Steps in bytes because the record layout is known only by its size. For 12-byte records and i =
// 2 the record starts at byte 24 and its count lies at byte 28. The records must be aligned for
// 32-bit access.
std::int32_t* level_count_word(void* records, std::size_t record_size, int i) {
  return reinterpret_cast<std::int32_t*>(static_cast<char*>(records) +
                                         record_size * static_cast<std::size_t>(i)) +
         1;
}

// The upper limit keeps the loops inside level_count_store. Zero levels are accepted even with
// null records, but the record size must still be at least 8 bytes, enough to hold the second
// word.
bool level_request_ok(int levels, const void* records, std::size_t record_size) {
  return levels >= 0 && levels <= pbq_max_level_counts && (levels == 0 || records != nullptr) &&
         record_size >= 2 * sizeof(std::int32_t);
}

}  // namespace

int pbq_register_type() { return calc_type::ensure_registered(); }

// Works on a position in the record array, not on a handle. The range check lets pbq_create pass
// on the index of its new handle without testing it first.
void pbq_init_record(int index) {
  if (index < 0 || index >= object_count_of_type(tag::pbq)) return;
  auto* records = static_cast<pbq_object*>(object_record_array(tag::pbq));
  if (records == nullptr) return;
  pbq_object& p = records[index];
  // Zero bytes mean "not set" for the set words, "no file" for the type words and "none" for the
  // threshold count. This holds only while the record is made of plain data; a member with a
  // constructor, such as std::string, must not be cleared this way. Nothing is released here, so
  // the call is meant for a fresh record.
  std::memset(&p, 0, sizeof p);
  // Stored but not marked set: the runner keeps its own default.
  p.probe_radius.value = 1.4f;
}

object_handle pbq_create() {
  // Registration comes before the object is made, so callers need not call pbq_register_type
  // themselves.
  pbq_register_type();
  const object_handle h = make_typed_object(tag::pbq);
  pbq_init_record(calc_type::index(h));
  return h;
}

// The grid list lives inside the record, so its grids are released while the record still exists.
// Deletion follows only when that step answers 1. The result is 1 in either case and does not show
// whether anything was deleted.
int pbq_free(object_handle handle) {
  // An object of another type is not this call's to delete.
  if (pbq_release_potential_grids(handle) == 1) delete_object(handle);
  return 1;
}

// The view also shows values whose set word is 0, such as the initial probe radius of 1.4, which
// pbq_get_probe_radius does not deliver while it is unset.
const pbq_object* pbq_find_object(object_handle handle) { return calc_type::get(handle); }

int pbq_set_job_file(const char* text, object_handle handle) {
  return set_text(&pbq_object::job_file, text, handle);
}
int pbq_set_macro_type(const char* text, object_handle handle) {
  return set_text(&pbq_object::macro_type, text, handle);
}

// Does not go through set_text, which would store an empty text and mark it as set. The handle is
// checked first, so a bad handle answers -1 even when the text is empty.
int pbq_set_boundary_conditions(const char* text, object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  if (text == nullptr || text[0] == '\0') return 0;
  // The field is cleared first, so a shorter name never keeps the tail of a
  // longer one.
  copy_bounded(p->boundary_conditions.value, sizeof p->boundary_conditions.value, text);
  p->boundary_conditions.set = 1;
  return 1;
}

int pbq_set_inner_dielectric(float value, object_handle handle) {
  return set_value(&pbq_object::inner_dielectric, value, handle);
}
int pbq_set_outer_dielectric(float value, object_handle handle) {
  return set_value(&pbq_object::outer_dielectric, value, handle);
}
int pbq_set_grid_spacing(float value, object_handle handle) {
  return set_value(&pbq_object::grid_spacing, value, handle);
}
// Writes two settings, replacing whatever solve held; afterwards pbq_has_solve answers 1 as well.
int pbq_set_convergence(float value, object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  p->convergence = {value, 1};
  p->solve = {1, 1};
  return 1;
}
int pbq_set_lookup(std::int32_t value, object_handle handle) {
  return set_value(&pbq_object::lookup, value, handle);
}
int pbq_set_descriptor_header(std::int32_t value, object_handle handle) {
  return set_value(&pbq_object::descriptor_header, value, handle);
}
// The molecule handle is stored as given, with no check here that it names a molecule.
int pbq_set_molecule(object_handle molecule, object_handle handle) {
  return set_value(&pbq_object::molecule, molecule, handle);
}
int pbq_set_molecule_list(object_handle list, object_handle handle) {
  return set_value(&pbq_object::molecule_list, list, handle);
}
// The record field is 320 bytes, so a 400-character line keeps 319 characters there while the
// table block holds all 400. pbq_get_descriptor_line reads the block, not the field.
int pbq_set_descriptor_line(const char* text, object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  copy_bounded(p->descriptor_line, sizeof p->descriptor_line, text);
  p->descriptor_line_set = 1;
  keep_whole_line(text, descriptor_line_block, handle);
  return 1;
}
// Same scheme with a 640-byte field and its own block, so setting this line leaves the shorter one
// untouched.
int pbq_set_descriptor_line_full(const char* text, object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  copy_bounded(p->descriptor_line_full, sizeof p->descriptor_line_full, text);
  p->descriptor_line_full_set = 1;
  keep_whole_line(text, descriptor_line_full_block, handle);
  return 1;
}
// The set word is tested before the table is searched. A line set from a null text therefore comes
// back as an empty string, while one never set gives null. The result points at the table's own
// block, not at a copy.
const char* pbq_get_descriptor_line(int full, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return nullptr;
  if (!(full ? p->descriptor_line_full_set : p->descriptor_line_set)) return nullptr;
  return static_cast<const char*>(
      find_pointer_by_name(full ? descriptor_line_full_block : descriptor_line_block, handle));
}

int pbq_has_job_file(object_handle h) { return has(&pbq_object::job_file, h); }
int pbq_has_inner_dielectric(object_handle h) { return has(&pbq_object::inner_dielectric, h); }
int pbq_has_outer_dielectric(object_handle h) { return has(&pbq_object::outer_dielectric, h); }
int pbq_has_grid_spacing(object_handle h) { return has(&pbq_object::grid_spacing, h); }
int pbq_has_probe_radius(object_handle h) { return has(&pbq_object::probe_radius, h); }
int pbq_has_gaussian_a(object_handle h) { return has(&pbq_object::gaussian_a, h); }
int pbq_has_gaussian_b(object_handle h) { return has(&pbq_object::gaussian_b, h); }
int pbq_has_grid_dimensions(object_handle h) { return has(&pbq_object::grid_dimensions, h); }
int pbq_has_buffer(object_handle h) { return has(&pbq_object::buffer, h); }
int pbq_has_grid_center(object_handle h) { return has(&pbq_object::grid_center, h); }
int pbq_has_macro_type(object_handle h) { return has(&pbq_object::macro_type, h); }
int pbq_has_interpolation(object_handle h) { return has(&pbq_object::interpolation, h); }
int pbq_has_boundary_conditions(object_handle h) { return has(&pbq_object::boundary_conditions, h); }
int pbq_has_dielectric_model(object_handle h) { return has(&pbq_object::dielectric_model, h); }
int pbq_has_solve(object_handle h) { return has(&pbq_object::solve, h); }
int pbq_has_force_interpolation(object_handle h) { return has(&pbq_object::force_interpolation, h); }
int pbq_has_uniform(object_handle h) { return has(&pbq_object::uniform, h); }
// The "want" operations also report the set word and not the stored value, so a value of 0 marked
// as set would still answer 1.
int pbq_want_potential_grid(object_handle h) { return has(&pbq_object::potential_grid_wanted, h); }
int pbq_want_atom_potentials(object_handle h) { return has(&pbq_object::atom_potentials_wanted, h); }
int pbq_want_forces(object_handle h) { return has(&pbq_object::forces_wanted, h); }
int pbq_has_convergence(object_handle h) { return has(&pbq_object::convergence, h); }
int pbq_has_salt(object_handle h) { return has(&pbq_object::salt, h); }
int pbq_has_molecule(object_handle h) { return has(&pbq_object::molecule, h); }
int pbq_has_molecule_list(object_handle h) { return has(&pbq_object::molecule_list, h); }
int pbq_has_target_molecule(object_handle h) { return has(&pbq_object::target_molecule, h); }
int pbq_has_docking_mode(object_handle h) { return has(&pbq_object::docking_mode, h); }
int pbq_want_subgrid(object_handle h) { return has(&pbq_object::subgrid_wanted, h); }
int pbq_has_descriptor_header(object_handle h) { return has(&pbq_object::descriptor_header, h); }
int pbq_want_patch_columns(object_handle h) { return has(&pbq_object::patch_columns_wanted, h); }
int pbq_has_threshold_number(object_handle h) { return has(&pbq_object::threshold_number, h); }
int pbq_want_fine_descriptor_grid(object_handle h) {
  return has(&pbq_object::fine_descriptor_grid_wanted, h);
}
int pbq_has_shape_descriptor(object_handle h) { return has(&pbq_object::shape_descriptor, h); }
int pbq_has_positive_threshold(object_handle h) { return has(&pbq_object::positive_threshold, h); }
int pbq_has_negative_threshold(object_handle h) { return has(&pbq_object::negative_threshold, h); }
int pbq_has_grid_shift(object_handle h) { return has(&pbq_object::grid_shift, h); }
int pbq_has_explicit_center(object_handle h) { return has(&pbq_object::explicit_center, h); }
int pbq_has_solvation_error(object_handle h) { return has(&pbq_object::solvation_error, h); }
int pbq_has_clear_level_lists(object_handle h) { return has(&pbq_object::clear_level_lists, h); }
int pbq_has_lookup(object_handle h) { return has(&pbq_object::lookup, h); }

int pbq_get_job_file(char* t, object_handle h) { return get_text(&pbq_object::job_file, t, h); }
int pbq_get_inner_dielectric(float* v, object_handle h) {
  return get_value(&pbq_object::inner_dielectric, v, h);
}
int pbq_get_outer_dielectric(float* v, object_handle h) {
  return get_value(&pbq_object::outer_dielectric, v, h);
}
int pbq_get_grid_spacing(float* v, object_handle h) { return get_value(&pbq_object::grid_spacing, v, h); }
int pbq_get_probe_radius(float* v, object_handle h) { return get_value(&pbq_object::probe_radius, v, h); }
int pbq_get_gaussian_a(float* v, object_handle h) { return get_value(&pbq_object::gaussian_a, v, h); }
int pbq_get_gaussian_b(float* v, object_handle h) { return get_value(&pbq_object::gaussian_b, v, h); }
int pbq_get_grid_dimensions(std::int32_t* v, object_handle h) {
  return get_triple(&pbq_object::grid_dimensions, v, h);
}
int pbq_get_buffer(float* v, object_handle h) { return get_value(&pbq_object::buffer, v, h); }
int pbq_get_grid_center(float* v, object_handle h) { return get_triple(&pbq_object::grid_center, v, h); }
int pbq_get_macro_type(char* t, object_handle h) { return get_text(&pbq_object::macro_type, t, h); }
int pbq_get_interpolation(char* t, object_handle h) { return get_text(&pbq_object::interpolation, t, h); }
// Copies only the used part, unlike get_text: a 4-character name writes 5 bytes and leaves the
// rest of the destination as it was.
int pbq_get_boundary_conditions(char* t, object_handle h) {
  const pbq_object* p = find_calc(h);
  if (p == nullptr) return -1;
  if (!p->boundary_conditions.set || t == nullptr) return 0;
  const std::size_t n = strnlen(p->boundary_conditions.value, pbq_text_length);
  std::memcpy(t, p->boundary_conditions.value, n);
  t[n] = '\0';
  return 1;
}
int pbq_get_dielectric_model(char* t, object_handle h) {
  return get_text(&pbq_object::dielectric_model, t, h);
}
// Delivers 1 after pbq_set_convergence, which sets this value along with its own.
int pbq_get_solve(std::int32_t* v, object_handle h) { return get_value(&pbq_object::solve, v, h); }
int pbq_get_force_interpolation(std::int32_t* v, object_handle h) {
  return get_value(&pbq_object::force_interpolation, v, h);
}
int pbq_get_uniform(std::int32_t* v, object_handle h) { return get_value(&pbq_object::uniform, v, h); }
int pbq_get_convergence(float* v, object_handle h) { return get_value(&pbq_object::convergence, v, h); }
int pbq_get_salt(float* v, object_handle h) { return get_value(&pbq_object::salt, v, h); }
int pbq_get_molecule(object_handle* v, object_handle h) { return get_value(&pbq_object::molecule, v, h); }
int pbq_get_molecule_list(object_handle* v, object_handle h) {
  return get_value(&pbq_object::molecule_list, v, h);
}
// Returns the type word directly instead of through a destination. When it is 0,
// pbq_get_molecule_file_name answers 0 too.
int pbq_get_molecule_file_type(object_handle h) {
  const pbq_object* p = find_calc(h);
  return p == nullptr ? -1 : p->molecule_file.type;
}
int pbq_get_molecule_file_name(char* t, object_handle h) {
  return get_file_name(&pbq_object::molecule_file, t, h);
}
int pbq_get_list_file_type(object_handle h) {
  const pbq_object* p = find_calc(h);
  return p == nullptr ? -1 : p->list_file.type;
}
int pbq_get_list_file_name(char* t, object_handle h) { return get_file_name(&pbq_object::list_file, t, h); }
int pbq_get_target_molecule(object_handle* v, object_handle h) {
  return get_value(&pbq_object::target_molecule, v, h);
}
int pbq_get_docking_mode(std::int32_t* v, object_handle h) {
  return get_value(&pbq_object::docking_mode, v, h);
}
int pbq_get_descriptor_output(char* t, object_handle h) {
  return get_text(&pbq_object::descriptor_output, t, h);
}
int pbq_get_descriptor_header(std::int32_t* v, object_handle h) {
  return get_value(&pbq_object::descriptor_header, v, h);
}
int pbq_get_descriptor_scheme(std::int32_t* v, object_handle h) {
  return get_value(&pbq_object::descriptor_scheme, v, h);
}
int pbq_get_threshold_number(std::int32_t* v, object_handle h) {
  return get_value(&pbq_object::threshold_number, v, h);
}
int pbq_get_shape_descriptor(std::int32_t* v, object_handle h) {
  return get_value(&pbq_object::shape_descriptor, v, h);
}
// Thresholds have no set word; a positive count takes its place.
int pbq_get_thresholds(float* v, object_handle h) {
  const pbq_object* p = find_calc(h);
  if (p == nullptr) return -1;
  const int n = p->threshold_count;
  if (n <= 0 || v == nullptr) return 0;
  // The second bound protects the 20-element array: a count of 25 would copy 20 values, a count of
  // 3 copies 3. The destination needs room for the smaller of the count and 20.
  for (int i = 0; i < n && i < pbq_max_thresholds; ++i) v[i] = p->thresholds[i];
  return 1;
}
// Gives the stored count without the limit of 20 that pbq_get_thresholds applies while copying.
int pbq_get_threshold_count(object_handle h) {
  const pbq_object* p = find_calc(h);
  return p == nullptr ? -1 : p->threshold_count;
}
int pbq_get_positive_threshold(float* v, object_handle h) {
  return get_value(&pbq_object::positive_threshold, v, h);
}
int pbq_get_negative_threshold(float* v, object_handle h) {
  return get_value(&pbq_object::negative_threshold, v, h);
}
int pbq_get_grid_shift(float* v, object_handle h) { return get_triple(&pbq_object::grid_shift, v, h); }
int pbq_get_explicit_center(float* v, object_handle h) {
  return get_triple(&pbq_object::explicit_center, v, h);
}
int pbq_get_solvation_error(float* v, object_handle h) {
  return get_value(&pbq_object::solvation_error, v, h);
}
int pbq_get_clear_level_lists(std::int32_t* v, object_handle h) {
  return get_value(&pbq_object::clear_level_lists, v, h);
}
int pbq_get_lookup(std::int32_t* v, object_handle h) { return get_value(&pbq_object::lookup, v, h); }

// There is a single store for the whole process, so a second save overwrites the slots it uses;
// restore before saving again. Counts 5 and 7 go to slots 0 and 1 and both records are left at 0.
int pbq_save_and_clear_level_counts(int levels, void* records, std::size_t record_size) {
  if (!level_request_ok(levels, records, record_size)) return 0;
  for (int i = 0; i < levels; ++i) {
    std::int32_t* word = level_count_word(records, record_size, i);
    // The count must reach the store before the next statement zeroes it in the record.
    level_count_store[i] = *word;
    *word = 0;
  }
  return 1;
}

// Overwrites whatever the records have counted since the save. Use the same number of levels as in
// the save: slots beyond it hold counts from an earlier save, or 0 if never written. The store is
// not cleared, so a restore can be repeated.
int pbq_restore_level_counts(int levels, void* records, std::size_t record_size) {
  if (!level_request_ok(levels, records, record_size)) return 0;
  for (int i = 0; i < levels; ++i) *level_count_word(records, record_size, i) = level_count_store[i];
  return 1;
}

}  // namespace pbq
