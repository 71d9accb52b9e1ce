// Patch counting of surface potentials by flood fill over grid cells.
#include "pbq/grid/patches.h"

#include <vector>

#include "pbq/foundation/tracked_alloc.h"

namespace pbq {

// Groups grid cells holding selected surface points into connected patches and numbers the points
// by patch. One float per cell carries the whole state: 0 for unused, 1.0 for selected but not yet
// reached, and a negative label once a patch owns it. The counting function first marks the cells,
// then walks the points in order, and each point that finds a 1.0 starts a fill that relabels
// everything joined to it.
void flood_fill_patch(float* cells, int nx, int ny, int nz, std::int64_t start, std::int64_t cell_count,
                      float label) {
  if (!cells || start < 0 || start >= cell_count) return;
  const std::int64_t sy = nx, sz = static_cast<std::int64_t>(nx) * ny;
  std::vector<std::int64_t> work;
  work.push_back(start);
  // The label is written before a cell is expanded, so no cell can enter the work list twice.
  cells[start] = -label;
  while (!work.empty()) {
    const std::int64_t c = work.back();
    work.pop_back();
    const int i = static_cast<int>(c % nx);
    const int j = static_cast<int>((c / nx) % ny);
    const int k = static_cast<int>(c / sz);
    for (int dk = -1; dk <= 1; ++dk)
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
          const int moved = (di != 0) + (dj != 0) + (dk != 0);
          if (moved == 0 || moved == 3) continue;  // itself and the corner neighbours
          const int a = i + di, b = j + dj, e = k + dk;
          if (a < 0 || a >= nx || b < 0 || b >= ny || e < 0 || e >= nz) continue;
          const std::int64_t q = a + sy * b + sz * e;
          if (cells[q] == 1.0f) {
            cells[q] = -label;
            work.push_back(q);
          }
        }
  }
}

int count_potential_patches(const atom_record* points, const float* potentials, float* patch_numbers,
                            int count, grid_record* grid, float threshold, int* patch_count, int sign) {
  const float h = grid->spacing;
  if (h == 0.0f) return 0;
  const float inv = 1.0f / h;
  const std::int64_t n = grid_point_count(*grid);
  const float lo[3] = {grid_lo(*grid, 0), grid_lo(*grid, 1), grid_lo(*grid, 2)};
  const int dims[3] = {grid->nx, grid->ny, grid->nz};
  if (!grid->val)
    grid->val = static_cast<float*>(km_malloc((n > 0 ? n : 1) * static_cast<std::int64_t>(sizeof(float))));
  float* cells = grid->val;
  for (std::int64_t q = 0; q < n; ++q) cells[q] = 0.0f;
  std::int64_t* cell_of = static_cast<std::int64_t*>(
      km_malloc((count > 0 ? count : 1) * static_cast<std::int64_t>(sizeof(std::int64_t))));
  for (int i = 0; i < count; ++i) {
    // Index 0 can stand for "no cell" because only interior cells are stored, and their index on
    // each axis is at least 1.
    cell_of[i] = 0;
    const float p = potentials[i];
    const bool selected = sign > 0 ? p >= threshold : sign < 0 ? p <= threshold : true;
    if (!selected) continue;
    const float pos[3] = {points[i].x, points[i].y, points[i].z};
    int idx[3];
    bool interior = true;
    for (int a = 0; a < 3 && interior; ++a) {
      // With 10 points on an axis, f must lie in [1, 9), which gives indices 1 to 8.
      const float f = (pos[a] - lo[a]) * inv;
      // Checked as a float first so that no far or non-finite value is
      // converted to int.
      if (!(f >= 1.0f && f < static_cast<float>(dims[a] - 1))) {
        interior = false;
        break;
      }
      idx[a] = static_cast<int>(f);
      if (idx[a] < 1 || idx[a] > dims[a] - 2) interior = false;
    }
    if (!interior) continue;
    cell_of[i] = grid_index(*grid, idx[0], idx[1], idx[2]);
    cells[cell_of[i]] = 1.0f;
  }
  int label = 1;
  for (int i = 0; i < count; ++i) {
    const std::int64_t c = cell_of[i];
    if (c == 0) continue;
    // An earlier point's fill has already reached this cell, so its number is read back: -2 gives
    // patch 2.
    if (cells[c] != 1.0f) {
      patch_numbers[i] = -cells[c];
      continue;
    }
    patch_numbers[i] = static_cast<float>(label);
    flood_fill_patch(cells, grid->nx, grid->ny, grid->nz, c, n, static_cast<float>(label));
    // Labels start at 1, so a stored -label can never be mistaken for the 1.0 of a waiting cell.
    ++label;
  }
  km_free(cell_of);
  *patch_count = label - 1;
  return 1;
}

}  // namespace pbq
