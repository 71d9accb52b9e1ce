// Patches of a surface potential: the surface points whose potential passes
// a signed threshold, grouped by connected grid cells.
#pragma once

#include <cstdint>

#include "pbq/foundation/atom_record.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

// Selects the points with potential >= threshold (sign > 0), <= threshold
// (sign < 0) or all of them (sign 0), marks their interior cells in the
// grid's `val` (allocated with km_malloc and left in the record when absent;
// its contents are replaced by the labels) and numbers the patches of cells
// joined through faces and edges. patch_numbers[i] receives the patch of each
// selected point in an interior cell; other entries keep their values.
// *patch_count receives the number of patches. Returns 1, or 0 (nothing done)
// when the spacing is 0.
int count_potential_patches(const atom_record* points, const float* potentials, float* patch_numbers,
                            int count, grid_record* grid, float threshold, int* patch_count, int sign);

// Gives -label to every cell of value 1.0 joined to the start cell through
// the 6 face and 12 edge neighbours, using a work list (no recursion).
void flood_fill_patch(float* cells, int nx, int ny, int nz, std::int64_t start, std::int64_t cell_count,
                      float label);

}  // namespace pbq
