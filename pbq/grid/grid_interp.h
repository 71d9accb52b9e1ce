// Moving values between grids, atoms and points.
//
// Linear interpolation is trilinear over the 8 points of the cell around a
// position. Quadratic interpolation uses the 27 points around the nearest
// grid point with the quadratic B-spline weights, per axis and for a signed
// offset f in (-0.5, 0.5] from the nearest point:
//   point c - 1: f^2/2 - f/2 + 1/8,  point c: 3/4 - f^2,  point c + 1: f^2/2 + f/2 + 1/8
// (they sum to 1). The 3-D weight is the product of the three axis weights.
//
// These routines allocate nothing and keep no state. Messages go through
// object_log with handle 0. A grid without values is left alone.
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// Methods of interpolate_grid: linear or quadratic, on the boundary faces,
// the interior or all points of the target.
inline constexpr int interp_linear_faces = 0;
inline constexpr int interp_linear_interior = 1;
inline constexpr int interp_linear_all = 2;
inline constexpr int interp_quadratic_faces = 3;
inline constexpr int interp_quadratic_interior = 4;
inline constexpr int interp_quadratic_all = 5;

// Methods of the atom stencil routines.
inline constexpr int stencil_linear = 0;
inline constexpr int stencil_quadratic = 1;

// Point types of grid_to_points: the items and the method.
inline constexpr int points_atoms_linear = 0;
inline constexpr int points_atoms_quadratic = 1;
inline constexpr int points_floats_linear = 2;
inline constexpr int points_floats_quadratic = 3;
inline constexpr int points_doubles_linear = 4;
inline constexpr int points_doubles_quadratic = 5;
inline constexpr int points_atoms_nearest = 6;
inline constexpr int points_floats_nearest = 7;
inline constexpr int points_doubles_nearest = 8;

// Writes the target's val at the points the method selects that lie inside
// the source, from the source's values there. When the faces of the two
// grids coincide (face and all methods) the target spacing is taken as
// 0.99999 of itself, locally, so that no target point lies exactly on the
// source's last point. Source reads never leave the source grid: where a
// stencil would reach past its edge the edge point is read instead.
void interpolate_grid(grid_record source, grid_record target, int method);

// The atom stencil routines. An atom takes part when, on every axis,
// lo + border*h - u < x < hi - border*h + u with u = h (linear) or 1.5h
// (quadratic); stencil points within `border` layers of a face are left out
// (the others keep their unclipped weights). The owner is not read.

// values[atom] += the grid value interpolated at the atom.
void grid_to_atoms(object_handle owner, const atom_record* atoms, int count, float* values, grid_record g,
                   int border, int method);
// val[point] += values[atom] * weight; atoms of value exactly 0 are skipped.
void atoms_to_grid(object_handle owner, const atom_record* atoms, int count, const float* values,
                   grid_record g, int border, int method);
// val[point] := the 32-bit word `mark` at every stencil point of each atom.
void mark_grid_near_atoms(object_handle owner, const atom_record* atoms, int count, std::int32_t mark,
                          grid_record g, int border, int method);

// results[p] := the grid value at point p (nearest, linear or quadratic by
// the type) for every point strictly inside the grid, for the quadratic
// types at least half a spacing inside. Other entries are left unchanged and
// counted in one "NB!" line. An unknown type changes nothing.
void grid_to_points(const void* items, int count, float* results, grid_record g, int type);

}  // namespace pbq
