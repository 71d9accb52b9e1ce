// Gaussian grid maps.
//
// Each gaussian is evaluated over the ball of grid points within its reach:
// the ball is walked through an integer square-root table, and the value at a
// point is the centre value times three per-axis factors taken from
// exponential tables built by recurrence, so a gaussian costs a handful of
// exponentials instead of one per point.
#include "pbq/grid/gaussian_map.h"

#include <cmath>
#include <cstring>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/foundation/units.h"
#include "pbq/foundation/util.h"

namespace pbq {

void gaussian_exponents(const float* prefactors, const float* radii, float* result, int count) {
  const float factor = 0.75f * std::sqrt(pi_f);
  for (int i = 0; i < count; ++i) {
    const float p = prefactors[i];
    const float r = radii[i];
    // ln of a negative prefactor is undefined: such an atom gets no gaussian.
    if (p == 0.0f || r == 0.0f || p < 0.0f) {
      result[i] = 0.0f;
      continue;
    }
    result[i] = std::exp(std::log(factor * p) * 0.6666667f) / (r * r);
  }
}

float gaussian_radius_at_level(float prefactor, float exponent, float level) {
  const float p = std::fabs(prefactor);
  const float c = std::fabs(level);
  if (!(exponent > 0.0f) || p == 0.0f || c == 0.0f || p < c) return 0.0f;
  return std::sqrt(std::log(p / c) / exponent);
}

namespace {

const char* kind_line(int kind, bool basic) {
  switch (kind) {
    case gaussian_sum: return basic ? "Calculating Sum of Gaussians\n" : "Calculating sum of Gaussians\n";
    case gaussian_product: return "Calculating Product of Gaussians\n";
    case gaussian_sum_derivatives: return "Calculating Sum and Derivatives of Gaussians\n";
    case gaussian_product_derivatives: return "Calculating Product and Derivatives of Gaussians\n";
    case gaussian_charge_distribution: return "Calculating Gaussian Charge Distribution\n";
    case gaussian_forces: return "Calculating Forces\n";
    default: return nullptr;
  }
}

// One gaussian as the engine sees it.
struct gaussian {
  float x[3];
  float exponent;
  float prefactor;
  float reach;
};

// What one pass over the gaussians needs besides the gaussians.
struct map_job {
  object_handle owner;
  int kind;
  bool basic;  // per-atom sums, derivatives per spacing, no single-point case
  grid_record grid;
  const grid_record* divisor;  // basic kind 2
  const grid_record* field;    // basic kind 2
  float* per_gaussian;         // charges (10), forces (12)
  float* result;               // basic: one float per atom
};

// Charge spreading: trilinear weights over the cell that holds the atom at
// fraction f of a spacing from grid point base, each corner getting a
// gaussian centred on that corner. base moves to the cell's low corner and f
// becomes 0 (the gaussians sit on grid points).
void split_over_cell(float f[3], int base[3], float corner_weight[8]) {
  float t[3];
  for (int d = 0; d < 3; ++d) {
    t[d] = f[d];
    if (t[d] < 0.0f) {
      base[d] -= 1;
      t[d] += 1.0f;
    }
  }
  for (int m = 0; m < 8; ++m) {
    const float wx = (m & 1) ? t[0] : 1.0f - t[0];
    const float wy = (m & 2) ? t[1] : 1.0f - t[1];
    const float wz = (m & 4) ? t[2] : 1.0f - t[2];
    corner_weight[m] = wx * wy * wz;
  }
  f[0] = f[1] = f[2] = 0.0f;
}

// Tables E[k] = exp(-W (k^2 - 2 k f)) and D[k] = dscale (f - k) per axis,
// k = -U .. U, built by products so that each entry costs no exp.
void fill_axis_tables(float* const E[3], float* const D[3], float W, const float f[3], int U, float dscale,
                      bool derivatives) {
  const float e1 = std::exp(-W);
  const float e2 = std::exp(-2.0f * W);
  for (int d = 0; d < 3; ++d) {
    const float up = std::exp(2.0f * W * f[d]);
    const float down = std::exp(-2.0f * W * f[d]);
    float* T = E[d];
    T[0] = 1.0f;
    float step = e1;
    for (int k = 1; k <= U; ++k) {
      T[k] = T[k - 1] * up * step;
      T[-k] = T[-k + 1] * down * step;
      step *= e2;
    }
    if (derivatives) {
      float* Dd = D[d];
      Dd[0] = dscale * f[d];
      for (int k = 1; k <= U; ++k) {
        Dd[k] = Dd[k - 1] - dscale;
        Dd[-k] = Dd[-k + 1] + dscale;
      }
    }
  }
}

// A gaussian that reaches no further than its own grid point q: value X and
// derivative factors dv there.
template <class AddToCorners>
void stamp_single_point(const map_job& job, int a, std::int64_t q, float X, const float dv[3],
                        float* const dblock[3], float charge, AddToCorners&& add_to_corners) {
  float* val = job.grid.val;
  switch (job.kind) {
    case gaussian_sum: val[q] += X; break;
    case gaussian_product: val[q] *= 1.0f - X; break;
    case gaussian_sum_derivatives:
      val[q] += X;
      for (int d = 0; d < 3; ++d) dblock[d][q] += X * dv[d];
      break;
    case gaussian_product_derivatives: {
      // The one point still carries this gaussian's share of the
      // product and of its derivatives.
      const float P = val[q];
      for (int d = 0; d < 3; ++d) dblock[d][q] = (1.0f - X) * dblock[d][q] + X * P * dv[d];
      val[q] = (1.0f - X) * P;
      break;
    }
    case gaussian_charge_distribution: add_to_corners(0, 0, 0, charge); break;
    case gaussian_forces:
      if (val[q] != 0.0f)
        for (int d = 0; d < 3; ++d)
          job.per_gaussian[3 * static_cast<std::int64_t>(a) + d] += val[q] * X * dv[d];
      break;
  }
}

// A gaussian over the ball of grid points walk visits (walk(visit) calls
// visit(q, v, dx, dy, dz) with v the gaussian's value at point q, offset dx,
// dy, dz from its centre). Charge spreading rescales X, which walk reads, so
// that the charge lands whole on the grid.
template <class Walk, class AddToCorners>
void stamp_ball(const map_job& job, int a, Walk&& walk, float* const dblock[3], float* const D[3],
                const float* fval, const float* dval, float charge, float& X, AddToCorners&& add_to_corners) {
  float* val = job.grid.val;
  switch (job.kind) {
    case gaussian_sum:
      if (job.basic) {
        float sum = 0.0f;
        walk([&](std::int64_t q, float v, int, int, int) {
          if (dval[q] != 0.0f) sum += v * fval[q] / dval[q];
        });
        job.result[a] = sum;
      } else {
        walk([&](std::int64_t q, float v, int, int, int) { val[q] += v; });
      }
      break;
    case gaussian_product: walk([&](std::int64_t q, float v, int, int, int) { val[q] *= 1.0f - v; }); break;
    case gaussian_sum_derivatives:
      walk([&](std::int64_t q, float v, int dx, int dy, int dz) {
        val[q] += v;
        dblock[0][q] += v * D[0][dx];
        dblock[1][q] += v * D[1][dy];
        dblock[2][q] += v * D[2][dz];
      });
      break;
    case gaussian_product_derivatives:
      walk([&](std::int64_t q, float v, int dx, int dy, int dz) {
        const float P = val[q];
        const float keep = 1.0f - v;
        dblock[0][q] = keep * dblock[0][q] + v * P * D[0][dx];
        dblock[1][q] = keep * dblock[1][q] + v * P * D[1][dy];
        dblock[2][q] = keep * dblock[2][q] + v * P * D[2][dz];
        val[q] = keep * P;
      });
      break;
    case gaussian_charge_distribution: {
      float S = 0.0f;
      walk([&](std::int64_t, float v, int, int, int) { S += v; });
      if (S == 0.0f) break;  // nothing of the ball lies in the grid
      X = charge / S * X;
      walk([&](std::int64_t, float v, int dx, int dy, int dz) { add_to_corners(dx, dy, dz, v); });
      break;
    }
    case gaussian_forces: {
      float acc[3] = {0.0f, 0.0f, 0.0f};
      walk([&](std::int64_t q, float v, int dx, int dy, int dz) {
        if (val[q] != 0.0f) {
          const float s = val[q] * v;
          acc[0] += s * D[0][dx];
          acc[1] += s * D[1][dy];
          acc[2] += s * D[2][dz];
        }
      });
      for (int d = 0; d < 3; ++d) job.per_gaussian[3 * static_cast<std::int64_t>(a) + d] += acc[d];
      break;
    }
    default: break;
  }
}

template <class Source>
void run_map(const map_job& job, int count, Source&& source) {
  const int kind = job.kind;
  const grid_record& g = job.grid;
  const int n[3] = {g.nx, g.ny, g.nz};
  const std::int64_t N = grid_point_count(g);
  const float h = g.spacing;
  if (N == 0 || !(h > 0.0f) || count <= 0) return;
  const float inv = 1.0f / h;
  float lo[3], hi[3];
  for (int d = 0; d < 3; ++d) {
    lo[d] = grid_lo(g, d);
    hi[d] = grid_hi(g, d);
  }
  const bool derivatives =
      kind == gaussian_sum_derivatives || kind == gaussian_product_derivatives || kind == gaussian_forces;
  float* val = g.val;
  float* dblock[3] = {nullptr, nullptr, nullptr};
  if (kind == gaussian_sum_derivatives || kind == gaussian_product_derivatives)
    for (int d = 0; d < 3; ++d) dblock[d] = val + N * (d + 1);

  float rmax = 0.0f;
  for (int i = 0; i < count; ++i)
    if (source.reach(i) > rmax) rmax = source.reach(i);

  const int K = static_cast<int>(rmax / h + 0.5f);
  const int L = K + 1;
  int* isqrt = make_isqrt_table(job.owner, K + 2, 0);
  const int table_length = 2 * L + 1;
  const int tables = derivatives ? 6 : 3;
  const std::int64_t need = static_cast<std::int64_t>(tables) * table_length;
  float local[400];
  float* ex = local;
  bool allocated = false;
  if (job.basic || need > (derivatives ? 400 : 200)) {
    ex = static_cast<float*>(malloc_Z_plain(job.owner, need, 4, "ex", nullptr));
    allocated = true;
  }
  // Centred views: E[k] for k = -L .. L.
  float* E[3];
  float* D[3];
  for (int d = 0; d < 3; ++d) {
    E[d] = ex + d * table_length + L;
    D[d] = derivatives ? ex + (3 + d) * table_length + L : nullptr;
  }

  if (kind == gaussian_product || kind == gaussian_product_derivatives)
    for (std::int64_t q = 0; q < N; ++q) val[q] = 1.0f;

  const float* fval = job.field ? job.field->val : nullptr;
  const float* dval = job.divisor ? job.divisor->val : nullptr;

  for (int a = 0; a < count; ++a) {
    if (job.basic) job.result[a] = 0.0f;
    const gaussian G = source.get(a);
    const float R = G.reach;
    bool reaches = true;
    for (int d = 0; d < 3; ++d)
      if (!(lo[d] - R <= G.x[d] && G.x[d] <= hi[d] + R)) reaches = false;
    if (!reaches) continue;

    int c[3];
    float f[3];
    for (int d = 0; d < 3; ++d) {
      const float gd = (G.x[d] - lo[d]) * inv;
      c[d] = round_nearest(gd);
      f[d] = gd - static_cast<float>(c[d]);
    }

    int base[3] = {c[0], c[1], c[2]};
    float corner_weight[8];
    float charge = 0.0f;
    if (kind == gaussian_charge_distribution) {
      split_over_cell(f, base, corner_weight);
      charge = job.per_gaussian[a];
    }

    const float W = G.exponent * h * h;
    const float flen2 = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
    const float flen = std::sqrt(flen2);
    const float span = flen + R / h;
    const int U = static_cast<int>(span);
    float X = G.prefactor * std::exp(-W * flen2);
    const float dscale = job.basic ? 2.0f * W : 2.0f * W / h;
    const bool centre_inside =
        c[0] >= 0 && c[0] < n[0] && c[1] >= 0 && c[1] < n[1] && c[2] >= 0 && c[2] < n[2];

    auto add_to_corners = [&](int ox, int oy, int oz, float v) {
      for (int m = 0; m < 8; ++m) {
        const int i = base[0] + ox + (m & 1);
        const int j = base[1] + oy + ((m >> 1) & 1);
        const int k = base[2] + oz + ((m >> 2) & 1);
        if (i < 0 || i >= n[0] || j < 0 || j >= n[1] || k < 0 || k >= n[2]) continue;
        val[grid_index(g, i, j, k)] += v * corner_weight[m];
      }
    };

    if (!job.basic && U == 0 && centre_inside) {
      const std::int64_t q = grid_index(g, c[0], c[1], c[2]);
      const float dv[3] = {dscale * f[0], dscale * f[1], dscale * f[2]};
      stamp_single_point(job, a, q, X, dv, dblock, charge, add_to_corners);
      continue;
    }

    fill_axis_tables(E, D, W, f, U, dscale, derivatives);

    const int Q = static_cast<int>(span * span);
    const int zlo = -(U < c[2] ? U : c[2]);
    const int zhi = U < n[2] - 1 - c[2] ? U : n[2] - 1 - c[2];

    // Walks the ball; visit(q, v, dx, dy, dz) at every point inside the grid.
    auto walk = [&](auto&& visit) {
      for (int dz = zlo; dz <= zhi; ++dz) {
        const int rz = Q - dz * dz;
        const int wy = isqrt[rz];
        const int ylo = -wy > -c[1] ? -wy : -c[1];
        const int yhi = wy < n[1] - 1 - c[1] ? wy : n[1] - 1 - c[1];
        const float vz = X * E[2][dz];
        for (int dy = ylo; dy <= yhi; ++dy) {
          const int rx = rz - dy * dy;
          const int wx = isqrt[rx];
          const int xlo = -wx > -c[0] ? -wx : -c[0];
          const int xhi = wx < n[0] - 1 - c[0] ? wx : n[0] - 1 - c[0];
          const float vzy = vz * E[1][dy];
          const std::int64_t row = grid_index(g, c[0], c[1] + dy, c[2] + dz);
          for (int dx = xlo; dx <= xhi; ++dx) visit(row + dx, vzy * E[0][dx], dx, dy, dz);
        }
      }
    };

    stamp_ball(job, a, walk, dblock, D, fval, dval, charge, X, add_to_corners);
  }

  if (kind == gaussian_product || kind == gaussian_product_derivatives)
    for (std::int64_t q = 0; q < N; ++q) val[q] = 1.0f - val[q];

  if (job.owner != 0)
    free_Z(job.owner, isqrt);
  else
    km_free(isqrt);
  if (allocated) free_Z(job.owner, ex);
}

// Atom records with exponent and prefactor arrays; the reach goes to "g_rad".
struct atom_source {
  const atom_record* atoms;
  const float* exponents;
  const float* prefactors;
  float scale;  // exponent scale (charge spreading), 1 otherwise
  float* reach_of;
  float reach(int i) const { return reach_of[i]; }
  gaussian get(int i) const {
    return gaussian{{atoms[i].x, atoms[i].y, atoms[i].z}, exponents[i] * scale, prefactors[i], reach_of[i]};
  }
};

// Gaussian records; the reach goes to each record's radius word.
struct record_source {
  gaussian_record* records;
  float scale;
  float reach(int i) const { return records[i].radius; }
  gaussian get(int i) const {
    const gaussian_record& r = records[i];
    return gaussian{{r.x, r.y, r.z}, r.exponent * scale, r.weight, r.radius};
  }
};

}  // namespace

void gaussian_map(object_handle owner, int count, void* source, float* exponents, const float* prefactors,
                  float level, int kind, grid_record grid, float* per_gaussian) {
  const char* line = kind_line(kind, false);
  if (!line) return;
  object_log(owner, "%s", line);
  if (!source || !grid.val || count <= 0) return;
  if ((kind == gaussian_charge_distribution || kind == gaussian_forces) && !per_gaussian) return;

  // Charge spreading scales the exponents by the level argument and measures
  // the reach at 0.01. The scaled exponents are used where they are needed,
  // so the caller's exponents come back bit for bit.
  float scale = 1.0f;
  if (kind == gaussian_charge_distribution) {
    scale = level;
    level = 0.01f;
  }

  map_job job{owner, kind, false, grid, nullptr, nullptr, per_gaussian, nullptr};
  if (exponents || prefactors) {
    if (!exponents || !prefactors) return;
    const atom_record* atoms = static_cast<const atom_record*>(source);
    float* reach = static_cast<float*>(malloc_Z_plain(owner, count, 4, "g_rad", nullptr));
    for (int i = 0; i < count; ++i)
      reach[i] = gaussian_radius_at_level(prefactors[i], exponents[i] * scale, level);
    run_map(job, count, atom_source{atoms, exponents, prefactors, scale, reach});
    free_Z(owner, reach);
  } else {
    gaussian_record* records = static_cast<gaussian_record*>(source);
    for (int i = 0; i < count; ++i)
      records[i].radius = gaussian_radius_at_level(records[i].weight, records[i].exponent * scale, level);
    run_map(job, count, record_source{records, scale});
  }
}

void gaussian_map_basic(object_handle owner, int count, const atom_record* atoms, const float* exponents,
                        const float* prefactors, float level, int kind, grid_record target,
                        grid_record divisor, grid_record field, float* result) {
  if (kind != gaussian_sum && kind != gaussian_product && kind != gaussian_sum_derivatives &&
      kind != gaussian_product_derivatives)
    return;
  object_log(owner, "%s", kind_line(kind, true));
  if (!atoms || !exponents || !prefactors || !result || count <= 0) return;
  if (kind == gaussian_sum) {
    // The field and divisor are read at the target's points.
    auto same = [&](const grid_record& o) {
      return o.val && o.nx == target.nx && o.ny == target.ny && o.nz == target.nz;
    };
    if (!same(divisor) || !same(field)) {
      object_log(owner, "gaussian sums need field and divisor grids of the target's size\n");
      return;
    }
  } else if (!target.val) {
    return;
  }

  float* reach = static_cast<float*>(malloc_Z_plain(owner, count, 4, "g_rad", nullptr));
  for (int i = 0; i < count; ++i) reach[i] = gaussian_radius_at_level(prefactors[i], exponents[i], level);
  map_job job{owner, kind, true, target, &divisor, &field, nullptr, result};
  run_map(job, count, atom_source{atoms, exponents, prefactors, 1.0f, reach});
  free_Z(owner, reach);
}

}  // namespace pbq
