// Result lists of the calculation object: arrays the runner appends to, kept
// in the object's memory table under the list's name and marked kept, so a
// purge of the table between runs leaves them; deleting the object frees
// them. Capacity runs 32, 64, 128, ... entries.
#pragma once

#include <cstdint>

#include "pbq/foundation/object.h"

namespace pbq {

inline constexpr int result_list_first_capacity = 32;

struct float_result_list {
  float* values;
  std::int32_t count;
};

// Two parallel arrays sharing one count: grid object handles and one
// accessed flag per grid (0 when appended).
struct grid_result_list {
  object_handle* grids;
  std::int32_t* accessed;
  std::int32_t count;
};

inline constexpr const char* result_potential_grid = "pbq.potential_grid";
inline constexpr const char* result_potential_grid_accessed = "pbq.potential_grid_accessed";
inline constexpr const char* result_solvation_energy = "pbq.solvation_energy";
inline constexpr const char* result_solvation_converged = "pbq.solvation_converged";
inline constexpr const char* result_atom_potential = "pbq.atom_potential";
inline constexpr const char* result_desolvation_penalty = "pbq.desolvation_penalty";
inline constexpr const char* result_coulombic_interaction = "pbq.coloumbic_interaction";
inline constexpr const char* result_gaussian_docking_function = "pbq.gaussian_docking_function";
inline constexpr const char* result_forces = "pbq.forces";

// Appends; 1 after appending.
int pbq_add_potential_grid(object_handle grid, object_handle handle);
int pbq_add_solvation_energy(float value, object_handle handle);
// Appends a solvation energy with its convergence flag: 1 when the solve met
// its tolerance (or had none), 0 when it ran out of the caller's iteration
// budget first. pbq_add_solvation_energy appends the flag 1.
int pbq_add_solvation_energy(float value, int converged, object_handle handle);
int pbq_add_atom_potential(float value, object_handle handle);
int pbq_add_desolvation_penalty(float value, object_handle handle);
int pbq_add_coulombic_interaction(float value, object_handle handle);
int pbq_add_gaussian_docking_function(float value, object_handle handle);
int pbq_add_force(float value, object_handle handle);

// Copies every stored solvation energy in order (nothing when there are
// none); the destination must hold pbq_get_solvation_energy_count entries.
int pbq_get_solvation_energies(float* values, object_handle handle);
// The same, copying at most `capacity` energies.
int pbq_get_solvation_energies(float* values, int capacity, object_handle handle);
// The convergence flag of stored solvation energy `index` (see
// pbq_add_solvation_energy); 0 when index is outside 0..count-1.
int pbq_get_solvation_converged(int* converged, int index, object_handle handle);
// The number of stored solvation energies (-1 for an unknown handle).
int pbq_get_solvation_energy_count(object_handle handle);
// Force component `index`; 0 when index is outside 0..count-1.
int pbq_get_force(float* value, int index, object_handle handle);
// The number of stored force components (-1 for an unknown handle).
int pbq_get_force_count(object_handle handle);
// Deletes every listed grid whose accessed flag is 0 and empties the list;
// the arrays stay allocated for reuse.
int pbq_release_potential_grids(object_handle handle);

}  // namespace pbq
