// The calculation object (object type 7, "pbq"): the settings of one
// Poisson-Boltzmann job, the molecules it works on and the result lists the
// runner appends to.
//
// Every setting is a value followed by its is-set word, so the runner can tell
// a value the caller gave from its own default. Only some settings have a set
// operation; the others stay unset for the life of the object and their has
// and get operations answer 0.
//
// Return convention: -1 for a handle that names no calculation object (after
// the line "illegitimate handle!: %d" and the queued warning "illegitimate
// handle given to PBQ!: %d"), 1 for success, 0 when the setting is not set or
// the request is refused. Data arguments come first, the handle last; a get
// leaves its destination untouched when it answers 0.
//
// Text settings hold at most 80 characters and are always terminated: text
// destinations need room for pbq_text_length + 1 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pbq/foundation/object.h"
#include "pbq/front/result_list.h"

namespace pbq {

inline constexpr int pbq_text_length = 80;
inline constexpr int pbq_descriptor_line_length = 320;
inline constexpr int pbq_descriptor_line_full_length = 640;
inline constexpr int pbq_max_thresholds = 20;
inline constexpr int pbq_max_level_counts = 20;

template <class T>
struct pbq_setting {
  T value;
  std::int32_t set;
};

template <class T>
struct pbq_triple_setting {
  T value[3];
  std::int32_t set;
};

// The last byte stays NUL, so a full 80-character text is still terminated.
struct pbq_text_setting {
  char value[pbq_text_length + 1];
  std::int32_t set;
};

// A file name and its file type word (0: no file).
struct pbq_file_setting {
  char name[pbq_text_length + 1];
  std::int32_t type;
};

struct pbq_object {
  pbq_text_setting job_file;
  pbq_setting<float> inner_dielectric;
  pbq_setting<float> outer_dielectric;
  pbq_setting<float> grid_spacing;
  pbq_setting<float> probe_radius;
  pbq_setting<float> gaussian_a;
  pbq_setting<float> gaussian_b;
  pbq_triple_setting<std::int32_t> grid_dimensions;
  pbq_setting<float> buffer;
  pbq_triple_setting<float> grid_center;
  pbq_text_setting macro_type;
  pbq_text_setting interpolation;
  pbq_text_setting boundary_conditions;
  pbq_text_setting dielectric_model;
  pbq_setting<std::int32_t> solve;
  pbq_setting<std::int32_t> force_interpolation;
  pbq_setting<std::int32_t> uniform;
  pbq_setting<std::int32_t> potential_grid_wanted;
  pbq_setting<std::int32_t> atom_potentials_wanted;
  pbq_setting<std::int32_t> forces_wanted;
  pbq_setting<float> convergence;
  pbq_setting<float> salt;
  pbq_setting<object_handle> molecule;
  pbq_setting<object_handle> molecule_list;
  pbq_file_setting molecule_file;
  pbq_file_setting list_file;
  pbq_setting<object_handle> target_molecule;
  grid_result_list potential_grids;
  float_result_list solvation_energy;
  float_result_list solvation_converged;  // 1 or 0 beside each solvation energy
  float_result_list atom_potential;
  float_result_list desolvation_penalty;
  float_result_list coulombic_interaction;
  float_result_list gaussian_docking_function;
  pbq_setting<std::int32_t> docking_mode;
  pbq_setting<std::int32_t> subgrid_wanted;
  float_result_list forces;
  pbq_text_setting descriptor_output;
  pbq_setting<std::int32_t> descriptor_header;
  pbq_setting<std::int32_t> descriptor_scheme;
  pbq_setting<std::int32_t> patch_columns_wanted;
  pbq_setting<std::int32_t> threshold_number;
  pbq_setting<std::int32_t> fine_descriptor_grid_wanted;
  pbq_setting<std::int32_t> shape_descriptor;
  float thresholds[pbq_max_thresholds];
  std::int32_t threshold_count;
  pbq_setting<float> positive_threshold;
  pbq_setting<float> negative_threshold;
  char descriptor_line[pbq_descriptor_line_length];
  std::int32_t descriptor_line_set;
  char descriptor_line_full[pbq_descriptor_line_full_length];
  std::int32_t descriptor_line_full_set;
  pbq_triple_setting<float> grid_shift;
  pbq_triple_setting<float> explicit_center;
  pbq_setting<float> solvation_error;
  pbq_setting<std::int32_t> clear_level_lists;
  pbq_setting<std::int32_t> lookup;

  static constexpr int type_tag = tag::pbq;
  static constexpr const char* type_name = "pbq";
  static constexpr int growth_step = 100;
};

// Lifecycle.
int pbq_register_type();
// Clears the record at `index` of the type's record array to its creation
// values; an index outside the array is ignored.
void pbq_init_record(int index);
object_handle pbq_create();
// Deletes the grids of the potential-grid list nobody accessed, then the
// object with every named allocation of its memory table. Answers 1 also for
// a handle that names no calculation object, which it leaves alone (after the
// illegitimate-handle messages).
int pbq_free(object_handle handle);
// Read-only view of the record (null, silently, for a handle that names no
// calculation object). Valid until the next calculation object is made or
// deleted.
const pbq_object* pbq_find_object(object_handle handle);

// Set operations.
int pbq_set_job_file(const char* text, object_handle handle);
int pbq_set_macro_type(const char* text, object_handle handle);
// An empty text answers 0 and changes nothing.
int pbq_set_boundary_conditions(const char* text, object_handle handle);
int pbq_set_inner_dielectric(float value, object_handle handle);
int pbq_set_outer_dielectric(float value, object_handle handle);
int pbq_set_grid_spacing(float value, object_handle handle);
// Also switches the solve on (value 1, set).
int pbq_set_convergence(float value, object_handle handle);
int pbq_set_lookup(std::int32_t value, object_handle handle);
int pbq_set_descriptor_header(std::int32_t value, object_handle handle);
int pbq_set_molecule(object_handle molecule, object_handle handle);
int pbq_set_molecule_list(object_handle list, object_handle handle);
// Stored terminated; a longer text keeps what fits in the field.
int pbq_set_descriptor_line(const char* text, object_handle handle);
int pbq_set_descriptor_line_full(const char* text, object_handle handle);
// The whole last descriptor line (full = 1: the full-precision one), also
// when it is longer than its record field; null when none was set. Valid
// until the next line is set or the object is freed.
const char* pbq_get_descriptor_line(int full, object_handle handle);

// Has operations: the is-set word.
int pbq_has_job_file(object_handle handle);
int pbq_has_inner_dielectric(object_handle handle);
int pbq_has_outer_dielectric(object_handle handle);
int pbq_has_grid_spacing(object_handle handle);
int pbq_has_probe_radius(object_handle handle);
int pbq_has_gaussian_a(object_handle handle);
int pbq_has_gaussian_b(object_handle handle);
int pbq_has_grid_dimensions(object_handle handle);
int pbq_has_buffer(object_handle handle);
int pbq_has_grid_center(object_handle handle);
int pbq_has_macro_type(object_handle handle);
int pbq_has_interpolation(object_handle handle);
int pbq_has_boundary_conditions(object_handle handle);
int pbq_has_dielectric_model(object_handle handle);
int pbq_has_solve(object_handle handle);
int pbq_has_force_interpolation(object_handle handle);
int pbq_has_uniform(object_handle handle);
int pbq_want_potential_grid(object_handle handle);
int pbq_want_atom_potentials(object_handle handle);
int pbq_want_forces(object_handle handle);
int pbq_has_convergence(object_handle handle);
int pbq_has_salt(object_handle handle);
int pbq_has_molecule(object_handle handle);
int pbq_has_molecule_list(object_handle handle);
int pbq_has_target_molecule(object_handle handle);
int pbq_has_docking_mode(object_handle handle);
int pbq_want_subgrid(object_handle handle);
int pbq_has_descriptor_header(object_handle handle);
int pbq_want_patch_columns(object_handle handle);
int pbq_has_threshold_number(object_handle handle);
int pbq_want_fine_descriptor_grid(object_handle handle);
int pbq_has_shape_descriptor(object_handle handle);
int pbq_has_positive_threshold(object_handle handle);
int pbq_has_negative_threshold(object_handle handle);
int pbq_has_grid_shift(object_handle handle);
int pbq_has_explicit_center(object_handle handle);
int pbq_has_solvation_error(object_handle handle);
int pbq_has_clear_level_lists(object_handle handle);
int pbq_has_lookup(object_handle handle);

// Get operations. Texts: up to 80 characters and a terminator.
int pbq_get_job_file(char* text, object_handle handle);
int pbq_get_inner_dielectric(float* value, object_handle handle);
int pbq_get_outer_dielectric(float* value, object_handle handle);
int pbq_get_grid_spacing(float* value, object_handle handle);
int pbq_get_probe_radius(float* value, object_handle handle);
int pbq_get_gaussian_a(float* value, object_handle handle);
int pbq_get_gaussian_b(float* value, object_handle handle);
int pbq_get_grid_dimensions(std::int32_t* values3, object_handle handle);
int pbq_get_buffer(float* value, object_handle handle);
int pbq_get_grid_center(float* values3, object_handle handle);
int pbq_get_macro_type(char* text, object_handle handle);
int pbq_get_interpolation(char* text, object_handle handle);
int pbq_get_boundary_conditions(char* text, object_handle handle);
int pbq_get_dielectric_model(char* text, object_handle handle);
int pbq_get_solve(std::int32_t* value, object_handle handle);
int pbq_get_force_interpolation(std::int32_t* value, object_handle handle);
int pbq_get_uniform(std::int32_t* value, object_handle handle);
int pbq_get_convergence(float* value, object_handle handle);
int pbq_get_salt(float* value, object_handle handle);
int pbq_get_molecule(object_handle* value, object_handle handle);
int pbq_get_molecule_list(object_handle* value, object_handle handle);
// The file type word itself (0: no file).
int pbq_get_molecule_file_type(object_handle handle);
int pbq_get_molecule_file_name(char* text, object_handle handle);
int pbq_get_list_file_type(object_handle handle);
int pbq_get_list_file_name(char* text, object_handle handle);
int pbq_get_target_molecule(object_handle* value, object_handle handle);
int pbq_get_docking_mode(std::int32_t* value, object_handle handle);
int pbq_get_descriptor_output(char* text, object_handle handle);
int pbq_get_descriptor_header(std::int32_t* value, object_handle handle);
int pbq_get_descriptor_scheme(std::int32_t* value, object_handle handle);
int pbq_get_threshold_number(std::int32_t* value, object_handle handle);
int pbq_get_shape_descriptor(std::int32_t* value, object_handle handle);
// Copies the count of thresholds (at most 20); 0 when there are none.
int pbq_get_thresholds(float* values, object_handle handle);
int pbq_get_threshold_count(object_handle handle);
int pbq_get_positive_threshold(float* value, object_handle handle);
int pbq_get_negative_threshold(float* value, object_handle handle);
int pbq_get_grid_shift(float* values3, object_handle handle);
int pbq_get_explicit_center(float* values3, object_handle handle);
int pbq_get_solvation_error(float* value, object_handle handle);
int pbq_get_clear_level_lists(std::int32_t* value, object_handle handle);
int pbq_get_lookup(std::int32_t* value, object_handle handle);

// The level-count store: a process-wide array of 20 counts. The runner's
// per-level records are `record_size` bytes apart; the count is the record's
// second 32-bit word. Levels outside 0..20 answer 0 and touch nothing.
int pbq_save_and_clear_level_counts(int levels, void* records, std::size_t record_size);
int pbq_restore_level_counts(int levels, void* records, std::size_t record_size);

template <class LevelRecord>
int pbq_save_and_clear_level_counts(int levels, LevelRecord* records) {
  static_assert(sizeof(LevelRecord) >= 2 * sizeof(std::int32_t));
  return pbq_save_and_clear_level_counts(levels, static_cast<void*>(records), sizeof(LevelRecord));
}
template <class LevelRecord>
int pbq_restore_level_counts(int levels, LevelRecord* records) {
  static_assert(sizeof(LevelRecord) >= 2 * sizeof(std::int32_t));
  return pbq_restore_level_counts(levels, static_cast<void*>(records), sizeof(LevelRecord));
}

}  // namespace pbq
