// Grid set-up from the runner's request and the atoms of the job.
#include "pbq/grid/grid_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/util.h"

namespace pbq {

namespace {

// Works out where a grid sits and how fine it is, from whichever of dimensions, spacing and
// extents the request gives plus, where needed, the box around the atoms. setup_grid keeps its
// results in local copies and goes through centre, dimensions, size check, levels and store in
// that order, so the grid record is written only once the size check has passed. The centre_set
// and dimensions_done words of the request carry state between calls: a set word skips its step
// until reset_grid_request clears it. The size check reads a process-wide point limit and shares
// its rounding rule with the step that stores the dimensions.
struct atom_box {
  // The bounds start inverted so that the first atom taken replaces both of them. An empty box
  // keeps them, and since they are equal and opposite its mid-point comes out as 0 on each axis.
  float hi[3] = {-1000000.0f, -1000000.0f, -1000000.0f};
  float lo[3] = {1000000.0f, 1000000.0f, 1000000.0f};
  int taken = 0;
};

// Box of the atoms including their radii; an atom of radius exactly 0 is
// taken only when take_zero is set.
atom_box make_atom_box(const atom_record* atoms, const float* radii, int count, bool take_zero) {
  atom_box b;
  for (int i = 0; i < count; ++i) {
    // Without a radius array each atom counts as radius 0, so the box stays empty unless take_zero
    // is set.
    float r = radii ? radii[i] : 0.0f;
    if (r == 0.0f && !take_zero) continue;
    const float p[3] = {atoms[i].x, atoms[i].y, atoms[i].z};
    for (int d = 0; d < 3; ++d) {
      if (p[d] + r > b.hi[d]) b.hi[d] = p[d] + r;
      if (p[d] - r < b.lo[d]) b.lo[d] = p[d] - r;
    }
    ++b.taken;
  }
  return b;
}

bool positive_finite(float h) { return h > 0.0f && std::isfinite(h); }

// A dimension worked out in double so that an absurd request is seen rather
// than converted into an undefined integer.
bool dimension_from(double value, int* n) {
  // Written as a negated comparison so that a NaN is refused too. Stopping at half the integer
  // range leaves room for the later rounding up to a multigrid size.
  if (!(value >= 1.0) || value > static_cast<double>(std::numeric_limits<std::int32_t>::max() / 2))
    return false;
  *n = static_cast<int>(value);
  return true;
}

void refuse(object_handle owner, const char* what) {
  object_log(owner, "grid set-up refused: %s\n", what);
  report_warning("grid set-up refused: %s\n", what);
}

std::int64_t point_limit = default_grid_point_limit;

// Refuses (with the message) a grid the solve cannot hold: a negative
// dimension, more points than the limit once rounded for the levels, or a
// spacing whose reciprocal or extent is not finite in single precision.
// Checked before the rounding, which would overflow on such dimensions. A
// request refused already (`refused`) is not refused twice: only its
// dimensions are checked, quietly.
bool holdable(object_handle owner, const int n[3], float h, bool refused) {
  char what[160];
  const auto say = [&](const char* text) {
    if (!refused) pbq::refuse(owner, text);
  };
  // The level count only compares its arguments, so it can be taken from dimensions that have not
  // been checked yet.
  const int levels = multigrid_level_count(n[0], n[1], n[2]);
  std::int64_t points = 1;
  for (int d = 0; d < 3; ++d) {
    if (n[d] < 0 || n[d] > point_limit) {
      std::snprintf(what, sizeof what, "grid dimensions %d %d %d: each must lie between 0 and %lld", n[0],
                    n[1], n[2], static_cast<long long>(point_limit));
      say(what);
      return false;
    }
    // Each factor was just bounded by the limit and the running product is tested after each
    // multiplication, so with the default limit of 2^25 no product gets much past 2^50. A
    // dimension of 0 rounds up to M + 1, which keeps it from turning the product into 0.
    points *= round_dimension_for_levels(n[d], levels);
    if (points > point_limit) {
      std::snprintf(what, sizeof what,
                    "grid dimensions %d %d %d take more than the %lld points a solve can hold", n[0], n[1],
                    n[2], static_cast<long long>(point_limit));
      say(what);
      return false;
    }
  }
  if (!refused) {
    const int largest = std::max({n[0], n[1], n[2], 1});
    const float extent = 2.0f * h * static_cast<float>(largest);
    // A spacing of 0 passes, because a request with nothing given may still have none. A tiny one
    // such as 1e-39 is refused: its reciprocal, 1e39, is beyond the float range.
    if (!std::isfinite(h) || (h != 0.0f && !std::isfinite(1.0f / h)) || !std::isfinite(extent)) {
      std::snprintf(what, sizeof what, "grid spacing %g is not finite in single precision on %d points", h,
                    largest);
      say(what);
      return false;
    }
  }
  return true;
}

}  // namespace

std::int64_t grid_point_limit() { return point_limit; }

void set_grid_point_limit(std::int64_t points) {
  point_limit = points > 0 ? points : default_grid_point_limit;
}

grid_request* reset_grid_request(grid_request* request, int full) {
  if (!request) return request;
  if (full == 1) {
    request->extent_x = request->extent_y = request->extent_z = 0.0f;
    request->offset_x = request->offset_y = request->offset_z = 0.0f;
    request->buffer_points_x = request->buffer_points_y = request->buffer_points_z = 0;
    request->buffer_distance_x = request->buffer_distance_y = request->buffer_distance_z = 0.0f;
  }
  // Clearing both words makes the next setup_grid work out the centre and the dimensions again.
  request->centre_set = 0;
  request->dimensions_done = 0;
  return request;
}

int multigrid_level_count(int nx, int ny, int nz) {
  auto any_above = [&](int limit) { return nx > limit || ny > limit || nz > limit; };
  if (any_above(80)) return 5;
  if (any_above(40)) return 4;
  if (any_above(20)) return 3;
  return 2;
}

int round_dimension_for_levels(int n, int levels) {
  int m = 1 << (levels - 1);
  // With n - 1 a multiple of m, the intervals can be halved levels - 1 times and stay whole. For n
  // = 43 and 4 levels, m is 8 and 42 leaves a remainder of 2, so n becomes 8*(5 + 1) + 1 = 49. A
  // dimension of 1 is left alone.
  if ((n - 1) % m != 0) n = m * ((n - 1) / m + 1) + 1;
  return n;
}

int setup_grid(object_handle owner, grid_request* request, grid_record* grid, const atom_record* atoms,
               const float* radii, int atom_count, float probe, int* levels, int zero_radius_flag) {
  if (atom_count < 0 || !atoms) atom_count = 0;
  // Remembered now because step 1 sets centre_set itself, while the later steps must still tell a
  // given centre from a computed one.
  const bool centre_on_entry = request->centre_set != 0;
  float centre[3] = {grid->center_x, grid->center_y, grid->center_z};
  float h = grid->spacing;
  int n[3] = {grid->nx, grid->ny, grid->nz};
  int result = 1;

  // 1. Centre.
  if (!centre_on_entry) {
    object_log(owner, "calculating center of grid\n");
    atom_box b = make_atom_box(atoms, radii, atom_count, zero_radius_flag != 0);
    // No separate branch sets the zero: the average of the untouched starting bounds below gives
    // it.
    if (b.taken == 0) object_log(owner, "WARNING! no atoms had non-zero radius. center set to zero\n");
    for (int d = 0; d < 3; ++d) centre[d] = (b.hi[d] + b.lo[d]) * 0.5f;
    request->centre_set = 1;
  }

  // 2. Dimensions.
  if (request->dimensions_done == 0) {
    const float extent[3] = {request->extent_x, request->extent_y, request->extent_z};
    const int buffer_points[3] = {request->buffer_points_x, request->buffer_points_y,
                                  request->buffer_points_z};
    const float buffer_distance[3] = {request->buffer_distance_x, request->buffer_distance_y,
                                      request->buffer_distance_z};
    const bool dims = request->dimensions_given != 0;
    const bool spacing = request->spacing_given != 0;
    const bool extents = request->extents_given != 0;
    // When this holds, the two branches that size the box from the atoms add the probe radius a
    // second time on each side.
    const bool accessible = grid->name && find_substring(grid->name, "accessible") == 1;
    bool done = true;

    if (dims && extents && !spacing) {
      object_log(owner, "We have grid dimensions and grid extents, but no grid spacing\n");
      float hs[3] = {0.0f, 0.0f, 0.0f};
      bool ok = true;
      for (int d = 0; d < 3; ++d) {
        // In 64 bits: a given dimension may be any int until it is checked.
        const std::int64_t intervals = std::int64_t{n[d]} - 1;
        if (intervals <= 0)
          ok = false;
        else
          hs[d] = extent[d] / static_cast<float>(intervals);
      }
      if (!ok) {
        refuse(owner, "a grid dimension below 2 gives no spacing from the extents");
        done = false;
      } else {
        // Unequal spacings are only logged. The request goes on with the largest of them.
        if (std::fabs(hs[0] - hs[1]) > 0.0001f)
          object_log(owner, "grid dimensions inconsistent with volume specifications!!\n");
        if (std::fabs(hs[2] - hs[1]) > 0.0001f)
          object_log(owner, "grid dimensions inconsistent with volume specifications!!\n");
        // The largest spacing is the one that covers the requested extent on each axis. Extents
        // 20, 20, 30 on 41 points each give 0.5, 0.5 and 0.75; with 0.75 the grid spans 30 on all
        // three axes.
        float largest = hs[0];
        if (hs[1] >= largest) largest = hs[1];
        if (hs[2] >= largest) largest = hs[2];
        if (!positive_finite(largest)) {
          refuse(owner, "the grid extents give no positive spacing");
          done = false;
        } else {
          h = largest;
          object_log(owner, "grid spacing set to: %f\n", h);
        }
      }
    } else if (dims && !spacing && !extents) {
      object_log(owner, "We have grid dimensions no grid spacing AND no grid extent\n");
      atom_box b = make_atom_box(atoms, radii, atom_count, false);
      if (b.taken == 0) {
        object_log(owner, "FATAL WARNING! no atoms had non-zero radius AND not clue as to the scale!!\n");
        raise_toolkit_exit(exit_code::no_radius, "grid spacing needed from atoms, none has a radius");
      }
      float hs[3];
      bool ok = true;
      for (int d = 0; d < 3; ++d) {
        float e = b.hi[d] - b.lo[d] + 2.0f * probe;
        if (accessible) e += 2.0f * probe;
        e += 2.0f * buffer_distance[d];
        // Intervals left for the molecule once the buffer points on both sides are set aside. With
        // n = 65 and 2 buffer points, 60 intervals remain, so a padded box of 30 angstrom gives a
        // spacing of 0.5.
        const std::int64_t free_points = std::int64_t{n[d]} - 1 - 2 * std::int64_t{buffer_points[d]};
        // Once one axis fails, ok stays false and the division below is skipped for the rest, so a
        // zero or negative interval count never divides.
        if (free_points <= 0) ok = false;
        hs[d] = ok ? e / static_cast<float>(free_points) : 0.0f;
      }
      float largest = hs[0];
      if (hs[1] >= largest) largest = hs[1];
      if (hs[2] >= largest) largest = hs[2];
      if (!ok) {
        refuse(owner, "the buffer points leave no grid points for the molecule");
        done = false;
      } else if (!positive_finite(largest)) {
        refuse(owner, "the molecule's box gives no positive spacing");
        done = false;
      } else {
        h = largest;
        object_log(owner, "grid spacing set to: %f\n", h);
        if (!centre_on_entry)
          for (int d = 0; d < 3; ++d) centre[d] = (b.hi[d] + b.lo[d]) * 0.5f;
      }
    } else if (!dims && spacing && extents) {
      object_log(owner, "We have grid spacing and box size but not dimensions\n");
      int m[3];
      bool ok = positive_finite(h);
      // Results go to m first and reach n only when all three axes are valid, so a refusal cannot
      // leave a mixture of old and new dimensions. Extent 10 at spacing 0.5 gives 20 intervals and
      // 21 points.
      for (int d = 0; ok && d < 3; ++d)
        ok = dimension_from(std::trunc(static_cast<double>(extent[d] / h)) + 1.0, &m[d]);
      if (!ok) {
        refuse(owner, positive_finite(h) ? "the grid extents give no valid dimensions"
                                         : "the grid spacing must be positive");
        done = false;
      } else {
        for (int d = 0; d < 3; ++d) n[d] = m[d];
      }
    } else if (!dims && spacing && !extents) {
      object_log(owner, "We have grid spacing, but not box extents \n");
      atom_box b = make_atom_box(atoms, radii, atom_count, false);
      if (b.taken == 0) {
        object_log(owner, "FATAL WARNING!\n");
        object_log(owner,
                   "there are no non-zero radii atoms. these where needed to determine the box extents!\n");
        raise_toolkit_exit(exit_code::no_radius, "grid box needed from atoms, none has a radius");
      }
      if (!positive_finite(h)) {
        refuse(owner, "the grid spacing must be positive");
        done = false;
      } else {
        if (!centre_on_entry)
          for (int d = 0; d < 3; ++d) centre[d] = (b.hi[d] + b.lo[d]) * 0.5f;
        int m[3];
        bool ok = true;
        for (int d = 0; d < 3; ++d) {
          float hi = b.hi[d] + probe;
          float lo = b.lo[d] - probe;
          if (accessible) {
            hi += probe;
            lo -= probe;
          }
          // A given centre stays fixed, so the shorter side is stretched until the box is
          // symmetric about it. With c = 0, lo = -5 and hi = 8, lo becomes -8.
          if (centre_on_entry) {
            float c = centre[d];
            if (c - lo < hi - c)
              lo = 2.0f * c - hi;
            else
              hi = 2.0f * c - lo;
          }
          // Truncation can lose part of an interval, so the 2 added below stands for one extra
          // interval and the end point. A span of 16 at spacing 0.5 gives 32, then 34 points
          // covering 16.5; the level rounding later makes that 37.
          double span = std::trunc(static_cast<double>((hi - lo + 2.0f * buffer_distance[d]) / h));
          ok = ok && dimension_from(span + 2.0 * buffer_points[d] + 2.0, &m[d]);
        }
        if (!ok) {
          refuse(owner, "the molecule's box gives no valid dimensions");
          done = false;
        } else {
          for (int d = 0; d < 3; ++d) n[d] = m[d];
        }
      }
    }
    // Dimensions and spacing given, or neither: nothing to work out.
    if (done)
      request->dimensions_done = 1;
    else
      result = 0;
  }

  // A grid past what the solve can hold is left as it was.
  if (!holdable(owner, n, h, result != 1)) {
    // Left at 0 so that a later call with a changed request goes through step 2 again.
    request->dimensions_done = 0;
    return 0;
  }

  // 3. Levels.
  object_log(owner, "grid dimensions before mgrid adjustment= %d %d %d\n", n[0], n[1], n[2]);
  // Taken before the rounding and not recomputed after it, as in the size check. A largest
  // dimension of 80 gives 4 levels and rounds to 81, which would count as 5 levels if asked again.
  int level_count = multigrid_level_count(n[0], n[1], n[2]);
  if (levels) *levels = level_count;
  object_log(owner, "set for %d multigrid levels\n", level_count);
  for (int d = 0; d < 3; ++d) n[d] = round_dimension_for_levels(n[d], level_count);
  object_log(owner, "grid dimensions after mg adjustment= %d %d %d\n", n[0], n[1], n[2]);

  // 4. Store.
  grid->spacing = h;
  grid->inv_spacing = h != 0.0f ? 1.0f / h : 0.0f;
  grid->nx = n[0];
  grid->ny = n[1];
  grid->nz = n[2];
  if (!centre_on_entry) {
    grid->center_x = centre[0];
    grid->center_y = centre[1];
    grid->center_z = centre[2];
  }
  return result;
}

}  // namespace pbq
