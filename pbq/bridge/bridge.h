// The entries through which the molecular-dynamics engine reaches the
// Poisson-Boltzmann toolkit. Each forwards its arguments unchanged to one
// toolkit operation and returns that operation's integer result: numbers by
// value, arrays and texts by address, texts NUL-terminated, handles as plain
// integers, component indices counted from 0.
//
// No exception leaves an entry. When the toolkit ends an operation with its
// typed error (or runs out of memory), the entry answers 0 and records the
// failure; pbq_bridge_failure_f tells the caller what went wrong. The engine
// checks it after every entry it calls.
#pragma once

namespace pbq {

// Calculation object.
[[nodiscard]] int pbq_run_f(const char* text, int calc);
[[nodiscard]] int pbq_create_f();
[[nodiscard]] int pbq_free_f(int calc);
[[nodiscard]] int pbq_set_inner_dielectric_f(float value, int calc);
[[nodiscard]] int pbq_set_outer_dielectric_f(float value, int calc);
[[nodiscard]] int pbq_set_grid_spacing_f(float value, int calc);
[[nodiscard]] int pbq_set_boundary_conditions_f(const char* name, int calc);
[[nodiscard]] int pbq_set_convergence_f(float value, int calc);
[[nodiscard]] int pbq_set_molecule_f(int molecule, int calc);
[[nodiscard]] int pbq_set_lookup_f(int option, int calc);
// Copies at most `capacity` of the stored solvation energies, in order.
[[nodiscard]] int pbq_get_solvation_energies_f(float* values, int capacity, int calc);
// The number of stored solvation energies and force components (-1 for a
// handle that names no calculation object).
[[nodiscard]] int pbq_get_solvation_energy_count_f(int calc);
[[nodiscard]] int pbq_get_force_count_f(int calc);
[[nodiscard]] int pbq_get_force_f(float* value, int index, int calc);

// Molecule object.
[[nodiscard]] int km_create_molecule_f();
[[nodiscard]] int km_free_molecule_f(int molecule);
[[nodiscard]] int km_set_molecule_atom_count_f(int count, int molecule);
[[nodiscard]] int km_set_molecule_coordinates_f(const float* xyz, int molecule);
// `names`: one NUL-terminated text per atom, packed; `bytes` bounds the block.
[[nodiscard]] int km_set_molecule_atom_names_f(const char* names, int bytes, int molecule);
[[nodiscard]] int km_set_molecule_radii_f(const float* radii, int molecule);
[[nodiscard]] int km_set_molecule_charges_f(const float* charges, int molecule);
[[nodiscard]] int write_molecule_file_f(const char* path, const char* format, int molecule);

// Area object.
[[nodiscard]] int new_area_object_f();
[[nodiscard]] int delete_area_object_f(int area);
[[nodiscard]] int set_area_molecule_f(int molecule, int area);
[[nodiscard]] int set_area_sphere_level_f(int level, int area);
[[nodiscard]] int set_area_force_flag_f(int flag, int area);
[[nodiscard]] int km_area_f(int area);
[[nodiscard]] int get_area_total_f(float* total, int area);
[[nodiscard]] int get_area_atom_force_f(float* value, int index, int area);

// Any object.
[[nodiscard]] int set_object_verbosity_f(const char* name, int handle);

// The failure recorded since the last clear: the toolkit's exit code (7 for
// running out of memory, -1 for any other exception), or 0 when there was
// none. The message goes into `text` (at most capacity - 1 characters and a
// NUL) when text is not null.
[[nodiscard]] int pbq_bridge_failure_f(char* text, int capacity);
void pbq_bridge_clear_failure_f();

}  // namespace pbq
