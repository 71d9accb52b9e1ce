// Screened Coulomb and two-centre boundary potentials on the grid faces, and
// positions of dielectric-boundary points.
#include "pbq/grid/boundary_potential.h"

#include <cmath>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/units.h"
#include "pbq/grid/charge_list.h"

namespace pbq {

void coulomb_boundary_potential(const atom_record* atoms, std::int32_t count, const float* charges, float eps,
                                float ionic_strength, grid_record grid) {
  if (eps == 0.0f) {
    object_log(0, "Can not have a dielectric of Zero. Forced return!\n");
    return;
  }
  if (grid.spacing == 0.0f) {
    object_log(0, "Can not have a grid of zero spacing. Forced return!\n");
    return;
  }
  if (!grid.val || grid_point_count(grid) == 0) return;
  const float f = coulomb_kt_angstrom / eps;
  const bool screened = ionic_strength > 0.0f;
  const float kappa = screened ? std::sqrt(ionic_strength) / debye_factor : 0.0f;
  const float h = grid.spacing;
  const float lo[3] = {grid_lo(grid, 0), grid_lo(grid, 1), grid_lo(grid, 2)};
  const float hi[3] = {grid_hi(grid, 0), grid_hi(grid, 1), grid_hi(grid, 2)};
  const std::int32_t nx = grid.nx, ny = grid.ny, nz = grid.nz;

  // One face: the plane index on the normal axis and the ranges of the two
  // other axes. z faces cover everything, y faces skip the z rows, x faces
  // skip both, so each boundary point gets the sum exactly once.
  struct face {
    int normal;
    bool high;
    std::int32_t i0, i1, j0, j1, k0, k1;
  };
  const face faces[6] = {
      {2, false, 0, nx - 1, 0, ny - 1, 0, 0}, {2, true, 0, nx - 1, 0, ny - 1, nz - 1, nz - 1},
      {1, false, 0, nx - 1, 0, 0, 1, nz - 2}, {1, true, 0, nx - 1, ny - 1, ny - 1, 1, nz - 2},
      {0, false, 0, 0, 1, ny - 2, 1, nz - 2}, {0, true, nx - 1, nx - 1, 1, ny - 2, 1, nz - 2},
  };
  // Each face's points as contiguous coordinate lists, so that the sum over
  // the charges runs over independent points in one vectorisable loop; the
  // sums start from the grid's values and add the charges in order.
  std::vector<float> px, py, pz, acc;
  std::vector<std::int64_t> index;
  for (const face& fc : faces) {
    px.clear();
    py.clear();
    pz.clear();
    index.clear();
    for (std::int32_t k = fc.k0; k <= fc.k1; ++k)
      for (std::int32_t j = fc.j0; j <= fc.j1; ++j)
        for (std::int32_t i = fc.i0; i <= fc.i1; ++i) {
          px.push_back(lo[0] + static_cast<float>(i) * h);
          py.push_back(lo[1] + static_cast<float>(j) * h);
          pz.push_back(lo[2] + static_cast<float>(k) * h);
          index.push_back(grid_index(grid, i, j, k));
        }
    const std::size_t n = index.size();
    acc.resize(n);
    for (std::size_t f = 0; f < n; ++f) acc[f] = grid.val[index[f]];
    const float plane = fc.high ? hi[fc.normal] : lo[fc.normal];
    float* sum = acc.data();
    const float *x = px.data(), *y = py.data(), *z = pz.data();
    for (std::int32_t a = 0; a < count; ++a) {
      const float q = charges[a];
      if (q == 0.0f) continue;
      float c[3] = {atoms[a].x, atoms[a].y, atoms[a].z};
      // A charge on the face's own plane would sit on face points: move it
      // a tenth of a spacing into the grid for this face.
      if (c[fc.normal] == plane) c[fc.normal] += fc.high ? -0.1f * h : 0.1f * h;
      const float qf = q * f;
      const float cx = c[0], cy = c[1], cz = c[2];
      if (!screened) {
        for (std::size_t p = 0; p < n; ++p) {
          const float dx = x[p] - cx, dy = y[p] - cy, dz = z[p] - cz;
          sum[p] += qf / std::sqrt(dx * dx + (dy * dy + dz * dz));
        }
      } else {
        for (std::size_t p = 0; p < n; ++p) {
          const float dx = x[p] - cx, dy = y[p] - cy, dz = z[p] - cz;
          const float r = std::sqrt(dx * dx + (dy * dy + dz * dz));
          sum[p] += qf / r * std::exp(-kappa * r);
        }
      }
    }
    for (std::size_t f = 0; f < n; ++f) grid.val[index[f]] = acc[f];
  }
}

void dipole_boundary_potential(const atom_record* atoms, const float* charges, std::int32_t count, float eps,
                               float ionic_strength, grid_record grid, int octant) {
  float qp = 0.0f, qn = 0.0f;
  float sp[3] = {0.0f, 0.0f, 0.0f}, sn[3] = {0.0f, 0.0f, 0.0f};
  std::int32_t np = 0, nn = 0;
  for (std::int32_t a = 0; a < count; ++a) {
    const atom_record& at = atoms[a];
    if (octant != 0) {
      const int o = 1 + (at.x > grid.center_x) + 2 * (at.y > grid.center_y) + 4 * (at.z > grid.center_z);
      if (o != octant) continue;
    }
    const float q = charges[a];
    if (q > 0.0f) {
      qp += q;
      sp[0] += q * at.x;
      sp[1] += q * at.y;
      sp[2] += q * at.z;
      ++np;
    } else if (q < 0.0f) {
      qn += q;
      sn[0] += q * at.x;
      sn[1] += q * at.y;
      sn[2] += q * at.z;
      ++nn;
    }
  }
  if (qp == 0.0f && qn == 0.0f) return;
  atom_record pseudo[2]{};
  float q[2];
  std::int32_t n = 0;
  if (qp != 0.0f) {
    pseudo[n].x = sp[0] / qp;
    pseudo[n].y = sp[1] / qp;
    pseudo[n].z = sp[2] / qp;
    q[n++] = qp;
  }
  if (qn != 0.0f) {
    pseudo[n].x = sn[0] / qn;
    pseudo[n].y = sn[1] / qn;
    pseudo[n].z = sn[2] / qn;
    q[n++] = qn;
  }
  if (qp == 0.0f)
    object_log(0, "negative center, net charge, # of= %f %f %f, %f, %d\n", pseudo[0].x, pseudo[0].y,
               pseudo[0].z, qn, nn);
  else if (qn == 0.0f)
    object_log(0, "positive center, net charge, # of= %f %f %f, %f, %d\n", pseudo[0].x, pseudo[0].y,
               pseudo[0].z, qp, np);
  coulomb_boundary_potential(pseudo, n, q, eps, ionic_strength, grid);
}

void boundary_points_to_coordinates(object_handle owner, darray list, grid_record grid, float** out,
                                    int shift) {
  const std::int32_t count = list.count > 0 ? list.count : 0;
  float* pnt = malloc_Z_of<float>(owner, malloc_plain, 3 * static_cast<std::int64_t>(count), nullptr, "pnt");
  const float h = grid.spacing, d = 0.15f * h;
  const float lo[3] = {grid_lo(grid, 0), grid_lo(grid, 1), grid_lo(grid, 2)};
  const std::int64_t nx = grid.nx, nxy = static_cast<std::int64_t>(grid.nx) * grid.ny;
  for (std::int32_t n = 0; n < count; ++n) {
    const darray_entry& e = list.v[n];
    const std::int64_t ijk[3] = {e.index % nx, (e.index % nxy) / nx, e.index / nxy};
    for (int a = 0; a < 3; ++a) {
      float x = lo[a] + static_cast<float>(ijk[a]) * h;
      if (shift) {
        if (e.coef[a] < 0.0f) x -= d;
        if (e.coef[a + 3] < 0.0f) x += d;
      }
      pnt[3 * n + a] = x;
    }
  }
  *out = pnt;
}

}  // namespace pbq
