// Spheres on grids: a grid built around a set of spheres with the points
// inside them marked, per-cell lists of the spheres that reach each cell,
// labelling of the points inside spheres, integer lookups at positions, and
// the growth a grid needs for a set of atoms to fit.
//
// A point (i, j, k) is inside an item of grid-unit centre g and grid-unit
// radius r when (i - gx)^2 + (j - gy)^2 + (k - gz)^2 < r^2, strictly, over the
// candidates trunc(g - r) + 1 ... trunc(g + r) per axis.
#pragma once

#include <cstdint>
#include <cstring>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// Item kinds of the sphere routines.
enum sphere_item_kind : int {
  item_atoms = 1,        // atom_record; a radius array may go with them
  item_coordinates = 2,  // three floats
  item_points = 3,       // three floats
  item_spheres = 4,      // four floats: x, y, z, own radius
  item_doubles = 5,      // three doubles (used in single precision)
};

// The 32-bit word of a float label value (what the runner passes as 1.0).
inline std::int32_t label_word(float value) {
  std::int32_t w;
  std::memcpy(&w, &value, sizeof w);
  return w;
}

// Builds a grid around the items (centre and odd dimensions from their box
// widened by probe + margin) and its "sph_to_grid" map in `ival`: 1 inside
// some item, 0 elsewhere. A spacing that is not positive prints
// "cant have a grid of zero spacing!" and builds nothing. Returns 1.
int build_sphere_grid(object_handle owner, const void* items, const float* radii, int count, float probe,
                      grid_record* grid, float spacing, float margin, int kind);

// results[i] = `ival` at the grid point nearest to item i, 0 outside the grid
// (the cell index is truncated toward zero). Returns 1.
int grid_int_values_at_points(const void* items, int count, grid_record* grid, int kind,
                              std::int32_t* results);

// Builds the proximity grid (`ival`, "prox_grid") and its list ("prox_list",
// stored through *list): each reached point holds the index of its block of
// 1-based sphere numbers, in decreasing order and ended by 0. With owner 0 both
// come from the tracked allocator. Returns 1, or 0 when no point is reached.
int make_proximity_grid(object_handle owner, const void* items, const float* radii, int count, float probe,
                        grid_record* grid, float spacing, float margin, int kind, std::int32_t** list);

// Writes the label word into `val` and the 1-based item number into `ival` at
// the points inside the items (either array may be absent). Kind names:
// "atoms", "spheres", "points", "coordinates", "doubles". Returns 1, 0 for an
// unknown kind name (a warning is queued).
int label_grid_by_spheres(const void* items, const char* kind_name, const float* radii, grid_record grid,
                          float probe, int count, std::int32_t label);

// Like label_grid_by_spheres for one of three item arrays, chosen by which end
// is not 0 (atoms over spheres over points); maps items first .. end - 1.
void map_spheres_to_grid(const float* spheres, const float* points, const atom_record* atoms,
                         const float* radii, grid_record grid, float probe, int first, int sphere_end,
                         int point_end, int atom_end, std::int32_t label);

// Points per axis by which the grid must grow on each side so that atoms
// first .. end - 1 (with their radii) stay `border` inside it. Returns 1.
int grid_extension_counts(const atom_record* atoms, const float* radii, grid_record grid, float border,
                          int first, int end, int* ex, int* ey, int* ez);

}  // namespace pbq
