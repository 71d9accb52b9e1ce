#include "pbq/grid/grid_interp.h"

#include <cmath>
#include <cstring>

namespace pbq {
namespace {

// trunc(g) for a grid coordinate, held within [-1, n] so that the cast is
// defined for any float (a NaN gives -1).
inline int trunc_index(float g, int n) {
  if (!(g > -1.0f)) return -1;
  if (g >= static_cast<float>(n)) return n;
  return static_cast<int>(g);
}

inline int clamp_index(int i, int n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }

// One axis of a linear stencil whose reads are held inside 0..n-1.
struct LinearAxis {
  int i0, i1;
  float w0, w1;
  int cell;  // trunc of the coordinate, before the reads are held inside
};

inline LinearAxis linear_axis(float g, int n) {
  const int i = trunc_index(g, n);
  const float f = g - static_cast<float>(i);
  return {clamp_index(i, n), clamp_index(i + 1, n), 1.0f - f, f, i};
}

inline void quadratic_weights(float f, float w[3]) {
  const float wm = f * f * 0.5f - f * 0.5f + 0.125f;
  w[0] = wm;
  w[1] = 0.75f - f * f;
  w[2] = wm + f;
}

// The nearest point c and the signed offset f in (-0.5, 0.5] from it.
inline int nearest_point(float g, int n, float* f) {
  int i = trunc_index(g, n);
  float d = g - static_cast<float>(i);
  if (d > 0.5f) {
    d -= 1.0f;
    i += 1;
  }
  *f = d;
  return i;
}

// One axis of a quadratic stencil whose reads are held inside 0..n-1.
struct QuadraticAxis {
  int i[3];
  float w[3];
};

inline QuadraticAxis quadratic_axis(float g, int n) {
  float f;
  const int c = nearest_point(g, n, &f);
  QuadraticAxis a;
  for (int d = 0; d < 3; ++d) a.i[d] = clamp_index(c - 1 + d, n);
  quadratic_weights(f, a.w);
  return a;
}

inline float at(const grid_record& g, int i, int j, int k) { return g.val[grid_index(g, i, j, k)]; }

// Trilinear: along x on the four x-edges of the cell, then along y, then z.
inline float sample_linear(const grid_record& s, const LinearAxis& x, const LinearAxis& y,
                           const LinearAxis& z) {
  const float v00 = at(s, x.i0, y.i0, z.i0) * x.w0 + at(s, x.i1, y.i0, z.i0) * x.w1;
  const float v10 = at(s, x.i0, y.i1, z.i0) * x.w0 + at(s, x.i1, y.i1, z.i0) * x.w1;
  const float v01 = at(s, x.i0, y.i0, z.i1) * x.w0 + at(s, x.i1, y.i0, z.i1) * x.w1;
  const float v11 = at(s, x.i0, y.i1, z.i1) * x.w0 + at(s, x.i1, y.i1, z.i1) * x.w1;
  const float v0 = v00 * y.w0 + v10 * y.w1;
  const float v1 = v01 * y.w0 + v11 * y.w1;
  return v0 * z.w0 + v1 * z.w1;
}

inline float sample_quadratic(const grid_record& s, const QuadraticAxis& x, const QuadraticAxis& y,
                              const QuadraticAxis& z) {
  float sum = 0.0f;
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 3; ++b) {
      const float wyz = y.w[b] * z.w[c];
      const float* row = s.val + grid_index(s, 0, y.i[b], z.i[c]);
      sum += (row[x.i[0]] * x.w[0] + row[x.i[1]] * x.w[1] + row[x.i[2]] * x.w[2]) * wyz;
    }
  return sum;
}

bool usable(const grid_record& g) { return g.val != nullptr && grid_point_count(g) > 0 && g.spacing > 0.0f; }

// The target side of interpolate_grid: local spacing, extents, index ranges.
struct TargetFrame {
  float h;
  float lo[3];
  int n[3];
  int start[3];
  int end[3];
};

// Writes target points (i, j, k) over the given ranges from the source.
template <bool Quadratic>
long fill_block(const grid_record& s, const grid_record& t, const TargetFrame& tf, const int k_range[2],
                const int j_range[2], const int i_range[2], const int* k_list, int k_count, const int* j_list,
                int j_count, const int* i_list, int i_count) {
  const float s_lo[3] = {grid_lo(s, 0), grid_lo(s, 1), grid_lo(s, 2)};
  const int sn[3] = {s.nx, s.ny, s.nz};
  long count = 0;
  // Each axis either walks a range or visits a short list of indices.
  auto axis_count = [](const int* list, int list_count, const int range[2]) {
    return list != nullptr ? list_count : (range[1] > range[0] ? range[1] - range[0] : 0);
  };
  auto axis_index = [](const int* list, const int range[2], int m) {
    return list != nullptr ? list[m] : range[0] + m;
  };
  const int nk = axis_count(k_list, k_count, k_range);
  const int nj = axis_count(j_list, j_count, j_range);
  const int ni = axis_count(i_list, i_count, i_range);
  for (int mk = 0; mk < nk; ++mk) {
    const int k = axis_index(k_list, k_range, mk);
    const float gz = (tf.lo[2] + tf.h * static_cast<float>(k) - s_lo[2]) / s.spacing;
    for (int mj = 0; mj < nj; ++mj) {
      const int j = axis_index(j_list, j_range, mj);
      const float gy = (tf.lo[1] + tf.h * static_cast<float>(j) - s_lo[1]) / s.spacing;
      float* row = t.val + grid_index(t, 0, j, k);
      if constexpr (Quadratic) {
        const QuadraticAxis y = quadratic_axis(gy, sn[1]), z = quadratic_axis(gz, sn[2]);
        for (int mi = 0; mi < ni; ++mi) {
          const int i = axis_index(i_list, i_range, mi);
          const float gx = (tf.lo[0] + tf.h * static_cast<float>(i) - s_lo[0]) / s.spacing;
          row[i] = sample_quadratic(s, quadratic_axis(gx, sn[0]), y, z);
        }
      } else {
        const LinearAxis y = linear_axis(gy, sn[1]), z = linear_axis(gz, sn[2]);
        // The y-z bilinear values of the source cell's two x columns are
        // computed once per cell and reused while consecutive target points
        // fall into it (refining puts several target points in each cell).
        auto column = [&](int ix) {
          const float v0 = at(s, ix, y.i0, z.i0) * y.w0 + at(s, ix, y.i1, z.i0) * y.w1;
          const float v1 = at(s, ix, y.i0, z.i1) * y.w0 + at(s, ix, y.i1, z.i1) * y.w1;
          return v0 * z.w0 + v1 * z.w1;
        };
        int cached = -2;  // no cell: trunc_index never gives -2
        float b0 = 0.0f, b1 = 0.0f;
        for (int mi = 0; mi < ni; ++mi) {
          const int i = axis_index(i_list, i_range, mi);
          const float gx = (tf.lo[0] + tf.h * static_cast<float>(i) - s_lo[0]) / s.spacing;
          const LinearAxis x = linear_axis(gx, sn[0]);
          if (x.cell != cached) {
            b0 = column(x.i0);
            b1 = column(x.i1);
            cached = x.cell;
          }
          row[i] = b0 * x.w0 + b1 * x.w1;
        }
      }
      count += ni;
    }
  }
  return count;
}

// The faces 0 and n - 1 of an axis that lie inside [start, end).
int face_list(int n, int start, int end, int out[2]) {
  int c = 0;
  if (start <= 0 && 0 < end) out[c++] = 0;
  if (n - 1 > 0 && start <= n - 1 && n - 1 < end) out[c++] = n - 1;
  return c;
}

template <bool Quadratic>
long interpolate_points(const grid_record& s, const grid_record& t, const TargetFrame& tf, int sub) {
  int k_range[2] = {tf.start[2], tf.end[2]};
  int j_range[2] = {tf.start[1], tf.end[1]};
  int i_range[2] = {tf.start[0], tf.end[0]};
  if (sub != 0)
    return fill_block<Quadratic>(s, t, tf, k_range, j_range, i_range, nullptr, 0, nullptr, 0, nullptr, 0);
  // Faces: the z faces over all y and x, then the y faces over all z and x,
  // then the x faces over all z and y. Edge points are written more than once.
  long count = 0;
  int faces[2];
  int c = face_list(tf.n[2], tf.start[2], tf.end[2], faces);
  count += fill_block<Quadratic>(s, t, tf, k_range, j_range, i_range, faces, c, nullptr, 0, nullptr, 0);
  c = face_list(tf.n[1], tf.start[1], tf.end[1], faces);
  count += fill_block<Quadratic>(s, t, tf, k_range, j_range, i_range, nullptr, 0, faces, c, nullptr, 0);
  c = face_list(tf.n[0], tf.start[0], tf.end[0], faces);
  count += fill_block<Quadratic>(s, t, tf, k_range, j_range, i_range, nullptr, 0, nullptr, 0, faces, c);
  return count;
}

}  // namespace

void interpolate_grid(grid_record source, grid_record target, int method) {
  if (method < interp_linear_faces || method > interp_quadratic_all) return;
  if (!usable(source) || !usable(target)) return;
  const bool quadratic = method > 2;
  const int sub = quadratic ? method - 3 : method;
  TargetFrame tf{};
  tf.h = target.spacing;
  const float s_lo[3] = {grid_lo(source, 0), grid_lo(source, 1), grid_lo(source, 2)};
  const float s_hi[3] = {grid_hi(source, 0), grid_hi(source, 1), grid_hi(source, 2)};
  if (sub == 0 || sub == 2) {
    bool coincide = false;
    for (int a = 0; a < 3; ++a) {
      const float d_lo = grid_lo(target, a) - s_lo[a];
      const float d_hi = grid_hi(target, a) - s_hi[a];
      if (std::fabs(d_lo) <= 1e-20f || std::fabs(d_hi) <= 1e-20f) coincide = true;
    }
    if (coincide) tf.h = tf.h * 0.99999f;
  }
  float t_hi[3];
  for (int a = 0; a < 3; ++a) {
    tf.n[a] = grid_dim(target, a);
    tf.lo[a] = grid_axis_lo(grid_center(target, a), tf.n[a], tf.h);
    t_hi[a] = grid_axis_hi(grid_center(target, a), tf.n[a], tf.h);
    if (t_hi[a] < s_lo[a] || tf.lo[a] > s_hi[a]) return;
  }
  object_log(0,
             quadratic ? "Quadratic Interpolating from a Spacing of %f to %f\n"
                       : "Linear Interpolating from a Spacing of %f to %f\n",
             source.spacing, tf.h);
  for (int a = 0; a < 3; ++a) {
    tf.start[a] = sub == 1 ? 1 : 0;
    tf.end[a] = sub == 1 ? tf.n[a] - 1 : tf.n[a];
    // Held within the axis: extents of a huge spacing overflow to infinity.
    if (s_lo[a] > tf.lo[a]) tf.start[a] = trunc_index((s_lo[a] - tf.lo[a]) / tf.h, tf.n[a]) + 1;
    if (t_hi[a] > s_hi[a]) tf.end[a] = (tf.n[a] - 1) - trunc_index((t_hi[a] - s_hi[a]) / tf.h, tf.n[a]);
  }
  const long count = quadratic ? interpolate_points<true>(source, target, tf, sub)
                               : interpolate_points<false>(source, target, tf, sub);
  object_log(0, "done, %d points interpolated\n", static_cast<int>(count));
}

namespace {

// One axis of an atom stencil: the first point and the weights of the 2
// (linear) or 3 (quadratic) points from it, and the indices allowed.
struct AtomAxis {
  int first;
  int points;
  float w[3];
};

// Whether the atom at x is accepted on an axis, and its stencil there.
bool atom_axis(float x, float lo, float hi, float h, int border, bool quadratic, AtomAxis* a) {
  const float u = quadratic ? 1.5f * h : h;
  const float b = static_cast<float>(border) * h;
  if (!(lo + b - u < x && x < hi - b + u)) return false;
  // The shift by 2 spacings makes the truncation a floor for every accepted x.
  const float g = (x - lo + 2.0f * h) / h;
  if (!(g < 2.0e9f)) return false;  // a grid whose extents overflow float: no stencil
  const float t = std::trunc(g);
  int i = static_cast<int>(t) - 2;
  float f = g - t;
  if (quadratic) {
    if (f > 0.5f) {
      f -= 1.0f;
      i += 1;
    }
    a->first = i - 1;
    a->points = 3;
    quadratic_weights(f, a->w);
  } else {
    a->first = i;
    a->points = 2;
    a->w[0] = 1.0f - f;
    a->w[1] = f;
    a->w[2] = 0.0f;
  }
  return true;
}

// Walks the kept stencil points of every accepted atom: op(atom, element, weight).
template <class Op>
void for_each_atom_point(const atom_record* atoms, int count, const grid_record& g, int border, int method,
                         Op op) {
  if (atoms == nullptr || count <= 0 || !usable(g)) return;
  const bool quadratic = method == stencil_quadratic;
  const float h = g.spacing;
  float lo[3], hi[3];
  int allowed_lo[3], allowed_hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = grid_lo(g, a);
    hi[a] = grid_hi(g, a);
    // The border layers are never touched; a negative border still keeps
    // every stencil point inside the grid.
    const int n = grid_dim(g, a);
    allowed_lo[a] = border > 0 ? border : 0;
    allowed_hi[a] = border > 0 ? n - 1 - border : n - 1;
  }
  for (int m = 0; m < count; ++m) {
    const float pos[3] = {atoms[m].x, atoms[m].y, atoms[m].z};
    AtomAxis ax[3];
    bool accepted = true;
    for (int a = 0; a < 3 && accepted; ++a)
      accepted = atom_axis(pos[a], lo[a], hi[a], h, border, quadratic, &ax[a]);
    if (!accepted) continue;
    for (int c = 0; c < ax[2].points; ++c) {
      const int k = ax[2].first + c;
      if (k < allowed_lo[2] || k > allowed_hi[2]) continue;
      for (int b = 0; b < ax[1].points; ++b) {
        const int j = ax[1].first + b;
        if (j < allowed_lo[1] || j > allowed_hi[1]) continue;
        const float wyz = ax[1].w[b] * ax[2].w[c];
        const std::int64_t row = grid_index(g, 0, j, k);
        for (int d = 0; d < ax[0].points; ++d) {
          const int i = ax[0].first + d;
          if (i < allowed_lo[0] || i > allowed_hi[0]) continue;
          op(m, row + i, ax[0].w[d] * wyz);
        }
      }
    }
  }
}

}  // namespace

void grid_to_atoms(object_handle, const atom_record* atoms, int count, float* values, grid_record g,
                   int border, int method) {
  if (values == nullptr) return;
  for_each_atom_point(atoms, count, g, border, method,
                      [&](int m, std::int64_t p, float w) { values[m] += w * g.val[p]; });
}

void atoms_to_grid(object_handle, const atom_record* atoms, int count, const float* values, grid_record g,
                   int border, int method) {
  if (values == nullptr) return;
  for_each_atom_point(atoms, count, g, border, method, [&](int m, std::int64_t p, float w) {
    if (values[m] != 0.0f) g.val[p] += values[m] * w;
  });
}

void mark_grid_near_atoms(object_handle, const atom_record* atoms, int count, std::int32_t mark,
                          grid_record g, int border, int method) {
  for_each_atom_point(atoms, count, g, border, method,
                      [&](int, std::int64_t p, float) { std::memcpy(&g.val[p], &mark, sizeof mark); });
}

void grid_to_points(const void* items, int count, float* results, grid_record g, int type) {
  if (type < points_atoms_linear || type > points_doubles_nearest) {
    object_log(0, "unknown point type %d\n", type);
    return;
  }
  if (items == nullptr || results == nullptr || count <= 0 || !usable(g)) return;
  // Items: 0 atom records, 1 three floats, 2 three doubles; method: 0
  // linear, 1 quadratic, 2 nearest.
  static const int item_of[9] = {0, 0, 1, 1, 2, 2, 0, 1, 2};
  static const int method_of[9] = {0, 1, 0, 1, 0, 1, 2, 2, 2};
  const int item = item_of[type], method = method_of[type];
  const float h = g.spacing;
  const int n[3] = {g.nx, g.ny, g.nz};
  float lo[3], w_lo[3], w_hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = grid_lo(g, a);
    const float shrink = method == 1 ? 0.5f * h : 0.0f;
    w_lo[a] = lo[a] + shrink;
    w_hi[a] = grid_hi(g, a) - shrink;
  }
  int inside = 0;
  for (int p = 0; p < count; ++p) {
    float x[3];
    if (item == 0) {
      const atom_record& r = static_cast<const atom_record*>(items)[p];
      x[0] = r.x;
      x[1] = r.y;
      x[2] = r.z;
    } else if (item == 1) {
      const float* v = static_cast<const float*>(items) + 3 * static_cast<std::int64_t>(p);
      x[0] = v[0];
      x[1] = v[1];
      x[2] = v[2];
    } else {
      const double* v = static_cast<const double*>(items) + 3 * static_cast<std::int64_t>(p);
      x[0] = static_cast<float>(v[0]);
      x[1] = static_cast<float>(v[1]);
      x[2] = static_cast<float>(v[2]);
    }
    bool in = true;
    for (int a = 0; a < 3; ++a) in = in && w_lo[a] < x[a] && x[a] < w_hi[a];
    if (!in) continue;
    float gc[3];
    for (int a = 0; a < 3; ++a) gc[a] = (x[a] - lo[a]) / h;
    if (method == 0) {
      results[p] =
          sample_linear(g, linear_axis(gc[0], n[0]), linear_axis(gc[1], n[1]), linear_axis(gc[2], n[2]));
    } else if (method == 1) {
      results[p] = sample_quadratic(g, quadratic_axis(gc[0], n[0]), quadratic_axis(gc[1], n[1]),
                                    quadratic_axis(gc[2], n[2]));
    } else {
      int c[3];
      for (int a = 0; a < 3; ++a) {
        float f;
        c[a] = clamp_index(nearest_point(gc[a], n[a], &f), n[a]);
      }
      results[p] = at(g, c[0], c[1], c[2]);
    }
    ++inside;
  }
  if (inside < count) object_log(0, "NB! %d points not inside of map!\n", count - inside);
}

}  // namespace pbq
