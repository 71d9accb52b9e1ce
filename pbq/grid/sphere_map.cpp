// Sphere grids, proximity lists, labelling and integer lookups.
#include "pbq/grid/sphere_map.h"

#include <cmath>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/grid/sphere_raster.h"

namespace pbq {

using raster::item_position;
using raster::sphere_own_radius;
using raster::trunc_int;

namespace {

// Marks, counts or labels the grid points that lie inside spheres, and reads such integer maps
// back at positions. The two grid builders share one path: item extents widen a box, the box fixes
// centre and dimensions, `ival` is allocated for that size, and the rasteriser visits the points
// of each item. The labelling routines instead write into the arrays of an existing grid. The
// proximity builder rasterises twice, once to count and once to fill, so both passes must use the
// same frame, radii and skip test.
void log_mapping_line(int kind, int count, float probe) {
  switch (kind) {
    case item_spheres:
      object_log(0, "mapping %d spheres to grid with probe radius of %f\n", count, probe);
      break;
    case item_points:
      object_log(0, "mapping %d points to grid with probe radius of %f\n", count, probe);
      break;
    case item_atoms: object_log(0, "mapping %d atoms to grid with probe radius of %f\n", count, probe); break;
    case item_coordinates:
      object_log(0, "mapping %d coordinates to grid with probe radius of %f\n", count, probe);
      break;
    default: break;
  }
}

// Radius of an item from its own radius (spheres) or its radius-array entry.
inline float item_radius(const void* items, const float* radii, int kind, int i, float probe) {
  if (kind == item_spheres) return probe + sphere_own_radius(items, i);
  return radii ? probe + radii[i] : probe;
}

// The ends start inside out so that ordinary items replace them at once; `taken` tells an
// untouched box from a real one.
struct item_box {
  float hi[3] = {-100000.0f, -100000.0f, -100000.0f};
  float lo[3] = {100000.0f, 100000.0f, 100000.0f};
  int taken = 0;
};

// Grows the box to hold the whole sphere of radius r around p, not just its centre.
void widen_box(item_box& b, const float p[3], float r) {
  for (int d = 0; d < 3; ++d) {
    if (p[d] + r > b.hi[d]) b.hi[d] = p[d] + r;
    if (p[d] - r < b.lo[d]) b.lo[d] = p[d] - r;
  }
  ++b.taken;
}

// Centre and odd dimensions of a grid around a box: n = 2 trunc((hi - c) / h) + 3.
// False when the box is empty (no item taken) or the grid would be absurd.
bool place_grid_on_box(item_box& b, float widen, float spacing, grid_record* grid) {
  if (b.taken == 0) return false;
  float centre[3];
  int n[3];
  for (int d = 0; d < 3; ++d) {
    b.hi[d] += widen;
    b.lo[d] -= widen;
    centre[d] = (b.hi[d] + b.lo[d]) * 0.5f;
    float half = (b.hi[d] - centre[d]) / spacing;
    // The negated test also rejects NaN. The upper limit keeps 2 * half + 3 within the int range.
    if (!(half >= 0.0f) || half > 1.0e9f) return false;
    // A half width of 4.7 spacings gives 2 * 4 + 3 = 11 points, that is 5 intervals on each side
    // of the centre, enough to cover 4.7.
    n[d] = 2 * trunc_int(half) + 3;
  }
  grid->center_x = centre[0];
  grid->center_y = centre[1];
  grid->center_z = centre[2];
  grid->nx = n[0];
  grid->ny = n[1];
  grid->nz = n[2];
  return true;
}

}  // namespace

int build_sphere_grid(object_handle owner, const void* items, const float* radii, int count, float probe,
                      grid_record* grid, float spacing, float margin, int kind) {
  if (!(spacing > 0.0f)) {
    toolkit_print("cant have a grid of zero spacing!\n");
    return 1;
  }
  set_grid_record_spacing(*grid, spacing);
  log_mapping_line(kind, count, probe);

  item_box box;
  float p[3];
  for (int i = 0; i < count; ++i) {
    // Whether a position exists depends on the kind alone, so an unknown kind stops at the first
    // item and leaves the box empty.
    if (!item_position(items, kind, i, p)) break;
    float r = kind == item_spheres ? probe + sphere_own_radius(items, i) : (radii ? probe + radii[i] : probe);
    widen_box(box, p, r);
  }
  // No item gives no box to place a grid on; the record keeps its geometry.
  if (!place_grid_on_box(box, probe + margin, spacing, grid)) return 1;

  const std::int64_t n = grid_point_count(*grid);
  grid->ival = static_cast<std::int32_t*>(malloc_Z_plain(owner, n, 4, "sph_to_grid", grid->ival));
  // Marking only writes ones, so every other point has to be 0 beforehand.
  std::memset(grid->ival, 0, static_cast<std::size_t>(n) * sizeof(std::int32_t));

  const raster::frame f = raster::make_frame(*grid);
  std::int32_t* map = grid->ival;
  for (int i = 0; i < count; ++i) {
    // The result needs no test here: an unknown kind left the box empty and has already returned.
    item_position(items, kind, i, p);
    float r;
    if (kind == item_spheres)
      r = probe + sphere_own_radius(items, i);
    else if (kind == item_atoms)
      r = radii ? probe + radii[i] : probe;
    else
      r = probe;  // a radius array only widens the box for these kinds
    // Overlapping items write the same 1, so their order has no effect.
    raster::mark_item(f, p, r, [map](std::int64_t q) { map[q] = 1; });
  }
  return 1;
}

int grid_int_values_at_points(const void* items, int count, grid_record* grid, int kind,
                              std::int32_t* results) {
  // Fills in the inverse for a record that carries only a spacing; the value stays in the caller's
  // record.
  if (grid->inv_spacing == 0.0f && grid->spacing != 0.0f) grid->inv_spacing = 1.0f / grid->spacing;
  const float h = grid->spacing;
  const float inv = grid->inv_spacing;
  float corner[3];
  int n[3];
  for (int d = 0; d < 3; ++d) {
    n[d] = grid_dim(*grid, d);
    // The corner lies half a spacing below the first point, so truncation picks the nearest point:
    // a position 2.4 spacings past the first point gives v = 2.9 and index 2, and 2.6 gives v =
    // 3.1 and index 3.
    corner[d] = grid_axis_lo(grid_center(*grid, d), n[d], h) - h / 2.0f;
  }
  float p[3];
  for (int i = 0; i < count; ++i) {
    // Stored first, so an absent map, an unknown kind or a position outside the grid all read as
    // 0.
    results[i] = 0;
    if (!grid->ival || !item_position(items, kind, i, p)) continue;
    int idx[3];
    bool inside = true;
    for (int d = 0; d < 3 && inside; ++d) {
      float v = (p[d] - corner[d]) * inv;
      // trunc(v) lies in 0 .. n - 1 exactly when -1 < v < n.
      inside = v > -1.0f && v < static_cast<float>(n[d]);
      if (inside) {
        idx[d] = static_cast<int>(v);
        // Tested again as an integer because a very large n can round up when converted to float.
        inside = idx[d] < n[d];
      }
    }
    if (inside) results[i] = grid->ival[grid_index(*grid, idx[0], idx[1], idx[2])];
  }
  return 1;
}

// Works like a counting sort: the first pass counts the items reaching each point, the counts
// become block positions, and the second pass drops the item numbers into the blocks. On an early
// return *list is left as it was.
int make_proximity_grid(object_handle owner, const void* items, const float* radii, int count, float probe,
                        grid_record* grid, float spacing, float margin, int kind, std::int32_t** list) {
  if (!(spacing > 0.0f)) {
    toolkit_print("Cant have a grid of zero spacing!\n");
    return 1;
  }
  set_grid_record_spacing(*grid, spacing);
  log_mapping_line(kind, count, probe);

  item_box box;
  float p[3];
  for (int i = 0; i < count; ++i) {
    if (!item_position(items, kind, i, p)) break;
    float r = item_radius(items, radii, kind, i, probe);
    // This skip stands in all three item loops; if one differed, the counts would no longer match
    // the entries written.
    if (!(r > 0.0f)) continue;
    widen_box(box, p, r);
  }
  // Nothing with a positive radius reaches any point.
  if (!place_grid_on_box(box, probe + margin, spacing, grid)) return 0;

  const std::int64_t n = grid_point_count(*grid);
  std::int32_t* prox = owner != 0
                           ? static_cast<std::int32_t*>(malloc_Z_plain(owner, n, 4, "prox_grid", grid->ival))
                           : static_cast<std::int32_t*>(km_malloc(n * 4));
  std::memset(prox, 0, static_cast<std::size_t>(n) * sizeof(std::int32_t));
  grid->ival = prox;

  const raster::frame f = raster::make_frame(*grid);
  for (int i = 0; i < count; ++i) {
    item_position(items, kind, i, p);
    float r = item_radius(items, radii, kind, i, probe);
    if (!(r > 0.0f)) continue;
    raster::mark_item(f, p, r, [prox](std::int64_t q) { ++prox[q]; });
  }

  // Each reached point needs one slot per item plus one for its closing 0, so counts of 2 and 1
  // need 3 + 2 = 5 slots.
  std::int64_t len = 0;
  for (std::int64_t q = 0; q < n; ++q)
    if (prox[q] != 0) len += prox[q] + 1;
  if (len == 0) return 0;

  // The extra slot is index 0, which no block uses, so a 0 in `ival` can mean that nothing reaches
  // the point.
  std::int32_t* entries =
      owner != 0 ? static_cast<std::int32_t*>(malloc_Z_plain(owner, len + 1, 4, "prox_list", *list))
                 : static_cast<std::int32_t*>(km_malloc((len + 1) * 4));
  // The fill never touches the last slot of a block, so this clearing is what provides the closing
  // zeros.
  std::memset(entries, 0, static_cast<std::size_t>(len + 1) * sizeof(std::int32_t));
  *list = entries;

  // Each reached point points at the last slot of its block; the second pass
  // fills the block backwards, so the numbers stand in decreasing order.
  std::int32_t next = 1;
  std::int64_t first_reached = -1;
  for (std::int64_t q = 0; q < n; ++q) {
    std::int32_t c = prox[q];
    if (c > 0) {
      if (first_reached < 0) first_reached = q;
      // With counts of 2 and 1, the first point gets 1 + 2 - 1 = 2 and next becomes 4; the second
      // gets 4 and next becomes 6. Slots 3 and 5 stay as terminators.
      prox[q] = next + c - 1;
      next += c + 1;
    }
  }
  for (int i = 0; i < count; ++i) {
    item_position(items, kind, i, p);
    float r = item_radius(items, radii, kind, i, probe);
    if (!(r > 0.0f)) continue;
    // Numbers start at 1 because 0 ends a block.
    const std::int32_t t = i + 1;
    raster::mark_item(f, p, r, [prox, entries, t](std::int64_t q) { entries[prox[q]--] = t; });
  }
  // Reached points now hold the index before their block; the first of them
  // holds 0 like an unreached point, so it is told apart by position.
  for (std::int64_t q = 0; q < n; ++q)
    if (prox[q] > 0 || q == first_reached) ++prox[q];
  return 1;
}

namespace {

// Labels items first .. end - 1 of one kind; radius_of(i) gives the radius.
template <class Radius>
void label_items(const void* items, int kind, int first, int end, grid_record& grid, std::int32_t label,
                 Radius&& radius_of) {
  const raster::frame f = raster::make_frame(grid);
  float* val = grid.val;
  std::int32_t* ival = grid.ival;
  float label_value;
  // Copies the bits unchanged, so the integer argument acts as a float label without a numeric
  // conversion.
  std::memcpy(&label_value, &label, sizeof label_value);
  float p[3];
  // Later items overwrite earlier ones, so where items overlap `ival` keeps the highest item
  // number.
  for (int i = first; i < end; ++i) {
    if (!item_position(items, kind, i, p)) return;
    const std::int32_t number = i + 1;
    const float r = radius_of(i);
    // The choice of arrays is made once per item, which keeps it out of the marking loop; with
    // neither array present nothing is written.
    if (val && ival)
      raster::mark_item_clamped(f, p, r, [=](std::int64_t q) {
        ival[q] = number;
        val[q] = label_value;
      });
    else if (val)
      raster::mark_item_clamped(f, p, r, [=](std::int64_t q) { val[q] = label_value; });
    else if (ival)
      raster::mark_item_clamped(f, p, r, [=](std::int64_t q) { ival[q] = number; });
  }
}

}  // namespace

// The grid record is passed by value, but its `val` and `ival` pointers still lead to the caller's
// arrays, so the labels are visible there.
int label_grid_by_spheres(const void* items, const char* kind_name, const float* radii, grid_record grid,
                          float probe, int count, std::int32_t label) {
  int kind = 0;
  if (kind_name) {
    if (std::strcmp(kind_name, "atoms") == 0)
      kind = item_atoms;
    else if (std::strcmp(kind_name, "spheres") == 0)
      kind = item_spheres;
    else if (std::strcmp(kind_name, "points") == 0)
      kind = item_points;
    else if (std::strcmp(kind_name, "coordinates") == 0)
      kind = item_coordinates;
    else if (std::strcmp(kind_name, "doubles") == 0)
      kind = item_doubles;
  }
  if (kind == 0) {
    // A null name gets a substitute text, since %s must not receive a null pointer.
    report_warning("no such sphere type as %s\n", kind_name ? kind_name : "(null)");
    return 0;
  }
  if (kind == item_doubles)
    object_log(0, "mapping %d double precision coordinates to grid with probe radius of %f\n", count, probe);
  else
    log_mapping_line(kind, count, probe);

  label_items(items, kind, 0, count, grid, label,
              [&](int i) { return item_radius(items, radii, kind, i, probe); });
  return 1;
}

// The three tests run from lowest to highest priority, each overriding the one before: with both
// point_end and atom_end set, the atoms are mapped.
void map_spheres_to_grid(const float* spheres, const float* points, const atom_record* atoms,
                         const float* radii, grid_record grid, float probe, int first, int sphere_end,
                         int point_end, int atom_end, std::int32_t label) {
  int kind = 0;
  int end = 0;
  const void* items = nullptr;
  if (point_end != 0) {
    kind = item_points;
    end = point_end;
    items = points;
  }
  if (sphere_end != 0) {
    kind = item_spheres;
    end = sphere_end;
    items = spheres;
  }
  if (atom_end != 0) {
    kind = item_atoms;
    end = atom_end;
    items = atoms;
  }
  if (kind == 0) return;
  log_mapping_line(kind, end, probe);
  if (!items) return;
  // A negative start would index before the item array.
  if (first < 0) first = 0;
  if (kind == item_spheres)
    label_items(items, kind, first, end, grid, label,
                [&](int i) { return probe + sphere_own_radius(items, i); });
  else if (kind == item_points)
    label_items(items, kind, first, end, grid, label, [&](int) { return probe; });
  else
    label_items(items, kind, first, end, grid, label,
                [&](int i) { return radii ? probe + radii[i] : probe; });
}

// Compares the box around the atoms with the grid shrunk by `border` on each side, and turns the
// overshoot into whole points.
int grid_extension_counts(const atom_record* atoms, const float* radii, grid_record grid, float border,
                          int first, int end, int* ex, int* ey, int* ez) {
  int* out[3] = {ex, ey, ez};
  const float h = grid.spacing;
  float inner_lo[3], inner_hi[3];
  for (int d = 0; d < 3; ++d) {
    const float c = grid_center(grid, d);
    // n points span n - 1 intervals, so half the extent is h * (n - 1) / 2.
    const float half = h * static_cast<float>(grid_dim(grid, d) - 1) / 2.0f;
    inner_lo[d] = c - half + border;
    inner_hi[d] = c + half - border;
  }
  float hi[3] = {0.0f, 0.0f, 0.0f}, lo[3] = {0.0f, 0.0f, 0.0f};
  bool any = false;
  for (int i = first < 0 ? 0 : first; i < end; ++i) {
    const float r = radii ? radii[i] : 0.0f;
    const float p[3] = {atoms[i].x, atoms[i].y, atoms[i].z};
    for (int d = 0; d < 3; ++d) {
      // The first atom sets both ends unconditionally; otherwise the initial zeros would act as an
      // extra atom at the origin.
      if (!any || p[d] + r > hi[d]) hi[d] = p[d] + r;
      if (!any || p[d] - r < lo[d]) lo[d] = p[d] - r;
    }
    any = true;
  }
  for (int d = 0; d < 3; ++d) {
    int e = 0;
    // Without atoms, or on a grid without a positive spacing, nothing can
    // be measured in points.
    if (any && h > 0.0f) {
      // Rounds up to at least one point: an overshoot of 1.2 at spacing 0.5 gives trunc(2.4) + 1 =
      // 3. An exact multiple gains one more, so 1.0 also gives 3.
      if (hi[d] > inner_hi[d]) e = trunc_int((hi[d] - inner_hi[d]) / h) + 1;
      if (lo[d] < inner_lo[d]) {
        int below = trunc_int((inner_lo[d] - lo[d]) / h) + 1;
        // Growth applies equally to both sides, so the larger of the two needs decides.
        if (below > e) e = below;
      }
    }
    *out[d] = e;
  }
  return 1;
}

}  // namespace pbq
