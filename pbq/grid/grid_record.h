// The by-value regular 3-D grid of the toolkit and the geometry rules that
// every grid routine shares.
//
// A grid_record owns nothing: its arrays and its name are named allocations
// in the memory table of some toolkit object, and copies of a record share
// them. Point (i, j, k), 0 <= i < nx, 0 <= j < ny, 0 <= k < nz, is element
// i + nx*(j + ny*k) of `val` and of `ival` (x fastest, then y, then z). It
// lies at lo + spacing*(i, j, k) with lo = centre - spacing*(n - 1)/2 on each
// axis, so the centre is the mid-point of the corner points whatever the
// parity of n. Boundary points are those with any index 0 or n - 1.
//
// Dimensions are signed; a record with any dimension <= 0 has no points.
#pragma once

#include <cstdint>

namespace pbq {

struct grid_record {
  float* val;          // nx*ny*nz floats; may be null
  std::int32_t* ival;  // nx*ny*nz integers (masks, labels); may be null
  float center_x;      // angstrom
  float center_y;
  float center_z;
  std::int32_t nx;
  std::int32_t ny;
  std::int32_t nz;
  float spacing;      // angstrom, the same along all three axes
  float inv_spacing;  // 1 / spacing, kept beside it by whoever sets spacing
  char* name;         // may be null
};

// A record with the given geometry, no arrays and no name.
inline grid_record make_grid_geometry(float cx, float cy, float cz, std::int32_t nx, std::int32_t ny,
                                      std::int32_t nz, float spacing) {
  grid_record g{};
  g.center_x = cx;
  g.center_y = cy;
  g.center_z = cz;
  g.nx = nx;
  g.ny = ny;
  g.nz = nz;
  g.spacing = spacing;
  g.inv_spacing = spacing != 0.0f ? 1.0f / spacing : 0.0f;
  return g;
}

// Sets the spacing and its inverse together.
inline void set_grid_record_spacing(grid_record& g, float spacing) {
  g.spacing = spacing;
  g.inv_spacing = spacing != 0.0f ? 1.0f / spacing : 0.0f;
}

// Number of points, 0 when any dimension is not positive, and also when the
// product of the three does not fit 64 bits (dimensions from a file can ask
// for that; no grid of such a size exists): the product never wraps.
inline std::int64_t grid_point_count(std::int32_t nx, std::int32_t ny, std::int32_t nz) {
  if (nx <= 0 || ny <= 0 || nz <= 0) return 0;
  std::int64_t n = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(nx) * ny, static_cast<std::int64_t>(nz), &n)) return 0;
  return n;
}
inline std::int64_t grid_point_count(const grid_record& g) { return grid_point_count(g.nx, g.ny, g.nz); }

// Element index of point (i, j, k).
inline std::int64_t grid_index(const grid_record& g, std::int64_t i, std::int64_t j, std::int64_t k) {
  return i + static_cast<std::int64_t>(g.nx) * (j + static_cast<std::int64_t>(g.ny) * k);
}

// Per-axis views: axis 0 is x, 1 is y, 2 is z.
inline float grid_center(const grid_record& g, int axis) {
  return axis == 0 ? g.center_x : axis == 1 ? g.center_y : g.center_z;
}
inline std::int32_t grid_dim(const grid_record& g, int axis) {
  return axis == 0 ? g.nx : axis == 1 ? g.ny : g.nz;
}

// Lower and upper extent of an axis with n points of spacing h about centre c.
inline float grid_axis_lo(float c, std::int32_t n, float h) {
  return c - h * static_cast<float>(n - 1) * 0.5f;
}
inline float grid_axis_hi(float c, std::int32_t n, float h) {
  return c + h * static_cast<float>(n - 1) * 0.5f;
}

inline float grid_lo(const grid_record& g, int axis) {
  return grid_axis_lo(grid_center(g, axis), grid_dim(g, axis), g.spacing);
}
inline float grid_hi(const grid_record& g, int axis) {
  return grid_axis_hi(grid_center(g, axis), grid_dim(g, axis), g.spacing);
}

// Position of index i along an axis: lo + h*i.
inline float grid_position(const grid_record& g, int axis, std::int32_t i) {
  return grid_lo(g, axis) + g.spacing * static_cast<float>(i);
}

// Continuous grid coordinate of position x along an axis, in spacings from
// the first point: (x - lo) / h. Its integer part is the cell index.
inline float grid_coordinate(const grid_record& g, int axis, float x) {
  return (x - grid_lo(g, axis)) / g.spacing;
}

// True when (i, j, k) lies on one of the six faces.
inline bool grid_is_boundary(const grid_record& g, std::int32_t i, std::int32_t j, std::int32_t k) {
  return i == 0 || j == 0 || k == 0 || i == g.nx - 1 || j == g.ny - 1 || k == g.nz - 1;
}

}  // namespace pbq
