// Face dielectric maps, their coarsening and the dielectric-boundary lists.
#include "pbq/grid/dielectric_maps.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "pbq/foundation/memtable.h"

namespace pbq {
namespace {

constexpr int table_size = 10000;
constexpr float one_sixth = 0.16666667f;

// eps(rho) sampled at rho = k * rho_max / 10000, built once per triple of
// (eps_in, eps_out, A) and kept for the process.
struct dielectric_exp_table {
  bool valid = false;
  float eps_in = 0.0f;
  float eps_out = 0.0f;
  float a = 0.0f;
  float t[table_size + 1];
};
dielectric_exp_table exp_table;

// A toolkit reset forgets the table, so that a fresh toolkit builds (and
// reports) it again.
void forget_exp_table() { exp_table.valid = false; }

// How the gaussian rule turns a density into a dielectric. When the table's
// range is not a positive finite number (A = 0, a contrast below 0.1 % of
// eps_in, eps_in = 0) the exponential is evaluated directly instead.
struct gaussian_rule {
  bool use_table;
  float eps_in, eps_out, delta, abs_a, rho_max, r;

  float face(float rho) const {
    if (rho < 0.001f) return eps_out;
    return value(rho);
  }
  float point(float rho) const {
    if (rho <= 0.001f) return eps_out;
    return value(rho);
  }
  float value(float rho) const {
    if (!use_table) return eps_in + delta * std::exp(-abs_a * rho);
    if (rho >= rho_max) return eps_in;
    int k = static_cast<int>(r * rho);
    return exp_table.t[std::clamp(k, 0, table_size)];
  }
};

gaussian_rule prepare_gaussian_rule(float eps_in, float eps_out, float a, float delta) {
  gaussian_rule g{};
  g.eps_in = eps_in;
  g.eps_out = eps_out;
  g.delta = delta;
  g.abs_a = std::fabs(a);
  g.rho_max = -std::log(0.001f * std::fabs(eps_in) / std::fabs(delta)) / g.abs_a;
  g.use_table = g.abs_a > 0.0f && std::isfinite(g.rho_max) && g.rho_max > 0.0f;
  if (!g.use_table) return g;
  g.r = 10000.0f / g.rho_max;
  static const bool hooked = (register_reset_hook(&forget_exp_table), true);
  (void)hooked;
  if (!(exp_table.valid && exp_table.eps_in == eps_in && exp_table.eps_out == eps_out && exp_table.a == a)) {
    float s = std::exp(-g.abs_a / g.r);
    float power = 1.0f;
    exp_table.t[0] = eps_out;
    for (int k = 1; k <= table_size; ++k) {
      power *= s;
      exp_table.t[k] = eps_in + delta * power;
    }
    exp_table.eps_in = eps_in;
    exp_table.eps_out = eps_out;
    exp_table.a = a;
    exp_table.valid = true;
    object_log(0, "exponentiating lookup table constructed\n");
  }
  return g;
}

float face_density(float a, float b, float B) {
  if (B >= 0.0f) {
    float big = std::max(a, b), small = std::min(a, b);
    return ((1.0f - B) * big + (1.0f + B) * small) * 0.5f;
  }
  float d = a - b;
  return (a + b) * 0.5f + B * d * d;
}

// Face value of the cut-off rules for a point of density rp and its
// neighbour of density rq.
float cutoff_face(float rp, float rq, float A, float eps_in, float eps_out, bool harmonic) {
  if (rp > A) {
    if (!(rq < A && rp + rq < 2.0f * A)) return eps_in;
    if (!harmonic) return eps_out;
    float f = (A - rp) / (rq - rp);
    return eps_in * eps_out / (eps_in - f * (eps_in - eps_out));
  }
  if (!(rq > A && rp + rq > 2.0f * A)) return eps_out;
  if (!harmonic) return eps_in;
  float f = (A - rp) / (rq - rp);
  return eps_in * eps_out / ((eps_in + eps_out) * 0.5f + (f - 0.5f) * (eps_in - eps_out));
}

}  // namespace

void make_dielectric_map(grid_record density, level_maps maps, float eps_in, float eps_out, float A,
                         int convert_in_place, int face_rule, float B) {
  object_log(0, "Making dielectric map with A= %f, B=%f\n", A, B);
  const std::int64_t n = grid_point_count(density);
  const std::int32_t nx = density.nx, ny = density.ny, nz = density.nz;
  const std::int64_t sy = nx, sz = static_cast<std::int64_t>(nx) * ny;
  float* rho = density.val;
  const float delta = eps_out - eps_in;

  if (delta == 0.0f) {
    if (convert_in_place == 1 && rho) std::fill(rho, rho + n, eps_in);
    if (face_rule != 0) {
      std::fill(maps.x, maps.x + n, eps_in);
      std::fill(maps.y, maps.y + n, eps_in);
      std::fill(maps.z, maps.z + n, eps_in);
    }
    return;
  }
  if (!rho || n == 0) return;

  if (face_rule == 3 || face_rule == 4) {
    const bool harmonic = face_rule == 4;
    for (std::int32_t k = 0; k <= nz - 2; ++k)
      for (std::int32_t j = 0; j <= ny - 2; ++j) {
        const std::int64_t row = sy * j + sz * k;
        for (std::int32_t i = 0; i <= nx - 2; ++i) {
          const std::int64_t p = row + i;
          maps.x[p] = cutoff_face(rho[p], rho[p + 1], A, eps_in, eps_out, harmonic);
          maps.y[p] = cutoff_face(rho[p], rho[p + sy], A, eps_in, eps_out, harmonic);
          maps.z[p] = cutoff_face(rho[p], rho[p + sz], A, eps_in, eps_out, harmonic);
        }
      }
  }

  if (convert_in_place == 1 || face_rule == 1 || face_rule == 2) {
    const gaussian_rule g = prepare_gaussian_rule(eps_in, eps_out, A, delta);
    if (face_rule == 1 || face_rule == 2) {
      for (std::int32_t k = 0; k <= nz - 2; ++k)
        for (std::int32_t j = 0; j <= ny - 2; ++j) {
          const std::int64_t row = sy * j + sz * k;
          for (std::int32_t i = 0; i <= nx - 2; ++i) {
            const std::int64_t p = row + i;
            maps.x[p] = g.face(face_density(rho[p], rho[p + 1], B));
            maps.y[p] = g.face(face_density(rho[p], rho[p + sy], B));
            maps.z[p] = g.face(face_density(rho[p], rho[p + sz], B));
          }
        }
    }
    if (convert_in_place == 1)
      for (std::int64_t p = 0; p < n; ++p) rho[p] = g.point(rho[p]);
  }
}

void dielectric_from_fraction(grid_record fraction, level_maps maps, float eps_a, float eps_b) {
  const std::int64_t n = grid_point_count(fraction);
  const float* f = fraction.val;
  if (!f) return;
  const float d = eps_a - eps_b;
  for (std::int64_t p = 0; p < n; ++p) {
    const float v = eps_b + d * f[p];
    maps.x[p] = v;
    maps.y[p] = v;
    maps.z[p] = v;
  }
}

namespace {

// The face value of an edge whose lower point carries the mark `marked` and
// whose cut lies the fraction f of the edge above that point.
float cut_face_value(bool marked, float f, float eps_m, float eps_u, int mode) {
  if (mode == 0)
    return marked ? eps_m * eps_u / (eps_m * (1.0f - f) + eps_u * f)
                  : eps_m * eps_u / (eps_u * (1.0f - f) + eps_m * f);
  return marked ? (f > 0.5f ? eps_m : eps_u) : (f >= 0.5f ? eps_u : eps_m);
}

}  // namespace

void dielectric_at_surface_points(level_maps maps, grid_record grid, float eps_m, float eps_u,
                                  const atom_record* list_a, std::int32_t count_a, const float* list_b,
                                  std::int32_t count_b, int mode) {
  std::int32_t count = 0;
  if (count_a > 0 && list_a)
    count = count_a;
  else if (count_b > 0 && list_b)
    count = count_b;
  else
    return;
  if (mode != 0 && mode != 1) return;
  if (!(grid.spacing > 0.0f)) return;
  const bool use_a = count_a > 0 && list_a;
  const double h = grid.spacing;
  const float lo[3] = {grid_lo(grid, 0), grid_lo(grid, 1), grid_lo(grid, 2)};
  const std::int32_t dim[3] = {grid.nx, grid.ny, grid.nz};
  const std::int64_t stride[3] = {1, grid.nx, static_cast<std::int64_t>(grid.nx) * grid.ny};
  float* faces[3] = {maps.x, maps.y, maps.z};
  auto marked = [&](std::int64_t p) { return grid.ival && grid.ival[p] != 0; };

  // A cut lies on a grid line: two of its grid coordinates are whole numbers
  // up to the rounding of the position (a few units in the last place of the
  // coordinate, which in grid units can exceed any fixed guard), and the
  // third lies between the two points of its edge. The whole numbers are
  // rounded to the nearest index, so every cut keeps its own edge. A cut
  // that lies on a grid point names no single edge; those are kept apart.
  struct point_cut {
    std::int32_t ijk[3];
  };
  std::vector<point_cut> at_points;
  std::vector<std::int64_t> written;  // face ids (3 p + axis) set by edge cuts
  written.reserve(static_cast<std::size_t>(count));
  for (std::int32_t c = 0; c < count; ++c) {
    const float pos[3] = {use_a ? list_a[c].x : list_b[3 * c], use_a ? list_a[c].y : list_b[3 * c + 1],
                          use_a ? list_a[c].z : list_b[3 * c + 2]};
    double g[3], off[3];
    std::int32_t near[3];
    double tol[3];
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      g[a] = (static_cast<double>(pos[a]) - static_cast<double>(lo[a])) / h;
      tol[a] = 1e-4 + 4.0 * FLT_EPSILON * (std::fabs(static_cast<double>(pos[a])) + std::fabs(lo[a])) / h;
      // A point off the grid (or not a number) names no face of this grid.
      if (!(g[a] > -0.5 && g[a] < static_cast<double>(dim[a]) - 0.5)) {
        inside = false;
        break;
      }
      near[a] = static_cast<std::int32_t>(std::lround(g[a]));
      off[a] = std::fabs(g[a] - near[a]);
    }
    if (!inside) continue;
    int axis = 0;
    if (off[1] > off[axis]) axis = 1;
    if (off[2] > off[axis]) axis = 2;
    if (off[axis] <= tol[axis]) {
      at_points.push_back(point_cut{{near[0], near[1], near[2]}});
      continue;
    }
    std::int32_t cell[3] = {near[0], near[1], near[2]};
    cell[axis] = static_cast<std::int32_t>(std::floor(g[axis]));
    if (cell[axis] < 0 || cell[axis] > dim[axis] - 2) continue;
    const float f = static_cast<float>(std::clamp(g[axis] - cell[axis], 0.0, 1.0));
    const std::int64_t p = grid_index(grid, cell[0], cell[1], cell[2]);
    faces[axis][p] = cut_face_value(marked(p), f, eps_m, eps_u, mode);
    written.push_back(3 * p + axis);
  }
  if (at_points.empty()) return;

  // A surface through a grid point cuts every edge of that point whose other
  // end lies on the other side, each at the point itself; all of them are
  // set alike, whatever the axis, unless an edge cut of their own set them.
  // Which edges are cut follows the map the cuts were found on: the values
  // (1 inside) when the grid has them, else the marks.
  std::sort(written.begin(), written.end());
  const float* v = grid.val;
  auto cut_between = [&](std::int64_t p, std::int64_t q) {
    if (v) return v[p] >= 0.5f ? v[q] < 0.5f : v[q] > 0.5f;
    return marked(p) != marked(q);
  };
  for (const point_cut& pc : at_points) {
    const std::int64_t P = grid_index(grid, pc.ijk[0], pc.ijk[1], pc.ijk[2]);
    for (int a = 0; a < 3; ++a)
      for (int dir = -1; dir <= 1; dir += 2) {
        const std::int32_t other = pc.ijk[a] + dir;
        if (other < 0 || other > dim[a] - 1) continue;
        const std::int64_t Q = P + dir * stride[a];
        if (!cut_between(P, Q)) continue;
        const std::int64_t lower = dir > 0 ? P : Q;
        if (std::binary_search(written.begin(), written.end(), 3 * lower + a)) continue;
        faces[a][lower] = cut_face_value(marked(lower), dir > 0 ? 0.0f : 1.0f, eps_m, eps_u, mode);
      }
  }
}

namespace {

// Filters the in-plane points lo..hi of one plane of a face array with a 3x3
// stencil (centre, edge, corner weights), reading the values from before the
// filter. du and dv are the strides of the two in-plane axes.
void filter_plane(float* a, std::int64_t base, std::int64_t du, std::int64_t dv, std::int32_t nu,
                  std::int32_t nv, float wc, float we, float wk, std::vector<float>& scratch) {
  if (nu < 5 || nv < 5) return;
  const std::int32_t w = nu - 4;
  scratch.assign(static_cast<std::size_t>(w) * (nv - 4), 0.0f);
  for (std::int32_t v = 2; v <= nv - 3; ++v)
    for (std::int32_t u = 2; u <= nu - 3; ++u) {
      const std::int64_t p = base + du * u + dv * v;
      const float edge = a[p + du] + a[p - du] + a[p + dv] + a[p - dv];
      const float corner = a[p + du + dv] + a[p - du + dv] + a[p + du - dv] + a[p - du - dv];
      scratch[static_cast<std::size_t>(v - 2) * w + (u - 2)] = wc * a[p] + we * edge + wk * corner;
    }
  for (std::int32_t v = 2; v <= nv - 3; ++v)
    for (std::int32_t u = 2; u <= nu - 3; ++u)
      a[base + du * u + dv * v] = scratch[static_cast<std::size_t>(v - 2) * w + (u - 2)];
}

}  // namespace

namespace {

// A coarse face spans 2 x 2 fine cells: its dielectric is the mean of the
// fine line averages (the two fine faces along the line) over the fine lines
// that cross it, weighted 1/4, 1/2, 1/4 along each in-plane axis (the lines
// at the face's edges are shared with the next faces). Lines off the grid
// are left out and the weights of the others renormalised.
void coarsen_through_faces(const level_maps& fine, const level_maps& coarse, const grid_record& fg) {
  const std::int32_t dim[3] = {fg.nx, fg.ny, fg.nz};
  const std::int32_t cdim[3] = {(fg.nx + 1) / 2, (fg.ny + 1) / 2, (fg.nz + 1) / 2};
  const std::int64_t st[3] = {1, fg.nx, static_cast<std::int64_t>(fg.nx) * fg.ny};
  const std::int64_t cst[3] = {1, cdim[0], static_cast<std::int64_t>(cdim[0]) * cdim[1]};
  const float* f[3] = {fine.x, fine.y, fine.z};
  float* c[3] = {coarse.x, coarse.y, coarse.z};
  const float w[3] = {0.25f, 0.5f, 0.25f};
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, e = (a + 2) % 3;
    for (std::int32_t K = 0; K <= cdim[2] - 2; ++K)
      for (std::int32_t J = 0; J <= cdim[1] - 2; ++J)
        for (std::int32_t I = 0; I <= cdim[0] - 2; ++I) {
          const std::int32_t P[3] = {2 * I, 2 * J, 2 * K};
          float sum = 0.0f, weight = 0.0f;
          for (int db = -1; db <= 1; ++db) {
            const std::int32_t qb = P[b] + db;
            if (qb < 0 || qb > dim[b] - 1) continue;
            for (int de = -1; de <= 1; ++de) {
              const std::int32_t qe = P[e] + de;
              if (qe < 0 || qe > dim[e] - 1) continue;
              const std::int64_t p = P[a] * st[a] + qb * st[b] + qe * st[e];
              const float ww = w[db + 1] * w[de + 1];
              sum += ww * (f[a][p] + f[a][p + st[a]]) * 0.5f;
              weight += ww;
            }
          }
          c[a][I * cst[0] + J * cst[1] + K * cst[2]] = sum / weight;
        }
  }
}

}  // namespace

void coarsen_dielectric_maps(object_handle, level_maps fine, level_maps coarse, grid_record fine_grid,
                             int rule, int smoothing) {
  const std::int32_t nx = fine_grid.nx, ny = fine_grid.ny, nz = fine_grid.nz;
  if (nx <= 0 || ny <= 0 || nz <= 0) return;
  const std::int32_t cx = (nx + 1) / 2, cy = (ny + 1) / 2, cz = (nz + 1) / 2;
  const std::int64_t fy = nx, fz = static_cast<std::int64_t>(nx) * ny;
  const std::int64_t gy = cx, gz = static_cast<std::int64_t>(cx) * cy;
  if (rule == 0 && !fine_grid.val) return;
  for (std::int32_t K = 0; K <= cz - 2; ++K)
    for (std::int32_t J = 0; J <= cy - 2; ++J)
      for (std::int32_t I = 0; I <= cx - 2; ++I) {
        const std::int64_t q = I + gy * J + gz * K;
        const std::int64_t p = 2 * I + fy * 2 * J + fz * 2 * K;
        if (rule == 0) {
          coarse.x[q] = fine_grid.val[p + 1];
          coarse.y[q] = fine_grid.val[p + fy];
          coarse.z[q] = fine_grid.val[p + fz];
        } else if (rule == 1) {
          coarse.x[q] = (fine.x[p] + fine.x[p + 1]) * 0.5f;
          coarse.y[q] = (fine.y[p] + fine.y[p + fy]) * 0.5f;
          coarse.z[q] = (fine.z[p] + fine.z[p + fz]) * 0.5f;
        } else if (rule == 2) {
          float a = fine.x[p], b = fine.x[p + 1];
          coarse.x[q] = 2.0f * a * b / (a + b);
          a = fine.y[p], b = fine.y[p + fy];
          coarse.y[q] = 2.0f * a * b / (a + b);
          a = fine.z[p], b = fine.z[p + fz];
          coarse.z[q] = 2.0f * a * b / (a + b);
        }
      }
  if (rule == 3) coarsen_through_faces(fine, coarse, fine_grid);
  if (smoothing < 2 || smoothing > 5) return;

  static const float weights[4][3] = {{1.0f / 9.0f, 1.0f / 9.0f, 1.0f / 9.0f},
                                      {0.2f, 0.2f, 0.0f},
                                      {0.5f, 0.125f, 0.0f},
                                      {0.25f, 0.125f, 0.0625f}};
  const float* w = weights[smoothing - 2];
  const float box = 1.0f / 9.0f;
  std::vector<float> scratch;
  // z faces filter in x-y planes, y faces in x-z planes, x faces in y-z planes.
  for (std::int32_t K = 0; K <= cz - 2; ++K)
    filter_plane(coarse.z, gz * K, 1, gy, cx, cy, box, box, box, scratch);
  for (std::int32_t J = 0; J <= cy - 2; ++J)
    filter_plane(coarse.y, gy * J, 1, gz, cx, cz, box, box, box, scratch);
  for (std::int32_t I = 0; I <= cx - 3; ++I)
    filter_plane(coarse.x, I, gy, gz, cy, cz, box, box, box, scratch);
  for (std::int32_t K = 2; K <= cz - 3; ++K)
    filter_plane(coarse.z, gz * K, 1, gy, cx, cy, w[0], w[1], w[2], scratch);
  for (std::int32_t J = 2; J <= cy - 3; ++J)
    filter_plane(coarse.y, gy * J, 1, gz, cx, cz, w[0], w[1], w[2], scratch);
  for (std::int32_t I = 2; I <= cx - 3; ++I)
    filter_plane(coarse.x, I, gy, gz, cy, cz, w[0], w[1], w[2], scratch);
  float* arrays[5] = {coarse.x, coarse.y, coarse.z, coarse.inv_diag, coarse.diag};
  for (float* a : arrays)
    if (a) std::fill(a + gz * (cz - 1), a + gz * cz, 0.0f);
}

namespace {

bool is_dielectric_boundary(const level_maps& m, std::int64_t p, std::int64_t sy, std::int64_t sz) {
  const float e = m.x[p];
  return e != m.y[p] || e != m.z[p] || e != m.x[p - 1] || e != m.y[p - sy] || e != m.z[p - sz];
}

std::int32_t colour_of_index(std::int64_t p, std::int32_t nx, std::int32_t ny) {
  const std::int64_t i = p % nx, j = (p / nx) % ny, k = p / (static_cast<std::int64_t>(nx) * ny);
  return static_cast<std::int32_t>((i + j + k) & 1);
}

}  // namespace

void make_dielectric_boundary_list(object_handle owner, level_maps maps, grid_record scratch, darray* list,
                                   int mode) {
  const std::int32_t nx = scratch.nx, ny = scratch.ny, nz = scratch.nz;
  const std::int64_t sy = nx, sz = static_cast<std::int64_t>(nx) * ny;
  std::vector<std::int32_t> red, black;
  auto interior = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
    return i >= 1 && i <= nx - 2 && j >= 1 && j <= ny - 2 && k >= 1 && k <= nz - 2;
  };
  if (nx >= 3 && ny >= 3 && nz >= 3) {
    if (mode == 2 || mode == 3) {
      for (std::int32_t k = 1; k <= nz - 2; ++k)
        for (std::int32_t j = 1; j <= ny - 2; ++j)
          for (std::int32_t i = 1; i <= nx - 2; ++i) {
            const std::int64_t p = i + sy * j + sz * k;
            if (is_dielectric_boundary(maps, p, sy, sz))
              (((i + j + k) & 1) ? black : red).push_back(static_cast<std::int32_t>(p));
          }
    } else if (mode == 1) {
      // Breadth-first growth over the 18-neighbourhood from a seed near the
      // centre; visited marks are kept apart from the grid's values.
      auto boundary_at = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        return is_dielectric_boundary(maps, i + sy * j + sz * k, sy, sz);
      };
      std::int64_t seed = -1;
      const std::int32_t ci = (nx - 1) / 2, cj = (ny - 1) / 2, ck = (nz - 1) / 2;
      for (std::int32_t i = 1; seed < 0 && i <= nx - 2; ++i)
        if (boundary_at(i, cj, ck)) seed = i + sy * cj + sz * ck;
      for (std::int32_t j = 1; seed < 0 && j <= ny - 2; ++j)
        if (boundary_at(ci, j, ck)) seed = ci + sy * j + sz * ck;
      for (std::int32_t k = 1; seed < 0 && k <= nz - 2; ++k)
        if (boundary_at(ci, cj, k)) seed = ci + sy * cj + sz * k;
      for (std::int32_t k = 1; seed < 0 && k <= nz - 2; ++k)
        for (std::int32_t j = 1; seed < 0 && j <= ny - 2; ++j)
          for (std::int32_t i = 1; seed < 0 && i <= nx - 2; ++i)
            if (boundary_at(i, j, k)) seed = i + sy * j + sz * k;
      if (seed >= 0) {
        std::vector<char> visited(static_cast<std::size_t>(grid_point_count(scratch)), 0);
        std::vector<std::int32_t> found{static_cast<std::int32_t>(seed)};
        visited[static_cast<std::size_t>(seed)] = 1;
        static const int offsets[18][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},   {0, -1, 0},  {1, 1, 0},
                                           {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}, {0, 0, 1},   {0, 0, -1},
                                           {1, 0, 1},  {1, 0, -1}, {-1, 0, 1},  {-1, 0, -1}, {0, 1, 1},
                                           {0, 1, -1}, {0, -1, 1}, {0, -1, -1}};
        for (std::size_t n = 0; n < found.size(); ++n) {
          const std::int64_t p = found[n];
          const std::int64_t i = p % nx, j = (p / nx) % ny, k = p / sz;
          for (const auto& o : offsets) {
            const std::int64_t a = i + o[0], b = j + o[1], c = k + o[2];
            if (!interior(a, b, c)) continue;  // the faces count as visited
            const std::int64_t q = a + sy * b + sz * c;
            if (visited[static_cast<std::size_t>(q)]) continue;
            visited[static_cast<std::size_t>(q)] = 1;
            if (is_dielectric_boundary(maps, q, sy, sz)) found.push_back(static_cast<std::int32_t>(q));
          }
        }
        std::sort(found.begin(), found.end());
        for (std::int32_t p : found) (colour_of_index(p, nx, ny) ? black : red).push_back(p);
      }
    }
  }

  const std::int32_t count = static_cast<std::int32_t>(red.size() + black.size());
  darray_entry* v = malloc_Z_of<darray_entry>(owner, malloc_plain, count, nullptr, "darray.v");
  std::int32_t n = 0;
  for (const auto* part : {&red, &black})
    for (std::int32_t p : *part) {
      darray_entry& e = v[n++];
      e.index = p;
      const float f[6] = {maps.x[p], maps.y[p], maps.z[p], maps.x[p - 1], maps.y[p - sy], maps.z[p - sz]};
      const float s = f[0] + f[1] + f[2] + f[3] + f[4] + f[5];
      e.sum = s;
      for (int c = 0; c < 6; ++c) e.coef[c] = f[c] / s - one_sixth;
      e.spare[0] = e.spare[1] = e.spare[2] = 0;
    }
  if (list->v) free_Z(owner, list->v);
  list->v = v;
  list->count = count;
  list->red_count = static_cast<std::int32_t>(red.size());
  list->nx = nx;
  list->ny = ny;
  list->nz = nz;
}

}  // namespace pbq
