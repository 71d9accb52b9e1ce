/*
 * Works on whole grid records: copying them, combining two that share a lattice, treating their
 * boundary layer, cutting out a centre block and turning a record into a grid object. Combining
 * rests on grid_offset, which refuses grids whose spacings or centres do not match and otherwise
 * gives the source's first point in target indices; combine_grids then clips to the overlap and
 * works row by row. Records passed by value still share their arrays with the caller, so the
 * boundary, zeroing and extraction routines change the caller's data.
 */
#include "pbq/grid/grid_ops.h"

#include <cmath>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/util.h"
#include "pbq/grid/grid_object.h"

namespace pbq {

// Geometry is always copied, the name only with a nonzero owner and a non-empty source name, and
// val only when copy is 1; ival is left alone. The name and val pointers already in dst are passed
// to the allocator as the blocks to reuse, so dst must be initialised before the call.
void init_grid_record(object_handle owner, grid_record* dst, grid_record src, int copy) {
  if (dst == nullptr) return;
  dst->center_x = src.center_x;
  dst->center_y = src.center_y;
  dst->center_z = src.center_z;
  dst->nx = src.nx;
  dst->ny = src.ny;
  dst->nz = src.nz;
  dst->spacing = src.spacing;
  dst->inv_spacing = src.inv_spacing;
  if (owner != 0 && src.name != nullptr && src.name[0] != '\0') {
    const std::size_t len = std::strlen(src.name) + 1;
    char* name = static_cast<char*>(
        malloc_Z_plain(owner, static_cast<std::int64_t>(len), 1, "grid_new->name", dst->name));
    // The destination may share the source's name (copies of a record share
    // their blocks), so the copy may be onto itself.
    std::memmove(name, src.name, len);
    dst->name = name;
  }
  if (copy == 1) {
    const std::int64_t n = grid_point_count(src);
    if (n == 0) return;
    // A source without values still yields an allocated array, filled with zeros below.
    float* val = static_cast<float*>(malloc_Z_plain(owner, n, 4, "grid_new.val", dst->val));
    if (src.val != nullptr)
      std::memmove(val, src.val, static_cast<std::size_t>(n) * sizeof(float));
    else
      std::memset(val, 0, static_cast<std::size_t>(n) * sizeof(float));
    dst->val = val;
  }
}

// Finds where point (0, 0, 0) of b lies in the indices of a. Returns 1 with the offsets, or 0
// after a log line, in which case the outputs are not written; any output pointer may be null.
int grid_offset(grid_record a, grid_record b, int* ox, int* oy, int* oz) {
  if (std::fabs(a.spacing - b.spacing) > 0.00001f) {
    object_log(0, "cant add grids as the spacings are not consistent:to %f from %f\n", a.spacing, b.spacing);
    return 0;
  }
  // Both spacings are (nearly) 0 here: there is no lattice to align to.
  if (a.spacing == 0.0f) {
    object_log(0, "ZERO grid spacing!\n");
    return 0;
  }
  const float ca[3] = {a.center_x, a.center_y, a.center_z};
  const float cb[3] = {b.center_x, b.center_y, b.center_z};
  const int na[3] = {a.nx, a.ny, a.nz};
  const int nb[3] = {b.nx, b.ny, b.nz};
  static const char* const axis_name[3] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    // The centres must be a whole number of spacings apart. With spacing 0.5, centres 1.0 apart
    // give f = 2 and pass, while centres 1.2 apart give f = 2.4, which is 0.4 from m = 2 and is
    // refused.
    const float f = std::fabs(ca[axis] - cb[axis]) / a.spacing;
    const int m = round_nearest(f);
    // The negated form also refuses a non-finite f.
    if (!(std::fabs(static_cast<float>(m) - f) <= 0.00001f)) {
      object_log(0, "grids are offset from each other in the %s direction! %d %f\n", axis_name[axis], m, f);
      if (axis == 0) {
        object_log(0, "centers are: %f %f %f and %f %f %f\n", b.center_x, b.center_y, b.center_z, a.center_x,
                   a.center_y, a.center_z);
        object_log(0, "spacings are: %f %f\n", b.spacing, a.spacing);
      }
      return 0;
    }
  }
  // Half the difference in point counts moves from centre to first point. With 10 points in a, 6
  // in b, spacing 1 and b's centre 2 higher, the offset is 2 + 2 = 4. It is negative when b starts
  // before a.
  int off[3];
  for (int axis = 0; axis < 3; ++axis)
    off[axis] =
        round_nearest(static_cast<float>(na[axis] - nb[axis]) * 0.5f + (cb[axis] - ca[axis]) / a.spacing);
  if (ox) *ox = off[0];
  if (oy) *oy = off[1];
  if (oz) *oz = off[2];
  return 1;
}

int get_grid_extents(grid_record g, float* min_x, float* min_y, float* min_z, float* max_x, float* max_y,
                     float* max_z) {
  *min_x = grid_lo(g, 0);
  *min_y = grid_lo(g, 1);
  *min_z = grid_lo(g, 2);
  *max_x = grid_hi(g, 0);
  *max_y = grid_hi(g, 1);
  *max_z = grid_hi(g, 2);
  return 1;
}

int print_grid_extents(grid_record g) {
  float lo[3], hi[3];
  get_grid_extents(g, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
  toolkit_print("grid extents are: %f to %f, %f to %f, %f to %f\n", lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
  return 1;
}

// Applies source to the part of target that it covers and leaves the rest unchanged. Returns 0
// when the grids cannot be matched or lack values. Grids that match but do not overlap return 1
// with a count of 0, and an unknown mode returns 1 without changing or logging anything.
int combine_grids(grid_record* target, grid_record source, int mode) {
  if (target == nullptr) return 0;
  grid_record& t = *target;
  if (t.spacing == 0.0f) {
    object_log(0, "ZERO grid spacing!\n");
    return 0;
  }
  // A grid read from a header-only file carries no values.
  if (t.val == nullptr || source.val == nullptr) {
    object_log(0, "cant combine grids without values\n");
    return 0;
  }
  int off[3];
  if (!grid_offset(t, source, &off[0], &off[1], &off[2])) return 0;
  const int nt[3] = {t.nx, t.ny, t.nz};
  const int ns[3] = {source.nx, source.ny, source.nz};
  int lo[3], hi[3];
  for (int axis = 0; axis < 3; ++axis) {
    // The overlap in target indices, end exclusive. For 10 target and 6 source points, offset 7
    // gives 7..9, and offset -2 gives 0..3, read from source point 2 onwards. The end is summed in
    // 64 bits so that a large offset cannot overflow.
    lo[axis] = off[axis] > 0 ? off[axis] : 0;
    const std::int64_t end = static_cast<std::int64_t>(off[axis]) + ns[axis];
    hi[axis] = static_cast<int>(end < nt[axis] ? end : nt[axis]);
  }
  std::int64_t count = 0;
  for (int k = lo[2]; k < hi[2]; ++k) {
    for (int j = lo[1]; j < hi[1]; ++j) {
      // Skipped before the pointers are formed, because with no overlap in x the row start could
      // lie outside the arrays.
      if (hi[0] <= lo[0]) continue;
      float* tp = t.val + grid_index(t, lo[0], j, k);
      const float* sp = source.val + grid_index(source, lo[0] - off[0], j - off[1], k - off[2]);
      const int len = hi[0] - lo[0];
      switch (mode) {
        case combine_add:
          for (int i = 0; i < len; ++i) tp[i] += sp[i];
          break;
        case combine_subtract:
          for (int i = 0; i < len; ++i) tp[i] -= sp[i];
          break;
        case combine_put: std::memcpy(tp, sp, static_cast<std::size_t>(len) * sizeof(float)); break;
        default: break;
      }
      count += len;
    }
  }
  const int n = static_cast<int>(count);
  if (mode == combine_add) object_log(0, "%d elements added\n", n);
  if (mode == combine_subtract) object_log(0, "%d elements subtracted\n", n);
  if (mode == combine_put) object_log(0, "%d elements put\n", n);
  return 1;
}

int add_grid(grid_record* target, grid_record source) { return combine_grids(target, source, combine_add); }
int subtract_grid(grid_record* target, grid_record source) {
  return combine_grids(target, source, combine_subtract);
}
int put_grid(grid_record* target, grid_record source) { return combine_grids(target, source, combine_put); }

namespace {

// Calls op(element) once for every boundary element of val.
template <class Op>
void for_each_boundary(grid_record g, Op op) {
  if (g.val == nullptr || grid_point_count(g) == 0) return;
  for (int k = 0; k < g.nz; ++k) {
    for (int j = 0; j < g.ny; ++j) {
      float* row = g.val + grid_index(g, 0, j, k);
      // Rows on a y or z face belong to the boundary in full; other rows contribute just their two
      // end points. A 4 x 4 x 4 grid thus gets 56 calls, all but the 2 x 2 x 2 core.
      if (k == 0 || k == g.nz - 1 || j == 0 || j == g.ny - 1) {
        for (int i = 0; i < g.nx; ++i) op(row[i]);
      } else {
        op(row[0]);
        // With nx equal to 1 both ends are the same element; a second call would make
        // scale_grid_boundary apply its factor twice.
        if (g.nx > 1) op(row[g.nx - 1]);
      }
    }
  }
}

}  // namespace

void set_grid_boundary(grid_record g, float value) {
  for_each_boundary(g, [value](float& v) { v = value; });
}

void zero_grid_boundary(grid_record g) {
  // A zero word, whether the array holds floats or an integer mask.
  for_each_boundary(g, [](float& v) { std::memset(&v, 0, sizeof v); });
}

void scale_grid_boundary(grid_record g, float factor) {
  for_each_boundary(g, [factor](float& v) { v *= factor; });
}

void zero_grid(grid_record g) {
  const std::int64_t n = grid_point_count(g);
  if (g.val == nullptr || n == 0) return;
  std::memset(g.val, 0, static_cast<std::size_t>(n) * sizeof(float));
}

namespace {

// Packs the rows of the block to the front of the array. As ax >= nx and ay >= ny, a row's source
// index s is never below its target d, so going upwards never overwrites a row still to be read.
// Cutting 3 x 3 x 3 out of 5 x 5 x 5 moves the row at 31 to 0, then the row at 36 to 3.
template <class T>
void extract_block(T* a, const grid_record& g, int ax, int ay, int ox, int oy, int oz) {
  std::int64_t d = 0;
  for (int k = 0; k < g.nz; ++k)
    for (int j = 0; j < g.ny; ++j) {
      const std::int64_t s =
          ox + static_cast<std::int64_t>(ax) * ((oy + j) + static_cast<std::int64_t>(ay) * (oz + k));
      // Source and destination may overlap within a row: memmove.
      std::memmove(a + d, a + s, static_cast<std::size_t>(g.nx) * sizeof(T));
      d += g.nx;
    }
}

}  // namespace

// The record's dimensions describe the wanted block, while ax, ay and az describe the array as it
// is now laid out. A block larger than the array on any axis changes nothing, and the allocation
// keeps its size.
void extract_center_block(grid_record g, int ax, int ay, int az) {
  if (grid_point_count(g) == 0 || ax < g.nx || ay < g.ny || az < g.nz) return;
  // Integer halving puts an odd surplus on the high side: 6 points cut to 3 start at index 1,
  // dropping one below and two above.
  const int ox = (ax - g.nx) / 2, oy = (ay - g.ny) / 2, oz = (az - g.nz) / 2;
  if (g.val != nullptr) extract_block(g.val, g, ax, ay, ox, oy, oz);
  if (g.ival != nullptr) extract_block(g.ival, g, ax, ay, ox, oy, oz);
}

// The object gets its own copies of the name and arrays, so the record may be released afterwards.
// g must not be null; out may be, though the new handle is then not handed back.
int grid_record_to_object(const grid_record* g, object_handle* out) {
  const object_handle h = new_grid_object();
  if (g->name != nullptr) set_grid_name(g->name, h);
  set_grid_spacing(g->spacing, h);
  set_grid_center_x(g->center_x, h);
  set_grid_center_y(g->center_y, h);
  set_grid_center_z(g->center_z, h);
  // Dimensions before values: setting a dimension clears the value set words.
  set_grid_nx(g->nx, h);
  set_grid_ny(g->ny, h);
  set_grid_nz(g->nz, h);
  if (g->val != nullptr) set_grid_values(g->val, h);
  if (g->ival != nullptr) set_grid_int_values(g->ival, h);
  if (out != nullptr) *out = h;
  return 1;
}

}  // namespace pbq
