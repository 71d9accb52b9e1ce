// The sphere rasteriser shared by the sphere-marking routines (internal to
// pbq/grid).
#pragma once

#include <cmath>
#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/grid/grid_record.h"

namespace pbq::raster {

// Truncation toward zero that never leaves the int range (NaN gives 0), so
// that a wild coordinate cannot turn into an undefined conversion.
inline int trunc_int(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483520.0f) return -2147483520;
  return static_cast<int>(v);
}

// Position of item i of a kind (1 atoms, 2 coordinates, 3 points, 4 spheres,
// 5 doubles); false for an unknown kind.
inline bool item_position(const void* items, int kind, int i, float p[3]) {
  switch (kind) {
    case 1: {
      const atom_record& a = static_cast<const atom_record*>(items)[i];
      p[0] = a.x;
      p[1] = a.y;
      p[2] = a.z;
      return true;
    }
    case 2:
    case 3: {
      const float* f = static_cast<const float*>(items) + 3 * static_cast<std::int64_t>(i);
      p[0] = f[0];
      p[1] = f[1];
      p[2] = f[2];
      return true;
    }
    case 4: {
      const float* f = static_cast<const float*>(items) + 4 * static_cast<std::int64_t>(i);
      p[0] = f[0];
      p[1] = f[1];
      p[2] = f[2];
      return true;
    }
    case 5: {
      const double* f = static_cast<const double*>(items) + 3 * static_cast<std::int64_t>(i);
      p[0] = static_cast<float>(f[0]);
      p[1] = static_cast<float>(f[1]);
      p[2] = static_cast<float>(f[2]);
      return true;
    }
    default: return false;
  }
}

// Own radius of a sphere item (kind 4).
inline float sphere_own_radius(const void* items, int i) {
  return static_cast<const float*>(items)[4 * static_cast<std::int64_t>(i) + 3];
}

// Grid-unit frame of a grid: origin per axis and the inverse spacing.
struct frame {
  float origin[3];
  float inv;
  int n[3];
};

inline frame make_frame(const grid_record& g) {
  frame f;
  for (int d = 0; d < 3; ++d) {
    f.n[d] = grid_dim(g, d);
    f.origin[d] = grid_axis_lo(grid_center(g, d), f.n[d], g.spacing);
  }
  f.inv = g.inv_spacing;
  return f;
}

// Candidate range trunc(a) + 1 .. trunc(b) on an axis of n points, cut to the
// grid (empty when first > last).
inline void candidate_range(float a, float b, int n, int* first, int* last) {
  if (!(a == a) || !(b == b)) {
    *first = 0;
    *last = -1;
    return;
  }
  int f = trunc_int(a) + 1;
  int l = trunc_int(b);
  if (f < 0) f = 0;
  if (l > n - 1) l = n - 1;
  *first = f;
  *last = l;
}

// Calls mark(point index) for every candidate strictly inside radius r of the
// grid-unit centre g. The squared distance is carried incrementally in single
// precision from the first candidate of each block, plane and row; z runs
// outermost, x innermost.
template <class Mark>
inline void mark_ball(const float g[3], float r, const int first[3], const int last[3], int nx, int ny,
                      Mark&& mark) {
  if (first[0] > last[0] || first[1] > last[1] || first[2] > last[2]) return;
  const float r2 = r * r;
  float a[3], start_inc[3];
  for (int d = 0; d < 3; ++d) {
    a[d] = static_cast<float>(first[d]) - g[d];
    start_inc[d] = 1.0f - 2.0f * (g[d] - static_cast<float>(first[d]));
  }
  float plane = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  float inc_z = start_inc[2];
  for (int k = first[2]; k <= last[2]; ++k) {
    float row = plane;
    float inc_y = start_inc[1];
    for (int j = first[1]; j <= last[1]; ++j) {
      const std::int64_t base = static_cast<std::int64_t>(nx) * (j + static_cast<std::int64_t>(ny) * k);
      float d2 = row;
      float inc_x = start_inc[0];
      for (int i = first[0]; i <= last[0]; ++i) {
        if (d2 < r2) mark(base + i);
        d2 += inc_x;
        inc_x += 2.0f;
      }
      row += inc_y;
      inc_y += 2.0f;
    }
    plane += inc_z;
    inc_z += 2.0f;
  }
}

// Marks one item of position p and radius R (angstrom) with the unclamped
// candidate rule (grids built around their items).
template <class Mark>
inline void mark_item(const frame& f, const float p[3], float R, Mark&& mark) {
  float g[3];
  int first[3], last[3];
  const float r = R * f.inv;
  for (int d = 0; d < 3; ++d) {
    g[d] = (p[d] - f.origin[d]) * f.inv;
    candidate_range(g[d] - r, g[d] + r, f.n[d], &first[d], &last[d]);
  }
  mark_ball(g, r, first, last, f.n[0], f.n[1], mark);
}

// Marks one item with the labelling rule: skipped when it misses the grid on
// some axis, else its reach is cut to 0 .. n - 1 before the candidates are
// formed (so index 0 is never a candidate).
template <class Mark>
inline void mark_item_clamped(const frame& f, const float p[3], float R, Mark&& mark) {
  float g[3];
  int first[3], last[3];
  const float r = R * f.inv;
  for (int d = 0; d < 3; ++d) {
    g[d] = (p[d] - f.origin[d]) * f.inv;
    float a = g[d] - r;
    float b = g[d] + r;
    const float top = static_cast<float>(f.n[d] - 1);
    if (a > top || b < 0.0f || !(a == a) || !(b == b)) return;
    if (a < 0.0f) a = 0.0f;
    if (b > top) b = top;
    candidate_range(a, b, f.n[d], &first[d], &last[d]);
  }
  mark_ball(g, r, first, last, f.n[0], f.n[1], mark);
}

}  // namespace pbq::raster
