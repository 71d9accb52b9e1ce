// Charge lists from grids and atoms, their copies and source terms, target
// values at list points, and per-atom interpolation cells and weights.
#include "pbq/grid/charge_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/units.h"

namespace pbq {
namespace {

// Replaces the list's entries by those gathered, red first.
void store_list(object_handle owner, qarray* list, const grid_record& grid,
                const std::vector<qarray_entry>& red, const std::vector<qarray_entry>& black) {
  const std::int32_t count = static_cast<std::int32_t>(red.size() + black.size());
  // The new block is allocated and filled before the old one is freed. list->v is read on entry,
  // so a new list must start with a null pointer, not an unset one.
  qarray_entry* v = malloc_Z_of<qarray_entry>(owner, malloc_plain, count, nullptr, "qarray.v");
  if (!red.empty()) std::memcpy(v, red.data(), red.size() * sizeof(qarray_entry));
  if (!black.empty()) std::memcpy(v + red.size(), black.data(), black.size() * sizeof(qarray_entry));
  if (list->v) free_Z(owner, list->v);
  list->v = v;
  list->count = count;
  // The split point between the colours: with 3 red and 2 black entries, 0 to 2 are red and 3 to 4
  // black.
  list->red_count = static_cast<std::int32_t>(red.size());
  list->nx = grid.nx;
  list->ny = grid.ny;
  list->nz = grid.nz;
}

qarray_entry charged_point(std::int64_t p, float q) {
  // Zero initialisation leaves source and target at 0 until scale_charge_items and UNI_INT set
  // them.
  qarray_entry e{};
  e.index = static_cast<std::int32_t>(p);
  e.charge = q;
  return e;
}

// Nonzero points of the box lo..hi on every axis, scanned k, j, i upward.
void list_box(object_handle owner, grid_record grid, std::int32_t lo, std::int32_t hx, std::int32_t hy,
              std::int32_t hz, qarray* list) {
  // The bounds are inclusive. A box whose upper bound lies below lo, or a grid without values,
  // gives an empty list that still replaces the old one.
  std::vector<qarray_entry> red, black;
  if (grid.val)
    for (std::int32_t k = lo; k <= hz; ++k)
      for (std::int32_t j = lo; j <= hy; ++j)
        for (std::int32_t i = lo; i <= hx; ++i) {
          const std::int64_t p = grid_index(grid, i, j, k);
          const float q = grid.val[p];
          // The parity of i+j+k picks the colour: (1,2,3) sums to 6 and is red, (1,2,4) sums to 7
          // and is black.
          if (q != 0.0f) (((i + j + k) & 1) ? black : red).push_back(charged_point(p, q));
        }
  store_list(owner, list, grid, red, black);
}

}  // namespace

// A mode other than 0 or 1 leaves the sources as they were. With h = 0.5, a charge of 1 and all
// six faces at 80, mode 0 gives 14092.86 / 480, about 29.36.
void scale_charge_items(qarray list, level_maps maps, float h, int mode) {
  const float f = source_factor / h;
  const std::int64_t sy = list.nx, sz = static_cast<std::int64_t>(list.nx) * list.ny;
  for (std::int32_t n = 0; n < list.count; ++n) {
    qarray_entry& e = list.v[n];
    const std::int64_t p = e.index;
    if (mode == 0) {
      // The three lower faces are stored at the neighbours p - 1, p - sy and p - sz, so in this
      // mode every entry must have i, j and k of at least 1. A list made with border 0 can break
      // that.
      const float s = maps.x[p] + maps.y[p] + maps.z[p] + maps.x[p - 1] + maps.y[p - sy] + maps.z[p - sz];
      e.source = f * e.charge / s;
    } else if (mode == 1) {
      e.source = f * e.charge * maps.inv_diag[p];
    }
  }
}

// The faces of the grid are left out, so a charge lying on them is missing from the logged total
// as well.
void make_qarray_from_grid(object_handle owner, grid_record grid, qarray* list) {
  list_box(owner, grid, 1, grid.nx - 2, grid.ny - 2, grid.nz - 2, list);
  float total = 0.0f;
  for (std::int32_t n = 0; n < list->count; ++n) total += list->v[n].charge;
  object_log(owner, "total charge in array= %f\n", total);
}

void make_charge_list(object_handle owner, grid_record grid, std::int32_t border, qarray* list) {
  const std::int32_t b = std::max(border, 0);  // a negative border would reach past the faces
  // On an axis of 9 points a border of 2 keeps indices 2 to 6.
  list_box(owner, grid, b, grid.nx - 1 - b, grid.ny - 1 - b, grid.nz - 1 - b, list);
}

// The grid record is passed by value but its values are shared, so the caller's charge grid is
// used up: listed points read 0 afterwards. Entries follow atom order within each colour, not grid
// order.
void make_atom_charge_list(object_handle owner, const atom_record* atoms, std::int32_t count,
                           const float* charges, grid_record grid, std::int32_t border, int stencil,
                           qarray* list) {
  const float h = grid.spacing;
  border = std::max(border, 0);  // a negative border would reach past the faces
  const float u = static_cast<float>(border) * h;
  // This margin is how far a stencil reaches from its atom, so an atom slightly outside the box
  // still counts. With h = 1, lower edge 0 and no border, a linear atom at -0.5 is kept because
  // its upper point is index 0.
  const float m = stencil == 1 ? 1.5f * h : h;
  const float lo[3] = {grid_lo(grid, 0), grid_lo(grid, 1), grid_lo(grid, 2)};
  const float hi[3] = {grid_hi(grid, 0), grid_hi(grid, 1), grid_hi(grid, 2)};
  const std::int32_t dim[3] = {grid.nx, grid.ny, grid.nz};
  std::vector<qarray_entry> red, black;
  for (std::int32_t a = 0; a < count && grid.val; ++a) {
    if (charges[a] == 0.0f) continue;
    const float pos[3] = {atoms[a].x, atoms[a].y, atoms[a].z};
    bool takes_part = true;
    for (int d = 0; d < 3; ++d)
      if (!(lo[d] + u - m < pos[d] && pos[d] < hi[d] - u + m)) takes_part = false;
    if (!takes_part) continue;
    std::int32_t from[3], to[3];
    for (int d = 0; d < 3; ++d) {
      // Adding two spacings before the cast and taking 2 off afterwards makes truncation act as
      // floor below the grid's edge: -0.5 spacings gives 1.5, then 1, then -1, where a plain cast
      // would give 0.
      std::int32_t I = static_cast<std::int32_t>((pos[d] - lo[d] + 2.0f * h) / h) - 2;
      const float f = (pos[d] - lo[d]) / h - static_cast<float>(I);
      const std::int32_t l = border, top = dim[d] - 1 - border;
      // The stencil box clipped to the allowed range; away from the edges
      // the clip changes nothing.
      if (stencil == 1) {
        // The quadratic stencil is centred on the nearest point: I = 4 with f = 0.7 moves to 5 and
        // covers 4 to 6.
        if (f > 0.5f) ++I;
        from[d] = std::max(l, I - 1);
        to[d] = std::min(top, I + 1);
      } else {
        from[d] = std::max(l, I);
        to[d] = std::min(top, I + 1);
      }
    }
    for (std::int32_t k = from[2]; k <= to[2]; ++k)
      for (std::int32_t j = from[1]; j <= to[1]; ++j)
        for (std::int32_t i = from[0]; i <= to[0]; ++i) {
          const std::int64_t p = grid_index(grid, i, j, k);
          const float q = grid.val[p];
          if (q == 0.0f) continue;
          (((i + j + k) & 1) ? black : red).push_back(charged_point(p, q));
          // The zero doubles as the visited mark: a later atom sharing this point finds 0 and
          // skips it, and the entry already carries the charge of all atoms spread there.
          grid.val[p] = 0.0f;
        }
  }
  store_list(owner, list, grid, red, black);
}

int copy_qarray(object_handle owner, qarray* destination, qarray source) {
  const std::int64_t used = source.v ? pointer_used_size(owner, source.v) : 0;
  // The 28 is the size of one entry in bytes, as asserted in the header; a negative count needs
  // nothing.
  const std::int64_t need = static_cast<std::int64_t>(std::max(source.count, 0)) * 28;
  // With nothing to copy, only the counts and dimensions are taken over, and the destination keeps
  // its own block pointer.
  if (used == 0 && need == 0) {
    destination->count = source.count;
    destination->red_count = source.red_count;
    destination->nx = source.nx;
    destination->ny = source.ny;
    destination->nz = source.nz;
    return 1;
  }
  // A block smaller than the count says (or one the table does not know)
  // cannot be copied; the destination is left exactly as it was.
  if (used < need) {
    object_log(owner, "memory mismatch between old qarray and apparent # of elements %d %d\n",
               static_cast<int>(need), static_cast<int>(used));
    return 0;
  }
  qarray_entry* v =
      malloc_Z_of<qarray_entry>(owner, malloc_plain, std::max(source.count, 0), destination->v, "qarray");
  if (need > 0) std::memcpy(v, source.v, static_cast<std::size_t>(need));
  destination->v = v;
  destination->count = source.count;
  destination->red_count = source.red_count;
  destination->nx = source.nx;
  destination->ny = source.ny;
  destination->nz = source.nz;
  return 1;
}

void copy_qarray_or_exit(object_handle owner, qarray* destination, qarray source) {
  if (copy_qarray(owner, destination, source) == 1) return;
  object_log(owner, "qarray copy failed. exit program!\n");
  raise_toolkit_exit(exit_code::charge_copy, "qarray copy failed");
}

void quicksort_qarray(qarray_entry* entries, std::int32_t first, std::int32_t last) {
  // Grid indices in a list are unique, so any correct sort gives the same order.
  if (!entries || first >= last) return;
  // last is inclusive, hence the + 1: first 2 and last 5 sort four entries. Colour is ignored, so
  // sorting across red_count would mix red and black; sort each part on its own to keep red first.
  std::sort(entries + first, entries + last + 1,
            [](const qarray_entry& a, const qarray_entry& b) { return a.index < b.index; });
}

void UNI_INT(qarray list, grid_record target, grid_record, std::int32_t di, std::int32_t dj, std::int32_t dk,
             int) {
  std::int32_t assigned = 0, rest = 0;
  // Indices are decoded with the list's own dimensions, since the target may have another shape.
  // With nx = 5 and ny = 4, index 33 is i = 3, j = 2, k = 1, and the shift is added after that.
  const std::int64_t nx = list.nx, nxy = static_cast<std::int64_t>(list.nx) * list.ny;
  for (std::int32_t n = 0; n < list.count; ++n) {
    qarray_entry& e = list.v[n];
    const std::int64_t p = e.index;
    const std::int64_t i = p % nx + di, j = (p % nxy) / nx + dj, k = p / nxy + dk;
    // The range check must come before grid_index, because a shifted coordinate off one axis could
    // otherwise map to a valid index of another row.
    if (target.val && i >= 0 && i < target.nx && j >= 0 && j < target.ny && k >= 0 && k < target.nz) {
      e.target = target.val[grid_index(target, i, j, k)];
      ++assigned;
    } else {
      e.target = 0.0f;
      ++rest;
    }
  }
  object_log(0,
             "UNI_INT: %d assigned from target grid, %d from focussing target grid, %d from dipole approx\n",
             assigned, 0, rest);
}

int atom_grid_fractions(object_handle owner, const atom_record* atoms, std::int32_t count,
                        const float* charges, grid_record* grid, int mode, float** weights,
                        std::int32_t** cells) {
  const std::int32_t n = std::max(count, 0);
  const bool quadratic = mode == 1 || mode == 3;
  const bool derivatives = mode == 2 || mode == 3;
  const std::int64_t per = quadratic ? 27 : 8;
  const std::int64_t block = per * n;
  std::int32_t* gpos =
      malloc_Z_of<std::int32_t>(owner, malloc_plain, 3 * static_cast<std::int64_t>(n), nullptr, "gpos");
  // The weights of all atoms come first, then whole blocks of x, y and z derivatives. For 10 atoms
  // in mode 2 a block is 80 floats, so atom 3 has its weights at 24 and its derivatives at 104,
  // 184 and 264.
  float* frac = malloc_Z_of<float>(owner, malloc_plain, (derivatives ? 4 : 1) * block, *weights, "frac");
  const float inv_h = 1.0f / grid->spacing;
  const float lo[3] = {grid_lo(*grid, 0), grid_lo(*grid, 1), grid_lo(*grid, 2)};
  for (std::int32_t a = 0; a < n; ++a) {
    const float pos[3] = {atoms[a].x, atoms[a].y, atoms[a].z};
    float f[3];
    for (int d = 0; d < 3; ++d) {
      const float g = (pos[d] - lo[d]) * inv_h;
      std::int32_t I = static_cast<std::int32_t>(g);
      f[d] = g - static_cast<float>(I);
      // The cell becomes the nearest point and the fraction a signed offset from it: 4.7 turns
      // into cell 5 with -0.3.
      if (quadratic && f[d] > 0.5f) {
        I += 1;
        f[d] -= 1.0f;
      }
      // Cells are stored before the charge test, so uncharged atoms get one too.
      gpos[3 * a + d] = I;
    }
    float* w = frac + per * a;
    float* dx = frac + block + per * a;
    float* dy = dx + block;
    float* dz = dy + block;
    if (charges[a] == 0.0f) {
      std::fill(w, w + per, 0.0f);
      // Derivative weights of an uncharged atom are zero too, never stale.
      if (derivatives) {
        std::fill(dx, dx + per, 0.0f);
        std::fill(dy, dy + per, 0.0f);
        std::fill(dz, dz + per, 0.0f);
      }
      continue;
    }
    if (!quadratic) {
      // The corners go round each z layer's square instead of running x fastest, so code that
      // reads these weights must visit the points in this same order.
      static const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
      for (int c = 0; c < 8; ++c) {
        float t[3], dt[3];
        for (int d = 0; d < 3; ++d) {
          // A corner's weight is the product of its three axis parts: fractions (0.25, 0, 0) give
          // 0.75 to corner 0, 0.25 to corner 1 and 0 to the rest.
          t[d] = corner[c][d] ? f[d] : 1.0f - f[d];
          dt[d] = corner[c][d] ? 1.0f : -1.0f;
        }
        w[c] = t[0] * t[1] * t[2];
        if (derivatives) {
          // Derivatives are taken per grid spacing, not per unit of length; divide by the spacing
          // to get a gradient in coordinates.
          dx[c] = dt[0] * t[1] * t[2];
          dy[c] = t[0] * dt[1] * t[2];
          dz[c] = t[0] * t[1] * dt[2];
        }
      }
    } else {
      float t[3][3], dt[3][3];
      for (int d = 0; d < 3; ++d) {
        // The three axis weights sum to 1 and their slopes to 0. For f = 0.2 they are 0.045, 0.71
        // and 0.245, with slopes -0.3, -0.4 and 0.7.
        const float wm = f[d] * f[d] * 0.5f - f[d] * 0.5f + 0.125f;
        t[d][0] = wm;
        t[d][1] = 0.75f - f[d] * f[d];
        t[d][2] = wm + f[d];
        dt[d][0] = f[d] - 0.5f;
        dt[d][1] = -2.0f * f[d];
        dt[d][2] = f[d] + 0.5f;
      }
      int c = 0;
      for (int kz = 0; kz < 3; ++kz)
        for (int ky = 0; ky < 3; ++ky)
          for (int kx = 0; kx < 3; ++kx, ++c) {
            // Here x does run fastest, c = kx + 3 ky + 9 kz, and the stored cell is the middle
            // point, c = 13; offset 0 on an axis means one point below the cell.
            w[c] = t[0][kx] * t[1][ky] * t[2][kz];
            if (derivatives) {
              dx[c] = dt[0][kx] * t[1][ky] * t[2][kz];
              dy[c] = t[0][kx] * dt[1][ky] * t[2][kz];
              dz[c] = t[0][kx] * t[1][ky] * dt[2][kz];
            }
          }
    }
  }
  *weights = frac;
  *cells = gpos;
  return 1;
}

}  // namespace pbq
