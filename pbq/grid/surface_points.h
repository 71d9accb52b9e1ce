// Surface points on grids: the points where an inside map changes along a
// grid edge, their repositioning onto atom or probe spheres, and the
// solvent-accessible and molecular surfaces of a set of atoms.
//
// A point is three floats x, y, z; a vertex is eleven floats whose first three
// are its position. Blocks are named allocations of the owner's memory table.
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// Probe radius of build_surfaces, angstrom.
inline constexpr float surface_probe_radius = 1.4f;

// Midpoints of the grid edges whose ends differ in `ival` (nonzero = inside),
// over the edges from (i, j, k) to its +x, +y and +z neighbours for
// i < nx - 1, j < ny - 1, k < nz - 1. *points is the caller's old block (may
// be null), reused or grown as "vpnt" and handed back; *count receives the
// number of points. Logs "looks like there are %d cuts\n". Returns 1, or 0
// (no points, *count 0, block untouched) when the grid has no `ival`.
int find_mask_cuts(object_handle owner, grid_record grid, float** points, int* count);

// The same on `val`: an edge is cut when `val` at its lower end is >= 0.5 and
// at the other < 0.5, or when it is < 0.5 and the other > 0.5.
int find_map_cuts(object_handle owner, grid_record grid, float** points, int* count);

// Moves the vertices (vertex_count != 0) or else the points radially onto the
// sphere of radius r + probe of the best atom (atom_count != 0) or else onto
// the probe sphere of the best target point, searched among the items of the
// point's cell in `ival` (1-based) and its 26 neighbours. index (may be null)
// receives the 0-based target of each moved vertex, and of each moved point
// when the targets are points. no_step = 1 switches off the step from the
// outside end of a cut edge to its inside end.
void reposition_points_to_atoms(object_handle owner, grid_record grid, float* vertices, int vertex_count,
                                float* points, int point_count, const atom_record* atoms, const float* radii,
                                int atom_count, const float* target_points, int target_count, int* index,
                                float probe, int no_step);

// Moves the vertices or points along their grid edge onto the far crossing of
// the edge line with a sphere (x, y, z, radius; radius + probe) or, without
// spheres, with the probe sphere of a target point. Only `ival` is read.
void reposition_points_to_spheres(object_handle owner, grid_record grid, float* vertices, int vertex_count,
                                  float* points, int point_count, const float* spheres, int sphere_count,
                                  const float* target_points, int target_count, float probe);

// The accessible ("acc" in mode) and molecular ("mol" or "ms") surfaces of
// the atoms with probe 1.4, as point records (points_to_atoms) in the owner's
// table. *accessible and *molecular are the caller's old blocks; a surface
// not asked for gets count 0 and its old block freed. The grid's `val` and
// `ival` are overwritten (allocated here and freed again when absent).
// Returns 1.
int build_surfaces(const char* mode, const atom_record* atoms, const float* radii, int atom_count,
                   atom_record** accessible, int* accessible_count, atom_record** molecular,
                   int* molecular_count, grid_record* grid, object_handle owner);

}  // namespace pbq
