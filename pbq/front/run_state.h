// The run state: everything one call of the runner knows while it carries a
// job from its control text to its results. One record per call, every item
// with its initial value; its arrays are named allocations of the
// calculation object's memory table and die with the purge at the run's end
// (except the kept result lists).
#pragma once

#include <cstdint>
#include <cstdio>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/front/control.h"
#include "pbq/grid/charge_list.h"
#include "pbq/grid/dielectric_maps.h"
#include "pbq/grid/grid_record.h"
#include "pbq/grid/grid_setup.h"

namespace pbq {

inline constexpr int max_multigrid_levels = 5;
inline constexpr int level_list_records = 10;
inline constexpr int macro_grid_count = 8;
inline constexpr int max_macro_runs = 1000;

// Slots of the grids the multi-run macros keep.
namespace macro_grid {
inline constexpr int target_gaussian = 0;
inline constexpr int ligand_gaussian = 1;
inline constexpr int tar_pot_big = 2;
inline constexpr int tar_pot_uni_big = 3;
inline constexpr int tar_pot = 4;
inline constexpr int tar_pot_uni = 5;
inline constexpr int lig_pot = 6;
inline constexpr int cmp_course = 7;
}  // namespace macro_grid

// A result that goes to a file when asked for.
struct result_output {
  std::int32_t on = 0;
  char file[81] = {};
};

struct RunState {
  object_handle handle = 0;  // the calculation object

  // Run text and command list.
  char* run_text = nullptr;
  std::int32_t run_text_length = 0;
  char run_macro_type[81] = {};
  Control control{};
  std::int32_t macro_step = 0;
  char* last_command_file = nullptr;
  char goto_label[control_label_length] = {};
  atom_record* loop_saved_atoms = nullptr;
  float* loop_saved_radii = nullptr;
  float* loop_saved_charges = nullptr;
  std::int32_t loop_start = 0;
  std::int32_t loop_position = 0;
  char* current_molecule_file = nullptr;

  // Molecules.
  object_handle primary_molecule = 0;
  object_handle molecule_list = 0;
  object_handle target_molecule = 0;
  atom_record* atoms = nullptr;
  std::int32_t atom_count = 0;
  float* atom_radii = nullptr;
  float* atom_charges = nullptr;
  float* gwidth = nullptr;
  float* gpre = nullptr;
  std::int32_t widths_given = 0;
  std::int32_t prefactors_given = 0;
  atom_record* target_atoms = nullptr;
  std::int32_t target_atom_count = 0;
  float* target_radii = nullptr;
  float* target_charges = nullptr;
  std::int32_t ligand_count = 0;
  file_list run_file_list{0, nullptr, nullptr};
  alist_entry* cumulative_atom_counts = nullptr;
  std::int32_t largest_molecule_atoms = 0;

  // Grids and placement.
  grid_record potential_grid{};
  char* model_name = nullptr;  // "grid.name", 40 characters; the name of potential_grid
  char model_name_saved[40] = {};
  grid_record gridB{};
  grid_record grid_temp{};
  grid_request request{};
  std::int32_t multigrid_levels = 1;
  grid_record level_grid[max_multigrid_levels] = {};
  grid_record level_source[max_multigrid_levels] = {};
  level_maps level_eps[max_multigrid_levels] = {};
  darray_record level_darray[level_list_records] = {};
  qarray level_qarray[level_list_records] = {};
  qarray saved_qarray{};
  grid_record macro_grids[macro_grid_count] = {};
  std::int32_t atom_interpolation = 0;
  std::int32_t grid_shift_state = 0;
  float sync_point[3] = {0, 0, 0};
  std::int32_t synch_cell[3] = {0, 0, 0};
  float synch_fraction[3] = {0, 0, 0};
  std::int32_t translate_on = 0;
  float translate_offset[3] = {0, 0, 0};
  std::int32_t random_translate_on = 0;
  std::int32_t double_spacing = 0;

  // Dielectric model and physics.
  float epsin = 2.0f;
  float epsout = 80.0f;
  float epsout_saved = 0.0f;
  float salt = 0.0f;
  float ionic_factor = 0.01f;
  float run_temperature = 0.0f;
  float probe_radius = 1.4f;
  char smoothing_name[40] = "discrete";
  char dielectric_model_name[81] = {};
  std::int32_t default_ab = 0;
  float exponential_factor = 0.0f;  // A
  float face_weighting = 0.0f;      // B
  std::int32_t midpoint_faces = 0;
  std::int32_t boundary_type = 0;
  float gaussian_map_level = 0.001f;

  // Solve settings and results.
  float convergence = 0.0f;
  std::int32_t iteration_limit = 10;
  std::int32_t iteration_limit_given = 0;  // a solve command of the run gave the iteration count
  // Iterations a solve may take to meet a tolerance when no solve command
  // of the run gave a count.
  std::int32_t tolerance_iteration_cap = 1000;
  // When the solve placed its grid at the centre of the atoms' box: per axis
  // the atoms whose lower and upper box faces set that centre (-1: none).
  std::int32_t coarse_rule = 1;  // the coarsening rule of this solve's coarse maps
  std::int32_t centre_follows_atoms = 0;
  std::int32_t centre_atoms[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  std::int32_t solvation_option = 0;
  std::int32_t forces_on = 0;
  std::int32_t lookup_forces_on = 1;
  std::int32_t uniform_lookup = 1;
  std::int32_t surface_charge_on = 0;
  std::int32_t precondition_on = 1;
  std::int32_t clear_level_lists = 0;
  float grid_energy = 0.0f;
  float previous_grid_energy = 0.0f;
  float uniform_energy = 0.0f;
  float solvation_kcal = 0.0f;
  float charge_total = 0.0f;
  float charge_abs_sum = 0.0f;
  float* pb_forces = nullptr;
  float* lookup_forces = nullptr;
  std::int32_t lookup_forces_valid = 0;  // the look-up forces belong to the current solve
  float* atom_potentials = nullptr;
  float* atom_energies = nullptr;
  float* surface_points = nullptr;
  std::int32_t surface_point_count = 0;
  float* boundary_point_coords = nullptr;
  float* surface_potentials = nullptr;
  float* surface_charges = nullptr;
  object_handle potential_grid_object = 0;
  std::int32_t iterations_done = 0;  // iterations of the last finished solve
  std::int32_t converged = 0;        // it stopped by the convergence test
  std::int32_t keep_molecular_indices = 0;
  std::int32_t* mac_index = nullptr;
  std::int32_t* mac_inv_index = nullptr;
  float* density_save = nullptr;          // "gg_save.val"
  float* surface_density_save = nullptr;  // "gs_save.val"
  // What belongs to the current (or last) solve: the density copies hold
  // its grid's points, the coordinates and the surface values its level-0
  // boundary list. Cleared when a solve begins.
  std::int32_t density_save_current = 0;
  std::int32_t surface_density_save_current = 0;
  std::int32_t boundary_coords_current = 0;
  std::int32_t surface_values_current = 0;
  atom_record* boundary_point_atoms = nullptr;  // "p_to_atoms" of "output: boundary points"
  std::int64_t level0_source_points = 0;        // points the "Qmap[0].val" source half covers

  // Result requests and outputs.
  std::int32_t atom_potentials_wanted = 0;
  std::int32_t add_lattice_potentials = 0;
  std::int32_t potential_grid_wanted = 0;
  std::int32_t surface_charge_grid = 0;
  std::int32_t surface_charge_halved = 0;
  std::int32_t skip_result_lists = 0;
  result_output solvation_output, grid_energy_output, charge_squared_output, force_output, bind_output;
  std::int32_t use_subgrid = 0;
  std::FILE* output_stream = nullptr;

  // Macro modes and multi-run state.
  std::int32_t descriptor_mode = 0, qscore_mode = 0, focussing_mode = 0, focussing_forces_mode = 0;
  char descriptor_scheme[81] = {};
  std::int32_t focus_levels = 0;
  // A focussing macro of a parameter file: the boundary and preconditioning
  // the file had set, given back when the macro ends.
  std::int32_t focus_saved_boundary = 0, focus_saved_precondition = 1;
  float focus_buffer = 0.0f, focus_fine_spacing = 0.0f, focus_convergence = 0.0f;
  float box_min[3] = {0, 0, 0}, box_max[3] = {0, 0, 0};
  std::int32_t pass_count = 0;
  std::int32_t focusing_stage = 0, target_stage = 0, ligand_stage = 0, coarse_complex_stage = 0,
               fine_complex_stage = 0;
  atom_record* ligand_saved_atoms = nullptr;
  float* ligand_saved_radii = nullptr;
  float* ligand_saved_charges = nullptr;
  std::int32_t docking_mode = 0, dock_keep_hydrogens = 0, dock_use_radii = 1;
  float docking_score = 0.0f, ligand_grid_energy = 0.0f, uniform_interaction_energy = 0.0f,
        desolvation_energy = 0.0f, coulombic_energy = 0.0f, cutoff_coulombic_energy = 0.0f;
  float* target_potentials = nullptr;
  float* complex_potentials = nullptr;
  float* coarse_complex_potentials = nullptr;
  std::int32_t run_count = 2;
  float run_energies[max_macro_runs] = {};
  float run_pair_energy = 0.0f, run_low = 0.0f, run_high = 0.0f, run_mean = 0.0f, run_std = 0.0f;

  // Descriptors and qscore.
  char descriptor_output[81] = {};
  std::int32_t descriptor_header = 0;
  std::int32_t descriptor_surface_kind = 0;
  std::int32_t threshold_count = 0, threshold_number = 0;
  std::int32_t default_thresholds_on = 0, patch_threshold_override = 0, patch_columns = 0;
  float thresholds[22] = {};
  std::int32_t shape_mode = 0;
  float shape_record[14] = {};
  char descriptor_line[321] = {};
  char descriptor_line_full[641] = {};
  char molecule_name_field[17] = {};
  grid_record descriptor_grid{}, scratch_grid{};
  atom_record* surface_atoms = nullptr;
  std::int32_t surface_atom_count = 0;
  std::int32_t* sort_index = nullptr;
  std::int32_t patch_count = 0;
  float* assigned_surface_charge = nullptr;
  float surface_charge_energy = 0.0f, surface_charge_total = 0.0f;
  object_handle qscore_target = 0, qscore_grid_object = 0;
  float* qs_acc = nullptr;
  std::int32_t qs_acc_count = 0;
  float* qs_mol = nullptr;
  std::int32_t qs_mol_count = 0;
};

}  // namespace pbq
