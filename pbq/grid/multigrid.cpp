// Red-black relaxation, residuals, grid transfers, scalings and grid
// energies of the multigrid solver.
#include "pbq/grid/multigrid.h"

#include <cmath>
#include <cstring>

namespace pbq {
namespace {

// Works on a checkerboard split of the grid: a point's six neighbours all have the other colour,
// so one colour can be updated in place in any order. Relaxation and residual choose between a
// one-sixth average plus list corrections and a weighted face sum using the diagonals, which
// make_dielectric_diagonal must have filled. Residuals go down through restrict_grid and
// corrections come back through prolongate_grid, one fine colour per call. set_source_from_map
// folds the charge list into the source array, so the kernels skip that list when a source array
// is given. Records passed by value still point at the caller's arrays.
constexpr float one_sixth = 0.16666667f;

// Calls body(p) for every interior point of the colour: planes, rows, then
// every second point of a row, starting at i = 1 or 2 so that i+j+k has the
// colour's parity.
template <class Body>
inline void for_colour(const grid_record& g, int colour, Body body) {
  const std::int64_t sy = g.nx, sz = static_cast<std::int64_t>(g.nx) * g.ny;
  const std::int32_t nx = g.nx;
  for (std::int32_t k = 1; k < g.nz - 1; ++k)
    for (std::int32_t j = 1; j < g.ny - 1; ++j) {
      const std::int64_t row = sy * j + sz * k;
      // With j = k = 1 and colour 0 the bracket gives 3 & 1 = 1, so the row starts at i = 2 and
      // the index sum 4 is even. Colour 1 starts at i = 1, with sum 3.
      for (std::int32_t i = 1 + ((1 + j + k + colour) & 1); i < nx - 1; i += 2) body(row + i);
    }
}

// Entries [begin, end) of the list that carry the colour; empty for a count
// of 0 or below.
template <class List>
inline void colour_range(const List& l, int colour, std::int32_t& begin, std::int32_t& end) {
  const std::int32_t count = l.count > 0 ? l.count : 0;
  // Entries must be stored red first, then black, with red_count as the split. Clamping keeps both
  // ranges inside the list: count 5 with red_count 7 gives red [0, 5) and an empty black range.
  std::int32_t red = l.red_count < 0 ? 0 : l.red_count;
  if (red > count) red = count;
  begin = colour == 0 ? 0 : red;
  end = colour == 0 ? red : count;
}

// Borrowed pointers and strides for the neighbour sums of one interior point. phi is read live, so
// a sum sees updates already made to the array.
struct stencil {
  const float* phi;
  const float *ex, *ey, *ez;
  std::int64_t sy, sz;
  float six(std::int64_t p) const {
    return phi[p + 1] + phi[p - 1] + phi[p - sy] + phi[p + sy] + phi[p - sz] + phi[p + sz];
  }
  // Each face value is stored at the lower of its two points: ex[p] lies between p and p + 1, so
  // the face below p in x is ex[p - 1]. Stepping back by sy or sz does the same for y and z, which
  // is why p must be interior.
  float faces(std::int64_t p) const {
    return ex[p] * phi[p + 1] + ey[p] * phi[p + sy] + ez[p] * phi[p + sz] + ex[p - 1] * phi[p - 1] +
           ey[p - sy] * phi[p - sy] + ez[p - sz] * phi[p - sz];
  }
  // The six coefficients run +x, +y, +z, then -x, -y, -z, and whoever builds the list must keep
  // that order.
  float correction(const darray_entry& e) const {
    const std::int64_t g = e.index;
    return e.coef[0] * phi[g + 1] + e.coef[1] * phi[g + sy] + e.coef[2] * phi[g + sz] +
           e.coef[3] * phi[g - 1] + e.coef[4] * phi[g - sy] + e.coef[5] * phi[g - sz];
  }
};

stencil make_stencil(const grid_record& phi, const level_maps& m) {
  return stencil{phi.val, m.x, m.y, m.z, phi.nx, static_cast<std::int64_t>(phi.nx) * phi.ny};
}

// A boundary list carries the dielectric differences as corrections to the one-sixth average, so
// in this form the face maps and diagonals are not read.
bool uniform_form(const darray_record& d) { return d.eps_out == d.eps_in || d.list.count != 0; }

// dst[g] = correction(g) + dst[g] for the boundary-list entries of the colour.
void apply_darray(const stencil& st, const darray_record& d, int colour, float* dst) {
  std::int32_t b, e;
  colour_range(d.list, colour, b, e);
  for (std::int32_t n = b; n < e; ++n) {
    const darray_entry& en = d.list.v[n];
    // The correction reads only neighbours, which have the other colour, so the result is the same
    // when dst is phi itself. It adds to dst and must therefore follow the sweep that assigns it.
    dst[en.index] = st.correction(en) + dst[en.index];
  }
}

// dst[g] += scale(g) * source of the charge-list entries of the colour.
template <class Scale>
void apply_qarray(const qarray& q, int colour, float* dst, Scale scale) {
  std::int32_t b, e;
  colour_range(q, colour, b, e);
  // Several entries on the same grid point accumulate.
  for (std::int32_t n = b; n < e; ++n) dst[q.v[n].index] += scale(q.v[n].index) * q.v[n].source;
}

bool same_dims(const grid_record& a, const grid_record& b) {
  return a.nx == b.nx && a.ny == b.ny && a.nz == b.nz;
}

// Coarse dimensions must be ((n - 1) >> 1) + 1 of the fine ones.
bool transfer_dims(const grid_record& fine, const grid_record& coarse, const char* routine) {
  const std::int32_t f[3] = {fine.nx, fine.ny, fine.nz}, c[3] = {coarse.nx, coarse.ny, coarse.nz};
  const char axis[3] = {'X', 'Y', 'Z'};
  for (int a = 0; a < 3; ++a) {
    // 65 fine points require ((65 - 1) >> 1) + 1 = 33 coarse ones. The last interior coarse index
    // 31 then maps to 62, and its stencil reaches 63, still inside the fine boundary at 64.
    const std::int32_t want = ((f[a] - 1) >> 1) + 1;
    if (c[a] != want) {
      object_log(0, "wrong %c dimensioned grids for %s routine: %d vs %d\n", axis[a], routine, want, c[a]);
      return false;
    }
  }
  return true;
}

}  // namespace

void relax_red_black(grid_record phi, level_maps maps, grid_record source, darray_record d, qarray q,
                     int colour) {
  if (colour != 0 && colour != 1) return;
  const stencil st = make_stencil(phi, maps);
  float* v = phi.val;
  const float* s = source.val;
  const float* dinv = maps.inv_diag;
  auto none = [](std::int64_t) { return 1.0f; };
  if (uniform_form(d)) {
    // A source array replaces the charge list here; applying both would count the charges twice
    // once set_source_from_map has added them to the array.
    if (s) {
      for_colour(phi, colour, [&](std::int64_t p) { v[p] = st.six(p) * one_sixth + s[p]; });
    } else {
      for_colour(phi, colour, [&](std::int64_t p) { v[p] = st.six(p) * one_sixth; });
      apply_qarray(q, colour, v, none);
    }
    // Runs after the sweep because the sweep overwrites v[p] and would discard the corrections.
    apply_darray(st, d, colour, v);
  } else if (s) {
    for_colour(phi, colour, [&](std::int64_t p) { v[p] = st.faces(p) * dinv[p] + s[p]; });
  } else {
    for_colour(phi, colour, [&](std::int64_t p) { v[p] = st.faces(p) * dinv[p]; });
    apply_qarray(q, colour, v, none);
  }
}

void compute_residual(grid_record phi, level_maps maps, grid_record source, darray_record d, qarray q,
                      int colour, int mode, grid_record out) {
  if (colour != 0 && colour != 1) return;
  if (mode != 0 && mode != 1) return;
  const stencil st = make_stencil(phi, maps);
  float* v = phi.val;
  // Mode 0 destroys the potential of this colour but leaves the other colour intact. Mode 1 needs
  // a valid out.val and writes the residual there.
  float* dst = mode == 0 ? phi.val : out.val;
  const float* s = source.val;
  const float* dinv = maps.inv_diag;
  const float* D = maps.diag;
  auto none = [](std::int64_t) { return 1.0f; };
  if (uniform_form(d)) {
    // In this form both modes give the same residual in units of phi; mode 1 changes only the
    // destination.
    if (s)
      for_colour(phi, colour, [&](std::int64_t p) { dst[p] = st.six(p) * one_sixth - v[p] + s[p]; });
    else {
      for_colour(phi, colour, [&](std::int64_t p) { dst[p] = st.six(p) * one_sixth - v[p]; });
      apply_qarray(q, colour, dst, none);
    }
    apply_darray(st, d, colour, dst);
    return;
  }
  if (mode == 0) {
    if (s) {
      // The old v[p] is read before it is overwritten, and the neighbours belong to the other
      // colour, so no separate buffer is needed.
      for_colour(phi, colour, [&](std::int64_t p) { v[p] = st.faces(p) * dinv[p] - (v[p] - s[p]); });
    } else {
      for_colour(phi, colour, [&](std::int64_t p) { v[p] = st.faces(p) * dinv[p] - v[p]; });
      apply_qarray(q, colour, v, none);
    }
  } else {
    if (s) {
      // This is the mode 0 residual multiplied by D[p]. With six faces of 80, D is 480, and a
      // scaled residual of 0.01 becomes 4.8.
      for_colour(phi, colour, [&](std::int64_t p) { dst[p] = st.faces(p) - D[p] * (v[p] - s[p]); });
    } else {
      for_colour(phi, colour, [&](std::int64_t p) { dst[p] = st.faces(p) - D[p] * v[p]; });
      // List sources are in units of phi, so they need the factor D here to match the unscaled
      // residual.
      apply_qarray(q, colour, dst, [&](std::int64_t g) { return D[g]; });
    }
  }
}

void restrict_grid(grid_record fine, grid_record coarse, int mode) {
  if (!transfer_dims(fine, coarse, "restrict")) return;
  if (mode != 0 && mode != 1) return;
  const float* f = fine.val;
  float* c = coarse.val;
  const std::int64_t fy = fine.nx, fz = static_cast<std::int64_t>(fine.nx) * fine.ny;
  const std::int64_t cy = coarse.nx, cz = static_cast<std::int64_t>(coarse.nx) * coarse.ny;
  for (std::int32_t K = 1; K < coarse.nz - 1; ++K)
    for (std::int32_t J = 1; J < coarse.ny - 1; ++J)
      for (std::int32_t I = 1; I < coarse.nx - 1; ++I) {
        // The coarse point sits on a fine point with all indices even, hence red. The even offsets
        // are the centre and 12 edges, the odd ones the 6 faces and 8 corners, so each mode reads
        // one colour and the other may hold unrelated values, such as potentials beside an
        // in-place residual.
        const std::int64_t p = 2 * I + fy * 2 * J + fz * 2 * K;
        float value;
        if (mode == 0) {
          const float edges = f[p + 1 + fy] + f[p - 1 + fy] + f[p + 1 - fy] + f[p - 1 - fy] + f[p + 1 + fz] +
                              f[p - 1 + fz] + f[p + 1 - fz] + f[p - 1 - fz] + f[p + fy + fz] +
                              f[p - fy + fz] + f[p + fy - fz] + f[p - fy - fz];
          // The weights sum to 0.5 + 12 * 0.125 = 2, and those of the other mode to 6 * 0.25 + 8 *
          // 0.0625 = 2. Together they give 4, matching the fourfold h squared of a grid with
          // doubled spacing.
          value = 0.5f * f[p] + 0.125f * edges;
        } else {
          const float faces = f[p + 1] + f[p - 1] + f[p + fy] + f[p - fy] + f[p + fz] + f[p - fz];
          const float corners = f[p + 1 + fy + fz] + f[p - 1 + fy + fz] + f[p + 1 - fy + fz] +
                                f[p - 1 - fy + fz] + f[p + 1 + fy - fz] + f[p - 1 + fy - fz] +
                                f[p + 1 - fy - fz] + f[p - 1 - fy - fz];
          value = 0.25f * faces + 0.0625f * corners;
        }
        c[I + cy * J + cz * K] = value;
      }
}

void prolongate_grid(grid_record fine, grid_record coarse, int mode) {
  if (!transfer_dims(fine, coarse, "prolongate")) return;
  if (mode != 0 && mode != 1) return;
  float* f = fine.val;
  float* c = coarse.val;
  const std::int64_t fy = fine.nx, fz = static_cast<std::int64_t>(fine.nx) * fine.ny;
  const std::int64_t cy = coarse.nx, cz = static_cast<std::int64_t>(coarse.nx) * coarse.ny;
  for (std::int32_t K = 1; K < coarse.nz - 1; ++K)
    for (std::int32_t J = 1; J < coarse.ny - 1; ++J)
      for (std::int32_t I = 1; I < coarse.nx - 1; ++I) {
        const std::int64_t p = 2 * I + fy * 2 * J + fz * 2 * K;
        // A reference, because the scaling below is written back to the coarse grid. A second
        // call, even for the other colour, would start from reduced values unless the coarse grid
        // is refilled. Coarse boundary points are skipped and contribute nothing.
        float& cv = c[I + cy * J + cz * K];
        if (mode == 0) {
          f[p] += cv;
          // An edge point lies midway between four coarse points and takes a quarter from each. A
          // coarse value of 8 adds 8 at the centre and 2 at each edge point, and stays behind as
          // 2.
          cv = cv * 0.25f;
          const float a = cv;
          f[p + 1 + fy] += a;
          f[p - 1 + fy] += a;
          f[p + 1 - fy] += a;
          f[p - 1 - fy] += a;
          f[p + 1 + fz] += a;
          f[p - 1 + fz] += a;
          f[p + 1 - fz] += a;
          f[p - 1 - fz] += a;
          f[p + fy + fz] += a;
          f[p - fy + fz] += a;
          f[p + fy - fz] += a;
          f[p - fy - fz] += a;
        } else {
          cv = cv * 0.5f;
          float a = cv;
          f[p + 1] += a;
          f[p - 1] += a;
          f[p + fy] += a;
          f[p - fy] += a;
          f[p + fz] += a;
          f[p - fz] += a;
          // Faces have received one half; a further quarter gives corners the one eighth of
          // trilinear interpolation. A coarse value of 8 adds 4 to faces and 1 to corners, and
          // stays behind as 1.
          cv = cv * 0.25f;
          a = cv;
          f[p + 1 + fy + fz] += a;
          f[p - 1 + fy + fz] += a;
          f[p + 1 - fy + fz] += a;
          f[p - 1 - fy + fz] += a;
          f[p + 1 + fy - fz] += a;
          f[p - 1 + fy - fz] += a;
          f[p + 1 - fy - fz] += a;
          f[p - 1 - fy - fz] += a;
        }
      }
}

void multiply_half_grid(grid_record grid, const float* a, int mode, int colour) {
  if (mode != 0 || (colour != 0 && colour != 1)) return;
  float* v = grid.val;
  for_colour(grid, colour, [&](std::int64_t p) { v[p] = v[p] * a[p]; });
}

void multiply_half_grid_alt(grid_record grid, level_maps maps, int mode, int colour) {
  // Multiplying by the diagonal turns a residual scaled by the inverse diagonal into the unscaled
  // form.
  multiply_half_grid(grid, maps.diag, mode, colour);
}

void scale_by_dielectric_sum(grid_record grid, level_maps maps, int mode) {
  if (mode != 0 && mode != 1) return;
  float* v = grid.val;
  const std::int64_t sy = grid.nx, sz = static_cast<std::int64_t>(grid.nx) * grid.ny;
  for (std::int32_t k = 1; k < grid.nz - 1; ++k)
    for (std::int32_t j = 1; j < grid.ny - 1; ++j) {
      const std::int64_t row = sy * j + sz * k;
      for (std::int32_t i = 1; i < grid.nx - 1; ++i) {
        const std::int64_t p = row + i;
        // Mode 0 sums the face maps afresh and needs no stored diagonal; mode 1 relies on
        // make_dielectric_diagonal having filled inv_diag for the current maps.
        if (mode == 0)
          v[p] =
              v[p] *
              (1.0f / (maps.x[p] + maps.y[p] + maps.z[p] + maps.x[p - 1] + maps.y[p - sy] + maps.z[p - sz]));
        else
          v[p] = v[p] * maps.inv_diag[p];
      }
    }
}

// The grid supplies only the dimensions; its values are not touched. Call this again whenever the
// face maps change, or relaxation and residuals will use stale diagonals.
void make_dielectric_diagonal(level_maps maps, grid_record grid) {
  const std::int64_t sy = grid.nx, sz = static_cast<std::int64_t>(grid.nx) * grid.ny;
  for (std::int32_t k = 1; k < grid.nz - 1; ++k)
    for (std::int32_t j = 1; j < grid.ny - 1; ++j) {
      const std::int64_t row = sy * j + sz * k;
      for (std::int32_t i = 1; i < grid.nx - 1; ++i) {
        const std::int64_t p = row + i;
        // The face sum must not be zero, since its reciprocal is stored too. Six faces of 80 give
        // 480 and 1 / 480.
        const float d = maps.x[p] + maps.y[p] + maps.z[p] + maps.x[p - 1] + maps.y[p - sy] + maps.z[p - sz];
        maps.diag[p] = d;
        maps.inv_diag[p] = 1.0f / d;
      }
    }
}

void set_source_from_map(float factor, grid_record* phi, grid_record* source, qarray* q) {
  const std::int64_t n = grid_point_count(*phi);
  float* s = source->val;
  // The source array must hold 2n values. Only the first half is rewritten, so the map survives
  // repeated calls.
  const float* map = s + n;
  const float* v = phi->val;
  // Uses the current phi, so the source has to be rebuilt after phi changes. Where the map is 1
  // the term vanishes.
  for (std::int64_t i = 0; i < n; ++i) s[i] = (map[i] - 1.0f) * factor * v[i];
  // Added after the loop above, which assigns s and would otherwise erase the list's sources.
  for (std::int32_t e = 0; e < q->count; ++e) s[q->v[e].index] += q->v[e].source;
}

int grid_charge_energy(grid_record* phi, qarray q, float* result) {
  // Summed in double: the energy of a protein is a sum of thousands of terms
  // of both signs, and the iteration compares sums whose differences must
  // stay well above their rounding.
  double e = 0.0;
  // An empty list gives an energy of 0. This sums the charge field, not the source field used by
  // the relaxation.
  for (std::int32_t n = 0; n < q.count; ++n)
    e += static_cast<double>(q.v[n].charge) * static_cast<double>(phi->val[q.v[n].index]);
  *result = static_cast<float>(e * 0.5);
  return 1;
}

void report_grid_change(grid_record a, grid_record b) {
  // The count is taken from the second grid, so both must be the same size.
  if (!same_dims(a, b)) {
    object_log(0, "grids not the same size!\n");
    return;
  }
  if (!a.val || !b.val) return;
  const std::int64_t n = grid_point_count(b);
  float sum = 0.0f, largest = 0.0f;
  std::int64_t at = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const float diff = a.val[i] - b.val[i];
    const float d = diff * diff;
    sum += d;
    if (d > largest) {
      largest = d;
      at = i;
    }
  }
  // Multiplying as floats avoids overflowing the 32-bit dimensions.
  const float points = static_cast<float>(b.nx) * static_cast<float>(b.ny) * static_cast<float>(b.nz);
  const float rms = n > 0 ? std::sqrt(sum / points) : 0.0f;
  // The search compares squared differences, but the logged change keeps its sign, a minus b. The
  // test on n avoids reading element 0 of an empty grid.
  object_log(0, "rms change= %f, maximum change= %f at %d\n", rms, n > 0 ? a.val[at] - b.val[at] : 0.0f,
             static_cast<int>(at));
}

void copy_grid_values(grid_record destination, grid_record source) {
  if (!same_dims(destination, source)) {
    object_log(0, "grids not the same size!\n");
    return;
  }
  if (!destination.val) {
    object_log(0, "first grid has no memory allocated for the val array!\n");
    return;
  }
  if (!source.val) {
    object_log(0, "second grid has no memory allocated for the val array!\n");
    return;
  }
  // Copies one grid's worth of values, so a map kept in the second half of a source array is not
  // carried over.
  std::memcpy(destination.val, source.val,
              static_cast<std::size_t>(grid_point_count(source)) * sizeof(float));
}

}  // namespace pbq
