// The step after every action and the set-up of a solve: settings, grid,
// level hierarchy, dielectric maps, charges, ionic map and boundaries.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/units.h"
#include "pbq/foundation/util.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/descriptors.h"
#include "pbq/front/solve.h"
#include "pbq/grid/boundary_potential.h"
#include "pbq/grid/gaussian_map.h"
#include "pbq/grid/grid_interp.h"
#include "pbq/grid/grid_ops.h"
#include "pbq/grid/multigrid.h"
#include "pbq/grid/sphere_map.h"
#include "pbq/grid/surface_points.h"

namespace pbq {
namespace {

// Turns an action command into a ready multigrid problem and, for a solve, runs it through to the
// forces. after_action sums the charges, picks gaussian defaults and calls solve_setup, whose
// steps hand their results on through RunState: the grid is placed and checked, levels are
// allocated, level 0 gets its dielectric faces, and coarser levels are derived from those.
// Charges, the ionic map and boundary potentials come last, because they need the finished maps.
// The potential grid's own array doubles as scratch space for densities, sphere labels and charges
// before it finally holds the potential.
constexpr int model_name_length = 40;

// A null text counts as no match here and in begins, so callers may pass an unset model name or
// action text. The match may sit anywhere in the text, whereas named demands the whole string:
// "gaussian exponential" satisfies contains("gaussian") but not named(rs, "gaussian").
bool contains(const char* word, const char* text) { return text && find_substring(word, text) != 0; }
bool begins(const char* word, const char* text) { return text && find_substring(word, text) == 1; }
bool named(const RunState& rs, const char* name) {
  return rs.model_name && std::strcmp(rs.model_name, name) == 0;
}

// Cuts the name to 39 characters and ends it with a zero, so the 40-byte buffer cannot overflow.
// The buffer must already exist, which is why ensure_model_name runs first in both entry points.
// memmove keeps the copy valid even if the source overlaps the buffer.
void set_model_name(RunState& rs, const char* name) {
  const std::size_t n = std::min(std::strlen(name), static_cast<std::size_t>(model_name_length - 1));
  std::memmove(rs.model_name, name, n);
  rs.model_name[n] = '\0';
}

// Logs the reason on the object before throwing, so the log explains the refusal. It does not
// return; callers rely on that and use the tested values directly afterwards.
[[noreturn]] void refuse_solve(const RunState& rs, const std::string& message) {
  object_log(rs.handle, "%s\n", message.c_str());
  raise_toolkit_exit(exit_code::no_radius, message);
}

// Gives the run a zero-filled name buffer when it has none, so later comparisons see an empty
// string and not a null pointer. The grid record shares this pointer; it does not get a copy of
// the text.
void ensure_model_name(RunState& rs) {
  if (!rs.model_name)
    rs.model_name = malloc_Z_of<char>(rs.handle, malloc_zeroed, model_name_length, nullptr, "grid.name");
  rs.potential_grid.name = rs.model_name;
}

// The atoms moved by `shift` along one axis, for maps taken at face midpoints.
std::vector<atom_record> shifted_atoms(const RunState& rs, int axis, float shift) {
  std::vector<atom_record> a(rs.atoms, rs.atoms + rs.atom_count);
  for (atom_record& r : a) (axis == 0 ? r.x : axis == 1 ? r.y : r.z) += shift;
  return a;
}

void log_boundary_count(const RunState& rs) {
  object_log(rs.handle, "number of boundary points= %d\n", rs.level_darray[0].list.count);
}

// The grid record comes by value, but its val pointer still leads to the caller's array.
// gaussian_model_maps uses this to send the density either to the potential grid or straight into
// a face array by changing pg.val first.
void gaussian_density(RunState& rs, grid_record g, const atom_record* atoms) {
  gaussian_map(rs.handle, rs.atom_count, atoms, rs.gwidth, rs.gpre, 0.001f, gaussian_sum, g, rs.atom_charges);
}

// Sizes the kept array to the present grid and then copies the values, so a copy left by an
// earlier solve of another size is replaced. The caller sets the matching "current" flag, which
// tells later readers that the copy belongs to this solve.
void copy_values(RunState& rs, float** keep, const char* name) {
  const std::int64_t n = grid_point_count(rs.potential_grid);
  *keep = malloc_Z_of<float>(rs.handle, malloc_plain, n, *keep, name);
  std::memcpy(*keep, rs.potential_grid.val, sizeof(float) * static_cast<std::size_t>(n));
}

// Builds level 0's faces from a sum of atom gaussians, in one of two ways. With midpoint_faces 0
// the density is taken at the grid points and turned into faces in one call; with 1 it is
// evaluated separately at the edge middles of each axis. The potential grid is scratch space here
// and is left zeroed.
void gaussian_model_maps(RunState& rs) {
  const std::int32_t n = rs.atom_count;
  rs.gwidth = malloc_Z_of<float>(rs.handle, malloc_resize, n, rs.gwidth, "gwidth");
  rs.gpre = malloc_Z_of<float>(rs.handle, malloc_resize, n, rs.gpre, "gpre");
  // Whatever the caller did not give is filled in: a missing prefactor becomes 2.7, and missing
  // widths are derived from the prefactors and radii. The prefactors must therefore be set before
  // gaussian_exponents runs. When both were given, neither array is changed.
  if (!rs.widths_given && !rs.prefactors_given) {
    std::fill(rs.gpre, rs.gpre + n, 2.7f);
    gaussian_exponents(rs.gpre, rs.atom_radii, rs.gwidth, n);
  } else if (rs.widths_given && !rs.prefactors_given) {
    std::fill(rs.gpre, rs.gpre + n, 2.7f);
  } else if (!rs.widths_given && rs.prefactors_given) {
    gaussian_exponents(rs.gpre, rs.atom_radii, rs.gwidth, n);
  }
  grid_record& pg = rs.potential_grid;
  const std::int64_t points = grid_point_count(pg);
  zero_grid(pg);
  const float A = rs.exponential_factor, B = rs.face_weighting;
  const bool surface_copy = rs.solvation_option && rs.surface_charge_on;
  // The density at the grid points is also needed in the midpoint model when surface charges are
  // wanted, because the saved copy is taken from it. In that case it does not feed the dielectric
  // faces.
  if (rs.midpoint_faces == 0 || surface_copy) {
    if (rs.fine_complex_stage) {
      print_grid_extents(pg);
      print_grid_extents(rs.macro_grids[macro_grid::target_gaussian]);
      // The complex's density is put together from the target and ligand maps kept by their own
      // earlier runs. This works because the map is a plain sum over atoms, so the two parts add
      // up without evaluating the atoms again.
      put_grid(&pg, rs.macro_grids[macro_grid::target_gaussian]);
      add_grid(&pg, rs.macro_grids[macro_grid::ligand_gaussian]);
      object_log(rs.handle, "making grid from saved pair\n");
    } else {
      gaussian_density(rs, pg, rs.atoms);
    }
    if (surface_copy) {
      copy_values(rs, &rs.surface_density_save, "gs_save.val");
      rs.surface_density_save_current = 1;
      object_log(rs.handle, "saving gaussian map for surface charge assignment\n");
      float top = 0.0f;
      for (std::int64_t p = 0; p < points; ++p) top = std::max(top, pg.val[p]);
      object_log(rs.handle, "max x is %f \n", top);
    }
    // The copies for forces and for the later complex run are taken while pg still holds the
    // density, ahead of the conversion to dielectric faces. The force copy is kept just for a
    // non-zero B, the same condition under which solve_forces looks for it.
    if (rs.midpoint_faces == 0) {
      if (rs.forces_on && B != 0.0f) {
        copy_values(rs, &rs.density_save, "gg_save.val");
        rs.density_save_current = 1;
      }
      if (rs.target_stage) {
        init_grid_record(rs.handle, &rs.macro_grids[macro_grid::target_gaussian], pg, 1);
        object_log(rs.handle, "copying grids, scales= %f %f\n",
                   rs.macro_grids[macro_grid::target_gaussian].spacing, pg.spacing);
        object_log(rs.handle, "saving target gaussian map %f\n",
                   rs.macro_grids[macro_grid::target_gaussian].spacing);
      }
      if (rs.ligand_stage) {
        init_grid_record(rs.handle, &rs.macro_grids[macro_grid::ligand_gaussian], pg, 1);
        object_log(rs.handle, "saving ligand gaussian map %f\n",
                   rs.macro_grids[macro_grid::ligand_gaussian].spacing);
      }
      make_dielectric_map(pg, rs.level_eps[0], rs.epsin, rs.epsout, A, 0, 2, B);
    }
  }
  if (rs.midpoint_faces == 1) {
    level_maps& m = rs.level_eps[0];
    float* faces[3] = {m.x, m.y, m.z};
    for (float* f : faces) std::fill(f, f + points, 0.0f);
    // pg.val is pointed at each face array in turn, so density and conversion happen in place
    // without a fourth array. The original pointer must come back after the loop; otherwise the
    // zero_grid at the end of this function would wipe the z faces.
    float* saved = pg.val;
    for (int axis = 0; axis < 3; ++axis) {
      pg.val = faces[axis];
      const std::vector<atom_record> moved = shifted_atoms(rs, axis, -0.5f * pg.spacing);
      gaussian_density(rs, pg, moved.data());
      make_dielectric_map(pg, m, rs.epsin, rs.epsout, A, 1, 0, B);
    }
    pg.val = saved;
  }
  make_dielectric_boundary_list(rs.handle, rs.level_eps[0], pg, &rs.level_darray[0].list,
                                rs.fine_complex_stage ? 3 : 2);
  log_boundary_count(rs);
  zero_grid(pg);
}

// A smoothing name other than "discrete" or "harmonic" leaves the faces as
// dielectric_from_fraction made them. The order of the two dielectrics depends on the caller: the
// accessible model passes inside then outside, the molecular model the reverse.
void smoothing(RunState& rs, const char* harmonic_message, float eps_m, float eps_u) {
  if (std::strcmp(rs.smoothing_name, "discrete") == 0) {
    dielectric_at_surface_points(rs.level_eps[0], rs.potential_grid, eps_m, eps_u, nullptr, 0,
                                 rs.surface_points, rs.surface_point_count, 1);
  } else if (std::strcmp(rs.smoothing_name, "harmonic") == 0) {
    object_log(rs.handle, "%s", harmonic_message);
    dielectric_at_surface_points(rs.level_eps[0], rs.potential_grid, eps_m, eps_u, nullptr, 0,
                                 rs.surface_points, rs.surface_point_count, 0);
  }
}

// Clears the pointer and the count together with the memory, so the next solve's search for cuts
// starts from nothing and no count outlives its array.
void release_surface_points(RunState& rs) {
  if (rs.surface_points) free_Z(rs.handle, rs.surface_points);
  rs.surface_points = nullptr;
  rs.surface_point_count = 0;
}

// The size follows the grid's dimensions at the moment of the call, so molecular_model_maps calls
// this after it has enlarged the grid.
void ensure_ival(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  pg.ival = malloc_Z_of<std::int32_t>(rs.handle, malloc_zeroed, grid_point_count(pg), pg.ival, "grid.ival");
}

// The discrete faces of a sphere model: each face takes the dielectric of
// the side that holds the middle of its edge, that is eps_in when the
// middle lies inside a sphere. The cut points give this only for the edges
// whose two points lie on different sides; an edge whose points are both
// outside can still pass through a small sphere (or, with both inside,
// through the gap between two), and only the middles themselves tell. Each
// axis's middles are the grid points of the spheres moved back by half a
// spacing, marked straight into that axis's face array.
void midpoint_faces_of_spheres(RunState& rs) {
  grid_record g = rs.potential_grid;
  g.ival = nullptr;
  float* faces[3] = {rs.level_eps[0].x, rs.level_eps[0].y, rs.level_eps[0].z};
  const std::int64_t n = grid_point_count(g);
  for (int axis = 0; axis < 3; ++axis) {
    // Every face starts as solvent and the labelling then overwrites those whose middle is inside
    // a sphere. With spacing 1 and a sphere of total radius 0.3 at 0.5, points 0 and 1 are both
    // outside, but the centre moved to 0 covers point 0, so the face between them becomes eps_in.
    std::fill(faces[axis], faces[axis] + n, rs.epsout);
    g.val = faces[axis];
    const std::vector<atom_record> moved = shifted_atoms(rs, axis, -0.5f * g.spacing);
    label_grid_by_spheres(moved.data(), "atoms", rs.atom_radii, g, rs.probe_radius, rs.atom_count,
                          label_word(rs.epsin));
  }
}

// Labels the points inside the spheres with 1 on a zeroed grid, finds the edges where the label
// changes, and turns the labels into faces. The discrete choice then replaces the faces from the
// edge middles, while the others refine them with the cut points. The boundary list is made last
// because it has to describe the final faces.
void sphere_model_maps(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  zero_grid(pg);
  ensure_ival(rs);
  map_spheres_to_grid(nullptr, nullptr, rs.atoms, rs.atom_radii, pg, rs.probe_radius, 0, 0, 0, rs.atom_count,
                      label_word(1.0f));
  find_map_cuts(rs.handle, pg, &rs.surface_points, &rs.surface_point_count);
  // The cut points lie at the middles of their edges; moved onto the atom
  // spheres they tell the smoothing where along each edge the surface lies.
  {
    std::vector<float> spheres(4 * static_cast<std::size_t>(rs.atom_count));
    for (std::int32_t a = 0; a < rs.atom_count; ++a) {
      spheres[4 * a] = rs.atoms[a].x;
      spheres[4 * a + 1] = rs.atoms[a].y;
      spheres[4 * a + 2] = rs.atoms[a].z;
      spheres[4 * a + 3] = rs.atom_radii ? rs.atom_radii[a] : 0.0f;
    }
    reposition_points_to_spheres(rs.handle, pg, nullptr, 0, rs.surface_points, rs.surface_point_count,
                                 spheres.data(), rs.atom_count, nullptr, 0, rs.probe_radius);
  }
  dielectric_from_fraction(pg, rs.level_eps[0], rs.epsin, rs.epsout);
  if (std::strcmp(rs.smoothing_name, "discrete") == 0)
    midpoint_faces_of_spheres(rs);
  else
    smoothing(rs, "HARMONIC SMOOTHING: ACCESSIBLE\n", rs.epsin, rs.epsout);
  make_dielectric_boundary_list(rs.handle, rs.level_eps[0], pg, &rs.level_darray[0].list, 2);
  log_boundary_count(rs);
  // The boundary points are turned into coordinates and moved onto the atom surfaces. The
  // iteration's preparation evaluates the Coulomb potential at these coordinates, using the same
  // boundary count, so list and coordinates must come from the same solve.
  if (rs.solvation_option) {
    boundary_points_to_coordinates(rs.handle, rs.level_darray[0].list, pg, &rs.boundary_point_coords, 0);
    rs.boundary_coords_current = 1;
    reposition_points_to_atoms(rs.handle, pg, nullptr, 0, rs.boundary_point_coords,
                               std::max(rs.level_darray[0].list.count, 0), rs.atoms, rs.atom_radii,
                               rs.atom_count, nullptr, 0, nullptr, rs.probe_radius, 0);
  }
  release_surface_points(rs);
}

// Gets the molecular volume in two passes: the probe-expanded atoms are filled with 1, then probe
// spheres centred on the surface of that volume are filled with 0. What remains is the space that
// no probe can reach. The cut points serve as the probe centres throughout, so they are freed at
// the very end.
void molecular_model_maps(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  int ext[3] = {0, 0, 0};
  grid_extension_counts(rs.atoms, rs.atom_radii, pg, rs.probe_radius, 0, rs.atom_count, &ext[0], &ext[1],
                        &ext[2]);
  const std::int32_t dims[3] = {pg.nx, pg.ny, pg.nz};
  bool grown = false;
  if (ext[0] || ext[1] || ext[2]) {
    toolkit_print("boundary CHECK returns %d %d %d\n", ext[0], ext[1], ext[2]);
    // An axis on which the expanded spheres do not fit gets m extra points at both ends. With a
    // probe of 1.4 and spacing 0.5, m is 2 + 1 = 3 and the axis grows by 6. Adding an even number
    // around an unchanged centre keeps the original points where they were, so the middle block
    // can be cut out again later.
    const std::int32_t m = static_cast<std::int32_t>(rs.probe_radius * 1.0f / pg.spacing) + 1;
    if (ext[0]) pg.nx += 2 * m;
    if (ext[1]) pg.ny += 2 * m;
    if (ext[2]) pg.nz += 2 * m;
    grown = true;
    pg.val = malloc_Z_of<float>(rs.handle, malloc_resize, grid_point_count(pg), pg.val, "grid.val");
  }
  ensure_ival(rs);
  zero_grid(pg);
  map_spheres_to_grid(nullptr, nullptr, rs.atoms, rs.atom_radii, pg, rs.probe_radius, 0, 0, 0, rs.atom_count,
                      label_word(1.0f));
  float* cuts = nullptr;
  int cut_count = 0;
  find_mask_cuts(rs.handle, pg, &cuts, &cut_count);
  reposition_points_to_atoms(rs.handle, pg, nullptr, 0, cuts, cut_count, rs.atoms, rs.atom_radii,
                             rs.atom_count, nullptr, 0, nullptr, rs.probe_radius, 0);
  // The marks of the first pass are wiped so that the pass over the probe spheres starts from
  // zeros. The values in pg.val must stay, since the second pass carves into them.
  std::fill(pg.ival, pg.ival + grid_point_count(pg), 0);
  map_spheres_to_grid(nullptr, cuts, nullptr, nullptr, pg, rs.probe_radius, 0, 0, cut_count, 0,
                      label_word(0.0f));
  if (grown) {
    const std::int32_t ax = pg.nx, ay = pg.ny, az = pg.nz;
    // The original dimensions go back into pg first, while the enlarged ones are passed
    // separately, so the centre block can be gathered within the same array. The arrays may be
    // shrunk only after that, because the block is still spread over the larger size.
    pg.nx = dims[0];
    pg.ny = dims[1];
    pg.nz = dims[2];
    extract_center_block(pg, ax, ay, az);
    pg.val = malloc_Z_of<float>(rs.handle, malloc_resize, grid_point_count(pg), pg.val, "grid.val");
    pg.ival = malloc_Z_of<std::int32_t>(rs.handle, malloc_resize, grid_point_count(pg), pg.ival, "grid.ival");
  }
  find_map_cuts(rs.handle, pg, &rs.surface_points, &rs.surface_point_count);
  reposition_points_to_spheres(rs.handle, pg, nullptr, 0, rs.surface_points, rs.surface_point_count, nullptr,
                               0, cuts, cut_count, rs.probe_radius);
  dielectric_from_fraction(pg, rs.level_eps[0], rs.epsin, rs.epsout);
  // The dielectrics are swapped compared with the accessible model. The surface points here were
  // moved onto probe spheres, whose inside is solvent, not onto atom spheres, whose inside is
  // solute.
  smoothing(rs, "HARMONIC SMOOTHING: MOLECULAR\n", rs.epsout, rs.epsin);
  make_dielectric_boundary_list(rs.handle, rs.level_eps[0], pg, &rs.level_darray[0].list, 2);
  log_boundary_count(rs);
  release_surface_points(rs);
  if (rs.solvation_option) {
    boundary_points_to_coordinates(rs.handle, rs.level_darray[0].list, pg, &rs.boundary_point_coords, 0);
    rs.boundary_coords_current = 1;
    const std::int32_t count = std::max(rs.level_darray[0].list.count, 0);
    // With indices kept, the boundary points are moved onto the probe spheres and mac_index
    // records the sphere each belongs to. The probe centres and the moved points are then copied
    // to qs_acc and qs_mol, because cuts is freed below and the indices would otherwise refer to
    // nothing.
    if (rs.keep_molecular_indices) {
      rs.mac_index = malloc_Z_of<std::int32_t>(rs.handle, malloc_zeroed, count, rs.mac_index, "mac_index");
      rs.mac_inv_index =
          malloc_Z_of<std::int32_t>(rs.handle, malloc_zeroed, count, rs.mac_inv_index, "mac_inv_index");
      reposition_points_to_atoms(rs.handle, pg, nullptr, 0, rs.boundary_point_coords, count, nullptr, nullptr,
                                 0, cuts, cut_count, rs.mac_index, rs.probe_radius, 0);
      rs.qs_acc = malloc_Z_of<float>(rs.handle, malloc_plain, 3 * static_cast<std::int64_t>(cut_count),
                                     rs.qs_acc, "qs_acc");
      std::memcpy(rs.qs_acc, cuts, sizeof(float) * 3 * static_cast<std::size_t>(cut_count));
      rs.qs_acc_count = cut_count;
      rs.qs_mol = malloc_Z_of<float>(rs.handle, malloc_plain, 3 * static_cast<std::int64_t>(count), rs.qs_mol,
                                     "qs_mol");
      std::memcpy(rs.qs_mol, rs.boundary_point_coords, sizeof(float) * 3 * static_cast<std::size_t>(count));
      rs.qs_mol_count = count;
    }
  }
  if (cuts) free_Z(rs.handle, cuts);
}

// Takes the count and tolerance from the action; a missing one leaves the earlier setting in
// force. A tolerance alone does not set iteration_limit_given, and that lets the iteration run up
// to the larger tolerance cap. A count of -5 with tolerance 0.001 is therefore treated as
// tolerance only.
void settle_iterations(RunState& rs, const control_action& action) {
  rs.solvation_option = action.second;
  // A count of 0 or below is no count.
  const std::int32_t N = action.first > 0 ? action.first : 0;
  const float K = action.value;
  if (N != 0) rs.iteration_limit_given = 1;
  if (N != 0 && K != 0.0f) {
    rs.iteration_limit = N;
    rs.convergence = K;
    object_log(rs.handle, "set to do %d iterations or till grid energy changes by less than %f\n", N, K);
  } else if (N != 0) {
    rs.iteration_limit = N;
    object_log(rs.handle, "set to do %d iterations\n", N);
  } else if (K != 0.0f) {
    rs.convergence = K;
    object_log(rs.handle, "set to iterate until grid energy changes by less than %f\n", K);
  }
  // With neither a limit nor a tolerance the loop in iterate would stop after its first pass,
  // since i = 0 already reaches limit - 1. The default of 10 prevents that.
  if (rs.iteration_limit <= 0 && rs.convergence == 0.0f) {
    rs.iteration_limit = 10;
    object_log(rs.handle, "set to default %d iterations\n", rs.iteration_limit);
  }
}

// Moves the centre in a fixed order: the given offset, the random offset, the snap to a
// synchronisation point, then an explicit centre that overrides them all. Offsets are in grid
// units and are scaled by the spacing, so spacing and inv_spacing must be final and agree before
// this runs.
void place_grid(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  const float h = pg.spacing;
  if (rs.translate_on) {
    object_log(rs.handle, "TRANSLATING! %f %f %f\n", rs.translate_offset[0], rs.translate_offset[1],
               rs.translate_offset[2]);
    pg.center_x += rs.translate_offset[0] * h;
    pg.center_y += rs.translate_offset[1] * h;
    pg.center_z += rs.translate_offset[2] * h;
  }
  if (rs.random_translate_on) {
    float d[3];
    // The remainder gives -5000 to 4999, so each shift lies between -0.5 and 0.4999 grid units.
    // That covers one full cell of possible positions relative to the atoms.
    for (float& v : d) v = static_cast<float>(std::rand() % 10000 - 5000) * 0.0001f;
    object_log(rs.handle, "TRANSLATING BY RANDOM AMOUNT: %f %f %f grid units\n", d[0], d[1], d[2]);
    pg.center_x += d[0] * h;
    pg.center_y += d[1] * h;
    pg.center_z += d[2] * h;
  }
  float shift[3];
  // A point supplied through the object replaces the run's own synchronisation point. It also
  // switches snapping on, unless the state is -1, which is left as it is and still counts as on in
  // the test below.
  if (pbq_has_grid_shift(rs.handle) == 1 && pbq_get_grid_shift(shift, rs.handle) == 1) {
    if (rs.grid_shift_state != -1) rs.grid_shift_state = 1;
    std::copy(shift, shift + 3, rs.sync_point);
  }
  if (rs.grid_shift_state != 0) {
    float* c[3] = {&pg.center_x, &pg.center_y, &pg.center_z};
    object_log(rs.handle, "center original =%f %f %f\n", *c[0], *c[1], *c[2]);
    float f[3];
    for (int a = 0; a < 3; ++a) f[a] = (rs.sync_point[a] - *c[a]) * pg.inv_spacing;
    object_log(rs.handle, "x, y, z, inv, spa= %f %f %f %f %f\n", f[0], f[1], f[2], pg.inv_spacing, h);
    object_log(rs.handle, "synch x,y,z= %f %f %f\n", rs.sync_point[0], rs.sync_point[1], rs.sync_point[2]);
    for (int a = 0; a < 3; ++a) {
      // Moves the centre by the smallest step that puts the synchronisation point a whole number
      // of spacings away. For centre 10.0, point 12.35 and spacing 0.5, f is 4.7; the fraction 0.7
      // folds to -0.3, the centre becomes 9.85 and f becomes 5. Without the fold the centre could
      // move by almost a full spacing.
      float d = f[a] - std::trunc(f[a]);
      if (d > 0.5f) d -= 1.0f;
      if (d < -0.5f) d += 1.0f;
      *c[a] += h * d;
      f[a] = (rs.sync_point[a] - *c[a]) * pg.inv_spacing;
    }
    object_log(rs.handle, "center adjusted to %f %f %f\n", *c[0], *c[1], *c[2]);
    object_log(rs.handle, "synch point to %f %f %f\n", f[0], f[1], f[2]);
    object_log(rs.handle, "synched on %f %f %f\n", rs.sync_point[0], rs.sync_point[1], rs.sync_point[2]);
  }
  float centre[3];
  if (pbq_has_explicit_center(rs.handle) == 1 && pbq_get_explicit_center(centre, rs.handle) == 1) {
    pg.center_x = centre[0];
    pg.center_y = centre[1];
    pg.center_z = centre[2];
    object_log(rs.handle, "grid center explicitly set to: %10.4f %10.4f %10.4f \n", centre[0], centre[1],
               centre[2]);
  }
  object_log(rs.handle, "grid spacing: %f\n", pg.spacing);
  object_log(rs.handle, "grid center: %f %f %f\n", pg.center_x, pg.center_y, pg.center_z);
  object_log(rs.handle, "grid dimensions: %d %d %d\n", pg.nx, pg.ny, pg.nz);
}

// A grid centred on the atoms' box moves with the atoms that set the box's
// faces: per axis the first atom (of non-zero radius) with the lowest x - r
// and the first with the highest x + r, as the grid set-up finds them. A
// centre snapped to a synchronisation point or given explicitly does not
// follow the atoms.
void note_centre_atoms(RunState& rs, bool centre_from_atoms) {
  float centre[3];
  const bool fixed = rs.grid_shift_state != 0 || (pbq_has_explicit_center(rs.handle) == 1 &&
                                                  pbq_get_explicit_center(centre, rs.handle) == 1);
  rs.centre_follows_atoms = centre_from_atoms && !fixed ? 1 : 0;
  // An index of -1 marks a side without an atom, for example when every radius is zero, and
  // solve_forces skips it. The strict comparisons below keep the first atom when two reach equally
  // far.
  for (auto& a : rs.centre_atoms) a[0] = a[1] = -1;
  if (!rs.centre_follows_atoms) return;
  float hi[3] = {-1000000.0f, -1000000.0f, -1000000.0f}, lo[3] = {1000000.0f, 1000000.0f, 1000000.0f};
  for (std::int32_t i = 0; i < rs.atom_count; ++i) {
    const float r = rs.atom_radii ? rs.atom_radii[i] : 0.0f;
    if (r == 0.0f) continue;
    const float p[3] = {rs.atoms[i].x, rs.atoms[i].y, rs.atoms[i].z};
    for (int d = 0; d < 3; ++d) {
      if (p[d] + r > hi[d]) {
        hi[d] = p[d] + r;
        rs.centre_atoms[d][1] = i;
      }
      if (p[d] - r < lo[d]) {
        lo[d] = p[d] - r;
        rs.centre_atoms[d][0] = i;
      }
    }
  }
}

// Every charge must lie where its interpolation stencil reaches only
// interior points of the grid: a charge on a boundary face (or beyond) would
// be left out of the grid energy while the uniform reference still counts
// it, and the difference would be reported as a solvation energy.
void refuse_charges_off_grid(RunState& rs) {
  const grid_record& pg = rs.potential_grid;
  const std::int32_t dim[3] = {pg.nx, pg.ny, pg.nz};
  // Linear charges cover their cell's corners, quadratic ones the nearest
  // point and its neighbours.
  const float margin = rs.atom_interpolation == 1 ? 1.5f : 1.0f;
  for (std::int32_t a = 0; a < rs.atom_count; ++a) {
    if (rs.atom_charges[a] == 0.0f) continue;
    const float pos[3] = {rs.atoms[a].x, rs.atoms[a].y, rs.atoms[a].z};
    bool inside = true;
    for (int d = 0; d < 3; ++d) {
      const double g = (static_cast<double>(pos[d]) - grid_lo(pg, d)) / pg.spacing;
      // Written as a negated range test so that a coordinate that is not a number also fails it;
      // every comparison with such a value is false.
      if (!(g >= margin && g <= dim[d] - 1 - margin)) inside = false;
    }
    if (inside) continue;
    const std::string message = format_text(
        "charge %d (%f e) at %f %f %f lies off the grid (%f to %f, %f to %f, %f to %f inside its "
        "boundary): the grid must hold every charge, the solve is abandoned",
        a + 1, rs.atom_charges[a], pos[0], pos[1], pos[2], grid_lo(pg, 0) + margin * pg.spacing,
        grid_lo(pg, 0) + (dim[0] - 1 - margin) * pg.spacing, grid_lo(pg, 1) + margin * pg.spacing,
        grid_lo(pg, 1) + (dim[1] - 1 - margin) * pg.spacing, grid_lo(pg, 2) + margin * pg.spacing,
        grid_lo(pg, 2) + (dim[2] - 1 - margin) * pg.spacing);
    refuse_solve(rs, message);
  }
}

// Lays out the level hierarchy and resets the lists of the previous solve. Array pointers already
// held are passed back to the allocator for reuse, so the geometry is replaced without losing
// track of the memory.
void build_levels(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  rs.level_grid[0] = pg;
  grid_record src0 = rs.level_source[0];
  rs.level_source[0] = pg;
  // Level 0's source takes the new geometry but keeps its own array pointer. Leaving pg.val in
  // place would make source and potential the same memory.
  rs.level_source[0].val = src0.val;
  rs.level_source[0].ival = nullptr;
  rs.level_source[0].name = nullptr;
  for (int L = 1; L < rs.multigrid_levels; ++L) {
    const grid_record& up = rs.level_grid[L - 1];
    grid_record g = up;
    set_grid_record_spacing(g, 2.0f * up.spacing);
    // Halving keeps both end points when the count is odd: 65 points become 33, then 17, and 32
    // steps of twice the spacing span the same length as 64 fine steps.
    g.nx = (up.nx + 1) / 2;
    g.ny = (up.ny + 1) / 2;
    g.nz = (up.nz + 1) / 2;
    g.ival = nullptr;
    g.name = nullptr;
    const std::int64_t n = grid_point_count(g);
    g.val = malloc_Z_of<float>(rs.handle, malloc_zeroed, n, rs.level_grid[L].val, "Grid[].val");
    grid_record s = g;
    s.val = malloc_Z_of<float>(rs.handle, malloc_zeroed, n, rs.level_source[L].val, "Qmap[i].val");
    rs.level_grid[L] = g;
    rs.level_source[L] = s;
  }
  for (int L = 0; L < level_list_records; ++L) {
    darray_record& d = rs.level_darray[L];
    d.list.count = 0;
    d.list.red_count = 0;
    d.eps_out = rs.epsout;
    d.eps_in = rs.epsin;
    rs.level_qarray[L].count = 0;
    rs.level_qarray[L].red_count = 0;
  }
  for (int L = 0; L < rs.multigrid_levels; ++L) {
    const std::int64_t n = grid_point_count(rs.level_grid[L]);
    // One allocation holds the three face arrays and the two diagonals, five times n values in
    // all. The x pointer is the start of the block and the one handed back for reallocation, so it
    // must not be pointed elsewhere and the other four must not be freed on their own.
    float* block = malloc_Z_of<float>(rs.handle, malloc_zeroed, 5 * n, rs.level_eps[L].x, "Eps.x");
    rs.level_eps[L] = level_maps{block, block + n, block + 2 * n, block + 4 * n, block + 3 * n};
  }
}

void coarse_levels(RunState& rs) {
  if (rs.epsin != rs.epsout) {
    // Plain averaging along the grid lines first; the solve averages
    // through the coarse faces only when the iteration with plain maps runs
    // away (see build_coarse_maps).
    build_coarse_maps(rs, 1);
    return;
  }
  // Puts back the model name that solve_setup replaced to skip the map builders. With equal
  // dielectrics the faces are constant, so they are filled directly and the boundary lists stay
  // empty. The diagonal is the sum of six equal faces, hence 6 times eps_in.
  set_model_name(rs, rs.model_name_saved);
  for (int L = 0; L < rs.multigrid_levels; ++L) {
    const std::int64_t n = grid_point_count(rs.level_grid[L]);
    const level_maps& m = rs.level_eps[L];
    std::fill(m.x, m.x + n, rs.epsin);
    std::fill(m.y, m.y + n, rs.epsin);
    std::fill(m.z, m.z + n, rs.epsin);
    std::fill(m.diag, m.diag + n, 6.0f * rs.epsin);
    std::fill(m.inv_diag, m.inv_diag + n, 1.0f / (6.0f * rs.epsin));
  }
}

// Spreads the atom charges over the potential grid and collects the charged points into level 0's
// list. The scaling takes level 0's dielectric maps, so coarse_levels must have finished them,
// diagonals included.
void level0_charges(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  if (!rs.fine_complex_stage) zero_grid(pg);
  mark_grid_near_atoms(rs.handle, rs.atoms, rs.atom_count, 0, pg, 1, rs.atom_interpolation);
  atoms_to_grid(rs.handle, rs.atoms, rs.atom_count, rs.atom_charges, pg, 1, rs.atom_interpolation);
  make_charge_list(rs.handle, pg, 1, &rs.level_qarray[0]);
  if (rs.ligand_stage) {
    // The ligand's list is copied before scaling, so the kept charges do not depend on this run's
    // dielectric maps. Its two colours are sorted separately, because the first red_count entries
    // must remain the red ones.
    copy_qarray_or_exit(rs.handle, &rs.saved_qarray, rs.level_qarray[0]);
    qarray& s = rs.saved_qarray;
    object_log(rs.handle, "sort %d and %d\n", s.red_count, s.count - s.red_count);
    quicksort_qarray(s.v, 0, s.red_count - 1);
    quicksort_qarray(s.v, s.red_count, s.count - 1);
  }
  scale_charge_items(rs.level_qarray[0], rs.level_eps[0], pg.spacing, 0);
}

// A salt value on the object overrides the run's. With salt and unequal dielectrics, level 0's
// source array gets two halves of n values: the first holds the charge sources, the second marks
// the points near atoms with 1. The iteration turns to this map only if both the pointer and
// level0_source_points are set.
void ionic_map(RunState& rs) {
  float object_salt = 0.0f;
  if (pbq_has_salt(rs.handle) == 1 && pbq_get_salt(&object_salt, rs.handle) == 1) rs.salt = object_salt;
  grid_record& src = rs.level_source[0];
  const std::int64_t n = grid_point_count(rs.potential_grid);
  if (rs.epsin != rs.epsout && rs.salt > 0.0f) {
    src.val = malloc_Z_of<float>(rs.handle, malloc_zeroed, 2 * n, src.val, "Qmap[0].val");
    rs.level0_source_points = n;
    const qarray& q = rs.level_qarray[0];
    // The source values are read from the charge list after level0_charges has scaled it, so these
    // two steps cannot change places. Points without a charge keep the zero from the allocation.
    for (std::int32_t e = 0; e < q.count; ++e) src.val[q.v[e].index] = q.v[e].source;
    rs.ionic_factor = 1.0f / (debye_factor * debye_factor);
    grid_record ions = rs.potential_grid;
    ions.val = src.val + n;
    ions.ival = nullptr;
    label_grid_by_spheres(rs.atoms, "atoms", rs.atom_radii, ions, 2.0f, rs.atom_count, label_word(1.0f));
    return;
  }
  // No ionic map this solve: the relaxation adds the charge list itself. A
  // source of an earlier solve stays allocated but is never read again.
  src.val = nullptr;
  rs.level0_source_points = 0;
}

// The ligand's atoms directly follow the target's in the atom arrays, so the sum starts at
// target_atom_count. Absolute values are used so that a neutral ligand with separated charges
// still counts as charged.
float ligand_abs_charge(const RunState& rs) {
  float s = 0.0f;
  for (std::int32_t a = rs.target_atom_count; a < rs.target_atom_count + rs.ligand_count; ++a)
    s += std::fabs(rs.atom_charges[a]);
  return s;
}

// Starts from zeroed faces and builds them up from the chosen boundary type and, in multi-run
// macros, from grids kept by earlier runs. Those runs must come first, since their grids are read
// here. Salt is taken as zero for the plain types when the dielectrics are equal, in line with the
// missing ionic map.
void boundary_potentials(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  object_log(rs.handle, "\ncalculating boundary potentials..%d\n", rs.boundary_type);
  zero_grid_boundary(pg);
  const float s = rs.epsin != rs.epsout ? rs.salt : 0.0f;
  if (rs.boundary_type == 1 && rs.charge_abs_sum > 0.0f)
    dipole_boundary_potential(rs.atoms, rs.atom_charges, rs.atom_count, rs.epsout, s, pg, 0);
  if (rs.boundary_type == 2 && rs.charge_abs_sum > 0.0f)
    coulomb_boundary_potential(rs.atoms, rs.atom_count, rs.atom_charges, rs.epsout, s, pg);
  if (rs.boundary_type == 3)
    interpolate_grid(rs.gridB, pg, rs.focussing_mode ? interp_quadratic_faces : interp_linear_faces);
  const atom_record* ligand = rs.atoms + rs.target_atom_count;
  const float* ligand_q = rs.atom_charges + rs.target_atom_count;
  if (rs.target_stage) {
    object_log(rs.handle, "INTERPOLATION OF POTENTIALS ON BOUNDARY VIA TAR_POT\n");
    interpolate_grid(rs.macro_grids[macro_grid::tar_pot_big], pg, interp_linear_faces);
  }
  if (rs.coarse_complex_stage && !rs.fine_complex_stage) {
    object_log(rs.handle, "INTERPOLATION OF POTENTIALS ON COURSE BOUNDARY VIA TAR_POT PLUS DIPOLAR LIGAND\n");
    interpolate_grid(rs.macro_grids[macro_grid::tar_pot_big], pg, interp_linear_faces);
    rs.charge_abs_sum = ligand_abs_charge(rs);
    if (rs.charge_abs_sum > 0.0f)
      coulomb_boundary_potential(ligand, rs.ligand_count, ligand_q, rs.epsout, rs.salt, pg);
    object_log(rs.handle, "ACTOT= %f\n", rs.charge_abs_sum);
  }
  if (rs.fine_complex_stage && rs.use_subgrid) {
    // The kept coarse grid holds complex minus target, so the target's potential has to be added
    // back to give the complex's. Adding the ligand and target potentials over the whole grid also
    // gives the interior a starting value near the answer.
    add_grid(&pg, rs.macro_grids[macro_grid::lig_pot]);
    interpolate_grid(rs.macro_grids[macro_grid::cmp_course], pg, interp_linear_faces);
    add_grid(&pg, rs.macro_grids[macro_grid::tar_pot]);
    object_log(rs.handle, "INTERPOLATION OF POTENTIALS ON FINE BOUNDARY VIA COURSE\n");
  } else if (rs.fine_complex_stage) {
    interpolate_grid(rs.macro_grids[macro_grid::tar_pot_big], pg, interp_linear_faces);
    coulomb_boundary_potential(ligand, rs.ligand_count, ligand_q, rs.epsout, rs.salt, pg);
    object_log(rs.handle, "FINE INTERPOLATION OF POTENTIALS ON BOUNDARY VIA TAR_POT PLUS FULL LIGAND\n");
  }
  if (rs.charge_abs_sum == 0.0f) rs.level_qarray[0].count = -1;
}

// The sphere models have no dielectric-boundary force (their maps do not
// depend smoothly on the atoms), so forces with unequal dielectrics would be
// the reaction-field part alone: such a solve is refused before it runs.
bool forces_available(const RunState& rs) {
  const bool sphere_model = named(rs, "molecular") || named(rs, "accessible") || named(rs, "vanderwaals");
  if (!rs.forces_on || !sphere_model || rs.epsin == rs.epsout) return true;
  object_log(rs.handle,
             "forces are calculated only with a gaussian dielectric model, not with the %s model: solve "
             "refused\n",
             rs.model_name);
  report_error("forces are calculated only with a gaussian dielectric model, not with the %s model\n",
               rs.model_name);
  return false;
}

}  // namespace

// Works from fine to coarse, since each level is averaged from the one above it. The rule is
// stored so that solve_iterate can tell whether the face-averaged maps are already in use and
// restart once at most. Diagonals are made after the faces, including level 0's, which no other
// step builds when the dielectrics differ.
void build_coarse_maps(RunState& rs, int rule) {
  rs.coarse_rule = rule;
  for (int L = 1; L < rs.multigrid_levels; ++L) {
    coarsen_dielectric_maps(rs.handle, rs.level_eps[L - 1], rs.level_eps[L], rs.level_grid[L - 1], rule, 1);
    make_dielectric_boundary_list(rs.handle, rs.level_eps[L], rs.level_grid[L], &rs.level_darray[L].list, 2);
    object_log(rs.handle, "%d boundary elements on lower grid\n", rs.level_darray[L].list.count);
  }
  for (int L = 0; L < rs.multigrid_levels; ++L) make_dielectric_diagonal(rs.level_eps[L], rs.level_grid[L]);
}

float default_gaussian_a(float r, float previous) {
  float A = previous;
  if (r == 1.0f) {
    A = 0.0f;
  } else if (r > 1.0f) {
    A = 3.131f * std::pow(r, 0.307f);
    if (r > 75.0f && r < 80.0f) A *= 0.9816356f;
  }
  if (r == 80.0f) A = 11.8f;
  if (r == 40.0f) A = 9.8f;
  if (r == 20.0f) A = 8.0f;
  if (r == 8.0f) A = 6.0f;
  if (r == 4.0f) A = 4.7f;
  if (r == 0.5f) A = 2.4f;
  return A;
}

// With ionic_factor 1 / 3.047^2 = 0.1077, salt 0.1 and spacing 0.5, the result is 0.1077 * 0.1 *
// 0.25 / 6, about 0.00045. It grows with the square of the spacing, so the finest level's own
// spacing has to be passed.
float ionic_relaxation_factor(float ionic_factor, float salt, float h) {
  return ionic_factor * salt * h * h / 6.0f;
}

action_outcome after_action(RunState& rs, const control_action& action) {
  double total = 0.0, abs_sum = 0.0;
  for (std::int32_t a = 0; a < rs.atom_count; ++a) {
    total += rs.atom_charges[a];
    abs_sum += std::fabs(rs.atom_charges[a]);
  }
  rs.charge_total = static_cast<float>(total);
  rs.charge_abs_sum = static_cast<float>(abs_sum);
  object_log(rs.handle, "total charge= %f, sum of absolute charges= %f\n", rs.charge_total,
             rs.charge_abs_sum);
  // The test uses the sum of absolute charges, because charges of +1 and -1 total zero and still
  // have a field to solve for.
  if (rs.charge_abs_sum == 0.0f) {
    if (rs.descriptor_mode)
      return descriptor_block(rs) ? action_outcome::descriptors : action_outcome::failed;
    object_log(rs.handle, "no charges!\n");
    return action_outcome::end_run;
  }
  ensure_model_name(rs);
  if (rs.default_ab && named(rs, "gaussian exponential")) {
    object_log(rs.handle, "setting default A and B parameters\n");
    if (!(rs.epsin > 0.0f)) refuse_solve(rs, "interior dielectric must be positive");
    const float r = rs.epsout / rs.epsin;
    rs.exponential_factor = default_gaussian_a(r, rs.exponential_factor);
    const float h = rs.potential_grid.spacing;
    // B is a quadratic in the spacing: at 0.5 it is 0.0329 + 0.0881 + 0.0739, about 0.195, and
    // twice that with double_spacing. A dielectric ratio of 1 sets it to zero without changing the
    // face model, unlike a zero B from the object below.
    float B = 0.1314f * h * h + 0.1761f * h + 0.0739f;
    if (rs.double_spacing) B *= 2.0f;
    if (r == 1.0f) B = 0.0f;
    rs.face_weighting = B;
    float v = 0.0f;
    if (pbq_has_gaussian_a(rs.handle) == 1 && pbq_get_gaussian_a(&v, rs.handle) == 1) {
      rs.exponential_factor = v;
      object_log(rs.handle, "A parameter set from object\n");
    }
    if (pbq_has_gaussian_b(rs.handle) == 1 && pbq_get_gaussian_b(&v, rs.handle) == 1) {
      rs.face_weighting = v;
      object_log(rs.handle, "B parameter set from object\n");
      if (v == 0.0f) {
        rs.midpoint_faces = 1;
        object_log(rs.handle, "B averaging turned off, midpoint model adopted\n");
      }
    }
    object_log(rs.handle, "A:B are %f: %f\n", rs.exponential_factor, rs.face_weighting);
  }
  if (!begins("solve", action.type)) return action_outcome::next_command;
  if (!forces_available(rs)) {
    purge_memory_table(rs.handle);
    object_log(rs.handle, "exiting PBQ\n");
    return action_outcome::failed;
  }
  // Each step reads what the one before left in the run state, so the order is fixed. The forces
  // come after the descriptor blocks and are skipped when those fail.
  solve_setup(rs, action);
  solve_iterate(rs);
  solve_results(rs);
  if (!after_solve_blocks(rs)) return action_outcome::failed;
  solve_forces(rs);
  return action_outcome::next_command;
}

void solve_setup(RunState& rs, const control_action& action) {
  ensure_model_name(rs);
  // The saved arrays stay allocated between solves, but their flags are cleared here and set again
  // only when this solve refills them. Without that, solve_forces could use a density from a
  // different grid or model.
  rs.density_save_current = rs.surface_density_save_current = 0;
  rs.boundary_coords_current = rs.surface_values_current = 0;
  // The qscore block hands on the molecular-surface points with the index of
  // the accessible point each one belongs to.
  if (rs.qscore_mode) rs.keep_molecular_indices = 1;
  if (!contains("gaussian", rs.model_name) && !contains("molecular", rs.model_name) &&
      !contains("accessible", rs.model_name) && !contains("vanderwaals", rs.model_name)) {
    object_log(rs.handle, "default dielectric model assumed\n");
    set_model_name(rs, "gaussian (default)");
    rs.exponential_factor = 9.15f;
    rs.face_weighting = 0.0f;
    rs.midpoint_faces = 1;
  }
  object_log(rs.handle, "Solve PB, with a %s dielectric model\n", rs.model_name);
  settle_iterations(rs, action);
  // The negated comparisons also catch values that are not numbers. Dielectrics are divided by
  // further on, so zero must not get through.
  if (!(rs.epsin > 0.0f) || !(rs.epsout > 0.0f))
    refuse_solve(rs, format_text("cannot solve with dielectrics %f and %f: both must be positive", rs.epsin,
                                 rs.epsout));
  if (rs.atom_count <= 0 || !rs.atoms || !rs.atom_charges) refuse_solve(rs, "cannot solve without atoms");

  // Grid set-up and placement.
  const bool centre_from_atoms = rs.request.centre_set == 0;
  rs.request.dimensions_done = 0;
  int levels = 0;
  if (setup_grid(rs.handle, &rs.request, &rs.potential_grid, rs.atoms, rs.atom_radii, rs.atom_count,
                 rs.probe_radius, &levels, 0) != 1)
    refuse_solve(rs, "the grid could not be set up: the solve is abandoned");
  grid_record& pg = rs.potential_grid;
  // 27 points are a cube of 3 by 3 by 3, the smallest one with a point that is not on a face.
  if (!(pg.spacing > 0.0f) || grid_point_count(pg) < 27)
    refuse_solve(rs, format_text("cannot solve on a grid of spacing %f and dimensions %d %d %d", pg.spacing,
                                 pg.nx, pg.ny, pg.nz));
  // The clamp keeps the level count within the fixed-size tables that the iteration indexes by
  // level, and at least the finest level is always solved.
  rs.multigrid_levels = std::clamp(levels, 1, max_multigrid_levels);
  pg.name = rs.model_name;
  // Doubling the spacing after the set-up leaves the dimensions alone, so the box becomes about
  // twice as long on each axis. Both spacing fields change together, before place_grid uses them.
  if (rs.double_spacing) {
    pg.spacing *= 2.0f;
    pg.inv_spacing *= 0.5f;
  }
  pg.val = malloc_Z_of<float>(rs.handle, malloc_zeroed, grid_point_count(pg), pg.val, "grid.val");
  // The charge check must follow the placement, since a shift or an explicit centre can push a
  // charge out of the interior.
  place_grid(rs);
  note_centre_atoms(rs, centre_from_atoms);
  refuse_charges_off_grid(rs);

  build_levels(rs);
  const bool uniform = rs.epsin == rs.epsout;
  // The temporary name matches none of the map builders below, so all of them are skipped for a
  // uniform dielectric. The full 40 bytes are saved, terminator included, and coarse_levels
  // restores them.
  if (uniform) {
    std::memcpy(rs.model_name_saved, rs.model_name, model_name_length);
    set_model_name(rs, "uniform dielectric");
  }
  if (contains("gaussian", rs.model_name))
    gaussian_model_maps(rs);
  else if (named(rs, "accessible") || named(rs, "vanderwaals"))
    sphere_model_maps(rs);
  else if (named(rs, "molecular"))
    molecular_model_maps(rs);
  // The map builders can reallocate pg.val, as the molecular model does when it enlarges the grid,
  // so level 0's record is copied again. Otherwise it could point to memory that has moved.
  rs.level_grid[0] = pg;
  rs.level_source[0].nx = pg.nx;
  rs.level_source[0].ny = pg.ny;
  rs.level_source[0].nz = pg.nz;
  coarse_levels(rs);
  level0_charges(rs);
  ionic_map(rs);
  boundary_potentials(rs);
  rs.level_grid[0] = pg;
}

}  // namespace pbq
