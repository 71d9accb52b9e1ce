/*
 * Appends the results of a calculation to growing arrays held by the calculation object, and reads
 * them back by count, index or bulk copy. Appends go through room_for, which takes the current
 * count as the index about to be written; the array length is never stored, so it follows from the
 * count alone. Each public call looks the object up from its handle and gives -1 when that fails.
 * Potential grids are held as handles, and releasing them deletes the unaccessed ones before the
 * list is emptied.
 */
#include "pbq/front/result_list.h"

#include <algorithm>

#include "pbq/foundation/memtable.h"
#include "pbq/front/calc_internal.h"
#include "pbq/grid/grid_object.h"

namespace pbq {
namespace {

using front_detail::find_calc;

// Makes room for entry n of a list array: 32 entries when the list is empty
// (an existing block is reused), doubled when n reaches a power of two of at
// least 32. The block is marked kept so purges between runs leave it.
template <class T>
T* room_for(T* array, std::int32_t n, const char* name, object_handle handle) {
  if (n == 0) {
    array = malloc_Z_of<T>(handle, malloc_resize, result_list_first_capacity, array, name);
  } else if (n >= result_list_first_capacity && (n & (n - 1)) == 0) {
    // With n = 64, 64 & 63 is 0, so the full block grows to 128 entries; with n = 48, 48 & 47 is
    // 32 and the block stays as it is. This works only while counts rise one at a time, since
    // skipping a power of two would skip a growth.
    array = malloc_Z_of<T>(handle, malloc_resize, static_cast<std::int64_t>(n) * 2, array, name);
  }
  keep_pointer(handle, array);
  return array;
}

int add_float(float_result_list pbq_object::*list, float value, const char* name, object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  float_result_list& l = p->*list;
  // The returned pointer must be stored before the write, because a resize may move the block.
  l.values = room_for(l.values, l.count, name, handle);
  l.values[l.count] = value;
  ++l.count;
  return 1;
}

}  // namespace

int pbq_add_potential_grid(object_handle grid, object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  grid_result_list& l = p->potential_grids;
  l.grids = room_for(l.grids, l.count, result_potential_grid, handle);
  // Both arrays are sized from the same count before it rises, so entry i of one always belongs to
  // entry i of the other.
  l.accessed = room_for(l.accessed, l.count, result_potential_grid_accessed, handle);
  l.grids[l.count] = grid;
  l.accessed[l.count] = 0;
  ++l.count;
  return 1;
}

int pbq_add_solvation_energy(float v, object_handle h) { return pbq_add_solvation_energy(v, 1, h); }
int pbq_add_solvation_energy(float v, int converged, object_handle h) {
  const int r = add_float(&pbq_object::solvation_energy, v, result_solvation_energy, h);
  if (r != 1) return r;
  // The flag goes in only after its energy was appended, which keeps the two lists in step by
  // index. It is held as 1.0 or 0.0 so that it can share add_float.
  return add_float(&pbq_object::solvation_converged, converged ? 1.0f : 0.0f, result_solvation_converged, h);
}
int pbq_add_atom_potential(float v, object_handle h) {
  return add_float(&pbq_object::atom_potential, v, result_atom_potential, h);
}
int pbq_add_desolvation_penalty(float v, object_handle h) {
  return add_float(&pbq_object::desolvation_penalty, v, result_desolvation_penalty, h);
}
int pbq_add_coulombic_interaction(float v, object_handle h) {
  return add_float(&pbq_object::coulombic_interaction, v, result_coulombic_interaction, h);
}
int pbq_add_gaussian_docking_function(float v, object_handle h) {
  return add_float(&pbq_object::gaussian_docking_function, v, result_gaussian_docking_function, h);
}
int pbq_add_force(float v, object_handle h) { return add_float(&pbq_object::forces, v, result_forces, h); }

int pbq_get_solvation_energies(float* values, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  if (values != nullptr) std::copy_n(p->solvation_energy.values, p->solvation_energy.count, values);
  return 1;
}

int pbq_get_solvation_energies(float* values, int capacity, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  // With 5 stored and a capacity of 3, three are copied; a negative capacity gives a negative n
  // and copies nothing. The result is 1 either way, so the caller learns the total only from the
  // count call.
  const int n = std::min(capacity, static_cast<int>(p->solvation_energy.count));
  if (values != nullptr && n > 0) std::copy_n(p->solvation_energy.values, n, values);
  return 1;
}

int pbq_get_solvation_converged(int* converged, int index, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  // A return of 0 means nothing was written, which is distinct from a stored flag of 0 delivered
  // with a return of 1.
  if (index < 0 || index >= p->solvation_converged.count || converged == nullptr) return 0;
  *converged = p->solvation_converged.values[index] != 0.0f ? 1 : 0;
  return 1;
}

int pbq_get_solvation_energy_count(object_handle handle) {
  const pbq_object* p = find_calc(handle);
  return p == nullptr ? -1 : p->solvation_energy.count;
}

int pbq_get_force(float* value, int index, object_handle handle) {
  const pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  if (index < 0 || index >= p->forces.count || value == nullptr) return 0;
  *value = p->forces.values[index];
  return 1;
}

int pbq_get_force_count(object_handle handle) {
  const pbq_object* p = find_calc(handle);
  return p == nullptr ? -1 : p->forces.count;
}

int pbq_release_potential_grids(object_handle handle) {
  pbq_object* p = find_calc(handle);
  if (p == nullptr) return -1;
  // Deleting a grid moves no calculation object, but take the list out first
  // so the loop does not lean on the record.
  const grid_result_list l = p->potential_grids;
  // Grids with a nonzero flag are not deleted here, yet they leave the list with the rest.
  for (std::int32_t i = 0; i < l.count; ++i)
    if (l.accessed[i] == 0) delete_grid_object(l.grids[i]);
  p = ObjectType<pbq_object>::get(handle);
  // A zero count sends the next append through the empty branch of room_for, which asks for 32
  // entries again even if the block had grown.
  if (p != nullptr) p->potential_grids.count = 0;
  return 1;
}

}  // namespace pbq
