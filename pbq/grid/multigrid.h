// Arithmetic kernels of the multigrid Poisson-Boltzmann solver. Each works in
// place on arrays its caller owns and allocates nothing.
//
// The scaled equation at an interior point p is
//   phi[p] = (sum over the six faces of eps * phi[neighbour]) / D[p] + s[p],
// and with equal dielectrics phi[p] = (sum of the six neighbours) / 6 + s[p].
// Colour 0 (red) is (i+j+k) even, colour 1 (black) odd; boundary points are
// never written by the relaxation, residual, transfer or scaling kernels.
// List counts of 0 or below mean empty lists.
#pragma once

#include "pbq/grid/charge_list.h"
#include "pbq/grid/dielectric_maps.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// One Gauss-Seidel half-sweep over the interior points of the colour, then
// the list steps of that colour.
void relax_red_black(grid_record phi, level_maps maps, grid_record source, darray_record d, qarray q,
                     int colour);

// Residual at the interior points of the colour: mode 0 in place of phi (the
// scaled residual), mode 1 into out.val.
void compute_residual(grid_record phi, level_maps maps, grid_record source, darray_record d, qarray q,
                      int colour, int mode, grid_record out);

// Full weighting times 4 of one colour of the fine grid (mode 0 red, 1 black)
// into the interior of the coarse grid.
void restrict_grid(grid_record fine, grid_record coarse, int mode);

// Adds the interpolated coarse values to the red (mode 0) or black (mode 1)
// points of the fine grid; the coarse values are left scaled (by 1/4 or 1/8).
void prolongate_grid(grid_record fine, grid_record coarse, int mode);

// mode 0: interior points of the colour times a[p] (or times the diagonal).
void multiply_half_grid(grid_record grid, const float* a, int mode, int colour);
void multiply_half_grid_alt(grid_record grid, level_maps maps, int mode, int colour);

// Interior values divided by their face sum (mode 0) or times the stored
// inverse diagonal (mode 1).
void scale_by_dielectric_sum(grid_record grid, level_maps maps, int mode);

// Diagonal and inverse diagonal at every interior point.
void make_dielectric_diagonal(level_maps maps, grid_record grid);

// Ionic source: s[i] = (map[i] - 1) * factor * phi[i] over all points, the
// map being the second half of the source array, then the list's sources.
void set_source_from_map(float factor, grid_record* phi, grid_record* source, qarray* q);

// 0.5 * sum of charge * phi over the list. Always 1.
int grid_charge_energy(grid_record* phi, qarray q, float* result);

// Logs the rms and the largest change between two grids of equal size.
void report_grid_change(grid_record a, grid_record b);

// Copies all values after checking dimensions and arrays.
void copy_grid_values(grid_record destination, grid_record source);

}  // namespace pbq
