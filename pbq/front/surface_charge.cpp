// The induced surface charges of a solve and the qscore hand-over.
#include <algorithm>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/descriptors.h"
#include "pbq/grid/gaussian_map.h"
#include "pbq/grid/grid_interp.h"
#include "pbq/grid/grid_ops.h"
#include "pbq/grid/lattice_coulomb.h"
#include "pbq/grid/sphere_map.h"
#include "pbq/grid/surface_points_qmol.h"
#include "pbq/molecule/structure_write.h"

namespace pbq {

// Turns the potential of a finished solve into surface charges, their energy and data for the qmol
// store. after_solve_blocks drives the steps, and all results pass through the shared RunState.
// The surface charge step fills rs.surface_charges and rewrites rs.surface_potentials in place as
// energies per point, and the qscore step then hands both arrays on with the triangles. The
// potential grid has to keep its values throughout, so work that needs its own map gets a separate
// record or copy.
void surface_charge_block(RunState& rs) {
  const object_handle h = rs.handle;
  const int m = std::max(rs.level_darray[0].list.count, 0);
  // With "scharge" the charges are also laid out as a map for the atom
  // assignment. The map goes into a copy of the potential grid: the forces
  // and the qscore block that follow still need the potential.
  grid_record map = rs.potential_grid;
  const std::int64_t points = grid_point_count(map);
  // Without the flag no copy is made, and map.val still points at the potential grid's own values.
  if (rs.surface_charge_on && map.val != nullptr && points > 0) {
    float* copy =
        static_cast<float*>(malloc_Z_plain(h, points, 4, "scrg_map", find_pointer_by_name("scrg_map", h)));
    std::copy(map.val, map.val + points, copy);
    map.val = copy;
  }
  if (m > 0 && rs.surface_charges != nullptr) std::fill(rs.surface_charges, rs.surface_charges + m, 0.0f);
  if (m > 0 && rs.surface_charges != nullptr)
    surface_charge_from_grid(map, rs.level_darray[0], rs.surface_charges, rs.level_source[0],
                             rs.level_qarray[0], rs.surface_charge_on);

  if (rs.surface_charge_on && rs.atom_count > 0) {
    rs.assigned_surface_charge =
        static_cast<float*>(malloc_Z_plain(h, rs.atom_count, 4, "asq", rs.assigned_surface_charge));
    float* asq = rs.assigned_surface_charge;
    std::fill(asq, asq + rs.atom_count, 0.0f);
    // Each point's charge is shared among the atoms by their part of the
    // gaussian density there: the density the solve saved for this divides.
    rs.scratch_grid = rs.potential_grid;
    // The scratch record keeps the potential grid's shape but borrows the saved density as its
    // values, so it owns nothing and still points there after this block.
    rs.scratch_grid.val = rs.surface_density_save;
    rs.scratch_grid.ival = nullptr;
    // When one of these conditions fails, asq stays at the zeros filled in above, and the file and
    // the total are still written from them.
    if (rs.gwidth != nullptr && rs.gpre != nullptr && rs.surface_density_save != nullptr &&
        rs.surface_density_save_current)
      gaussian_map_basic(h, rs.atom_count, rs.atoms, rs.gwidth, rs.gpre, rs.gaussian_map_level, gaussian_sum,
                         map, rs.scratch_grid, map, asq);
    else
      object_log(h, "no gaussian density of the solve: no surface charge is assigned to the atoms\n");
    object_log(h, "printing surface charge file\n");
    // The tenfold scale is for the file only. The loop after the write takes it back, so 0.037 is
    // written as 0.37 and ends as 0.037 again, up to rounding.
    for (int a = 0; a < rs.atom_count; ++a) asq[a] *= 10.0f;
    write_pdb_atoms("scrg.pdb", pdb_write_radius_charge, rs.atoms, rs.atom_count, rs.atom_charges, asq);
    double total = 0.0;
    for (int a = 0; a < rs.atom_count; ++a) {
      asq[a] *= 0.1f;
      total += asq[a];
    }
    object_log(h, "total surface charge assigned= %f\n", static_cast<float>(total));
  }

  double energy = 0.0, total = 0.0;
  // The sums are kept in double so that many small terms are not lost. With no potentials, the
  // energy stays 0 while the charges are still totalled.
  for (int i = 0; i < m && rs.surface_charges != nullptr; ++i) {
    const float potential = rs.surface_potentials != nullptr ? rs.surface_potentials[i] : 0.0f;
    energy += rs.surface_charges[i] * potential;
    // From here on the entry holds an energy, not a potential. A charge of 0.2 at potential -3
    // adds -0.6 to the sum and leaves -0.3 here, which is why the potential is read into a local
    // first.
    if (rs.surface_potentials != nullptr) rs.surface_potentials[i] = 0.5f * rs.surface_charges[i] * potential;
    total += rs.surface_charges[i];
  }
  // The stored energy is the full sum of charge times potential; the half is applied only in the
  // log line, so -0.6 is stored and -0.3 printed.
  rs.surface_charge_energy = static_cast<float>(energy);
  object_log(h, "total scaled surface charge energy= %f \n", 0.5f * rs.surface_charge_energy);
  rs.surface_charge_total = static_cast<float>(total);
  object_log(h, "total surface charge = %f \n", rs.surface_charge_total);
}

void qscore_block(RunState& rs) {
  const object_handle h = rs.handle;
  rs.qscore_target = 0;
  pbq_get_target_molecule(&rs.qscore_target, h);
  grid_record_to_object(&rs.potential_grid, &rs.qscore_grid_object);
  // This is the same flag that makes after_solve_blocks run the surface charge step, so the
  // charges passed below are already filled in this branch.
  if (rs.solvation_option) {
    const int row = rs.qscore_target;
    qmol_set_grid(rs.qscore_grid_object, "water", row);
    qmol_set_atoms(rs.atoms, rs.atom_radii, rs.atom_charges, rs.atom_count, row);
    qmol_set_vertices(rs.qs_acc_count, rs.qs_acc, row);
    qmol_set_triangles(rs.qs_mol_count, rs.qs_mol, rs.surface_charges, rs.surface_potentials, rs.mac_index,
                       row);
    if (rs.atom_count > 0) {
      float first = 0.0f;
      grid_to_points(rs.atoms, 1, &first, rs.potential_grid, points_atoms_linear);
      toolkit_print("FIRST ATOM: %f, %f %f %f\n", first, rs.atoms[0].x, rs.atoms[0].y, rs.atoms[0].z);
    }
    toolkit_print("GRID  :  %f %f %f\n", rs.potential_grid.center_x, rs.potential_grid.center_y,
                  rs.potential_grid.center_z);
    return;
  }
  qmol_set_grid(rs.qscore_grid_object, "uniform", rs.qscore_target);
  // The accessible map is built on a copy: the forces that follow still read
  // the solve's potential grid.
  grid_record accessible{};
  build_sphere_grid(h, rs.atoms, rs.atom_radii, rs.atom_count, 1.4f, &accessible, 0.5f, 1.0f, item_atoms);
  toolkit_print("acc grid %d %d %d\n", accessible.nx, accessible.ny, accessible.nz);
  accessible.val = nullptr;
  object_handle second = 0;
  grid_record_to_object(&accessible, &second);
  qmol_set_grid(second, "accessible", rs.qscore_target);
}

// Returns false only when the descriptor step fails, and then neither later step runs. The surface
// charges must come before the qscore step, which reads them.
bool after_solve_blocks(RunState& rs) {
  if (rs.descriptor_mode && !descriptor_block(rs)) return false;
  if (rs.solvation_option) surface_charge_block(rs);
  if (rs.qscore_mode) qscore_block(rs);
  return true;
}

}  // namespace pbq
