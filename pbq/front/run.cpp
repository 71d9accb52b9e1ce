// The run entry: the handle check, what to run, the molecules, the macro
// compositions and the parse; the command loop follows (interpreter.cpp).
#include "pbq/front/run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/util.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/macros.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/molecule.h"
#include "pbq/molecule/structure_read.h"

namespace pbq {
namespace {

// Turns a calculation object plus a text into a parsed command list and hands it to the command
// loop. prepare_run checks the handle and decides whether the text is control text, a job file or
// a macro type. For a macro it gathers the molecules first and then composes control text, because
// the composition depends on whether a list is attached and on the largest molecule. Settings
// reach the run by two routes, as lines of text for the parser or as values written straight into
// RunState, and the composer helpers choose between them. pbq_run carries on to the parse and the
// loop, while pbq_compose_macro_text stops at the text and purges.
constexpr int setting_text_length = 80;  // the calculation object's text fields
constexpr int calc_type_tag = 7;

// A name must be here to pass the check in prepare_run, and it also needs a branch in compose,
// since without one it would get just the shared dielectric lines. The "possible are" message
// spells the names out separately and has to be kept in step.
const char* const known_macros[] = {"qscore",
                                    "atom_potentials",
                                    "atom_potentials_no_grid",
                                    "forces",
                                    "focussing",
                                    "focussing_forces",
                                    "binding",
                                    "grid",
                                    "surface_charge_grid",
                                    "surface_energy_grid",
                                    "descriptors",
                                    "solvation",
                                    "run"};

// The comparison is case-sensitive. Macro names are lowered by prepare_run before they get here,
// but setting names such as the dielectric model are compared as the object gives them.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The composed text and the state the composition sets.
struct composer {
  RunState& rs;
  std::string text;
  object_handle h() const { return rs.handle; }

  void line(const std::string& s) { text += s; }

  // A spacing on the object goes straight into the potential grid and is marked as given, with no
  // line written. Without one, the default travels as text and the parser applies it.
  void spacing_rule() {
    float s = 0.0f;
    if (pbq_has_grid_spacing(h()) == 1 && pbq_get_grid_spacing(&s, h()) == 1) {
      set_grid_record_spacing(rs.potential_grid, s);
      rs.request.spacing_given = 1;
    } else {
      line("grid:spacing=0.50\n");
    }
  }
  // One buffer value serves all three axes. As with the spacing, an attached value bypasses the
  // text and the default is written as a line.
  void buffer_rule() {
    float b = 0.0f;
    if (pbq_has_buffer(h()) == 1 && pbq_get_buffer(&b, h()) == 1) {
      rs.request.buffer_distance_x = rs.request.buffer_distance_y = rs.request.buffer_distance_z = b;
    } else {
      line("grid:buffer distances=2 2 2\n");
    }
  }
  // Unlike buffer_rule, this puts the object's value into the text. The result tells the caller
  // whether a line was written, so that it can choose its own default: the grid macros add 2 2 2,
  // the "run" macro adds nothing.
  bool printed_buffer_rule() {
    float b = 0.0f;
    if (pbq_has_buffer(h()) == 1 && pbq_get_buffer(&b, h()) == 1) {
      line(format_text("grid:buffer distances= %f %f %f\n", b, b, b));
      return true;
    }
    return false;
  }
  // Three outcomes: a solve switch other than 1 leaves the solve line out altogether, a switch of
  // 1 uses the object's convergence or else 0.05, and no readable switch solves with 0.05 without
  // looking at the object's convergence.
  void full_solve_rule() {
    std::int32_t sw = 0;
    float c = 0.0f;
    if (pbq_has_solve(h()) == 1 && pbq_get_solve(&sw, h()) == 1) {
      if (sw != 1) return;
      if (pbq_has_convergence(h()) == 1 && pbq_get_convergence(&c, h()) == 1)
        line("action: solve, convergence=" + format_text("%f\n", c));
      else
        line("action: solve, convergence= 0.05\n");
      return;
    }
    line("action: solve, convergence= 0.05\n");
  }
  // The solve switch is not consulted here, so a solve line is always written. An attached
  // convergence is kept in the run state and the line then carries no number; otherwise the line
  // itself names 0.05.
  void short_solve_rule() {
    float c = 0.0f;
    if (pbq_has_convergence(h()) == 1 && pbq_get_convergence(&c, h()) == 1) {
      rs.convergence = c;
      line("action: solve\n");
    } else {
      line("action: solve, convergence= 0.05\n");
    }
  }
  // Opens the loop over a molecule list and writes nothing for a single molecule. It relies on
  // molecule_setup having filled molecule_list, and needs a matching endlist after the lines to be
  // repeated.
  void dolist() {
    if (rs.molecule_list) line("flow:dolist\n");
  }
  void endlist() {
    if (rs.molecule_list) line("flow:endlist\n");
  }
};

// The target molecule's atoms for the binding macro; false after a message.
bool target_setup(RunState& rs) {
  object_handle target = 0;
  // Both conditions matter: the object must report a target and the fetch must succeed before the
  // handle is used.
  if (pbq_has_target_molecule(rs.handle) != 1 || pbq_get_target_molecule(&target, rs.handle) != 1) {
    object_log(rs.handle, "No target molecule object attached to pbq calculations!\n");
    return false;
  }
  rs.target_molecule = target;
  int n = 0;
  if (km_get_molecule_atom_count(&n, target) != 1 || n <= 0) {
    object_log(rs.handle, "number of atoms in target molecule is zero!\n");
    return false;
  }
  rs.target_atom_count = n;
  // The arrays are sized by the target's atom count, which was checked to be positive above. They
  // belong to the calculation object's memory table, so nothing here frees them when a later check
  // fails.
  rs.target_atoms = malloc_Z_of<atom_record>(rs.handle, malloc_zeroed, n, nullptr, "atoms_target");
  molecule_to_atom_array(target, rs.target_atoms);
  if (km_has_molecule_radii(target) != 1) {
    object_log(rs.handle, "No radii set for target molecule!\n");
    return false;
  }
  if (km_has_molecule_charges(target) != 1) {
    object_log(rs.handle, "No charges set for target molecule!\n");
    return false;
  }
  rs.target_charges = malloc_Z_of<float>(rs.handle, malloc_zeroed, n, nullptr, "charge_target");
  rs.target_radii = malloc_Z_of<float>(rs.handle, malloc_zeroed, n, nullptr, "radii_target");
  km_get_molecule_charges(rs.target_charges, target);
  km_get_molecule_radii(rs.target_radii, target);
  return true;
}

// Prepares the placement of the focussing grids from the object's spacing, buffer and target
// molecule; false after a message. Spacing and buffer are settled first because focussing_grid
// takes both, along with the target's bounding box.
bool focussing_setup(RunState& rs) {
  rs.skip_result_lists = 1;
  rs.focus_convergence = 0.1f;
  // Without an attached spacing the fine grid uses 1.0. An attached zero gets its own message, and
  // the test after it refuses negative values and NaN as well.
  float h = 1.0f;
  if (pbq_has_grid_spacing(rs.handle) == 1) {
    pbq_get_grid_spacing(&h, rs.handle);
    if (h == 0.0f) {
      toolkit_print("spacing is set to zero!!\n");
      return false;
    }
  }
  if (!(h > 0.0f)) {
    toolkit_print("spacing must be positive!!\n");
    return false;
  }
  rs.focus_fine_spacing = h;
  rs.request.spacing_given = 1;
  rs.request.centre_set = 1;
  float b = 2.0f;
  if (pbq_has_buffer(rs.handle) == 1) {
    pbq_get_buffer(&b, rs.handle);
    // The sign of the buffer acts as a switch. A buffer of -3 means a distance of 3 with
    // skip_result_lists turned off, and that in turn selects the other grid setting at the end of
    // this function.
    if (b < 0.0f) {
      b = -b;
      rs.skip_result_lists = 0;
    }
  }
  rs.focus_buffer = b;
  object_handle target = 0;
  if (pbq_has_target_molecule(rs.handle) != 1 || pbq_get_target_molecule(&target, rs.handle) != 1) {
    object_log(rs.handle, "No target molecule object attached to pbq calculations!\n");
    return false;
  }
  rs.target_molecule = target;
  // The box has to be known before focussing_grid runs, and focus_levels and the grid centre are
  // read after that call.
  molecule_bounding_box(target, rs.box_min, rs.box_max);
  focussing_grid(rs, h, b);
  grid_record& pg = rs.potential_grid;
  const int k = rs.focus_levels;
  float s[3];
  if (pbq_has_grid_shift(rs.handle) == 1 && pbq_get_grid_shift(s, rs.handle) == 1) {
    // Moves the grid centre by at most half a cell per axis so that the sync point lies a whole
    // number of cells from it.
    rs.grid_shift_state = -1;
    std::copy(s, s + 3, rs.sync_point);
    pg.inv_spacing = 1.0f / h;
    float* centre[3] = {&pg.center_x, &pg.center_y, &pg.center_z};
    for (int a = 0; a < 3; ++a) {
      // With h = 0.5, centre 1.0 and sync point 2.4, t is 2.8, so cell 2 and fraction 0.8 are
      // stored. The fraction then folds to -0.2 and the centre moves to 0.9, which is exactly 3
      // cells from 2.4. The stored cell and fraction stay those from before the fold.
      const float t = (s[a] - *centre[a]) / h;
      rs.synch_cell[a] = static_cast<std::int32_t>(std::trunc(t));
      float f = t - std::trunc(t);
      rs.synch_fraction[a] = f;
      // Folding takes the shorter way to the nearest lattice position. For negative t the
      // truncation goes towards zero, so -2.8 gives -0.8, which folds to +0.2.
      if (f > 0.5f) f -= 1.0f;
      if (f < -0.5f) f += 1.0f;
      *centre[a] += h * f;
    }
  }
  if (rs.skip_result_lists == 1) {
    // The spacing becomes h times 2 to the power k: a fine spacing of 0.5 with 3 levels gives 4.0.
    // The dimensions are marked as done and given so that they count as settled.
    set_grid_record_spacing(pg, std::ldexp(h, k));
    rs.request.dimensions_done = 1;
    rs.request.dimensions_given = 1;
  } else {
    // With result lists kept, the dimensions are cleared and the request's dimension flags are
    // left as they were.
    pg.nx = pg.ny = pg.nz = 0;
  }
  return true;
}

// Molecules of the run; false after a message.
bool molecule_setup(RunState& rs) {
  const object_handle h = rs.handle;
  object_handle list = 0, molecule = 0;
  if (pbq_has_molecule_list(h) == 1 && pbq_get_molecule_list(&list, h) == 1 && list != 0) {
    rs.molecule_list = list;
    if (list_file_names(&rs.run_file_list, list, h) != 1) {
      object_log(h, "couldnt make file list from list of molecules\n");
      return false;
    }
    if (list_to_atom_array(&rs.cumulative_atom_counts, &rs.atoms, list, h) != 1) {
      object_log(h, "couldnt pdb list from list of molecules\n");
      return false;
    }
    if (list_radii_and_charges(&rs.atom_radii, &rs.atom_charges, list, h) != 1) {
      object_log(h, "couldnt get radii and charge from list of molecules\n");
      return false;
    }
    // The counts are running totals, so one molecule's size is the difference of neighbours.
    // Totals of 10, 25 and 31 mean sizes 10, 15 and 6: atom_count starts as 10, the first
    // molecule's, and the largest is 15.
    const alist_entry* c = rs.cumulative_atom_counts;
    rs.atom_count = rs.largest_molecule_atoms = c[0];
    if (rs.run_file_list.count > 1) {
      for (int k = 1; k < rs.run_file_list.count; ++k)
        rs.largest_molecule_atoms = std::max(rs.largest_molecule_atoms, c[k] - c[k - 1]);
      object_log(h, "maximum number of atoms in a molecule= %d\n", rs.largest_molecule_atoms);
    }
    return true;
  }
  if (pbq_has_molecule(h) != 1 || pbq_get_molecule(&molecule, h) != 1 || molecule == 0) {
    object_log(h, "No molecule object attached to pbq calculations!\n");
    return false;
  }
  rs.primary_molecule = molecule;
  int n = 0;
  // The count is checked before the allocations because it sizes each of the arrays below.
  if (km_get_molecule_atom_count(&n, molecule) != 1 || n <= 0) {
    object_log(h, "number of atoms in primary molecule is zero!\n");
    return false;
  }
  rs.largest_molecule_atoms = n;
  rs.atom_count = n;
  rs.atoms = malloc_Z_of<atom_record>(h, malloc_zeroed, n, nullptr, "atoms");
  molecule_to_atom_array(molecule, rs.atoms);
  if (km_has_molecule_radii(molecule) != 1) {
    object_log(h, "No radii set for molecule! %d\n", molecule);
    return false;
  }
  if (km_has_molecule_charges(molecule) != 1) {
    object_log(h, "No charges set for molecule!\n");
    return false;
  }
  rs.atom_charges = malloc_Z_of<float>(h, malloc_zeroed, n, nullptr, "charge");
  rs.atom_radii = malloc_Z_of<float>(h, malloc_zeroed, n, nullptr, "radii");
  km_get_molecule_charges(rs.atom_charges, molecule);
  km_get_molecule_radii(rs.atom_radii, molecule);
  return true;
}

// The "run" macro's molecule files; false when none gave a molecule.
bool run_macro_files(RunState& rs) {
  const object_handle h = rs.handle;
  if (pbq_has_molecule(h) != 1) {
    char name[setting_text_length + 1] = {};
    // Type 1 reads the file as "delphi_pdb" and type 2 as "pdb"; with other values the name is not
    // even fetched. A failed read is not reported here but shows up in the check below, if the
    // list file gives nothing either.
    const int type = pbq_get_molecule_file_type(h);
    if ((type == 1 || type == 2) && pbq_get_molecule_file_name(name, h) == 1) {
      int m = 0;
      if (read_molecule_file(name, type == 2 ? "pdb" : "delphi_pdb", &m) == 1 && m != 0)
        pbq_set_molecule(m, h);
    }
    const int list_type = pbq_get_list_file_type(h);
    if ((list_type == 1 || list_type == 2) && pbq_get_list_file_name(name, h) == 1) {
      int l = 0;
      if (read_list_by_type(name, list_type == 2 ? "pdb" : "delphi_pdb", &l) == 1 && l != 0)
        pbq_set_molecule_list(l, h);
    }
    if (pbq_has_molecule(h) != 1 && pbq_has_molecule_list(h) != 1) {
      report_error("no files for pbq-run macro\n");
      return false;
    }
  }
  if (pbq_want_forces(h) == 1) rs.forces_on = 1;
  return true;
}

// The macro's lines; false when the run must end with 0.
bool compose(RunState& rs, composer& c) {
  const object_handle h = rs.handle;
  const char* m = rs.run_macro_type;
  c.line(std::string("!macro type=") + m + "\n");
  float v = 0.0f;
  if (pbq_has_probe_radius(h) == 1 && pbq_get_probe_radius(&v, h) == 1) rs.probe_radius = v;
  // An attached dielectric is stored without a line, while a default goes both into the text and
  // into the state. The defaults are set here explicitly because RunState itself starts with an
  // interior value of 2.0.
  if (pbq_has_inner_dielectric(h) == 1 && pbq_get_inner_dielectric(&v, h) == 1) {
    rs.epsin = v;
  } else {
    c.line("physical properties: interior dielectric=1.0\n");
    rs.epsin = 1.0f;
  }
  if (pbq_has_outer_dielectric(h) == 1 && pbq_get_outer_dielectric(&v, h) == 1) {
    rs.epsout = v;
  } else {
    c.line("physical properties: exterior dielectric=80.0\n");
    rs.epsout = 80.0f;
  }
  bool gaussian_line = false;
  // A model name other than "molecular" or "gaussian" adds no line at all, whereas no model on the
  // object means gaussian.
  if (pbq_has_dielectric_model(h) == 1 && pbq_get_dielectric_model(rs.dielectric_model_name, h) == 1) {
    object_log(h, "dielectric model is %s\n", rs.dielectric_model_name);
    if (is(rs.dielectric_model_name, "molecular")) {
      c.line("dielectric model=molecular,smoothing=harmonic\n");
    } else if (is(rs.dielectric_model_name, "gaussian")) {
      c.line("dielectric model=gaussian_exp\n");
      gaussian_line = true;
    }
  } else {
    c.line("dielectric model=gaussian_exp\n");
    gaussian_line = true;
  }
  // Applies when the gaussian line was written and the object has neither a nor b; one of them is
  // enough to prevent it. It makes a difference for "descriptors" and "run", as the other branches
  // set default_ab themselves.
  if (gaussian_line && pbq_has_gaussian_a(h) != 1 && pbq_has_gaussian_b(h) != 1) rs.default_ab = 1;

  if (is(m, "forces")) {
    c.spacing_rule();
    c.buffer_rule();
    c.line("grid:quadratic interpolation\n");
    c.line("boundary=dipolar\n");
    c.line("action:forces\n");
    c.dolist();
    c.short_solve_rule();
    c.endlist();
    rs.default_ab = 1;
  } else if (is(m, "solvation")) {
    float e = 0.0f;
    if (pbq_has_solvation_error(h) == 1 && pbq_get_solvation_error(&e, h) == 1) {
      if (e == 0.0f) {
        toolkit_print("WARNING: attempt to set error to 0.0,i.e. infinite resolution\n");
        toolkit_print("setting grid spacing to a reasonable 0.5\n");
        set_grid_record_spacing(rs.potential_grid, 0.5f);
      } else {
        // The spacing follows from the wanted error at 0.04 per unit of spacing, so an error of
        // 0.02 gives 0.5. Zero would give a zero spacing, hence the separate case above.
        set_grid_record_spacing(rs.potential_grid, e / 0.04f);
      }
      rs.request.spacing_given = 1;
    } else {
      c.spacing_rule();
    }
    c.buffer_rule();
    c.line("grid:quadratic interpolation\n");
    // Up to 39 atoms get the full coulombic boundary, and 40 or more the dipolar one. For a list,
    // the largest molecule decides for the whole list.
    c.line(rs.largest_molecule_atoms < 40 ? "boundary=full coulombic\n" : "boundary=dipolar\n");
    c.dolist();
    c.full_solve_rule();
    c.endlist();
    rs.default_ab = 1;
    rs.uniform_lookup = 1;
    rs.pass_count = 0;
  } else if (is(m, "atom_potentials") || is(m, "atom_potentials_no_grid")) {
    c.spacing_rule();
    c.buffer_rule();
    c.line("grid:quadratic interpolation\n");
    c.line("boundary=dipolar\n");
    c.dolist();
    c.short_solve_rule();
    c.endlist();
    rs.default_ab = 1;
    rs.uniform_lookup = 0;
    rs.atom_potentials_wanted = 1;
    if (is(m, "atom_potentials_no_grid")) rs.add_lattice_potentials = 1;
  } else if (is(m, "grid") || is(m, "surface_charge_grid") || is(m, "surface_energy_grid")) {
    if (!c.printed_buffer_rule()) c.line("grid:buffer distances=2 2 2\n");
    c.line("grid:quadratic interpolation\n");
    c.spacing_rule();
    c.line("boundary=dipolar\n");
    c.dolist();
    c.full_solve_rule();
    c.endlist();
    rs.default_ab = 1;
    rs.uniform_lookup = 0;
    rs.potential_grid_wanted = 1;
    if (is(m, "surface_charge_grid")) rs.surface_charge_grid = 1;
    if (is(m, "surface_energy_grid")) rs.surface_charge_halved = 1;
  } else if (is(m, "descriptors")) {
    // The spacing depends on the fine-grid option alone; the object's own grid spacing and buffer
    // are not consulted in this branch.
    c.line(pbq_want_fine_descriptor_grid(h) == 1 ? "grid:spacing=0.50\n" : "grid:spacing=1.00\n");
    c.line("grid:buffer distances=2 2 2\n");
    c.line("grid:quadratic interpolation\n");
    c.line("boundary=full coulombic\n");
    c.dolist();
    c.full_solve_rule();
    c.endlist();
    rs.descriptor_mode = 1;
    std::strcpy(rs.descriptor_scheme, "solvation:patch");
  } else if (is(m, "qscore")) {
    // Only the presence of a target is checked here; its atoms are not loaded as they are for
    // binding.
    if (pbq_has_target_molecule(h) != 1) {
      toolkit_print("no target qscore molecule to attach properties to!\n");
      return false;
    }
    c.spacing_rule();
    c.buffer_rule();
    c.line("dielectric model=molecular,smoothing=harmonic\n");
    c.line("boundary=dipolar\n");
    // The solvation form is written when the two dielectrics differ, as with the defaults 1 and
    // 80. This reads the values stored at the top of compose.
    c.line(rs.epsin != rs.epsout ? "action: solve, solvation,  convergence= 0.05, iterations=10\n"
                                 : "action: solve,  convergence= 0.05\n");
    rs.uniform_lookup = 0;
    rs.qscore_mode = 1;
    rs.default_ab = 1;
  } else if (is(m, "run")) {
    // This branch puts the object's settings into the text instead of the state, and opens the
    // list loop before them so that they are inside it.
    c.dolist();
    char name[setting_text_length + 1] = {};
    // A boundary name other than "dipolar" selects full coulombic, but no name at all selects
    // dipolar.
    if (pbq_has_boundary_conditions(h) == 1 && pbq_get_boundary_conditions(name, h) == 1)
      c.line(is(name, "dipolar") ? "boundary=dipolar\n" : "boundary=full coulombic\n");
    else
      c.line("boundary=dipolar\n");
    // The buffer is shared with the boundary name, so it is emptied before the next setting is
    // fetched into it.
    name[0] = '\0';
    if (pbq_has_interpolation(h) == 1 && pbq_get_interpolation(name, h) == 1 && is(name, "linear"))
      c.line("grid:linear interpolation\n");
    else
      c.line("grid:quadratic interpolation\n");
    // The result is ignored on purpose of the layout: without an attached buffer no buffer line
    // appears in this macro.
    c.printed_buffer_rule();
    std::int32_t dims[3];
    if (pbq_has_grid_dimensions(h) == 1 && pbq_get_grid_dimensions(dims, h) == 1)
      c.line(format_text("grid:dimensions= %d %d %d\n", dims[0], dims[1], dims[2]));
    else
      rs.request.dimensions_given = 0;
    float centre[3];
    if (pbq_has_grid_center(h) == 1 && pbq_get_grid_center(centre, h) == 1)
      c.line(format_text("center= %f %f %f\n", centre[0], centre[1], centre[2]));
    else
      rs.request.centre_set = 0;
    float s = 0.0f;
    if (pbq_has_grid_spacing(h) == 1 && pbq_get_grid_spacing(&s, h) == 1)
      c.line(format_text("grid:spacing= %f\n", s));
    else
      c.line("grid:spacing=0.50\n");
    c.full_solve_rule();
    c.endlist();
    std::int32_t u = 0;
    // The conditional applies to the whole "and" expression: u when the object has the setting and
    // it could be read, otherwise 0.
    rs.uniform_lookup = pbq_has_uniform(h) == 1 && pbq_get_uniform(&u, h) == 1 ? u : 0;
    object_log(h, "PARAMETER FILE:\n%s\n", c.text.c_str());
  } else if (is(m, "binding")) {
    c.spacing_rule();
    std::int32_t fi = 0;
    c.line(pbq_has_force_interpolation(h) == 1 && pbq_get_force_interpolation(&fi, h) == 1 && fi == 1
               ? "grid: linear interpolation\n"
               : "grid: quadratic interpolation\n");
    c.line("grid:buffer distances=2 2 2\n");
    c.dolist();
    c.line("macro:binding\n");
    c.endlist();
    rs.default_ab = 1;
    // A refusal here drops the lines already composed, because prepare_run stores the text only
    // after compose returns true.
    if (!target_setup(rs)) return false;
  } else if (is(m, "focussing") || is(m, "focussing_forces")) {
    const bool with_forces = is(m, "focussing_forces");
    if (with_forces) c.line("grid:quadratic interpolation\n");
    // Runs before the macro line is written, since the grid levels and placement are set in the
    // state and not through the text.
    if (!focussing_setup(rs)) return false;
    c.line("grid:buffer distances=2 2 2\n");
    c.line("grid:quadratic interpolation\n");
    c.line("boundary=dipolar\n");
    c.line("macro:focussing\n");
    rs.default_ab = 1;
    rs.uniform_lookup = 0;
    rs.focussing_mode = 1;
    if (with_forces) rs.focussing_forces_mode = 1;
  }
  return true;
}

void store_run_text(RunState& rs, const std::string& text) {
  // One extra byte holds the terminator. The text arrives as a std::string, so it does not depend
  // on the block that run_text pointed to before.
  rs.run_text = malloc_Z_of<char>(rs.handle, malloc_zeroed, static_cast<std::int64_t>(text.size()) + 1,
                                  rs.run_text, "param_name");
  std::memcpy(rs.run_text, text.data(), text.size());
  rs.run_text[text.size()] = '\0';
}

// Steps up to the parse; 1 to go on with the command loop, 0 to end the run.
int prepare_run(RunState& rs, const char* text, object_handle handle, std::string* composed) {
  rs.handle = handle;
  const int type = object_type_of_handle(handle);
  // The type is checked before the first allocation, because the allocations below go into this
  // object's memory table.
  if (type != calc_type_tag) {
    object_log(handle, "incorrect type of handle sent to pbq!= %d\n", type);
    return 0;
  }
  rs.model_name = malloc_Z_of<char>(handle, malloc_zeroed, 40, nullptr, "grid.name");
  // The grid's name and model_name share one block, so writing through either changes both.
  rs.potential_grid.name = rs.model_name;
  char* smtype = malloc_Z_of<char>(handle, malloc_zeroed, 40, nullptr, "smtype");
  std::strcpy(smtype, "discrete");
  reset_grid_request(&rs.request, 1);
  // The flags are cleared before compose runs; clearing them later would lose a spacing that a
  // rule has already marked as given.
  rs.request.dimensions_given = rs.request.extents_given = rs.request.spacing_given = 0;
  std::int32_t option = 0;
  if (pbq_has_clear_level_lists(handle) == 1 && pbq_get_clear_level_lists(&option, handle) == 1)
    rs.clear_level_lists = option;
  if (pbq_has_lookup(handle) == 1 && pbq_get_lookup(&option, handle) == 1) rs.lookup_forces_on = option;
  rs.run_macro_type[0] = '\0';
  const char* t = text ? text : "";
  // A single newline makes the text control text, so "forces\n" is parsed as commands while
  // "forces" names a macro.
  if (std::strchr(t, '\n')) {
    store_run_text(rs, t);
    rs.run_text_length = static_cast<std::int32_t>(std::strlen(t));
  } else {
    const bool file = std::strncmp(t, "file", 4) == 0;
    // Skips "file" and the one character after it: "file job.prm" gives "job.prm". A text of five
    // characters or fewer gives an empty name.
    const char* name = file ? (std::strlen(t) > 5 ? t + 5 : "") : t;
    // A longer name would be cut by the object's field and name another file.
    if (std::strlen(name) > static_cast<std::size_t>(setting_text_length)) {
      object_log(handle, "the %s name is longer than %d characters: %s\n", file ? "job file" : "macro type",
                 setting_text_length, name);
      report_error("%s name longer than %d characters\n", file ? "job file" : "macro type",
                   setting_text_length);
      return 0;
    }
    if (file)
      pbq_set_job_file(name, handle);
    else
      pbq_set_macro_type(name, handle);
    // Zero length goes with a file name in run_text; control text and composed macro text carry
    // their real length.
    rs.run_text_length = 0;
    char value[setting_text_length + 1] = {};
    // The object is asked, not the argument, so a job file it reports is used even when a macro
    // type was just set.
    if (pbq_has_job_file(handle) == 1 && pbq_get_job_file(value, handle) == 1) {
      store_run_text(rs, value);
      object_log(handle, "set to do file %s\n", value);
    } else {
      pbq_get_macro_type(rs.run_macro_type, handle);
      to_lower_string(rs.run_macro_type);
      object_log(handle, "macrotype is %s\n\n", rs.run_macro_type);
    }
  }
  if (rs.run_macro_type[0] != '\0') {
    bool known = false;
    for (const char* m : known_macros) known = known || is(m, rs.run_macro_type);
    if (!known) {
      object_log(handle, "no such macro as: %s\n", rs.run_macro_type);
      object_log(handle,
                 "possible are: \nrun\nqscore\natom_potentials_no_grid\natom_potentials\nforces\nfocussing\n"
                 "focussing_forces\nbinding\ngrid\nsurface_energy_grid\nsurface_charge_grid\ndescriptors\n"
                 "solvation\n");
      // The name is still usable in the message after the purge because run_macro_type is an array
      // inside RunState, not a block of the memory table.
      purge_memory_table(handle);
      object_log(handle, "exiting PBQ\n");
      report_error("no such macro as: %s\n", rs.run_macro_type);
      return 0;
    }
    // The order is fixed: files attach molecules to the object, molecule_setup loads them into the
    // state, and compose reads the list handle and the atom counts.
    if (is(rs.run_macro_type, "run") && !run_macro_files(rs)) return 0;
    if (!molecule_setup(rs)) return 0;
    composer c{rs, {}};
    if (!compose(rs, c)) return 0;
    if (composed) *composed = c.text;
    store_run_text(rs, c.text);
    rs.run_text_length = static_cast<std::int32_t>(c.text.size());
  }
  return 1;
}

}  // namespace

// Goes through the same preparation as a real run, so it also sets the macro type on the object
// and may attach molecules read from files. Control text or a job file composes nothing and gives
// an empty result. The returned string is independent of the memory table and survives the purge.
std::string pbq_compose_macro_text(const char* macro_type, object_handle handle) {
  auto rs = std::make_unique<RunState>();
  std::string text;
  if (prepare_run(*rs, macro_type, handle, &text) != 1) text.clear();
  purge_memory_table(handle);
  return text;
}

int pbq_run(const char* text, object_handle handle) {
  // The record goes on the heap because it is large; its energy array alone has 1000 floats.
  auto state = std::make_unique<RunState>();
  RunState& rs = *state;
  try {
    if (prepare_run(rs, text, handle, nullptr) != 1) return 0;
    set_memory_verbose(handle, 0);
    set_memory_strictness(handle, 3);
    float v = 0.0f;
    // Control text and job files skip compose, so this is where the object's dielectrics enter
    // their run state. It comes before the parse, and for macros it repeats the values already
    // stored.
    if (pbq_has_inner_dielectric(handle) == 1 && pbq_get_inner_dielectric(&v, handle) == 1) {
      rs.epsin = v;
      object_log(handle, "Inner dielectric set to %f\n", v);
    }
    if (pbq_has_outer_dielectric(handle) == 1 && pbq_get_outer_dielectric(&v, handle) == 1) {
      rs.epsout = v;
      object_log(handle, "Outer dielectric set to %f\n", v);
    }
    if (pbq_read_parameter_file(handle, rs.run_text, &rs.control, 1, rs.run_text_length) != 1) {
      object_log(handle, "the default parameter file, default.prm, could be found!\n");
      object_log(handle, "quitting\n");
      return 0;
    }
    object_log(handle, "number of commands found= %d\n", rs.control.list.num);
    // The loop's own result becomes the result of the run, so 0 can also mean that a command ended
    // it.
    return run_command_loop(rs);
  } catch (const ToolkitExit&) {
    // The run's arrays go; the kept result lists stay with the object.
    if (object_type_of_handle(handle) == calc_type_tag) purge_memory_table(handle);
    throw;
  }
}

}  // namespace pbq
