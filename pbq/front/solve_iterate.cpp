// The multigrid iteration of a solve, its energies, result lists and files,
// the grids the multi-run macros keep, and the forces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/util.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/result_list.h"
#include "pbq/front/solve.h"
#include "pbq/grid/boundary_potential.h"
#include "pbq/grid/grid_interp.h"
#include "pbq/grid/grid_object.h"
#include "pbq/grid/grid_ops.h"
#include "pbq/grid/lattice_coulomb.h"
#include "pbq/grid/multigrid.h"

namespace pbq {
namespace {

constexpr float kcal_factor = -0.592f;

// Lattice potential of a unit charge at its own point and one spacing away.
constexpr float lattice_self = 1780.8525f;
constexpr float lattice_neighbour = 606.44739f;

void relax_pair(RunState& rs, int L, int first) {
  grid_record& g = L == 0 ? rs.potential_grid : rs.level_grid[L];
  relax_red_black(g, rs.level_eps[L], rs.level_source[L], rs.level_darray[L], rs.level_qarray[L], first);
  relax_red_black(g, rs.level_eps[L], rs.level_source[L], rs.level_darray[L], rs.level_qarray[L], 1 - first);
}

void relax_pairs(RunState& rs, int L, int pairs, int first) {
  for (int p = 0; p < pairs; ++p) relax_pair(rs, L, first);
}

void step_down(RunState& rs, int L) {
  grid_record& up = L == 1 ? rs.potential_grid : rs.level_grid[L - 1];
  compute_residual(up, rs.level_eps[L - 1], rs.level_source[L - 1], rs.level_darray[L - 1],
                   rs.level_qarray[L - 1], 1, 0, up);
  if (L == 1)
    multiply_half_grid(up, rs.level_eps[0].diag, 0, 1);
  else
    multiply_half_grid_alt(up, rs.level_eps[L - 1], 0, 1);
  restrict_grid(up, rs.level_source[L], 1);
  scale_by_dielectric_sum(rs.level_source[L], rs.level_eps[L], 1);
}

// Pairs and first colour of each coarse level of the V-cycle.
constexpr int level_pairs[max_multigrid_levels] = {0, 2, 4, 8, 8};
constexpr int level_first[max_multigrid_levels] = {0, 1, 1, 0, 0};

bool ionic_active(const RunState& rs) {
  return rs.epsin != rs.epsout && rs.salt > 0.0f && rs.level_source[0].val != nullptr &&
         rs.level0_source_points > 0;
}

void append_line(const RunState& rs, const result_output& out, const char* format, float a, float b = 0.0f,
                 float c = 0.0f) {
  std::FILE* f = open_file_shared(out.file, "a");
  if (!f) {
    object_log(rs.handle, "Cannot open file %s\n", out.file);
    return;
  }
  std::fprintf(f, format, a, b, c);
  close_file_pointer(f);
}

void precondition(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  const qarray& q = rs.level_qarray[0];
  const float f = 1.0f / (pg.spacing * rs.epsin);
  const std::int64_t st[3] = {1, pg.nx, static_cast<std::int64_t>(pg.nx) * pg.ny};
  bool warn = false;
  // Entries on the outer faces would reach outside their rows: they keep the
  // values the boundary set.
  auto usable = [&](std::int32_t index, bool& near_face) {
    int i, j, k;
    grid_index_to_ijk(index, pg.nx, pg.ny, &i, &j, &k, 0);
    if (i <= 0 || j <= 0 || k <= 0 || i >= pg.nx - 1 || j >= pg.ny - 1 || k >= pg.nz - 1) return false;
    near_face = i == 1 || j == 1 || k == 1 || i == pg.nx - 2 || j == pg.ny - 2 || k == pg.nz - 2;
    return true;
  };
  for (std::int32_t e = 0; e < q.count; ++e) {
    bool near = false;
    if (!usable(q.v[e].index, near)) continue;
    warn = warn || near;
    const std::int64_t g = q.v[e].index;
    pg.val[g] = 0.0f;
    for (int a = 0; a < 3; ++a) pg.val[g + st[a]] = pg.val[g - st[a]] = 0.0f;
  }
  for (std::int32_t e = 0; e < q.count; ++e) {
    bool near = false;
    if (!usable(q.v[e].index, near)) continue;
    const std::int64_t g = q.v[e].index;
    const float c = q.v[e].charge * f;
    pg.val[g] += lattice_self * c;
    for (int a = 0; a < 3; ++a) {
      pg.val[g + st[a]] += lattice_neighbour * c;
      pg.val[g - st[a]] += lattice_neighbour * c;
    }
  }
  if (warn) object_log(rs.handle, "WARNING! grid preconditioning is overwriting boundary values!!!\n");
}

void prepare(RunState& rs, std::int32_t saved_counts[][2]) {
  grid_record& pg = rs.potential_grid;
  const std::int32_t boundary_count = std::max(rs.level_darray[0].list.count, 0);
  if (rs.solvation_option) {
    rs.surface_charges =
        malloc_Z_of<float>(rs.handle, malloc_zeroed, boundary_count, rs.surface_charges, "scrg");
    rs.surface_potentials =
        malloc_Z_of<float>(rs.handle, malloc_zeroed, boundary_count, rs.surface_potentials, "spot");
    rs.surface_values_current = 1;
    if (find_substring("gaussian", rs.model_name) != 1 && rs.boundary_point_coords)
      add_coulomb_potential_at_points(rs.boundary_point_coords, rs.surface_potentials, boundary_count,
                                      rs.atoms, rs.atom_charges, rs.atom_count, rs.epsin);
  }
  for (int L = 1; L < rs.multigrid_levels; ++L) zero_grid_boundary(rs.level_grid[L]);

  // The uniform reference belongs to this solve: a value of an earlier one
  // is never subtracted.
  rs.lookup_forces_valid = 0;
  if (!rs.uniform_lookup) {
    rs.uniform_energy = 0.0f;
  } else {
    if (rs.forces_on && rs.lookup_forces_on) {
      lattice_coulomb_forces(rs.handle, rs.atoms, rs.atom_count, rs.atom_charges, rs.epsin, &pg,
                             rs.atom_interpolation, &rs.lookup_forces, &rs.uniform_energy);
      rs.lookup_forces_valid = 1;
    } else if (rs.forces_on) {
      rs.uniform_energy = 0.0f;
    } else {
      lattice_coulomb_energy(rs.handle, rs.atoms, rs.atom_count, rs.atom_charges, rs.epsin, &pg,
                             rs.atom_interpolation, &rs.uniform_energy);
    }
    object_log(rs.handle, "uniform grid energy= %f\n", rs.uniform_energy);
  }
  if (rs.precondition_on) precondition(rs);
  for (int L = 1; L < rs.multigrid_levels; ++L) rs.level_qarray[L].count = 0;
  if (rs.charge_squared_output.on) {
    double sq = 0.0, sum = 0.0;
    const qarray& q = rs.level_qarray[0];
    for (std::int32_t e = 0; e < q.count; ++e) {
      sq += static_cast<double>(q.v[e].charge) * q.v[e].charge;
      sum += q.v[e].charge;
    }
    object_log(rs.handle, "write grid charge squared result %f to file %s\n", static_cast<float>(sq),
               rs.charge_squared_output.file);
    object_log(rs.handle, "total charge = %f\n", static_cast<float>(sum));
    append_line(rs, rs.charge_squared_output, "%14.7f\n", static_cast<float>(sq));
  }
  rs.grid_energy = 0.0f;
  if (rs.clear_level_lists) {
    for (int L = 0; L < rs.multigrid_levels; ++L) {
      saved_counts[L][0] = rs.level_darray[L].list.count;
      saved_counts[L][1] = rs.level_darray[L].list.red_count;
      rs.level_darray[L].list.count = 0;
      rs.level_darray[L].list.red_count = 0;
    }
  }
}

// How the iteration of a solve ended.
struct iteration_end {
  int last = 0;            // index of the last iteration
  bool converged = false;  // stopped by the convergence test
  bool diverged = false;   // the energy changes grew: the iteration runs away
  float change = 0.0f;     // the last energy change (kT)
  float first_change = 0.0f;
};

// The iteration from i = 0 until the energy settles or the limit is reached.
// The energy changes of a converging multigrid shrink from one iteration to
// the next; changes that grow three times in a row, or that reach a
// thousand times the smallest change seen, or an energy that is no longer a
// number, end the iteration as diverged.
iteration_end iterate(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  const int levels = rs.multigrid_levels;
  const bool ionic_on = ionic_active(rs);
  const float ionic = ionic_relaxation_factor(rs.ionic_factor, rs.salt, pg.spacing);
  const bool molecular = rs.model_name && std::strcmp(rs.model_name, "molecular") == 0;
  // With a tolerance and no count of the caller's, the solve iterates until
  // the tolerance is met.
  const int limit = rs.convergence > 0.0f && !rs.iteration_limit_given
                        ? std::max(rs.iteration_limit, rs.tolerance_iteration_cap)
                        : rs.iteration_limit;
  iteration_end end;
  runaway_monitor runaway;
  for (int i = 0;; ++i) {
    relax_pair(rs, 0, 1);
    if (ionic_on) set_source_from_map(ionic, &pg, &rs.level_source[0], &rs.level_qarray[0]);
    if (i == 0 || molecular) relax_pair(rs, 0, 1);
    if (i == 0) grid_charge_energy(&pg, rs.level_qarray[0], &rs.grid_energy);
    for (int L = 1; L < levels; ++L) {
      step_down(rs, L);
      relax_pairs(rs, L, level_pairs[L], level_first[L]);
    }
    for (int L = levels - 1; L >= 1; --L) {
      relax_pairs(rs, L, level_pairs[L], level_first[L]);
      prolongate_grid(L == 1 ? pg : rs.level_grid[L - 1], rs.level_grid[L], 0);
    }
    relax_pair(rs, 0, 1);
    rs.previous_grid_energy = rs.grid_energy;
    grid_charge_energy(&pg, rs.level_qarray[0], &rs.grid_energy);
    if (i < limit - 1) {
      if (rs.uniform_energy != 0.0f)
        object_log(rs.handle, "grid energy at iteration %d is %f, dif from uniform= %f kt\n", i + 1,
                   rs.grid_energy, rs.grid_energy - rs.uniform_energy);
      else
        object_log(rs.handle, "grid energy at iteration %d is %f kt \n", i + 1, rs.grid_energy);
    }
    const float change = std::fabs(rs.grid_energy - rs.previous_grid_energy);
    end.last = i;
    end.change = change;
    if (i == 0) end.first_change = change;
    if (!std::isfinite(rs.grid_energy)) {
      end.diverged = true;
      return end;
    }
    if (change < rs.convergence) {
      end.converged = true;
      return end;
    }
    if (runaway.diverges(change, rs.grid_energy)) {
      end.diverged = true;
      return end;
    }
    if (i >= limit - 1) return end;
  }
}

void finish_iteration(RunState& rs, const iteration_end& end, std::int32_t saved_counts[][2]) {
  const int i = end.last;
  const float d = rs.grid_energy - rs.uniform_energy;
  if (rs.clear_level_lists)
    for (int L = 0; L < rs.multigrid_levels; ++L) {
      rs.level_darray[L].list.count = saved_counts[L][0];
      rs.level_darray[L].list.red_count = saved_counts[L][1];
    }
  if (!std::isfinite(d)) {
    object_log(rs.handle, "the grid energy is not a number: the solve is abandoned\n");
    raise_toolkit_exit(exit_code::no_radius, "the grid energy of the solve is not a number");
  }
  if (end.diverged) {
    const std::string message = format_text(
        "the multigrid iteration diverges: the grid energy changed by %g kT at iteration %d "
        "(%g kT at the first): the solve is abandoned",
        end.change, i + 1, end.first_change);
    object_log(rs.handle, "%s\n", message.c_str());
    raise_toolkit_exit(exit_code::no_radius, message);
  }
  // Out of iterations with a tolerance still unmet: the toolkit's own
  // budget (large) failing means the solve does not converge; the caller's
  // budget running out gives a result marked unconverged.
  const bool unconverged = !end.converged && rs.convergence > 0.0f;
  if (unconverged && !rs.iteration_limit_given) {
    const std::string message = format_text(
        "the grid energy did not settle within %d iterations (change %g kT, tolerance %g kT): "
        "the solve is abandoned",
        i + 1, end.change, rs.convergence);
    object_log(rs.handle, "%s\n", message.c_str());
    raise_toolkit_exit(exit_code::no_radius, message);
  }
  object_log(rs.handle, "FINAL grid energy at iteration %d is %f %fkt %fkcal\n", i + 1, rs.grid_energy, d,
             d * kcal_factor);
  if (unconverged)
    object_log(rs.handle,
               "UNCONVERGED: the grid energy still changed by %f kt after the %d iterations asked for "
               "(tolerance %f kt)\n",
               end.change, i + 1, rs.convergence);
  rs.solvation_kcal = d * kcal_factor;
  rs.iterations_done = i + 1;
  rs.converged = end.converged ? 1 : 0;
  if (rs.solvation_output.on) {
    object_log(rs.handle, "write solvation result %f to file %s\n", d, rs.solvation_output.file);
    append_line(rs, rs.solvation_output, "%12.5f\n", d);
  }
  // A coarse focussing solve adds nothing to the result lists.
  if (!rs.skip_result_lists &&
      (std::strcmp(rs.run_macro_type, "solvation") == 0 || std::strcmp(rs.run_macro_type, "forces") == 0))
    pbq_add_solvation_energy(d, unconverged ? 0 : 1, rs.handle);
  if (rs.grid_energy_output.on) {
    object_log(rs.handle, "write grid energy result %f to file %s\n", rs.grid_energy,
               rs.grid_energy_output.file);
    append_line(rs, rs.grid_energy_output, "%12.5f\n", rs.grid_energy);
  }
  if (end.converged) {
    if (i > 0)
      object_log(rs.handle, "convergence criteria by grid energy met after %d iterations\n", i + 1);
    else
      object_log(rs.handle, "convergence criteria by grid energy met after one iteration %f %f\n",
                 rs.grid_energy, rs.previous_grid_energy);
  }
}

void copy_kept(RunState& rs, int slot) {
  init_grid_record(rs.handle, &rs.macro_grids[slot], rs.potential_grid, 1);
}

void keep_macro_grids(RunState& rs) {
  const bool odd = (rs.pass_count & 1) != 0;
  grid_record& pg = rs.potential_grid;
  if (rs.focusing_stage) {
    if (odd) {
      copy_kept(rs, macro_grid::tar_pot_big);
      object_log(rs.handle, "SAVING 2d run in tar_pot_big\n");
      object_log(rs.handle, "MAPPED TO ATOMS, FROM COURSE TAR \n");
    } else {
      copy_kept(rs, macro_grid::tar_pot_uni_big);
      object_log(rs.handle, "SAVING 1d run in tar_pot_uni_big\n");
    }
  }
  if (rs.target_stage) {
    if (odd) {
      copy_kept(rs, macro_grid::tar_pot);
      object_log(rs.handle, "SAVING 2d run in tar_pot\n");
      if (rs.target_potentials) {
        std::fill(rs.target_potentials, rs.target_potentials + rs.target_atom_count, 0.0f);
        grid_to_atoms(rs.handle, rs.atoms, rs.target_atom_count, rs.target_potentials, pg, 1,
                      rs.atom_interpolation);
        double e = 0.0, q = 0.0, ql = 0.0;
        for (std::int32_t a = 0; a < rs.target_atom_count; ++a) {
          e += 0.5 * rs.target_potentials[a] * rs.atom_charges[a];
          q += rs.atom_charges[a];
        }
        for (std::int32_t n = 0; n < rs.level_qarray[0].count; ++n) ql += rs.level_qarray[0].v[n].charge;
        object_log(rs.handle, "MAPPED TO ATOMS, FROM FINE TAR %f %f %f\n", static_cast<float>(e),
                   static_cast<float>(q), static_cast<float>(ql));
      }
    } else {
      copy_kept(rs, macro_grid::tar_pot_uni);
      object_log(rs.handle, "SAVING 1d run in tar_pot_uni\n");
    }
  }
  if (rs.coarse_complex_stage) {
    copy_kept(rs, macro_grid::cmp_course);
    subtract_grid(&rs.macro_grids[macro_grid::cmp_course], rs.macro_grids[macro_grid::tar_pot_big]);
    object_log(rs.handle, "SAVING 2d run diff in cmp_course_grid\n");
    if (rs.coarse_complex_potentials) {
      grid_to_points(rs.atoms, rs.atom_count, rs.coarse_complex_potentials,
                     rs.macro_grids[macro_grid::cmp_course], points_atoms_quadratic);
      object_log(rs.handle, "MAPPED TO ATOMS, FROM COURSE COMP %f\n", rs.coarse_complex_potentials[0]);
    }
  }
  if (rs.fine_complex_stage && rs.complex_potentials) {
    std::fill(rs.complex_potentials, rs.complex_potentials + rs.atom_count, 0.0f);
    grid_to_points(rs.atoms, rs.atom_count, rs.complex_potentials, pg, points_atoms_quadratic);
    double e = 0.0;
    for (std::int32_t a = 0; a < rs.atom_count; ++a) e += 0.5 * rs.complex_potentials[a] * rs.atom_charges[a];
    object_log(rs.handle, "MAPPED TO ATOMS, FROM FINE COMP %f\n", static_cast<float>(e));
  }
  if (rs.ligand_stage) {
    copy_kept(rs, macro_grid::lig_pot);
    object_log(rs.handle, "SAVING 2d run in lig_pot\n");
  }
}

void negate_lists(RunState& rs) {
  for (int L = 0; L < rs.multigrid_levels; ++L) {
    rs.level_darray[L].list.count = -rs.level_darray[L].list.count;
    rs.level_darray[L].list.red_count = -rs.level_darray[L].list.red_count;
  }
}

// Prepares the uniform-dielectric reference pass of the two-pass scheme.
void prepare_reference_pass(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  negate_lists(rs);
  for (int L = 0; L < rs.multigrid_levels; ++L)
    rs.level_darray[L].eps_out = rs.level_darray[L].eps_in = rs.epsin;
  if (!rs.fine_complex_stage && !rs.target_stage) scale_grid_boundary(pg, rs.epsout / rs.epsin);
  if (rs.target_stage) {
    object_log(rs.handle, "interpolating boundarys from uniform grid at 2gpa\n");
    interpolate_grid(rs.macro_grids[macro_grid::tar_pot_uni_big], pg, interp_linear_all);
  }
  if (rs.fine_complex_stage) {
    object_log(rs.handle, "interpolating boundarys from tar_pot_uni_big AND dipolar for ligand\n");
    zero_grid_boundary(pg);
    interpolate_grid(rs.macro_grids[macro_grid::tar_pot_uni_big], pg, interp_linear_faces);
    float s = 0.0f;
    for (std::int32_t a = rs.target_atom_count; a < rs.target_atom_count + rs.ligand_count; ++a)
      s += std::fabs(rs.atom_charges[a]);
    rs.charge_abs_sum = s;
    if (s > 0.0f)
      coulomb_boundary_potential(rs.atoms + rs.target_atom_count, rs.ligand_count,
                                 rs.atom_charges + rs.target_atom_count, rs.epsin, 0.0f, pg);
  }
  for (int L = 0; L < rs.multigrid_levels; ++L) {
    const std::int64_t n = grid_point_count(rs.level_grid[L]);
    std::fill(rs.level_eps[L].diag, rs.level_eps[L].diag + n, 6.0f * rs.epsin);
    std::fill(rs.level_eps[L].inv_diag, rs.level_eps[L].inv_diag + n, 1.0f / (6.0f * rs.epsin));
  }
  rs.uniform_energy = rs.grid_energy;
  scale_charge_items(rs.level_qarray[0], rs.level_eps[0], pg.spacing, 1);
  rs.epsout_saved = rs.epsout;
  rs.epsout = rs.epsin;
}

// After a runaway with plain coarse maps: the coarse maps are averaged
// through their faces and the iteration starts again from the
// preconditioned potential (the boundary faces keep their values, the coarse
// grids start from zero).
void restart_with_face_averaged_maps(RunState& rs, std::int32_t saved_counts[][2]) {
  object_log(rs.handle,
             "the iteration runs away with plain coarse dielectric maps: averaging them through "
             "their faces and starting again\n");
  build_coarse_maps(rs, 3);
  if (rs.clear_level_lists)
    for (int L = 1; L < rs.multigrid_levels; ++L) {
      saved_counts[L][0] = rs.level_darray[L].list.count;
      saved_counts[L][1] = rs.level_darray[L].list.red_count;
      rs.level_darray[L].list.count = 0;
      rs.level_darray[L].list.red_count = 0;
    }
  grid_record& pg = rs.potential_grid;
  for (std::int32_t k = 1; k < pg.nz - 1; ++k)
    for (std::int32_t j = 1; j < pg.ny - 1; ++j) {
      float* row = pg.val + grid_index(pg, 0, j, k);
      std::fill(row + 1, row + pg.nx - 1, 0.0f);
    }
  if (rs.precondition_on) precondition(rs);
  for (int L = 1; L < rs.multigrid_levels; ++L) zero_grid(rs.level_grid[L]);
  rs.grid_energy = 0.0f;
}

}  // namespace

bool runaway_monitor::diverges(float change, float energy) {
  const bool first = count++ == 0;
  if (!std::isfinite(change) || !std::isfinite(energy)) return true;
  bool runaway = false;
  // A change counts only when it is well above the rounding of the energy
  // sum itself.
  if (change > 1e-5f * std::fabs(energy)) {
    growing = !first && change > previous ? growing + 1 : 0;
    runaway = growing >= 3 || (!first && change > 1000.0f * smallest);
  } else {
    growing = 0;
  }
  smallest = first ? change : std::min(smallest, change);
  previous = change;
  return runaway;
}

void solve_iterate(RunState& rs) {
  std::int32_t saved_counts[max_multigrid_levels][2] = {};
  prepare(rs, saved_counts);
  for (;;) {
    iteration_end end = iterate(rs);
    // Coarse faces averaged along the grid lines alone see a thin layer of
    // one dielectric as if it filled the coarse cell: on sharp maps of large
    // grids the V-cycle then runs away. Only then are the coarse faces
    // averaged through their whole area.
    const bool dielectric_pass = rs.pass_count == 0 || (rs.pass_count & 1) != 0;
    if (end.diverged && rs.coarse_rule == 1 && rs.epsin != rs.epsout && rs.multigrid_levels > 1 &&
        dielectric_pass) {
      restart_with_face_averaged_maps(rs, saved_counts);
      end = iterate(rs);
    }
    finish_iteration(rs, end, saved_counts);
    keep_macro_grids(rs);
    if (rs.pass_count == 0) return;
    if (rs.pass_count & 1) {
      prepare_reference_pass(rs);
    } else {
      negate_lists(rs);
      rs.epsout = rs.epsout_saved;
      std::swap(rs.grid_energy, rs.uniform_energy);
    }
    rs.pass_count += 1;
    if (rs.pass_count & 1) return;
    if (rs.clear_level_lists)
      for (int L = 0; L < rs.multigrid_levels; ++L) {
        saved_counts[L][0] = rs.level_darray[L].list.count;
        saved_counts[L][1] = rs.level_darray[L].list.red_count;
        rs.level_darray[L].list.count = 0;
        rs.level_darray[L].list.red_count = 0;
      }
    rs.grid_energy = 0.0f;
  }
}

void solve_results(RunState& rs) {
  grid_record& pg = rs.potential_grid;
  if (rs.atom_potentials_wanted || pbq_want_atom_potentials(rs.handle) > 0) {
    rs.atom_potentials =
        malloc_Z_of<float>(rs.handle, malloc_zeroed, rs.atom_count, rs.atom_potentials, "apot");
    grid_to_points(rs.atoms, rs.atom_count, rs.atom_potentials, pg,
                   rs.atom_interpolation == 1 ? points_atoms_quadratic : points_atoms_linear);
    if (rs.add_lattice_potentials)
      lattice_coulomb_potentials(rs.handle, rs.atoms, rs.atom_count, rs.atom_charges, rs.epsin, &pg,
                                 rs.atom_interpolation, rs.atom_potentials);
    if (!rs.skip_result_lists)
      for (std::int32_t a = 0; a < rs.atom_count; ++a)
        pbq_add_atom_potential(rs.atom_potentials[a], rs.handle);
  }
  if (!rs.skip_result_lists && (rs.potential_grid_wanted || pbq_want_potential_grid(rs.handle) > 0)) {
    const object_handle g = new_grid_object();
    set_grid_spacing(pg.spacing, g);
    set_grid_center_x(pg.center_x, g);
    set_grid_center_y(pg.center_y, g);
    set_grid_center_z(pg.center_z, g);
    set_grid_nx(pg.nx, g);
    set_grid_ny(pg.ny, g);
    set_grid_nz(pg.nz, g);
    if (rs.surface_charge_grid || rs.surface_charge_halved) {
      const std::int32_t count = std::max(rs.level_darray[0].list.count, 0);
      rs.surface_charges = malloc_Z_of<float>(rs.handle, malloc_zeroed, count, rs.surface_charges, "scrg");
      surface_charge_from_grid(pg, rs.level_darray[0], rs.surface_charges, rs.level_source[0],
                               rs.level_qarray[0], 0);
      float* sc = malloc_Z_of<float>(rs.handle, malloc_zeroed, grid_point_count(pg), nullptr, "sc_grid");
      for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t p = rs.level_darray[0].list.v[n].index;
        sc[p] = rs.surface_charges[n] * (rs.surface_charge_halved ? 0.5f * pg.val[p] : 1.0f);
      }
      set_grid_values(sc, g);
      free_Z(rs.handle, sc);
    } else {
      set_grid_values(pg.val, g);
    }
    set_grid_spacing(pg.spacing, g);
    pbq_add_potential_grid(g, rs.handle);
    rs.potential_grid_object = g;
  }
}

void solve_forces(RunState& rs) {
  if (!rs.forces_on) return;
  grid_record density = rs.potential_grid;
  // Only this solve's copy matches its grid and model.
  density.val = rs.face_weighting != 0.0f && rs.midpoint_faces == 0 && rs.density_save_current
                    ? rs.density_save
                    : nullptr;
  density.ival = nullptr;
  grid_forces(rs.handle, rs.potential_grid, rs.atom_count, rs.atoms, rs.atom_charges, rs.level_qarray[0],
              rs.level_darray[0], rs.epsin, rs.epsout, rs.exponential_factor, rs.level_eps[0], rs.gwidth,
              rs.gpre, rs.gaussian_map_level, rs.face_weighting, density, &rs.pb_forces,
              rs.atom_interpolation);
  const std::int64_t n3 = 3 * static_cast<std::int64_t>(rs.atom_count);
  // The linear field already has the lattice Coulomb part taken off at its
  // corners; only the quadratic field carries it and loses it here.
  if (rs.lookup_forces_valid && rs.atom_interpolation == 1)
    for (std::int64_t k = 0; k < n3; ++k) rs.pb_forces[k] -= rs.lookup_forces[k];
  double total[3] = {0.0, 0.0, 0.0};
  for (std::int64_t k = 0; k < n3; ++k) {
    if (!std::isfinite(rs.pb_forces[k])) {
      object_log(rs.handle, "the forces are not numbers: none are stored\n");
      raise_toolkit_exit(exit_code::no_radius, "the forces of the solve are not numbers");
    }
    total[k % 3] += rs.pb_forces[k];
  }
  // The gradients above hold the grid still. A grid centred on the atoms'
  // box moves by half of any move of the two atoms that set the box's faces
  // along an axis, and moving the grid by t changes the energy as moving
  // every atom by -t would: those two atoms carry, each, minus half the sum
  // of all the gradients along that axis. The energy of a molecule whose
  // grid follows it does not change when it moves as a whole, and with this
  // part its gradients add up to nothing.
  if (rs.centre_follows_atoms)
    for (int d = 0; d < 3; ++d)
      for (int side = 0; side < 2; ++side) {
        const std::int32_t a = rs.centre_atoms[d][side];
        if (a >= 0 && a < rs.atom_count) rs.pb_forces[3 * static_cast<std::int64_t>(a) + d] -= 0.5 * total[d];
      }
  for (double& t : total) t = 0.0;
  for (std::int64_t k = 0; k < n3; ++k) total[k % 3] += rs.pb_forces[k];
  for (std::int64_t k = 0; k < n3; ++k) pbq_add_force(rs.pb_forces[k], rs.handle);
  object_log(rs.handle, "total force (x,y,z) = %f %f %f \n", static_cast<float>(total[0]),
             static_cast<float>(total[1]), static_cast<float>(total[2]));
  if (rs.force_output.on) {
    object_log(rs.handle, "write total force result %f to file %s\n", static_cast<float>(total[0]),
               rs.force_output.file);
    append_line(rs, rs.force_output, "%12.5f %12.5f %12.5f\n", static_cast<float>(total[0]),
                static_cast<float>(total[1]), static_cast<float>(total[2]));
  }
}

}  // namespace pbq
