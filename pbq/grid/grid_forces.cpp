// Atom forces, surface charges and fields from a solved potential grid.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/units.h"
#include "pbq/grid/gaussian_map.h"
#include "pbq/grid/lattice_coulomb.h"

namespace pbq {
namespace {

// Marker in the potential's ival: a cell corner holding it keeps its raw potential in
// grid_field_at_atoms.
constexpr std::int32_t unmarked_corner = -1000000;

// List entries are linear indices, which name the same point only if the dimensions agree: index 7
// is (3, 1, 0) with nx = 4 but (2, 1, 0) with nx = 5. Only the first mismatch is logged.
bool list_matches(const grid_record& g, const darray& list) {
  if (g.nx != list.nx) {
    object_log(0, "x dimension of grid and surface points did not agree!\n");
    return false;
  }
  if (g.ny != list.ny) {
    object_log(0, "y dimension of grid and surface points did not agree!\n");
    return false;
  }
  if (g.nz != list.nz) {
    object_log(0, "z dimension of grid and surface points did not agree!\n");
    return false;
  }
  return true;
}

}  // namespace

// Derives the charge at each listed point from how far its potential lies above the mean of its
// six neighbours, less the charge already placed there. The neighbours are read without a bounds
// check, so listed points must not lie on the grid's outer layer. On a mismatch or a null val, out
// is left untouched.
void surface_charge_from_grid(grid_record potential, darray_record level, float* out, grid_record /*unused*/,
                              qarray charges, int write_back) {
  if (!list_matches(potential, level.list)) return;
  if (!potential.val) return;
  // Discrete Gauss law: the six neighbour differences add up to 6 (phi - mean), and 6 / (4 pi)
  // equals 0.5 * 3 / pi.
  const float m = level.eps_in * potential.spacing * 0.5f * three_over_pi_f / coulomb_kt_angstrom;
  std::unordered_map<std::int32_t, float> charge_at;
  // Several charges on one grid point are added together.
  for (std::int32_t e = 0; e < charges.count; ++e) charge_at[charges.v[e].index] += charges.v[e].charge;
  const float* phi = potential.val;
  const std::int64_t sy = potential.nx, sz = static_cast<std::int64_t>(potential.nx) * potential.ny;
  const std::int32_t count = std::max(level.list.count, 0);
  for (std::int32_t n = 0; n < count; ++n) {
    const std::int64_t p = level.list.v[n].index;
    const float mean =
        (phi[p + 1] + phi[p - 1] + phi[p + sy] + phi[p - sy] + phi[p + sz] + phi[p - sz]) / 6.0f;
    const auto q = charge_at.find(static_cast<std::int32_t>(p));
    out[n] = m * (phi[p] - mean) - (q == charge_at.end() ? 0.0f : q->second);
  }
  // Has to wait until the loop above is done, since phi points at the same array and later points
  // still need their neighbours' potentials. Afterwards the grid is 0 except at the listed points.
  if (write_back) {
    std::fill(potential.val, potential.val + grid_point_count(potential), 0.0f);
    for (std::int32_t n = 0; n < count; ++n) potential.val[level.list.v[n].index] = out[n];
  }
}

// Stores charge times potential gradient, with no sign change, for each atom. Stencil 1 uses 27
// points with quadratic weights; stencil 0 uses the 8 cell corners after removing the lattice
// potential of the charge list. Atoms with zero charge or outside the usable region are skipped
// and keep what out held, so the caller should clear it first.
void grid_field_at_atoms(const atom_record* atoms, std::int32_t count, const float* charges,
                         grid_record potential, float* out, qarray list, float eps_in, int stencil) {
  if (stencil != 0 && stencil != 1) return;
  if (!potential.val) return;
  const float h = potential.spacing, inv_h = 1.0f / h;
  const float lo[3] = {grid_lo(potential, 0), grid_lo(potential, 1), grid_lo(potential, 2)};
  const float hi[3] = {grid_hi(potential, 0), grid_hi(potential, 1), grid_hi(potential, 2)};
  const std::int64_t sy = potential.nx, sz = static_cast<std::int64_t>(potential.nx) * potential.ny;
  const float* phi = potential.val;
  for (std::int32_t a = 0; a < count; ++a) {
    const float q = charges[a];
    if (q == 0.0f) continue;
    const float x[3] = {atoms[a].x, atoms[a].y, atoms[a].z};
    float* o = out + 3 * static_cast<std::int64_t>(a);
    if (stencil == 1) {
      bool inside = true;
      // The half-spacing margin keeps the three-point stencil on the grid: just above g = 0.5 the
      // nearest point is 1, so the lowest index used is 0.
      for (int d = 0; d < 3; ++d) inside = inside && x[d] > lo[d] + 0.5f * h && x[d] < hi[d] - 0.5f * h;
      if (!inside) continue;
      std::int32_t I[3];
      float w[3][3], dw[3][3];
      for (int d = 0; d < 3; ++d) {
        const float g = (x[d] - lo[d]) * inv_h;
        I[d] = static_cast<std::int32_t>(g + 2.0f) - 2;
        float f = g - static_cast<float>(I[d]);
        // Moves to the nearest point, so f ends within -0.5 to 0.5: g = 4.7 gives I = 4, f = 0.7,
        // then I = 5, f = -0.3.
        if (f > 0.5f) {
          I[d] += 1;
          f -= 1.0f;
        }
        // Quadratic spline weights, which sum to 1: f = -0.3 gives 0.32, 0.66 and 0.02.
        w[d][0] = f * f * 0.5f - f * 0.5f + 0.125f;
        w[d][1] = 0.75f - f * f;
        w[d][2] = w[d][0] + f;
        // Derivatives of the three weights. They sum to 0 (-0.8, 0.6, 0.2 for f = -0.3), so a
        // constant potential yields no force.
        dw[d][0] = f - 0.5f;
        dw[d][1] = -2.0f * f;
        dw[d][2] = f + 0.5f;
      }
      float gx = 0.0f, gy = 0.0f, gz = 0.0f;
      for (int kz = 0; kz < 3; ++kz)
        for (int ky = 0; ky < 3; ++ky)
          for (int kx = 0; kx < 3; ++kx) {
            const float v = phi[(I[0] - 1 + kx) + sy * (I[1] - 1 + ky) + sz * (I[2] - 1 + kz)];
            gx += dw[0][kx] * w[1][ky] * w[2][kz] * v;
            gy += w[0][kx] * dw[1][ky] * w[2][kz] * v;
            gz += w[0][kx] * w[1][ky] * dw[2][kz] * v;
          }
      // The weights were differentiated per grid step; inv_h turns that into a gradient per unit
      // length.
      o[0] = inv_h * q * gx;
      o[1] = inv_h * q * gy;
      o[2] = inv_h * q * gz;
      continue;
    }
    bool inside = true;
    for (int d = 0; d < 3; ++d) inside = inside && x[d] > lo[d] && x[d] < hi[d];
    if (!inside) continue;
    std::int32_t I[3];
    float f[3];
    for (int d = 0; d < 3; ++d) {
      const float g = (x[d] - lo[d]) * inv_h;
      // g is positive after the inside test, so truncation gives the lower corner.
      I[d] = static_cast<std::int32_t>(g);
      f[d] = g - static_cast<float>(I[d]);
    }
    // Corner values with the lattice Coulomb potential of the charge list
    // taken off; the grid itself is not changed.
    float c[2][2][2];
    for (int dz = 0; dz < 2; ++dz)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const std::int64_t p = (I[0] + dx) + sy * (I[1] + dy) + sz * (I[2] + dz);
          float v = phi[p];
          if (!potential.ival || potential.ival[p] != unmarked_corner)
            v -= lattice_point_potential(I[0] + dx, I[1] + dy, I[2] + dz, list.v, list.count, list.red_count,
                                         potential.nx, potential.ny) /
                 (h * eps_in);
          c[dx][dy][dz] = v;
        }
    const float fx = f[0], fy = f[1], fz = f[2];
    // Gradient of the trilinear interpolant: the four cell edges along x each give a difference,
    // weighted by the atom's place in y and z. With fy = fz = 0 only the first edge counts. The y
    // and z parts follow the same pattern.
    const float gx = (c[1][0][0] - c[0][0][0]) * (1 - fy) * (1 - fz) +
                     (c[1][1][0] - c[0][1][0]) * fy * (1 - fz) + (c[1][1][1] - c[0][1][1]) * fy * fz +
                     (c[1][0][1] - c[0][0][1]) * (1 - fy) * fz;
    const float gy = (c[0][1][0] - c[0][0][0]) * (1 - fx) * (1 - fz) +
                     (c[1][1][0] - c[1][0][0]) * fx * (1 - fz) + (c[1][1][1] - c[1][0][1]) * fx * fz +
                     (c[0][1][1] - c[0][0][1]) * (1 - fx) * fz;
    const float gz = (c[0][0][1] - c[0][0][0]) * (1 - fx) * (1 - fy) +
                     (c[1][0][1] - c[1][0][0]) * fx * (1 - fy) + (c[1][1][1] - c[1][1][0]) * fx * fy +
                     (c[0][1][1] - c[0][1][0]) * (1 - fx) * fy;
    o[0] = inv_h * q * gx;
    o[1] = inv_h * q * gy;
    o[2] = inv_h * q * gz;
  }
}

// Builds the force in two parts: the field part from grid_field_at_atoms, then a
// dielectric-boundary part spread over the atoms by gaussian_map. B selects the boundary scheme:
// positive makes one pass with all axes summed at each point, 0 makes one pass per axis, and
// negative only logs a message.
void grid_forces(object_handle owner, grid_record potential, std::int32_t count, const atom_record* atoms,
                 const float* charges, qarray charges_list, darray_record level, float eps_in,
                 float /*eps_out*/, float A, level_maps maps, float* widths, const float* prefactors,
                 float level_value, float B, grid_record density, float** forces, int stencil) {
  const std::int32_t n = std::max(count, 0);
  // *forces is updated at once, so the early returns below still leave the caller the field part.
  float* aforce =
      malloc_Z_of<float>(owner, malloc_zeroed, 3 * static_cast<std::int64_t>(n), *forces, "aforce");
  *forces = aforce;
  const std::int64_t points = grid_point_count(potential);
  grid_field_at_atoms(atoms, n, charges, potential, aforce, charges_list, eps_in, stencil);
  if (level.list.count <= 0 || points == 0 || !potential.val) return;
  // The dielectric-boundary part maps the face terms through the atoms'
  // gaussians; without widths and prefactors gaussian_map would take the
  // atom records for gaussian records.
  if (!widths || !prefactors) {
    object_log(owner,
               "no gaussian widths: the dielectric-boundary component of the force is not calculated\n");
    return;
  }
  float* temp = malloc_Z_of<float>(owner, malloc_zeroed, 2 * points, nullptr, "grid_temp.val");
  // The copy shares the potential's geometry, so the same linear indices work in temp while the
  // potential itself stays unchanged.
  grid_record tg = potential;
  tg.val = temp;
  tg.ival = nullptr;
  const float h = potential.spacing;
  float O = -h * A / (2.0f * source_factor);
  const float* phi = potential.val;
  const std::int64_t st[3] = {1, potential.nx, static_cast<std::int64_t>(potential.nx) * potential.ny};
  const float* face[3] = {maps.x, maps.y, maps.z};
  const darray& list = level.list;
  // Contribution of the face between a point and its next neighbour along axis, stored under the
  // lower point. It vanishes where the face value equals eps_in. O is captured by reference, so
  // rescaling it later changes the result of subsequent calls.
  auto term = [&](int axis, std::int64_t lower) {
    const float d = phi[lower + st[axis]] - phi[lower];
    return (face[axis][lower] - eps_in) * O * d * d;
  };
  if (B < 0.0f) {
    object_log(owner, "dielectric component of force not yet calculated for quadratic correction!!\n");
  } else if (B > 0.0f) {
    // Together with Q this splits the weight of a face: B = 0.5 gives 0.75 for a plain term and
    // 0.75 / 3 = 0.25 for one reduced by Q, adding up to 1.
    O *= (1.0f + B) * 0.5f;
    const float Q = (1.0f - B) / (1.0f + B);
    const bool weighted = B >= 0.002f && density.val;
    for (std::int32_t e = 0; e < list.count; ++e) {
      const std::int64_t p = list.v[e].index;
      float sum = 0.0f;
      for (int axis = 0; axis < 3; ++axis) {
        // The face below p is stored under p - st[axis], so listed points need a neighbour on both
        // sides.
        float up = term(axis, p), down = term(axis, p - st[axis]);
        if (weighted) {
          // A term is reduced when the density at p is higher than at the neighbour across that
          // face; equal densities leave it whole.
          if (density.val[p] > density.val[p + st[axis]]) up *= Q;
          if (density.val[p] > density.val[p - st[axis]]) down *= Q;
        }
        sum += up + down;
      }
      temp[p] = sum;
    }
    gaussian_map(owner, n, atoms, widths, prefactors, level_value, gaussian_forces, tg, aforce);
  } else {
    std::vector<atom_record> shifted(atoms, atoms + n);
    for (int axis = 0; axis < 3; ++axis) {
      // Clears the previous axis, whose terms would otherwise be counted again in this pass.
      std::fill(temp, temp + points, 0.0f);
      for (std::int32_t e = 0; e < list.count; ++e) {
        const std::int64_t p = list.v[e].index;
        // Assigned rather than added: a face between two listed points is reached from both, and
        // adding would count it twice.
        temp[p] = term(axis, p);
        temp[p - st[axis]] = term(axis, p - st[axis]);
      }
      // A term belongs to the middle of its face but is stored at the lower point, half a spacing
      // back, so the atoms are moved back as well. With h = 0.5, a face at 1.25 is stored at 1.0
      // and an atom at 1.0 moves to 0.75, keeping the distance of 0.25.
      for (std::int32_t a = 0; a < n; ++a) {
        float* x = axis == 0 ? &shifted[a].x : axis == 1 ? &shifted[a].y : &shifted[a].z;
        const float* x0 = axis == 0 ? &atoms[a].x : axis == 1 ? &atoms[a].y : &atoms[a].z;
        *x = *x0 - 0.5f * h;
      }
      gaussian_map(owner, n, shifted.data(), widths, prefactors, level_value, gaussian_forces, tg, aforce);
      // Restores the positions so that the next pass is displaced along its own axis only.
      for (std::int32_t a = 0; a < n; ++a) shifted[a] = atoms[a];
    }
  }
  // Only the work grid is released; aforce stays with the caller through *forces.
  free_Z(owner, temp);
}

}  // namespace pbq
