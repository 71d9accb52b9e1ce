// Atom gaussians p * exp(-alpha |r - r_atom|^2) on grids: sums, product
// complements, their derivatives, normalised charge spreading, forces of a
// grid field on the gaussians, and per-atom weighted grid sums.
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/gaussian_record.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// Kind codes of gaussian_map and gaussian_map_basic.
enum gaussian_map_kind : int {
  gaussian_sum = 2,                   // val += sum of the gaussians
  gaussian_product = 4,               // val = 1 - prod (1 - G)
  gaussian_sum_derivatives = 6,       // as 2, plus d/dx, d/dy, d/dz blocks
  gaussian_product_derivatives = 8,   // as 4, plus the derivative blocks
  gaussian_charge_distribution = 10,  // val += each charge as a normalised gaussian
  gaussian_forces = 12,               // forces of the field in val on each gaussian
};

// result[i] = (0.75 p sqrt(pi))^(2/3) / r^2, the exponent that gives the
// gaussian the volume of the atom's sphere; 0 where p or r is exactly 0 and
// where p is negative (no exponent is defined for it).
void gaussian_exponents(const float* prefactors, const float* radii, float* result, int count);

// Distance at which p exp(-alpha d^2) falls to |level|; 0 when alpha <= 0,
// p or level is 0, or |p| < |level|.
float gaussian_radius_at_level(float prefactor, float exponent, float level);

// The map of a kind into `grid`. Source: an atom_record array with exponent
// and prefactor arrays, or, when both arrays are null, a gaussian_record
// array (whose radius words receive the reach). For kind 10 `level` is the
// exponent scale and per_gaussian holds one charge per gaussian; for kind 12
// per_gaussian receives three force components per gaussian. With kinds 6 and
// 8, `val` holds 4 blocks of nx*ny*nz floats. Kinds 2, 6 and 10 add to what
// `val` holds. Messages go to the owner.
void gaussian_map(object_handle owner, int count, void* source, float* exponents, const float* prefactors,
                  float level, int kind, grid_record grid, float* per_gaussian);

// The atom form for callers holding const records.
inline void gaussian_map(object_handle owner, int count, const atom_record* atoms, float* exponents,
                         const float* prefactors, float level, int kind, grid_record grid,
                         float* per_gaussian) {
  void* source = const_cast<atom_record*>(atoms);  // the atom form never writes its source
  gaussian_map(owner, count, source, exponents, prefactors, level, kind, grid, per_gaussian);
}

// Atom form only. Kind 2: result[i] = sum over atom i's stencil of
// v * field.val / divisor.val (points where the divisor is 0 are left out),
// no grid written. Kinds 4, 6, 8: maps into target as gaussian_map does, with
// derivatives per grid spacing. Every atom's result entry is set to 0 first.
void gaussian_map_basic(object_handle owner, int count, const atom_record* atoms, const float* exponents,
                        const float* prefactors, float level, int kind, grid_record target,
                        grid_record divisor, grid_record field, float* result);

}  // namespace pbq
