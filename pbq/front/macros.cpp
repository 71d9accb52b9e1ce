// The multi-run macros: steps that rewrite the macro's first list slot into
// the next command (almost always a solve), run again when the command loop
// comes back to the macro's second slot.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/util.h"
#include "pbq/front/macros.h"
#include "pbq/grid/grid_ops.h"
#include "pbq/grid/grid_setup.h"
#include "pbq/molecule/atom_utils.h"

namespace pbq {
namespace {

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
    if (rs.macro_step > 1) i -= 1;
  }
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

void focussing_macro(step& s, const char* type) {
  RunState& rs = s.rs;
  s.open(type, "plain");
  rs.skip_result_lists = 1;
  grid_record& pg = rs.potential_grid;
  // Without the set-up of the focussing macro types the current spacing is
  // the fine one: a single solve.
  if (!(rs.focus_fine_spacing > 0.0f)) rs.focus_fine_spacing = pg.spacing;
  if (!(rs.focus_convergence > 0.0f)) rs.focus_convergence = 0.1f;
  if (rs.macro_step == 1) {
    rs.atom_potentials = malloc_Z_of<float>(rs.handle, malloc_zeroed, rs.atom_count, rs.atom_potentials, "apot");
    s.solve(0, rs.focus_convergence);
    if (pg.spacing == rs.focus_fine_spacing) {
      rs.macro_step += 1;
      rs.skip_result_lists = 0;
      if (rs.focussing_forces_mode) rs.forces_on = 1;
    }
  } else if (rs.macro_step == 2) {
    init_grid_record(rs.handle, &rs.gridB, pg, 1);
    set_grid_record_spacing(pg, 0.5f * pg.spacing);
    rs.request.centre_set = rs.request.dimensions_done = rs.request.dimensions_given = 1;
    rs.boundary_type = 3;
    rs.precondition_on = 0;
    if (pg.spacing > rs.focus_fine_spacing) {
      rs.macro_step -= 1;
    } else {
      rs.skip_result_lists = 0;
      if (rs.focussing_forces_mode) rs.forces_on = 1;
    }
    s.solve(0, rs.focus_convergence);
  } else {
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
  return slash;
}

void finish_statistics(RunState& rs, int samples, bool labelled) {
  double sum = 0.0;
  for (int k = 0; k < samples; ++k) sum += rs.run_energies[k];
  rs.run_mean = static_cast<float>(sum / samples);
  double sq = 0.0;
  for (int k = 0; k < samples; ++k) sq += (rs.run_energies[k] - rs.run_mean) * (rs.run_energies[k] - rs.run_mean);
  rs.run_std = static_cast<float>(std::sqrt(sq / (samples - 1)));
  std::FILE* f = open_file_shared("r_r_energies", "a");
  if (!f) {
    object_log(rs.handle, "Cannot open file %s\n", "r_r_energies");
  } else {
    if (labelled)
      std::fprintf(f, "%-20s  %14.7f %14.7f %14.7f %14.7f\n", statistics_label(rs).c_str(), rs.run_mean, rs.run_std,
                   rs.run_low, rs.run_high);
    else
      std::fprintf(f, "%14.7f %14.7f %14.7f %14.7f\n", rs.run_mean, rs.run_std, rs.run_low, rs.run_high);
    close_file_pointer(f);
  }
  object_log(rs.handle, "Average/Std/high/low energy %f %f %f %f\nwritten to file: r_r_energies\n", rs.run_mean,
             rs.run_std, rs.run_high, rs.run_low);
}

// The count of a statistics macro at its first step: 1 to go on, 0 when the
// macro was refused and has ended.
bool take_count(step& s, const char* type, const control_macro& record) {
  RunState& rs = s.rs;
  if (record.count > max_macro_runs) {
    object_log(rs.handle, "too many (>1000) random runs called for!\n");
    raise_toolkit_exit(exit_code::too_many_runs, "too many (>1000) random runs called for");
  }
  if (record.count < 2) {
    object_log(rs.handle, "macro %s needs a count of at least 2 runs (given %d): macro skipped\n", type, record.count);
    s.end(type, true);
    return false;
  }
  rs.run_count = record.count;
  rs.run_low = 1e7f;
  rs.run_high = -1e7f;
  return true;
}

void record_energy(RunState& rs, int slot, float e) {
  rs.run_energies[slot] = e;
  rs.run_low = std::min(rs.run_low, e);
  rs.run_high = std::max(rs.run_high, e);
}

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
      rs.random_translate_on = 0;
      return;
    }
  }
  const int N = rs.run_count;
  if (k >= 2) record_energy(rs, k - 2, rs.grid_energy - rs.uniform_energy);
  if (k <= N) {
    s.solve(10, 0.0f);
    reset_grid_request(&rs.request, 0);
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

void duplex_macro(step& s, const char* type, const control_macro& record, const control_macro* next) {
  RunState& rs = s.rs;
  s.open(type, "statistics");
  const int k = rs.macro_step;
  if (k == 1 && !take_count(s, type, record)) return;
  const int N = rs.run_count;
  if (k >= 2) {
    const float e = rs.grid_energy - rs.uniform_energy;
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
  const control_macro* second = rs.macro_step == 0 ? next : &record;
  object_log(rs.handle, "macro item: ");
  step s{rs, at, c};
  const char* type = record.type;
  if (begins("test", type)) {
    test_macro(s, type);
  } else if (begins("focussing", type)) {
    focussing_macro(s, type);
  } else if (begins("binding", type)) {
    object_log(rs.handle, "macro %s: the binding calculation is not available, macro skipped\n", type);
    if (rs.macro_step > 0) at -= 1;
    s.end(type, false);
  } else if (begins("random", type)) {
    random_macro(s, type, first, second);
  } else if (begins("duplex", type)) {
    duplex_macro(s, type, first, second);
  } else {
    return i;
  }
  return at - 1;
}

}  // namespace pbq
