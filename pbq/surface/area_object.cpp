/*
 * Keeps the settings and results of area objects, reached by handle through a fresh record lookup
 * in each accessor. Scalar fields go through shared helpers that pair a field with its is-set
 * word, so a stored 0 differs from a value never given. km_area copies the settings by way of
 * find_area_object, then writes its results back through the setters and the add operations. The
 * molecule has to be set before atom areas can be stored, because its atom count sizes that array.
 */
#include "pbq/surface/area_object.h"

#include <cstring>

#include "pbq/foundation/memtable.h"
#include "pbq/molecule/molecule.h"

namespace pbq {
namespace {

using area_type = ObjectType<area_object>;

constexpr float initial_probe = 1.4f;

// The record of an area handle, or null after the illegitimate-handle line.
// Records move when area objects are made or deleted: look them up anew.
area_object* find(object_handle handle) {
  area_object* a = area_type::get(handle);
  if (a == nullptr) illegitimate_handle(handle);
  return a;
}

// Any value marks the field as set, 0 included, and no range is checked here: km_area limits a
// sphere level only when it makes the dots. The word returns to 0 only when the whole record is
// cleared.
template <class T>
int set_field(T area_object::*field, std::int32_t area_object::*set_word, T value, object_handle handle) {
  area_object* a = find(handle);
  if (a == nullptr) return -1;
  a->*field = value;
  a->*set_word = 1;
  return 1;
}

// The handle is tested first, so a bad one gives -1 even with a null out. A null out gives 0
// although the field may be set.
template <class T>
int get_field(T* out, T area_object::*field, std::int32_t area_object::*set_word, object_handle handle) {
  area_object* a = find(handle);
  if (a == nullptr) return -1;
  if (!(a->*set_word) || out == nullptr) return 0;
  *out = a->*field;
  return 1;
}

// The -1 of a bad handle is nonzero, so callers must compare with 1 rather than test for truth.
int is_set(std::int32_t area_object::*set_word, object_handle handle) {
  area_object* a = find(handle);
  if (a == nullptr) return -1;
  return a->*set_word;
}

// Appends one value to a result array that grows in steps of 10 entries.
int append_value(float value, float* area_object::*field, std::int32_t area_object::*count, const char* name,
                 object_handle handle) {
  area_object* a = find(handle);
  if (a == nullptr) return -1;
  const std::int32_t n = a->*count;
  // Rounds down to a multiple of ten and adds ten, so there is room for entry n: n = 9 asks for 10
  // entries, n = 10 for 20, n = 25 for 30.
  const std::int64_t capacity = static_cast<std::int64_t>(n * 0.1) * 10 + 10;
  float* data = malloc_Z_of<float>(handle, malloc_resize, capacity, a->*field, name);
  // Looked up again after the allocation, so that the pointer and count go into the record at its
  // present address.
  a = area_type::get(handle);
  a->*field = data;
  data[n] = value;
  a->*count = n + 1;
  return 1;
}

}  // namespace

int register_area_type() { return area_type::ensure_registered(); }

object_handle new_area_object() {
  register_area_type();
  const object_handle h = make_typed_object(tag::area);
  clear_area_object(area_type::index(h));
  return h;
}

// Takes a position in the type's record array, not a handle; an index outside the array is
// ignored.
void clear_area_object(int index) {
  if (index < 0 || index >= object_count_of_type(tag::area)) return;
  auto* records = static_cast<area_object*>(object_record_array(tag::area));
  if (records == nullptr) return;
  std::memset(&records[index], 0, sizeof(area_object));
  // The is-set word stays 0, so get_area_probe answers 0 and km_area uses the process-wide probe
  // instead of this value. If an earlier object set 1.6, a new one is still calculated with 1.6.
  records[index].probe = initial_probe;
}

int delete_area_object(object_handle handle) { return delete_object(handle) == 1 ? 1 : 0; }

int set_area_molecule(object_handle molecule, object_handle handle) {
  return set_field(&area_object::molecule, &area_object::molecule_set, molecule, handle);
}
int set_area_sphere_level(int level, object_handle handle) {
  return set_field(&area_object::sphere_level, &area_object::sphere_level_set, level, handle);
}
int set_area_point_count(int count, object_handle handle) {
  return set_field(&area_object::point_count, &area_object::point_count_set, count, handle);
}
int set_area_total(float total, object_handle handle) {
  return set_field(&area_object::total, &area_object::total_set, total, handle);
}
int set_area_force_flag(int flag, object_handle handle) {
  return set_field(&area_object::force_flag, &area_object::force_flag_set, flag, handle);
}
int set_area_mode(int mode, object_handle handle) {
  return set_field(&area_object::mode, &area_object::mode_set, mode, handle);
}

int area_molecule_is_set(object_handle handle) { return is_set(&area_object::molecule_set, handle); }
int area_mode_is_set(object_handle handle) { return is_set(&area_object::mode_set, handle); }
int area_param_b_is_set(object_handle handle) { return is_set(&area_object::param_b_set, handle); }
int area_param_d_is_set(object_handle handle) { return is_set(&area_object::param_d_set, handle); }
int area_probe_is_set(object_handle handle) { return is_set(&area_object::probe_set, handle); }
int area_gaussian_p_is_set(object_handle handle) { return is_set(&area_object::gaussian_p_set, handle); }
int area_sphere_level_is_set(object_handle handle) { return is_set(&area_object::sphere_level_set, handle); }
int area_all_carbon_is_set(object_handle handle) { return is_set(&area_object::all_carbon_set, handle); }

int get_area_molecule(object_handle* out, object_handle handle) {
  return get_field(out, &area_object::molecule, &area_object::molecule_set, handle);
}
int get_area_param_b(float* out, object_handle handle) {
  return get_field(out, &area_object::param_b, &area_object::param_b_set, handle);
}
int get_area_param_d(float* out, object_handle handle) {
  return get_field(out, &area_object::param_d, &area_object::param_d_set, handle);
}
int get_area_probe(float* out, object_handle handle) {
  return get_field(out, &area_object::probe, &area_object::probe_set, handle);
}
int get_area_gaussian_p(float* out, object_handle handle) {
  return get_field(out, &area_object::gaussian_p, &area_object::gaussian_p_set, handle);
}
int get_area_sphere_level(int* out, object_handle handle) {
  return get_field(out, &area_object::sphere_level, &area_object::sphere_level_set, handle);
}
int get_area_all_carbon(int* out, object_handle handle) {
  return get_field(out, &area_object::all_carbon, &area_object::all_carbon_set, handle);
}
int get_area_total(float* out, object_handle handle) {
  return get_field(out, &area_object::total, &area_object::total_set, handle);
}
int get_area_force_flag(int* out, object_handle handle) {
  return get_field(out, &area_object::force_flag, &area_object::force_flag_set, handle);
}
int get_area_radial_flag(int* out, object_handle handle) {
  return get_field(out, &area_object::radial_flag, &area_object::radial_flag_set, handle);
}

// Unset and dot mode both read as 0 here, while km_area treats unset as gaussian; area_mode_is_set
// tells them apart.
int get_area_mode(object_handle handle) {
  area_object* a = find(handle);
  if (a == nullptr) return -1;
  return a->mode_set ? a->mode : 0;
}

// This flag has no is-set word: a cleared record reads 0, and km_area saves dots for any nonzero
// value.
int get_area_save_points(object_handle handle) {
  area_object* a = find(handle);
  if (a == nullptr) return -1;
  return a->save_points;
}

int set_area_atom_area(float area, int index, object_handle handle) {
  area_object* a = find(handle);
  if (a == nullptr) return -1;
  int n = 0;
  if (!a->molecule_set || km_get_molecule_atom_count(&n, a->molecule) != 1) return 0;
  // With no atoms every index is refused, so the allocation below always asks for at least one
  // entry.
  if (index < 0 || index >= n) return 0;
  float* data = malloc_Z_of<float>(handle, malloc_plain, n, a->atom_area, "area.atom_area");
  a = area_type::get(handle);
  // Must run before the two fields are updated, since it compares with their old values. For 3
  // atoms the first call clears all 3 entries; later calls with the same block and count keep the
  // areas already stored.
  if (data != a->atom_area || a->atom_area_count != n) std::memset(data, 0, sizeof(float) * n);
  a->atom_area = data;
  a->atom_area_count = n;
  data[index] = area;
  return 1;
}

int add_area_atom_force(float value, object_handle handle) {
  return append_value(value, &area_object::atom_force, &area_object::atom_force_count, "area.atom_force",
                      handle);
}

int add_area_radial_force(float value, object_handle handle) {
  return append_value(value, &area_object::radial_force, &area_object::radial_force_count,
                      "area.radial_force", handle);
}

// The index is flat, 3 x atom + component: y of atom 2 is entry 7. A second calculation's values
// follow the first's, so with 5 atoms they start at entry 15.
int get_area_atom_force(float* out, int index, object_handle handle) {
  area_object* a = find(handle);
  if (a == nullptr) return -1;
  if (index < 0 || index >= a->atom_force_count || out == nullptr) return 0;
  *out = a->atom_force[index];
  return 1;
}

// Unlike find, prints nothing for a bad handle; km_area reports that itself.
const area_object* find_area_object(object_handle handle) { return area_type::get(handle); }

}  // namespace pbq
