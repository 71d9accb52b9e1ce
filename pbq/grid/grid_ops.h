// Small operations on grid records: copying geometry, finding where two grids
// on a common lattice meet, extents, combining one grid into another over
// their overlap, boundary faces, zeroing, cutting out a centred block, and
// turning a record into a grid object.
//
// Records are passed by value (they share their arrays); a pointer is taken
// where the operation changes the record itself. Results are 1 for success
// and 0 for failure unless a comment says otherwise. Messages go through
// object_log with handle 0 (the level of the previous logging call).
#pragma once

#include <cstdint>

#include "pbq/foundation/object.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// Modes of combine_grids.
inline constexpr int combine_add = 1;
inline constexpr int combine_subtract = 2;
inline constexpr int combine_put = 3;

// Copies the geometry; when owner is not 0 and the source has a non-empty
// name, copies it into the allocation "grid_new->name"; with copy 1, copies
// the float values into the allocation "grid_new.val" (zero-filled when the
// source has none). The destination's old name and val are handed to the
// owner's table for reuse, so they must be null or allocations of that owner.
// ival is never touched.
void init_grid_record(object_handle owner, grid_record* dst, grid_record src, int copy);

// Index of b's first point along each axis of a; 0 (offsets untouched) when
// the spacings differ or the centres are not a whole number of spacings apart.
int grid_offset(grid_record a, grid_record b, int* ox, int* oy, int* oz);

// Minimum x, y, z then maximum x, y, z; returns 1.
int get_grid_extents(grid_record g, float* min_x, float* min_y, float* min_z, float* max_x, float* max_y,
                     float* max_z);
// Prints the extents to standard output; returns 1.
int print_grid_extents(grid_record g);

// Adds, subtracts or puts the source's values into the target's over the
// points both grids hold. 0, with nothing changed, for a target spacing of 0,
// grids off a common lattice, or a grid without values.
int combine_grids(grid_record* target, grid_record source, int mode);
int add_grid(grid_record* target, grid_record source);
int subtract_grid(grid_record* target, grid_record source);
int put_grid(grid_record* target, grid_record source);

// Boundary faces of val (a grid without values or points is left alone).
// Scaling multiplies every boundary point exactly once, edges and corners
// included.
void set_grid_boundary(grid_record g, float value);
void zero_grid_boundary(grid_record g);
void scale_grid_boundary(grid_record g, float factor);
void zero_grid(grid_record g);

// Moves the centred nx*ny*nz block out of arrays laid out as ax*ay*az, in
// place, in val and in ival (an absent array is skipped). Layouts smaller
// than the block on any axis are refused (nothing moved): the in-place copy
// is only safe when the block fits.
void extract_center_block(grid_record g, int ax, int ay, int az);

// Makes a grid object holding the record's name, geometry and values;
// stores its handle in *out; returns 1.
int grid_record_to_object(const grid_record* g, object_handle* out);

}  // namespace pbq
