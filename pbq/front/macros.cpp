// The multi-run macros: steps that rewrite the macro's first list slot into
// the next command (almost always a solve), run again when the command loop
// comes back to the macro's second slot.
#include "pbq/front/macros.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/util.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/result_list.h"
#include "pbq/front/run_state.h"
#include "pbq/grid/charge_list.h"
#include "pbq/grid/grid_ops.h"
#include "pbq/grid/grid_setup.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/docking.h"

namespace pbq {
namespace {

// find_substring answers 1-based positions, so 1 means that text starts with word. A type that
// carries more text after the word still matches.
bool begins(const char* word, const char* text) { return find_substring(word, text) == 1; }

// Slot handling of one step; `i` is the loop position the step works on.
struct step {
  RunState& rs;
  int& i;
  Control& c;

  // Counts the step and returns to the macro's first slot for later steps.
  void open(const char* type, const char* format_kind) {
    rs.macro_step += 1;
    if (std::strcmp(format_kind, "binding") == 0)
      object_log(rs.handle, "macro %s step: %d %d\n", type, rs.macro_step, i);
    else if (std::strcmp(format_kind, "statistics") == 0)
      object_log(rs.handle, "macro %s, step: %d\n", type, rs.macro_step);
    else
      object_log(rs.handle, "macro %s step: %d\n", type, rs.macro_step);
    // Step 1 finds the loop on the first slot already. Later steps come in through the second
    // slot, and one position back lies the slot that solve, memory and grid_spacing overwrite.
    if (rs.macro_step > 1) i -= 1;
  }
  // Nothing is solved here: the first slot is pointed at the record one past the counted actions,
  // and the command loop runs it once run_macro_step has returned. State that a step sets after
  // this call therefore still applies to that solve. Parser::finish allocates the spare record
  // when the file holds a macro. action_num is not raised, so each step reuses the same record,
  // which is why it is cleared first.
  void solve(int iterations, float convergence) {
    const int spare = c.action_num;
    c.list.contype[i] = section::action;
    c.list.conpos[i] = spare;
    control_action& a = c.action[spare];
    a = control_action{};
    std::snprintf(a.type, sizeof a.type, "solve");
    a.first = iterations;
    a.value = convergence;
  }
  // Works like solve, but on the spare record of the grid section, so the slot's section code has
  // to change together with its position.
  void grid_spacing(float spacing) {
    const int spare = c.grid_num;
    c.list.contype[i] = section::grid;
    c.list.conpos[i] = spare;
    control_grid& g = c.grid[spare];
    g = control_grid{};
    std::snprintf(g.type, sizeof g.type, "spacing");
    g.spacing = spacing;
  }
  void memory() {
    const int spare = c.action_num;
    c.list.contype[i] = section::action;
    c.list.conpos[i] = spare;
    control_action& a = c.action[spare];
    a = control_action{};
    std::snprintf(a.type, sizeof a.type, "memory");
  }
  // Gives the first slot its macro record back, so that a list loop can run the macro again. The
  // parser files the two records of a macro next to each other, hence the second slot's record
  // minus one. i must stand on the first slot, as open leaves it.
  void end(const char* type, bool statistics) {
    c.list.contype[i] = section::macro;
    c.list.conpos[i] = c.list.conpos[i + 1] - 1;
    rs.macro_step = 0;
    i += 2;
    object_log(rs.handle, statistics ? "end of macro %s\n" : "end of macro -> %s\n", type);
  }
};

void test_macro(step& s, const char* type) {
  s.open(type, "plain");
  switch (s.rs.macro_step) {
    case 1: s.memory(); break;
    case 2: s.grid_spacing(0.25f); break;
    case 3: s.memory(); break;
    default: s.end(type, false); break;
  }
}

}  // namespace

void focussing_grid(RunState& rs, float h, float b) {
  object_log(rs.handle, "target box limits %f %f %f %f %f %f\n", rs.box_max[0], rs.box_min[0], rs.box_max[1],
             rs.box_min[1], rs.box_max[2], rs.box_min[2]);
  // The target's centre is kept apart because box_min and box_max are overwritten with the
  // molecule's box further down, while the ratio still needs this centre.
  float c[3];
  for (int a = 0; a < 3; ++a) c[a] = 0.5f * (rs.box_min[a] + rs.box_max[a]);
  object_log(rs.handle, "target box center %f %f %f\n", c[0], c[1], c[2]);
  grid_record& pg = rs.potential_grid;
  pg.center_x = c[0];
  pg.center_y = c[1];
  pg.center_z = c[2];
  std::int32_t n[3];
  // Each dimension is the number of whole fine cells plus one, because n points span n - 1 cells.
  // A target 20 wide with b = 2 and h = 0.5 gives 26.8 / 0.5 = 53.6, cut to 53, so 54 points that
  // span 26.5.
  for (int a = 0; a < 3; ++a)
    n[a] = static_cast<std::int32_t>(std::trunc((2.0f * b + 2.8f + (rs.box_max[a] - rs.box_min[a])) / h)) + 1;
  pg.nx = n[0];
  pg.ny = n[1];
  pg.nz = n[2];
  set_grid_record_spacing(pg, h);
  object_log(rs.handle, "dims are fs=%f fb=%f, %d %d %d\n", h, b, n[0], n[1], n[2]);
  atoms_bounding_box(rs.atoms, rs.atom_count, rs.box_min, rs.box_max);
  object_log(rs.handle, "protein box center %f %f %f\n", 0.5f * (rs.box_min[0] + rs.box_max[0]),
             0.5f * (rs.box_min[1] + rs.box_max[1]), 0.5f * (rs.box_min[2] + rs.box_max[2]));
  for (int a = 0; a < 3; ++a) {
    rs.box_min[a] -= 5.3f;
    rs.box_max[a] += 5.3f;
  }
  object_log(rs.handle, "protein box extents %f %f, %f %f, %f %f\n", rs.box_max[0], rs.box_min[0],
             rs.box_max[1], rs.box_min[1], rs.box_max[2], rs.box_min[2]);
  int r = 1, q = 0;
  // L and R are the distances from the grid centre to the lower and upper face of the molecule's
  // widened box. The longer one, doubled, is the width a grid on this centre needs; divided by the
  // fine span, cut and raised by one, it tells how many times wider the coarse grid must be. With
  // L = 40, R = 10 and a span of 26, 80 / 26 = 3.08 gives q = 4. The two conditions exclude each
  // other, and r keeps the largest ratio.
  for (int a = 0; a < 3; ++a) {
    const float L = c[a] - rs.box_min[a], R = rs.box_max[a] - c[a];
    const float span = static_cast<float>(n[a] - 1) * h;
    if (L > R + 0.1f) q = static_cast<int>(std::trunc(2.0f * L / span)) + 1;
    if (R > L + 0.1f) q = static_cast<int>(std::trunc(2.0f * R / span)) + 1;
    if (a == 0)
      r = (L > R + 0.1f || R > L + 0.1f) ? q : 1;
    else
      r = std::max(r, q);
  }
  r -= 1;
  object_log(rs.handle, "int ratio is %d\n", r);
  int p = 1, k = 0;
  // Looks for the smallest power of two that exceeds the reduced r, which is the one that reaches
  // the ratio before the reduction. A ratio of 4 leaves r = 3, p goes 1, 2, 4 and k ends at 2; a
  // ratio of 1 leaves 0 and needs no doubling. The limit of 30 keeps p inside an int.
  while (p <= r && k < 30) {
    p *= 2;
    ++k;
  }
  rs.focus_levels = k;
  object_log(rs.handle, "frep is %d, dims  %d %d %d  %f\n", k, n[0], n[1], n[2], h);
}

namespace {

// A focussing macro in a parameter file, without the set-up of the
// focussing macro types: the spacing the file gave is the fine spacing, its
// largest buffer distance (2 A when none) the buffer, and its target atoms
// ("input: target_atoms"; the molecule itself when there are none) the box
// the fine grid is placed around. The first solve then runs on the coarse
// grid that holds the molecule, and every halving of the spacing down to the
// fine one solves again. False after a message when there is no spacing.
bool parameter_file_focussing(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  const float h = pg.spacing;
  // The negated comparison refuses a NaN spacing along with zero and negative ones; isfinite turns
  // away infinity.
  if (!(h > 0.0f) || !std::isfinite(h)) {
    object_log(rs.handle, "focussing needs a positive grid spacing (grid: spacing=): macro skipped\n");
    return false;
  }
  if (rs.atom_count <= 0 || !rs.atoms) {
    object_log(rs.handle, "focussing needs atoms: macro skipped\n");
    return false;
  }
  float b =
      std::max({rs.request.buffer_distance_x, rs.request.buffer_distance_y, rs.request.buffer_distance_z});
  if (!(b > 0.0f)) b = 2.0f;
  const bool target = rs.target_atom_count > 0 && rs.target_atoms;
  atoms_bounding_box(target ? rs.target_atoms : rs.atoms, target ? rs.target_atom_count : rs.atom_count,
                     rs.box_min, rs.box_max);
  rs.focus_fine_spacing = h;
  rs.focus_buffer = b;
  rs.focus_convergence = 0.1f;
  // Step 2 of the macro changes both settings for its solves, so they are kept here and put back
  // by the last step.
  rs.focus_saved_boundary = rs.boundary_type;
  rs.focus_saved_precondition = rs.precondition_on;
  focussing_grid(rs, h, b);
  // focussing_grid left the fine spacing in the grid. Scaling by a power of two is exact in binary
  // floating point, so repeated halving comes back to h itself: h = 0.5 with two levels starts at
  // 2.0 and goes on to 1.0 and 0.5. The comparisons with the fine spacing in focussing_macro rely
  // on this.
  set_grid_record_spacing(pg, std::ldexp(h, rs.focus_levels));
  rs.request.spacing_given = rs.request.centre_set = 1;
  rs.request.dimensions_done = rs.request.dimensions_given = 1;
  rs.focussing_mode = 1;
  return true;
}

// Step 1 solves on the coarse grid, step 2 halves the spacing and solves again, repeating until
// the fine spacing is reached, and step 3 ends the macro. Two levels with h = 0.5 make three
// solves, at 2.0, 1.0 and 0.5.
void focussing_macro(step& s, const char* type) {
  RunState& rs = s.rs;
  s.open(type, "plain");
  rs.skip_result_lists = 1;
  grid_record& pg = rs.potential_grid;
  // A parameter file sets the macro up at every entry, so that each molecule
  // of a list loop (and each later macro line) gets its own levels.
  const bool from_file = rs.run_macro_type[0] == '\0';
  // The set-up stands last in the condition because it changes the run state: it must run at step
  // 1 only, and a run prepared elsewhere with focussing_mode set keeps its own grid.
  if (rs.macro_step == 1 && (from_file || !rs.focussing_mode) && !parameter_file_focussing(rs)) {
    s.end(type, false);
    return;
  }
  if (!(rs.focus_fine_spacing > 0.0f)) rs.focus_fine_spacing = pg.spacing;
  if (!(rs.focus_convergence > 0.0f)) rs.focus_convergence = 0.1f;
  if (rs.macro_step == 1) {
    rs.atom_potentials =
        malloc_Z_of<float>(rs.handle, malloc_zeroed, rs.atom_count, rs.atom_potentials, "apot");
    s.solve(0, rs.focus_convergence);
    // Without any levels the first grid is the fine one already. Counting one step more makes the
    // next visit step 3, so the halving of step 2 is left out.
    if (pg.spacing == rs.focus_fine_spacing) {
      rs.macro_step += 1;
      rs.skip_result_lists = 0;
      if (rs.focussing_forces_mode) rs.forces_on = 1;
    }
  } else if (rs.macro_step == 2) {
    // gridB is set up from the grid as the previous solve left it, so this has to come before the
    // spacing is halved.
    init_grid_record(rs.handle, &rs.gridB, pg, 1);
    set_grid_record_spacing(pg, 0.5f * pg.spacing);
    rs.request.centre_set = rs.request.dimensions_done = rs.request.dimensions_given = 1;
    rs.boundary_type = 3;
    rs.precondition_on = 0;
    if (pg.spacing > rs.focus_fine_spacing) {
      // Taking the count back by one makes the next visit step 2 again, which repeats the halving
      // for the levels that remain.
      rs.macro_step -= 1;
    } else {
      rs.skip_result_lists = 0;
      if (rs.focussing_forces_mode) rs.forces_on = 1;
    }
    s.solve(0, rs.focus_convergence);
  } else {
    if (from_file) {
      rs.boundary_type = rs.focus_saved_boundary;
      rs.precondition_on = rs.focus_saved_precondition;
    }
    s.end(type, false);
  }
}

// The label of a statistics line.
std::string statistics_label(RunState& rs) {
  if (!rs.run_file_list.offsets || rs.run_file_list.count <= 0)
    return rs.last_command_file ? rs.last_command_file : "";
  const char* name = rs.run_file_list.names + rs.run_file_list.offsets[rs.loop_position];
  const char* slash = std::strrchr(name, '/');
  if (!slash) {
    object_log(rs.handle, "using null to copy \n");
    return name;
  }
  // The label keeps the slash: "runs/a.pdb" gives "/a.pdb", while a bare "a.pdb" is used whole.
  return slash;
}

// Needs at least two samples, because the squared deviations are divided by samples - 1;
// take_count sees to that. Energies of 1, 2 and 3 give a mean of 2 and a deviation of sqrt(2 / 2)
// = 1.
void finish_statistics(RunState& rs, int samples, bool labelled) {
  double sum = 0.0;
  for (int k = 0; k < samples; ++k) sum += rs.run_energies[k];
  rs.run_mean = static_cast<float>(sum / samples);
  double sq = 0.0;
  for (int k = 0; k < samples; ++k)
    sq += (rs.run_energies[k] - rs.run_mean) * (rs.run_energies[k] - rs.run_mean);
  rs.run_std = static_cast<float>(std::sqrt(sq / (samples - 1)));
  // Opened for appending, so each finished macro adds one line. When the file cannot be opened
  // only that line is lost: the figures stay in the run state and are still logged.
  std::FILE* f = open_file_shared("r_r_energies", "a");
  if (!f) {
    object_log(rs.handle, "Cannot open file %s\n", "r_r_energies");
  } else {
    if (labelled)
      std::fprintf(f, "%-20s  %14.7f %14.7f %14.7f %14.7f\n", statistics_label(rs).c_str(), rs.run_mean,
                   rs.run_std, rs.run_low, rs.run_high);
    else
      std::fprintf(f, "%14.7f %14.7f %14.7f %14.7f\n", rs.run_mean, rs.run_std, rs.run_low, rs.run_high);
    close_file_pointer(f);
  }
  object_log(rs.handle, "Average/Std/high/low energy %f %f %f %f\nwritten to file: r_r_energies\n",
             rs.run_mean, rs.run_std, rs.run_high, rs.run_low);
}

// The count of a statistics macro at its first step: 1 to go on, 0 when the
// macro was refused and has ended.
bool take_count(step& s, const char* type, const control_macro& record) {
  RunState& rs = s.rs;
  // record_energy writes to run_energies without a range check, and the slots run from 0 to count
  // - 1, so the count has to be bounded before the first solve.
  if (record.count > max_macro_runs) {
    object_log(rs.handle, "too many (>1000) random runs called for!\n");
    raise_toolkit_exit(exit_code::too_many_runs, "too many (>1000) random runs called for");
  }
  if (record.count < 2) {
    object_log(rs.handle, "macro %s needs a count of at least 2 runs (given %d): macro skipped\n", type,
               record.count);
    s.end(type, true);
    return false;
  }
  rs.run_count = record.count;
  // The extremes start the wrong way round, so the first energy between -1e7 and 1e7 becomes both
  // the lowest and the highest.
  rs.run_low = 1e7f;
  rs.run_high = -1e7f;
  return true;
}

void record_energy(RunState& rs, int slot, float e) {
  rs.run_energies[slot] = e;
  rs.run_low = std::min(rs.run_low, e);
  rs.run_high = std::max(rs.run_high, e);
}

// Each visit first collects the energy of the solve that the step before it queued, then queues
// the next one. With a count of 3, steps 1 to 3 queue solves, steps 2 to 4 fill slots 0 to 2, and
// step 4 also writes the statistics and ends the macro.
void random_macro(step& s, const char* type, const control_macro& record, const control_macro* next) {
  RunState& rs = s.rs;
  s.open(type, "statistics");
  const int k = rs.macro_step;
  if (k == 1) {
    if (record.mode != 0) {
      rs.random_translate_on = 1;
      object_log(rs.handle, "Random Translations turned on!\n");
    }
    if (!take_count(s, type, record)) {
      // A refused macro must not leave the translation flag raised for later commands; take_count
      // has already ended the macro itself.
      rs.random_translate_on = 0;
      return;
    }
  }
  const int N = rs.run_count;
  if (k >= 2) record_energy(rs, k - 2, rs.grid_energy - rs.uniform_energy);
  if (k <= N) {
    s.solve(10, 0.0f);
    reset_grid_request(&rs.request, 0);
    // The rotation acts on the current atoms and is not undone, so each run starts from the
    // orientation of the one before. With the translation flag up this function leaves the atoms
    // alone.
    if (!rs.random_translate_on) {
      random_rotate_atoms(rs.atoms, rs.atom_count);
      object_log(rs.handle, "Solve after random rotation!\n");
    } else {
      object_log(rs.handle, "Solve after random translation!\n");
    }
    return;
  }
  finish_statistics(rs, N, true);
  if (next && next->mode != 0) rs.random_translate_on = 0;
  s.end(type, true);
}

// Each sample is the mean of two solves, so a count of N queues 2N of them. With N = 2, steps 1 to
// 4 queue solves, steps 3 and 5 complete the pairs in slots 0 and 1, and step 5 also ends the
// macro.
void duplex_macro(step& s, const char* type, const control_macro& record, const control_macro* next) {
  RunState& rs = s.rs;
  s.open(type, "statistics");
  const int k = rs.macro_step;
  if (k == 1 && !take_count(s, type, record)) return;
  const int N = rs.run_count;
  if (k >= 2) {
    const float e = rs.grid_energy - rs.uniform_energy;
    // An even step follows the first solve of a pair, so half its energy overwrites the old sum;
    // the odd step after it adds the other half and files the pair. Slot (k - 3) / 2 is 0 for k =
    // 3 and 1 for k = 5.
    if (k % 2 == 0) {
      rs.run_pair_energy = 0.5f * e;
    } else {
      rs.run_pair_energy += 0.5f * e;
      record_energy(rs, (k - 3) / 2, rs.run_pair_energy);
    }
  }
  if (k <= 2 * N) {
    s.solve(10, 0.0f);
    const bool fake = next && next->mode == 1;
    if (k % 2 == 1) {
      random_rotate_atoms(rs.atoms, rs.atom_count);
      reset_grid_request(&rs.request, 0);
      object_log(rs.handle, "Solve after random rotation!\n");
    } else if (!fake) {
      // The second solve of a pair keeps the orientation and moves the grid centre by half a
      // spacing along each axis, so the pair averages two placements of the same atoms on the
      // grid. Unlike after a rotation, the request is not reset here.
      const float half = 0.5f * rs.potential_grid.spacing;
      rs.potential_grid.center_x += half;
      rs.potential_grid.center_y += half;
      rs.potential_grid.center_z += half;
      object_log(rs.handle, "Solve after half cube translation!\n");
    } else {
      random_rotate_atoms(rs.atoms, rs.atom_count);
      reset_grid_request(&rs.request, 0);
      object_log(rs.handle, "Solve after Random Rotation!\n");
    }
    return;
  }
  finish_statistics(rs, N, false);
  s.end(type, true);
}

void synchronise_to_target(RunState& rs) {
  // A shift state that is already set stays, so the call in step 2 of the binding macro does not
  // replace the point taken in step 1. binding_macro makes the target current before it calls, so
  // atoms[0] is the target's first atom.
  if (rs.grid_shift_state != 0 || rs.target_atom_count <= 0) return;
  rs.grid_shift_state = 1;
  rs.sync_point[0] = rs.atoms[0].x;
  rs.sync_point[1] = rs.atoms[0].y;
  rs.sync_point[2] = rs.atoms[0].z;
}

// Switches pointers and copies nothing. The four belong together, because the count bounds the
// other three arrays.
void make_current(RunState& rs, atom_record* atoms, float* radii, float* charges, std::int32_t count) {
  rs.atoms = atoms;
  rs.atom_radii = radii;
  rs.atom_charges = charges;
  rs.atom_count = count;
}

void binding_report(step& s, const char* type) {
  RunState& rs = s.rs;
  const object_handle h = rs.handle;
  object_log(h, "DESOLVATION ENERGY= %f\n", rs.desolvation_energy);
  object_log(h, "COULOMBIC INTERACTION ENERGY= %f\n", rs.coulombic_energy);
  object_log(h, "CUT-OFF COULOMBIC INTERACTION ENERGY= %f\n", rs.cutoff_coulombic_energy);
  const float total = rs.desolvation_energy + rs.coulombic_energy;
  object_log(h, "TOTAL ELECTROSTATIC BINDING ENERGY= %f\n", total);
  if (rs.docking_mode) object_log(h, "GAUSSIAN DOCKING SCORE= %f\n", rs.docking_score);
  pbq_add_desolvation_penalty(rs.desolvation_energy, h);
  pbq_add_coulombic_interaction(rs.coulombic_energy, h);
  if (rs.docking_mode) pbq_add_gaussian_docking_function(rs.docking_score, h);
  if (rs.bind_output.on) {
    object_log(h, "writing binding energy result to file %s\n", rs.bind_output.file);
    std::FILE* f = open_file_shared(rs.bind_output.file, "a");
    if (!f) {
      object_log(h, "Cannot open file %s\n", rs.bind_output.file);
    } else {
      if (rs.docking_mode)
        std::fprintf(f, "%12.5f %12.5f %12.5f %12.5f\n", total, rs.desolvation_energy, rs.coulombic_energy,
                     rs.docking_score);
      else
        std::fprintf(f, "%12.5f %12.5f %12.5f\n", total, rs.desolvation_energy, rs.coulombic_energy);
      close_file_pointer(f);
    }
  }
  rs.fine_complex_stage = 0;
  // Step 1 replaced the ligand's own arrays by the joint ones. Without this switch, later commands
  // would work on target and ligand together.
  make_current(rs, rs.ligand_saved_atoms, rs.ligand_saved_radii, rs.ligand_saved_charges, rs.ligand_count);
  rs.pass_count = 0;
  s.end(type, false);
}

// Every target grid that the later stages read (the fine target potentials
// with and without the dielectric, and the larger focusing grid around them)
// must hold the ligand: outside them the interpolations give 0 and the
// binding energy is wrong. True when each ligand sphere lies at least one
// spacing inside the fine target grid; false after a message.
bool ligand_inside_target_grids(const RunState& rs) {
  const grid_record& t = rs.macro_grids[macro_grid::tar_pot];
  if (!t.val || !(t.spacing > 0.0f)) {
    object_log(rs.handle, "no target grid kept for the ligand: binding refused\n");
    report_error("binding: no target grid kept for the ligand\n");
    return false;
  }
  float lo[3], hi[3];
  get_grid_extents(t, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
  for (std::int32_t a = 0; a < rs.atom_count; ++a) {
    const float x[3] = {rs.atoms[a].x, rs.atoms[a].y, rs.atoms[a].z};
    const float r = rs.atom_radii ? std::max(rs.atom_radii[a], 0.0f) : 0.0f;
    // With limits of 0 and 30 and a spacing of 0.5, an atom at 28 with radius 1.5 just passes,
    // since 29.5 <= 29.5, and one at 29 with radius 1 is refused. The comparisons are negated so
    // that a NaN coordinate is refused too.
    for (int d = 0; d < 3; ++d)
      if (!(x[d] - r >= lo[d] + t.spacing) || !(x[d] + r <= hi[d] - t.spacing)) {
        object_log(
            rs.handle,
            "ligand atom %d at %f %f %f (radius %f) lies outside the target grid (%f to %f, %f to %f, %f "
            "to %f): binding refused; give the grid a buffer that covers the ligand\n",
            a + 1, x[0], x[1], x[2], r, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
        report_error("binding: ligand atom %d lies outside the target grid\n", a + 1);
        return false;
      }
  }
  return true;
}

void binding_results(RunState& rs) {
  int di = 0, dj = 0, dk = 0;
  // The offset between the two grids goes to UNI_INT together with the saved charge points; the
  // sum below then pairs the target value of each point with its charge.
  grid_offset(rs.macro_grids[macro_grid::target_gaussian], rs.macro_grids[macro_grid::ligand_gaussian], &di,
              &dj, &dk);
  UNI_INT(rs.saved_qarray, rs.macro_grids[macro_grid::tar_pot_uni],
          rs.macro_grids[macro_grid::tar_pot_uni_big], di, dj, dk, 1);
  float u = 0.0f;
  for (std::int32_t n = 0; n < rs.saved_qarray.count; ++n)
    u += rs.saved_qarray.v[n].charge * rs.saved_qarray.v[n].target;
  rs.uniform_interaction_energy = u;
  object_log(rs.handle, "INTERPOLATED UNIFORM GRID ENERGY = %f\n", u);
  float d = -u - rs.ligand_grid_energy;
  const float* q = rs.atom_charges;
  // The joint arrays must be current here: target atoms first, ligand atoms behind them. A fine
  // complex potential of exactly 0 is taken as no fine value, and the coarse one is added on its
  // own; otherwise the change from the target's potential counts. With a target potential of 4, a
  // complex potential of 3 and a charge of 0.5, d falls by 0.5 * 1 * 0.5 = 0.25.
  for (std::int32_t i = 0; i < rs.target_atom_count; ++i) {
    if (rs.complex_potentials[i] == 0.0f)
      d += 0.5f * rs.coarse_complex_potentials[i] * q[i];
    else
      d -= 0.5f * (rs.target_potentials[i] - rs.complex_potentials[i]) * q[i];
  }
  // No potential is subtracted for the ligand atoms, because the energy of the ligand's own solve
  // was taken off d as a whole at the start.
  for (std::int32_t i = rs.target_atom_count; i < rs.atom_count; ++i)
    d += 0.5f * rs.complex_potentials[i] * q[i];
  rs.desolvation_energy = d;
  rs.coulombic_energy =
      coulomb_energy(rs.target_atoms, rs.target_charges, rs.target_atom_count, rs.ligand_saved_atoms,
                     rs.ligand_saved_charges, rs.ligand_count, rs.epsin);
  rs.cutoff_coulombic_energy =
      coulomb_energy_h_capped(rs.target_atoms, rs.target_charges, rs.target_atom_count, rs.ligand_saved_atoms,
                              rs.ligand_saved_charges, rs.ligand_count, rs.epsin, 1.9f);
  if (rs.docking_mode) {
    // Row docking_mode - 1 holds the radii switch and the hydrogen switch, so mode 3 sets both to
    // 1. Another nonzero mode leaves the switches as they were and is still scored.
    static const int modes[4][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    if (rs.docking_mode >= 1 && rs.docking_mode <= 4) {
      rs.dock_use_radii = modes[rs.docking_mode - 1][0];
      rs.dock_keep_hydrogens = modes[rs.docking_mode - 1][1];
    }
    ki_c_dock(rs.handle, rs.dock_use_radii, rs.dock_keep_hydrogens, rs.target_atoms, rs.target_radii,
              rs.target_atom_count, rs.ligand_saved_atoms, rs.ligand_saved_radii, rs.ligand_count,
              &rs.docking_score);
  }
}

// Each of the first five steps prepares the state for one solve: focusing, target, ligand, coarse
// complex and fine complex. Step 6 evaluates and reports. For a later molecule of a list, one
// visit falls through from case 1 to case 3, and the counter is set by hand on the way so that the
// next visit is step 4.
void binding_macro(step& s, const char* type) {
  RunState& rs = s.rs;
  const object_handle h = rs.handle;
  s.open(type, "binding");
  grid_record& pg = rs.potential_grid;
  switch (rs.macro_step) {
    case 1: {
      std::int32_t mode = 0;
      if (pbq_has_docking_mode(h) == 1 && pbq_get_docking_mode(&mode, h) == 1) {
        rs.docking_mode = mode;
        object_log(h, "Set to run docking calculation\n");
      }
      if (pbq_want_subgrid(h) == 1) {
        rs.use_subgrid = 1;
        object_log(h, "Set to use faster sub-grid method\n");
      }
      // This check and the next come before any array is resized or switched, so the macro can end
      // here without restoring anything.
      if (rs.target_atom_count <= 0 || !rs.target_atoms || !rs.target_radii || !rs.target_charges) {
        object_log(h, "no target atoms for binding calculation found!\n");
        object_log(h, "leaving binding macro\n");
        s.end(type, false);
        return;
      }
      if (rs.atom_count <= 0 || !rs.atoms || !rs.atom_radii || !rs.atom_charges) {
        object_log(h, "no ligand atoms for binding calculation found!\n");
        object_log(h, "leaving binding macro\n");
        s.end(type, false);
        return;
      }
      if (rs.largest_molecule_atoms == 0) rs.largest_molecule_atoms = rs.atom_count;
      rs.pass_count = 1;
      const std::int64_t n = static_cast<std::int64_t>(rs.target_atom_count) + rs.largest_molecule_atoms;
      // Resizing keeps the target's records at the front but may move the blocks, so make_current
      // has to be called with the new pointers afterwards. n is formed in 64 bits because the sum
      // of two 32-bit counts could overflow.
      rs.target_atoms = malloc_Z_of<atom_record>(h, malloc_resize, n, rs.target_atoms, "atoms_target");
      rs.target_radii = malloc_Z_of<float>(h, malloc_resize, n, rs.target_radii, "radii_target");
      rs.target_charges = malloc_Z_of<float>(h, malloc_resize, n, rs.target_charges, "charge_target");
      rs.target_potentials = malloc_Z_of<float>(h, malloc_zeroed, n, rs.target_potentials, "tar_apot");
      rs.complex_potentials = malloc_Z_of<float>(h, malloc_zeroed, n, rs.complex_potentials, "cmp_apot");
      rs.coarse_complex_potentials =
          malloc_Z_of<float>(h, malloc_zeroed, n, rs.coarse_complex_potentials, "cmp_apot_course");
      const std::int32_t t = rs.target_atom_count;
      // The ligand is copied behind the target, so index t is its first atom. The later steps
      // switch between target, ligand and complex by moving the start and the count over this one
      // set of arrays.
      std::memcpy(rs.target_atoms + t, rs.atoms,
                  sizeof(atom_record) * static_cast<std::size_t>(rs.atom_count));
      std::memcpy(rs.target_radii + t, rs.atom_radii,
                  sizeof(float) * static_cast<std::size_t>(rs.atom_count));
      std::memcpy(rs.target_charges + t, rs.atom_charges,
                  sizeof(float) * static_cast<std::size_t>(rs.atom_count));
      rs.ligand_saved_atoms = rs.atoms;
      rs.ligand_saved_radii = rs.atom_radii;
      rs.ligand_saved_charges = rs.atom_charges;
      rs.ligand_count = rs.atom_count;
      make_current(rs, rs.target_atoms, rs.target_radii, rs.target_charges, t);
      rs.focusing_stage = 1;
      rs.boundary_type = 1;
      if (rs.loop_position == 0) {
        object_log(h, "FOCUSSING CALCULATION\n");
        rs.uniform_lookup = 0;
        synchronise_to_target(rs);
        rs.double_spacing = 1;
        s.solve(0, 0.1f);
        rs.precondition_on = 1;
        return;
      }
      // A later molecule of a list: the focusing and target solves of the
      // first one serve it.
      rs.macro_step = 2;
      [[fallthrough]];
    }
    case 2:
      rs.focusing_stage = 0;
      if (rs.loop_position == 0) {
        object_log(h, "TARGET CALCULATION\n");
        rs.uniform_lookup = 0;
        rs.target_stage = 1;
        rs.double_spacing = 0;
        rs.boundary_type = 0;
        set_grid_record_spacing(pg, 0.5f * pg.spacing);
        reset_grid_request(&rs.request, 0);
        rs.precondition_on = 1;
        synchronise_to_target(rs);
        s.solve(0, 0.01f);
        return;
      }
      rs.macro_step = 3;
      [[fallthrough]];
    case 3: {
      rs.target_stage = 0;
      rs.ligand_stage = 1;
      rs.boundary_type = 2;
      rs.precondition_on = 1;
      object_log(h, "LIGAND CALCULATION\n");
      rs.uniform_lookup = 0;
      rs.pass_count = 0;
      const std::int32_t t = rs.target_atom_count;
      make_current(rs, rs.target_atoms + t, rs.target_radii + t, rs.target_charges + t, rs.ligand_count);
      reset_grid_request(&rs.request, 1);
      rs.request.dimensions_given = 0;
      rs.request.extents_given = 0;
      rs.request.buffer_distance_x = rs.request.buffer_distance_y = rs.request.buffer_distance_z = 2.0f;
      // The refusal comes before a solve is queued. It clears the stage flag and makes the
      // ligand's own arrays current again, since binding_report, which otherwise does this, is not
      // reached.
      if (!ligand_inside_target_grids(rs)) {
        rs.ligand_stage = 0;
        rs.pass_count = 0;
        make_current(rs, rs.ligand_saved_atoms, rs.ligand_saved_radii, rs.ligand_saved_charges,
                     rs.ligand_count);
        object_log(h, "leaving binding macro\n");
        s.end(type, false);
        return;
      }
      // A ligand whose charges are all 0 needs no solve. It is reported with energies of 0, so it
      // still gets its line in the result file when that output is on. The report ends the macro,
      // which sets the counter of 9999 back to 0.
      bool charged = false;
      for (std::int32_t a = 0; a < rs.atom_count; ++a) charged = charged || rs.atom_charges[a] != 0.0f;
      if (!charged) {
        object_log(h, "no ligand atoms/charges for binding calculation found!\n");
        object_log(h, "skipping to next in list\n");
        rs.macro_step = 9999;
        rs.desolvation_energy = 0.0f;
        rs.coulombic_energy = 0.0f;
        rs.ligand_stage = 0;
        binding_report(s, type);
        return;
      }
      s.solve(0, 0.01f);
      return;
    }
    case 4:
      // Read before the next solve replaces grid_energy; binding_results subtracts this value.
      rs.ligand_grid_energy = rs.grid_energy;
      rs.ligand_stage = 0;
      rs.uniform_lookup = 0;
      rs.precondition_on = 1;
      object_log(h, "COURSE COMPLEX CALCULATION\n");
      rs.boundary_type = 0;
      set_grid_record_spacing(pg, 2.0f * pg.spacing);
      rs.coarse_complex_stage = 1;
      // atom_count is still the ligand's when the sum is formed, so the new count covers target
      // and ligand in the joint arrays.
      make_current(rs, rs.target_atoms, rs.target_radii, rs.target_charges,
                   rs.atom_count + rs.target_atom_count);
      reset_grid_request(&rs.request, 0);
      rs.request.buffer_points_x = rs.request.buffer_points_y = rs.request.buffer_points_z = 10;
      s.solve(0, 0.01f);
      return;
    case 5:
      object_log(h, rs.use_subgrid ? "FINE SUB GRID COMPLEX CALCULATION\n" : "FINE COMPLEX CALCULATION\n");
      // Takes back the doubling of step 4, so the fine complex has the spacing of the ligand solve
      // again.
      set_grid_record_spacing(pg, 0.5f * pg.spacing);
      reset_grid_request(&rs.request, 0);
      rs.coarse_complex_stage = 0;
      rs.fine_complex_stage = 1;
      rs.precondition_on = 0;
      rs.request.buffer_points_x = rs.request.buffer_points_y = rs.request.buffer_points_z = 4;
      // The sub-grid is laid around the ligand alone: setup_grid gets the joint arrays from index
      // t on. The buffer is given as a distance of 4, so the buffer points set just above go back
      // to 0.
      if (rs.use_subgrid) {
        object_log(h, "ligand buffer is %f angstroms\n", 4.0f);
        object_log(h, "current buffers are %f %f %f\n", rs.request.buffer_distance_x,
                   rs.request.buffer_distance_y, rs.request.buffer_distance_z);
        rs.request.buffer_distance_x = rs.request.buffer_distance_y = rs.request.buffer_distance_z = 4.0f;
        rs.request.buffer_points_x = rs.request.buffer_points_y = rs.request.buffer_points_z = 0;
        int levels = 0;
        const std::int32_t t = rs.target_atom_count;
        if (setup_grid(h, &rs.request, &pg, rs.atoms + t, rs.atom_radii + t, rs.atom_count - t,
                       rs.probe_radius, &levels, 0) == 1) {
          rs.request.centre_set = rs.request.dimensions_done = rs.request.dimensions_given = 1;
          rs.request.extents_given = rs.request.spacing_given = 1;
          float lo[3], hi[3], tlo[3], thi[3];
          get_grid_extents(pg, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
          get_grid_extents(rs.macro_grids[macro_grid::tar_pot], &tlo[0], &tlo[1], &tlo[2], &thi[0], &thi[1],
                           &thi[2]);
          float* c[3] = {&pg.center_x, &pg.center_y, &pg.center_z};
          static const char* lower[3] = {"lower x exceeded, shifted by %f\n",
                                         "lower y exceeded, shifted by %f\n",
                                         "lower z exceeded, shifted by %f\n"};
          static const char* upper[3] = {"upper x exceeded, shifted by %f\n",
                                         "upper y exceeded, shifted by %f\n",
                                         "upper z exceeded, shifted by %f\n"};
          // Moves the sub-grid back inside the target grid by the amount it sticks out, without
          // changing its size. A lower edge at -3 against a target edge at -1 shifts the centre by
          // +2; in the second loop an upper edge at 20 against 18 shifts it by -2.
          for (int a = 0; a < 3; ++a)
            if (lo[a] < tlo[a]) {
              *c[a] += tlo[a] - lo[a];
              object_log(h, lower[a], tlo[a] - lo[a]);
            }
          for (int a = 0; a < 3; ++a)
            if (hi[a] > thi[a]) {
              *c[a] += thi[a] - hi[a];
              object_log(h, upper[a], thi[a] - hi[a]);
            }
        }
      }
      s.solve(0, 0.01f);
      return;
    default:
      // The results need the joint arrays to be current, and the report switches back to the
      // ligand, so the order of these two calls matters.
      binding_results(rs);
      binding_report(s, type);
      return;
  }
}

}  // namespace

int run_macro_step(RunState& rs, int i) {
  Control& c = rs.control;
  int at = i;
  const int p = c.list.conpos[i];
  const control_macro& record = c.macro[p];
  const control_macro* next = p + 1 < c.macro_num ? &c.macro[p + 1] : nullptr;
  // The first step reads record m and its successor; later steps reach the
  // second slot, record m + 1, whose predecessor holds the count.
  const control_macro& first = rs.macro_step == 0 ? record : (p > 0 ? c.macro[p - 1] : record);
  // Chosen before open raises the counter, so 0 still means the first visit here.
  const control_macro* second = rs.macro_step == 0 ? next : &record;
  object_log(rs.handle, "macro item: ");
  step s{rs, at, c};
  const char* type = record.type;
  if (begins("test", type)) {
    test_macro(s, type);
  } else if (begins("focussing", type)) {
    focussing_macro(s, type);
  } else if (begins("binding", type)) {
    binding_macro(s, type);
  } else if (begins("random", type)) {
    random_macro(s, type, first, second);
  } else if (begins("duplex", type)) {
    duplex_macro(s, type, first, second);
  } else {
    // A type that matches no macro, such as the " " left by a macro line without a known word, is
    // passed over: the slot is not rewritten and the step count stays as it was.
    return i;
  }
  // One less, because the loop advances before it reads a slot. With slots at 4 and 5, a step
  // answers 3, the loop runs the command in slot 4 and meets the macro again in slot 5. At the end
  // the position is 6, the answer 5, and the loop goes on behind the macro.
  return at - 1;
}

}  // namespace pbq
