// Placing a grid around the atoms of a job: the runner's grid request and
// `setup_grid`, which completes centre, spacing and dimensions and picks the
// number of multigrid levels.
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// What the "grid:" and centre commands asked for. The spacing, the dimensions
// and a given centre live in the grid record that goes with the request.
struct grid_request {
  float extent_x, extent_y, extent_z;  // requested side lengths, angstrom
  float offset_x, offset_y, offset_z;  // fractional offsets (kept, not used here)
  std::int32_t buffer_points_x, buffer_points_y, buffer_points_z;
  float buffer_distance_x, buffer_distance_y, buffer_distance_z;  // angstrom
  std::int32_t centre_set;                                        // 1: the record's centre is final
  std::int32_t dimensions_done;   // 1: setup_grid has completed the dimensions
  std::int32_t dimensions_given;  // 1: the record's nx, ny, nz were given
  std::int32_t extents_given;     // 1: the extents above were given
  std::int32_t spacing_given;     // 1: the record's spacing was given
};

// full != 0 clears extents, offsets and both buffers as well; the centre-set
// and dimensions-done words are always cleared, the given words never.
grid_request* reset_grid_request(grid_request* request, int full);

// Completes the grid record and the request from the atoms (radius array may
// be null: every radius counts as 0). Writes the level count (2 to 5).
// zero_radius_flag != 0: atoms of radius 0 count for the centre.
// Returns 1, or 0 when the request cannot give a positive spacing or a valid
// dimension (a warning is queued, the dimensions are left as they were and
// dimensions_done stays 0). Throws ToolkitExit (code 1) when the spacing or
// the box must come from the atoms and none has a radius.
int setup_grid(object_handle owner, grid_request* request, grid_record* grid, const atom_record* atoms,
               const float* radii, int atom_count, float probe, int* levels, int zero_radius_flag);

// The most points (after the level rounding) a grid set up here may have.
// The solve keeps about 40 bytes per point of the finest grid (potential,
// source, five face-dielectric maps, flags) and a seventh more on the
// coarser levels, so the default of 2^25 points takes about 1.5 GB: what a
// 32-bit process can still address. A larger request is refused, as is a
// dimension below 0 or a spacing (or its reciprocal, or the grid's extent,
// doubled as the solve may double it) that is not finite in single
// precision. Tests and fuzz targets lower the limit to keep grids small.
inline constexpr std::int64_t default_grid_point_limit = std::int64_t{1} << 25;
std::int64_t grid_point_limit();
void set_grid_point_limit(std::int64_t points);

// Level count for the largest dimension, and a dimension rounded up to the
// next M*k + 1 with M = 2^(levels - 1).
int multigrid_level_count(int nx, int ny, int nz);
int round_dimension_for_levels(int n, int levels);

}  // namespace pbq
