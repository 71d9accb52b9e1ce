// Cut points of inside maps, repositioning onto spheres, and the accessible
// and molecular surfaces of a set of atoms.
#include "pbq/grid/surface_points.h"

#include <cmath>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/grid/sphere_map.h"
#include "pbq/molecule/atom_utils.h"

namespace pbq {

namespace {

// Finds where an inside map changes along grid edges, moves those cut points onto the spheres that
// caused them, and combines both steps into accessible and molecular surfaces. The repositioning
// routines rely on `ival` holding 1-based target numbers from a labelling pass over the same
// targets, since they only test targets named near a point. The surface builder therefore runs in
// a fixed order: label by atoms, cut, move, relabel by the resulting points, cut again and move
// again. Both cut finders share one edge scan that differs only in its test.
constexpr std::int64_t point_bytes = 3 * sizeof(float);
// Vertex records are walked as 11 floats each, with the position in the first three; the others
// are left alone.
constexpr int vertex_floats = 11;

// Scans the three forward edges of every point below the last layers and
// adds the midpoint of each edge for which cut(p, neighbour) holds.
template <class Cut>
int scan_cuts(object_handle owner, const grid_record& grid, float** points, int* count, Cut&& cut) {
  const std::int32_t nx = grid.nx, ny = grid.ny, nz = grid.nz;
  const std::int64_t plane = static_cast<std::int64_t>(ny) * nz;
  // A first guess only; the block grows during the scan, and the minimum of 1 avoids an empty
  // request on a degenerate grid.
  std::int64_t capacity = 6 * plane;
  if (capacity < 1) capacity = 1;
  float* block = static_cast<float*>(malloc_Z_plain(owner, capacity, point_bytes, "vpnt", *points));
  std::int64_t n = 0;
  const float h = grid.spacing;
  const float half = 0.5f * h;
  const float x0 = grid_lo(grid, 0), y0 = grid_lo(grid, 1), z0 = grid_lo(grid, 2);
  const std::int64_t sx = 1, sy = nx, sz = static_cast<std::int64_t>(nx) * ny;
  // Grows the block by one plane of points, at least by one row's worth.
  auto grow = [&] {
    std::int64_t step = plane > 3 * static_cast<std::int64_t>(nx) ? plane : 3 * static_cast<std::int64_t>(nx);
    capacity += step;
    // The resize may return a different block, so the pointer is captured by reference and
    // reassigned before the next write.
    block = static_cast<float*>(malloc_Z_resize(owner, capacity, point_bytes, "vpnt", block));
    object_log(owner, "making more room for more points!\n");
  };
  auto add = [&](float x, float y, float z) {
    // A row can add up to 3 (nx - 1) points; never write past the block.
    if (n >= capacity) grow();
    block[3 * n] = x;
    block[3 * n + 1] = y;
    block[3 * n + 2] = z;
    ++n;
  };
  // Stopping one short on each axis keeps p + sx, p + sy and p + sz inside the grid, and looking
  // only forward visits no edge twice.
  for (std::int32_t k = 0; k < nz - 1; ++k) {
    const float z = z0 + h * static_cast<float>(k);
    for (std::int32_t j = 0; j < ny - 1; ++j) {
      const float y = y0 + h * static_cast<float>(j);
      std::int64_t p = grid_index(grid, 0, j, k);
      for (std::int32_t i = 0; i < nx - 1; ++i, ++p) {
        const float x = x0 + h * static_cast<float>(i);
        if (cut(p, p + sx)) add(x + half, y, z);
        if (cut(p, p + sy)) add(x, y + half, z);
        if (cut(p, p + sz)) add(x, y, z + half);
      }
      // Keeps about a row of space in hand between rows; the test inside `add` covers rows with
      // more cuts than that.
      if (n > capacity - nx) grow();
    }
  }
  object_log(owner, "looks like there are %d cuts\n", static_cast<int>(n));
  *points = block;
  *count = static_cast<int>(n);
  return 1;
}

// Neighbour offsets of the 26-cell search, in search order.
constexpr int neighbour_offsets[26][3] = {
    {-1, 0, 0}, {1, 0, 0},   {0, -1, 0},  {0, 1, 0},   {0, 0, -1},  {0, 0, 1},  {1, 1, 1},
    {0, 1, 1},  {-1, 1, 1},  {1, 0, 1},   {-1, 0, 1},  {1, -1, 1},  {0, -1, 1}, {-1, -1, 1},
    {1, 1, 0},  {-1, 1, 0},  {1, -1, 0},  {-1, -1, 0}, {1, 1, -1},  {0, 1, -1}, {-1, 1, -1},
    {1, 0, -1}, {-1, 0, -1}, {1, -1, -1}, {0, -1, -1}, {-1, -1, -1}};

// The cell of a position: grid coordinates with 0.01 added, truncated toward
// zero, and the fractional parts without the 0.01. False when the position
// lies outside the grid (or is not finite).
bool locate_cell(const grid_record& g, const float* pos, int cell[3], float frac[3]) {
  for (int a = 0; a < 3; ++a) {
    const float f = (pos[a] - grid_lo(g, a)) * g.inv_spacing;
    // The nudge absorbs rounding: a coordinate of 4.995 falls in cell 5 with a fraction of -0.005,
    // instead of in cell 4 with 0.995, which would look like the edge axis.
    const float shifted = f + 0.01f;
    // Testing before the conversion keeps NaN and far values from reaching the int cast.
    if (!(shifted > -1.0f && shifted < static_cast<float>(grid_dim(g, a)))) return false;
    cell[a] = static_cast<int>(shifted);
    frac[a] = f - static_cast<float>(cell[a]);
  }
  return true;
}

// Axis of the largest fractional part; ties go to the earlier axis.
int largest_axis(const float frac[3]) {
  // A cut point sits at the middle of an edge, so its fraction is near 0.5 along that edge and
  // near 0 on the other axes; the largest one names the edge's direction.
  int a = 0;
  if (frac[1] > frac[a]) a = 1;
  if (frac[2] > frac[a]) a = 2;
  return a;
}

// A cell that passes has all 26 neighbours on the grid, so the neighbour search can read them
// without further bounds tests.
bool cell_is_interior(const grid_record& g, const int cell[3]) {
  for (int a = 0; a < 3; ++a)
    if (cell[a] < 1 || cell[a] > grid_dim(g, a) - 2) return false;
  return true;
}

// `ival` at a cell, 0 for a label that names no target (1 .. targets).
std::int32_t item_at(const grid_record& g, int i, int j, int k, int targets) {
  const std::int32_t t = g.ival[grid_index(g, i, j, k)];
  return t >= 1 && t <= targets ? t : 0;
}

// One slot per target holds the last point that tested it, which spares a reset between points.
// Slots start at -1 because 0 is already a valid point number. Slot 0 belongs to unlabelled cells.
int* make_check(object_handle owner, int targets, bool zeroed) {
  int* check = static_cast<int*>(zeroed ? malloc_Z_zeroed(owner, targets + 1, sizeof(int), "check", nullptr)
                                        : malloc_Z_plain(owner, targets + 1, sizeof(int), "check", nullptr));
  for (int t = 0; t <= targets; ++t) check[t] = -1;
  return check;
}

}  // namespace

int find_mask_cuts(object_handle owner, grid_record grid, float** points, int* count) {
  if (!grid.ival) {
    *count = 0;
    return 0;
  }
  // Any nonzero number counts as inside, so an edge between two different items is not a cut.
  const std::int32_t* m = grid.ival;
  return scan_cuts(owner, grid, points, count,
                   [m](std::int64_t p, std::int64_t q) { return (m[p] != 0) != (m[q] != 0); });
}

int find_map_cuts(object_handle owner, grid_record grid, float** points, int* count) {
  if (!grid.val) {
    *count = 0;
    return 0;
  }
  // Exactly 0.5 is treated differently by direction: from 0.5 down to 0 is a cut, but from 0 up to
  // 0.5 is not.
  const float* v = grid.val;
  return scan_cuts(owner, grid, points, count,
                   [v](std::int64_t p, std::int64_t q) { return v[p] >= 0.5f ? v[q] < 0.5f : v[q] > 0.5f; });
}

// Moves each point along the ray from a chosen target's centre until it lies on that target's
// sphere. Candidates are the numbers in the point's own cell and, for interior cells, in the 26
// around it. Nonzero vertex_count and atom_count take precedence over the plain point arrays.
void reposition_points_to_atoms(object_handle owner, grid_record grid, float* vertices, int vertex_count,
                                float* points, int point_count, const atom_record* atoms, const float* radii,
                                int atom_count, const float* target_points, int target_count, int* index,
                                float probe, int no_step) {
  const bool on_vertices = vertex_count != 0;
  const bool on_atoms = atom_count != 0;
  const int items = on_vertices ? vertex_count : point_count;
  const int targets = on_atoms ? atom_count : target_count;
  object_log(owner, "repositioning %d %s being scaled to %d %s\n", items, on_vertices ? "vertices" : "points",
             targets, on_atoms ? "atoms" : "points");
  float* base = on_vertices ? vertices : points;
  const int stride = on_vertices ? vertex_floats : 3;
  // For plain points moved onto atoms the index array is left untouched.
  const bool write_index = index && (on_vertices || !on_atoms);
  int moved = 0;
  if (base && grid.ival && items > 0 && targets > 0 &&
      (on_atoms ? atoms != nullptr : target_points != nullptr)) {
    int* check = make_check(owner, targets, false);
    auto centre = [&](int t, float c[3]) {
      if (on_atoms) {
        c[0] = atoms[t - 1].x;
        c[1] = atoms[t - 1].y;
        c[2] = atoms[t - 1].z;
      } else {
        c[0] = target_points[3 * (t - 1)];
        c[1] = target_points[3 * (t - 1) + 1];
        c[2] = target_points[3 * (t - 1) + 2];
      }
    };
    auto sphere_radius = [&](int t) { return on_atoms ? (radii ? radii[t - 1] : 0.0f) + probe : probe; };
    // Score of target t for a point; false when the point sits on its centre.
    auto score_of = [&](int t, const float* pos, float* score) {
      float c[3];
      centre(t, c);
      const float dx = pos[0] - c[0], dy = pos[1] - c[1], dz = pos[2] - c[2];
      const float d2 = dx * dx + dy * dy + dz * dz;
      if (d2 == 0.0f) return false;
      *score = on_atoms ? sphere_radius(t) - std::sqrt(d2) : -d2;
      return true;
    };
    for (int s = 0; s < items; ++s) {
      // Makes unlabelled neighbours, which read as target 0, look already tested, so target 0
      // never reaches the centre lookup.
      check[0] = s;
      float* pos = base + static_cast<std::int64_t>(stride) * s;
      int cell[3];
      float frac[3];
      if (!locate_cell(grid, pos, cell, frac)) continue;
      // An unlabelled cell means the inside end of the cut edge is the next point along it, so the
      // search starts from there.
      if (no_step == 0 && grid.ival[grid_index(grid, cell[0], cell[1], cell[2])] == 0) {
        const int a = largest_axis(frac);
        if (++cell[a] > grid_dim(grid, a) - 1) continue;
      }
      const int t = item_at(grid, cell[0], cell[1], cell[2], targets);
      int best_t = 0;
      float best = -100000.0f;
      if (t != 0) {
        if (!score_of(t, pos, &best)) {
          toolkit_print("zero dist encountered\n");
          continue;
        }
        best_t = t;
        // Target points skip this mark and may be scored again among the neighbours; an equal
        // score cannot replace the best, so the result is the same.
        if (on_atoms) check[t] = s;
      }
      if (cell_is_interior(grid, cell)) {
        for (const auto& o : neighbour_offsets) {
          const int u = item_at(grid, cell[0] - o[0], cell[1] - o[1], cell[2] - o[2], targets);
          if (check[u] >= s) continue;
          check[u] = s;
          float score;
          // A candidate on the point itself has no direction: skip it.
          if (!score_of(u, pos, &score)) continue;
          if (score > best) {
            best = score;
            best_t = u;
          }
        }
      }
      // Without a usable target the point keeps its position and its index entry is not written.
      if (best_t == 0) continue;
      float c[3];
      centre(best_t, c);
      const float vx = pos[0] - c[0], vy = pos[1] - c[1], vz = pos[2] - c[2];
      // Cannot be 0, because a target at zero distance was rejected when it was scored.
      const float d = std::sqrt(vx * vx + vy * vy + vz * vz);
      const float r = sphere_radius(best_t);
      pos[0] = c[0] + r * vx / d;
      pos[1] = c[1] + r * vy / d;
      pos[2] = c[2] + r * vz / d;
      if (write_index) index[s] = best_t - 1;
      ++moved;
    }
    release_pointer(owner, check);
  }
  object_log(owner, "%d scaled %d \n", moved, 0);
}

// Unlike the radial move onto atoms, this shifts a point along its grid edge only, to where that
// line crosses a sphere; the other two coordinates stay fixed.
void reposition_points_to_spheres(object_handle owner, grid_record grid, float* vertices, int vertex_count,
                                  float* points, int point_count, const float* spheres, int sphere_count,
                                  const float* target_points, int target_count, float probe) {
  const bool on_vertices = vertex_count != 0;
  const bool on_spheres = sphere_count != 0;
  const int items = on_vertices ? vertex_count : point_count;
  const int targets = on_spheres ? sphere_count : target_count;
  object_log(owner, "repositioning %d %s being scaled to %d %s\n", items, on_vertices ? "vertices" : "points",
             targets, on_spheres ? "spheres" : "points");
  float* base = on_vertices ? vertices : points;
  const int stride = on_vertices ? vertex_floats : 3;
  const float h = grid.spacing;
  int moved = 0;
  if (base && grid.ival && items > 0 && targets > 0 &&
      (on_spheres ? spheres != nullptr : target_points != nullptr)) {
    int* check = make_check(owner, targets, true);
    const float* centres = on_spheres ? spheres : target_points;
    const int cstride = on_spheres ? 4 : 3;
    for (int s = 0; s < items; ++s) {
      check[0] = s;
      float* pos = base + static_cast<std::int64_t>(stride) * s;
      int cell[3];
      float frac[3];
      if (!locate_cell(grid, pos, cell, frac)) continue;
      const int a = largest_axis(frac);
      const int b = (a + 1) % 3, e = (a + 2) % 3;
      const float c = pos[a];
      // When the inside end is the far one, the axis is mirrored so that the wanted crossing is
      // still the largest root. The window spans half a spacing either side of the point, which
      // for an edge midpoint is the edge itself.
      float dir = 1.0f;
      float lo = c - 0.5f * h, hi = c + 0.5f * h;
      if (grid.ival[grid_index(grid, cell[0], cell[1], cell[2])] == 0) {
        if (++cell[a] > grid_dim(grid, a) - 1) continue;
        dir = -1.0f;
        lo = -c - 0.5f * h;
        hi = -c + 0.5f * h;
      }
      // R^2 - e1^2 - e2^2 of target u for the line along axis a.
      auto discriminant = [&](int u) {
        const float* q = centres + static_cast<std::int64_t>(cstride) * (u - 1);
        const float r = on_spheres ? q[3] + probe : probe;
        const float e1 = pos[b] - q[b], e2 = pos[e] - q[e];
        // The squared half chord of the line in the sphere: r = 2 with offsets 1 and 1 leaves 4 -
        // 1 - 1 = 2. Zero or less means the line does not pass through.
        return r * r - e1 * e1 - e2 * e2;
      };
      auto root = [&](int u, float sq) {
        return dir * centres[static_cast<std::int64_t>(cstride) * (u - 1) + a] + sq;
      };
      const int t = item_at(grid, cell[0], cell[1], cell[2], targets);
      float best = -100000.0f;
      bool found = false;
      if (t != 0) {
        const float d = discriminant(t);
        // A sphere the edge line misses has no crossing: no root, no NaN.
        if (!on_spheres) {
          best = root(t, std::sqrt(std::fabs(d)));
          found = true;
        } else if (d > 0.0f) {
          best = root(t, std::sqrt(d));
          found = true;
        }
        // The cell's own target is accepted without the window test, and marking it keeps the
        // neighbour search from testing it again.
        check[t] = s;
      }
      if (cell_is_interior(grid, cell)) {
        for (const auto& o : neighbour_offsets) {
          const int u = item_at(grid, cell[0] - o[0], cell[1] - o[1], cell[2] - o[2], targets);
          if (check[u] == s) continue;
          check[u] = s;
          const float d = discriminant(u);
          // The fallback lies below the starting best, so a missed sphere cannot win.
          const float cand = d > 0.0f ? root(u, std::sqrt(d)) : -1000000.0f;
          if (lo < cand && cand < hi && cand > best) {
            best = cand;
            found = true;
          }
        }
      }
      // Only a real crossing moves the point; the sentinel is never written.
      if (t != 0 && found) {
        // Undoes the mirroring: centre 5 and half chord 2 give a mirrored root of -5 + 2 = -3, so
        // the point goes to 3.
        pos[a] = dir * best;
        ++moved;
      }
    }
    release_pointer(owner, check);
  }
  object_log(owner, "%d scaled \n", moved);
}

int build_surfaces(const char* mode, const atom_record* atoms, const float* radii, int atom_count,
                   atom_record** accessible, int* accessible_count, atom_record** molecular,
                   int* molecular_count, grid_record* grid, object_handle owner) {
  const bool want_acc = mode && std::strstr(mode, "acc");
  const bool want_mol = mode && (std::strstr(mode, "mol") || std::strstr(mode, "ms"));
  const std::int64_t n = grid_point_count(*grid);
  // Remembers which arrays were absent, since only those are released at the end; arrays the
  // caller supplied are overwritten with working values and stay in the record.
  const bool own_ival = grid->ival == nullptr;
  const bool own_val = grid->val == nullptr;
  if (own_ival)
    grid->ival = static_cast<std::int32_t*>(malloc_Z_plain(owner, n, sizeof(std::int32_t), "ival", nullptr));
  if (own_val) grid->val = static_cast<float*>(malloc_Z_plain(owner, n, sizeof(float), "val", nullptr));
  if (n > 0) {
    std::memset(grid->ival, 0, static_cast<std::size_t>(n) * sizeof(std::int32_t));
    std::memset(grid->val, 0, static_cast<std::size_t>(n) * sizeof(float));
  }
  const float probe = surface_probe_radius;
  // Labels points within radius plus probe of an atom: `ival` gets the atom number for the move
  // that follows, and `val` gets 1.0 for the molecular pass.
  map_spheres_to_grid(nullptr, nullptr, atoms, radii, *grid, probe, 0, 0, 0, atom_count, label_word(1.0f));

  float* acc_points = nullptr;
  int acc_n = 0;
  // Runs even when only the molecular surface is wanted, because these points serve as its probe
  // centres.
  find_mask_cuts(owner, *grid, &acc_points, &acc_n);
  reposition_points_to_atoms(owner, *grid, nullptr, 0, acc_points, acc_n, atoms, radii, atom_count, nullptr,
                             0, nullptr, probe, 0);

  float* mol_points = nullptr;
  int mol_n = 0;
  if (want_mol) {
    // Atom numbers must go, since the next move reads `ival` as numbers of accessible points.
    // `val` is kept on purpose: it still marks the region inside the enlarged atoms.
    if (n > 0) std::memset(grid->ival, 0, static_cast<std::size_t>(n) * sizeof(std::int32_t));
    if (acc_n > 0)
      map_spheres_to_grid(nullptr, acc_points, nullptr, nullptr, *grid, probe, 0, 0, acc_n, 0,
                          label_word(0.0f));
    // Points within a probe radius of an accessible point have been set to 0.0, so the 1.0 values
    // that remain, and the cuts around them, outline the molecular surface.
    find_map_cuts(owner, *grid, &mol_points, &mol_n);
    // The accessible points are the targets here, and the final 1 turns off the step along the
    // edge, so the search begins in the cell where each point lies.
    reposition_points_to_atoms(owner, *grid, nullptr, 0, mol_points, mol_n, nullptr, nullptr, 0, acc_points,
                               acc_n, nullptr, probe, 1);
  }

  if (want_acc) {
    points_to_atoms(owner, acc_points, acc_n, accessible);
    *accessible_count = acc_n;
  } else {
    // Stores what release_pointer answers, so a freed block is never kept.
    if (*accessible) *accessible = static_cast<atom_record*>(release_pointer(owner, *accessible));
    *accessible_count = 0;
  }
  if (want_mol) {
    points_to_atoms(owner, mol_points, mol_n, molecular);
    *molecular_count = mol_n;
  } else {
    if (*molecular) *molecular = static_cast<atom_record*>(release_pointer(owner, *molecular));
    *molecular_count = 0;
  }

  // Must come after the conversions above, which read both arrays.
  if (acc_points) release_pointer(owner, acc_points);
  if (mol_points) release_pointer(owner, mol_points);
  if (own_ival) grid->ival = static_cast<std::int32_t*>(release_pointer(owner, grid->ival));
  if (own_val) grid->val = static_cast<float*>(release_pointer(owner, grid->val));
  return 1;
}

}  // namespace pbq
