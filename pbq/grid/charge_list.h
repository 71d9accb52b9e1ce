// Charge lists of the multigrid solver: the charged grid points of a level,
// red ((i+j+k) even) entries first, with the source terms the relaxation adds.
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/units.h"
#include "pbq/grid/dielectric_maps.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// One charged point. Words 4-6 are carried along by copies only.
struct qarray_entry {
  std::int32_t index;  // i + nx*(j + ny*k)
  float charge;        // elementary charges
  float source;        // scaled source term, from scale_charge_items
  float target;        // a target grid's value at the point, from UNI_INT
  std::int32_t spare[3];
};
static_assert(sizeof(qarray_entry) == 28);

// Counts are signed: a count of 0 or below means an empty list.
struct qarray {
  qarray_entry* v;  // "qarray.v" ("qarray" for a copy) in the owner's memory table
  std::int32_t count;
  std::int32_t red_count;
  std::int32_t nx;
  std::int32_t ny;
  std::int32_t nz;
};

// Source of every entry: mode 0 (7046.43/h) q / (sum of its six faces),
// mode 1 (7046.43/h) q * inverse diagonal.
void scale_charge_items(qarray list, level_maps maps, float h, int mode);

// Lists the nonzero interior points of a charge grid and logs their total.
void make_qarray_from_grid(object_handle owner, grid_record grid, qarray* list);

// Lists the nonzero points of the whole grid (border 0) or of the box
// border..n-1-border.
void make_charge_list(object_handle owner, grid_record grid, std::int32_t border, qarray* list);

// Lists the nonzero stencil points (0 linear, 1 quadratic) of every charged
// atom on a grid the charges were spread onto, zeroing each listed point so
// that shared points are listed once.
void make_atom_charge_list(object_handle owner, const atom_record* atoms, std::int32_t count,
                           const float* charges, grid_record grid, std::int32_t border, int stencil,
                           qarray* list);

// Copies a list into "qarray". 1 copied (or nothing to copy), 0 refused
// (the source block is smaller than its count says); a refused copy leaves
// the destination unchanged.
int copy_qarray(object_handle owner, qarray* destination, qarray source);

// Same as copy_qarray, but a refusal is fatal: logs "qarray copy failed.
// exit program!\n" and throws ToolkitExit with code 11.
void copy_qarray_or_exit(object_handle owner, qarray* destination, qarray source);

// Sorts entries first..last (inclusive) by ascending grid index.
void quicksort_qarray(qarray_entry* entries, std::int32_t first, std::int32_t last);

// Word 3 of every entry := the target grid's value at the entry's point
// shifted by (di, dj, dk), 0 where that lies outside the target.
void UNI_INT(qarray list, grid_record target, grid_record second, std::int32_t di, std::int32_t dj,
             std::int32_t dk, int flag);

// Per-atom grid cells ("gpos", 3 ints per atom) and interpolation weights
// ("frac"): mode 0 linear (8), 1 quadratic (27), 2 and 3 the same followed by
// their x, y and z derivatives. Always 1.
int atom_grid_fractions(object_handle owner, const atom_record* atoms, std::int32_t count,
                        const float* charges, grid_record* grid, int mode, float** weights,
                        std::int32_t** cells);

}  // namespace pbq
