// Face dielectric maps of the finite-difference Poisson-Boltzmann solver and
// the per-level dielectric-boundary lists the red-black relaxation uses.
//
// Dielectrics are in units of the vacuum permittivity. The value at point p
// of a face array belongs to the face between p and its + neighbour on that
// axis (p+1, p+nx, p+nx*ny).
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// The five float arrays of one multigrid level, indexed like its grid.
struct level_maps {
  float* x;         // face between p and p+1
  float* y;         // face between p and p+nx
  float* z;         // face between p and p+nx*ny
  float* inv_diag;  // 1 / diag
  float* diag;      // x[p] + y[p] + z[p] + x[p-1] + y[p-nx] + z[p-nx*ny]
};

// One dielectric-boundary point: its index, the six neighbour coefficients
// (+x, +y, +z, -x, -y, -z) = face / sum - 1/6, and the sum of its faces.
struct darray_entry {
  std::int32_t index;
  float coef[6];
  float sum;
  std::int32_t spare[3];
};
static_assert(sizeof(darray_entry) == 44);

// The dielectric-boundary list of one level. Counts are signed: a count of 0
// or below means an empty list. Red entries ((i+j+k) even) come first.
struct darray {
  darray_entry* v;  // "darray.v" in the owner's memory table
  std::int32_t count;
  std::int32_t red_count;
  std::int32_t nx;
  std::int32_t ny;
  std::int32_t nz;
};

// What the relaxation kernels read of a level: the list and the two
// dielectrics that decide between the uniform and the per-axis stencil.
struct darray_record {
  darray list;
  float eps_out;
  float eps_in;
};

// Converts a density map into face dielectrics eps_in + (eps_out - eps_in) *
// exp(-|A| rho) (face_rule 1 or 2), or by a density cut-off at A (3: sharp,
// 4: harmonic mixed faces); convert_in_place overwrites the grid's own values
// with point dielectrics. face_rule 0 writes no face arrays.
void make_dielectric_map(grid_record density, level_maps maps, float eps_in, float eps_out, float A,
                         int convert_in_place, int face_rule, float B);

// Every point of all three face arrays: eps_b + (eps_a - eps_b) * f[p].
void dielectric_from_fraction(grid_record fraction, level_maps maps, float eps_a, float eps_b);

// Sets the face of the grid edge each surface point cuts: mode 0 the series
// (harmonic) mixture, mode 1 the dielectric of the side holding the edge's
// middle. eps_m belongs to marked points (ival != 0), eps_u to unmarked ones.
// list_a is used when count_a > 0, else list_b (x, y, z triples).
// A point's edge is the grid line it lies on: its two whole-numbered grid
// coordinates are rounded to the nearest index, so rounding of the position
// never moves a cut to another edge. A point on a grid point sets every edge
// of that point whose ends lie on different sides (by the grid's values, 1
// inside, when it has them, else by the marks), each cut at the point
// itself, unless a cut inside that edge set it.
void dielectric_at_surface_points(level_maps maps, grid_record grid, float eps_m, float eps_u,
                                  const atom_record* list_a, std::int32_t count_a, const float* list_b,
                                  std::int32_t count_b, int mode);

// Face maps of the next coarser level ((n+1)/2 points per axis): rule 0
// injection from the fine grid's values, 1 arithmetic, 2 harmonic mean of the
// two fine faces; smoothing 2-5 filters the coarse faces in their planes.
// Rule 3 averages the fine faces through each coarse face: the arithmetic
// mean along each fine line crossing it, weighted 1/4, 1/2, 1/4 across the
// face along both in-plane axes (then smoothing is applied as given).
void coarsen_dielectric_maps(object_handle owner, level_maps fine, level_maps coarse, grid_record fine_grid,
                             int rule, int smoothing);

// Lists the interior points whose six faces are not all equal, red first,
// each colour in increasing index. mode 1: only those connected to a seed
// near the centre; 2 and 3: all of them. The scratch grid is not needed by
// this implementation and is left as it is.
void make_dielectric_boundary_list(object_handle owner, level_maps maps, grid_record scratch, darray* list,
                                   int mode);

}  // namespace pbq
