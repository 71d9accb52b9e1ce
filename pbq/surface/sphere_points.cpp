/*
 * Produces sets of unit directions spread over the sphere, by two routes. The first starts from an
 * icosahedron: one fixed set adds two rounds of edge midpoints and is cached, while the other
 * splits each face recursively and emits one direction per final triangle. The second places rings
 * of points at computed heights along the x axis. The recursion writes through a file-wide counter
 * that has to be reset before each run, so two runs must not overlap.
 */
#include "pbq/surface/sphere_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/units.h"

namespace pbq {
namespace {

using vec3 = std::array<double, 3>;

// The icosahedron the built-in set starts from.
constexpr float icosahedron_vertices[12][3] = {
    {0.0f, 0.0f, -1.0f},
    {0.850651f, 0.276393f, -0.447214f},
    {0.0f, 0.894427f, -0.447214f},
    {0.525731f, -0.723607f, -0.447214f},
    {-0.525731f, -0.723607f, -0.447214f},
    {-0.850651f, 0.276393f, -0.447214f},
    {0.525731f, 0.723607f, 0.447214f},
    {-0.525731f, 0.723607f, 0.447214f},
    {0.850651f, -0.276393f, 0.447214f},
    {0.0f, -0.894427f, 0.447214f},
    {-0.850651f, -0.276393f, 0.447214f},
    {0.0f, 0.0f, 1.0f},
};

// The sum is not halved, since normalising removes the length anyway. Opposite points would sum to
// zero and cannot be used here; neighbouring vertices never do.
vec3 unit_midpoint(const vec3& a, const vec3& b) {
  vec3 m{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
  normalize_vec3(m.data());
  return m;
}

// The 162 directions: vertices, edge midpoints, then the midpoints of the
// edges of the once-subdivided solid. Edges are the vertex pairs at the
// shortest distance (i < j, in index order); faces the mutually adjacent
// triples (i < j < k). The subdivided solid's edges are the two halves of
// each edge, then three per face joining the face's edge midpoints.
std::vector<float> make_builtin_set() {
  std::vector<vec3> vertex(12);
  for (int i = 0; i < 12; ++i)
    for (int d = 0; d < 3; ++d) vertex[i][d] = icosahedron_vertices[i][d];

  auto dist2 = [&](int i, int j) {
    double s = 0.0;
    for (int d = 0; d < 3; ++d) s += (vertex[i][d] - vertex[j][d]) * (vertex[i][d] - vertex[j][d]);
    return s;
  };
  // The edge of the unit icosahedron is 1.0515; the next distance is 1.7013.
  auto adjacent = [&](int i, int j) { return dist2(i, j) < 1.2 * 1.2; };

  std::vector<std::array<int, 2>> edges;
  // Filled in both index orders, so a face can look up an edge without regard to direction.
  int midpoint_of[12][12] = {};
  for (int i = 0; i < 12; ++i)
    for (int j = i + 1; j < 12; ++j)
      if (adjacent(i, j)) {
        // The index is the size before push_back, which is the slot the midpoint then takes. The
        // 30 edges extend vertex from 12 to 42 entries.
        midpoint_of[i][j] = midpoint_of[j][i] = static_cast<int>(vertex.size());
        vertex.push_back(unit_midpoint(vertex[i], vertex[j]));
        edges.push_back({i, j});
      }

  // Holds 2 directions for each of 30 edges and 3 for each of 20 faces, 120 in all; with the 42 in
  // vertex that makes 162.
  std::vector<vec3> second;
  for (const auto& e : edges) {
    const int m = midpoint_of[e[0]][e[1]];
    second.push_back(unit_midpoint(vertex[e[0]], vertex[m]));
    second.push_back(unit_midpoint(vertex[m], vertex[e[1]]));
  }
  for (int i = 0; i < 12; ++i)
    for (int j = i + 1; j < 12; ++j)
      for (int k = j + 1; k < 12; ++k) {
        if (!adjacent(i, j) || !adjacent(j, k) || !adjacent(i, k)) continue;
        const int ab = midpoint_of[i][j], bc = midpoint_of[j][k], ca = midpoint_of[k][i];
        second.push_back(unit_midpoint(vertex[ab], vertex[bc]));
        second.push_back(unit_midpoint(vertex[bc], vertex[ca]));
        second.push_back(unit_midpoint(vertex[ca], vertex[ab]));
      }

  std::vector<float> out;
  out.reserve(3 * builtin_sphere_point_count);
  for (int i = 0; i < 12; ++i)
    for (int d = 0; d < 3; ++d) out.push_back(icosahedron_vertices[i][d]);
  for (std::size_t i = 12; i < vertex.size(); ++i)
    for (int d = 0; d < 3; ++d) out.push_back(static_cast<float>(vertex[i][d]));
  for (const auto& v : second)
    for (int d = 0; d < 3; ++d) out.push_back(static_cast<float>(v[d]));
  return out;
}

// The icosahedron of the subdivided sets (circumradius 0.9510565).
constexpr double normal_vertices[12][3] = {
    {0.0, 0.0, -0.9510565},
    {0.0, 0.8506508, -0.42532537},
    {0.80901698, 0.26286556, -0.42532537},
    {0.5, -0.68819095, -0.42532537},
    {-0.5, -0.68819095, -0.42532537},
    {-0.80901698, 0.26286556, -0.42532537},
    {0.5, 0.68819095, 0.42532537},
    {0.80901698, -0.26286556, 0.42532537},
    {0.0, -0.8506508, 0.42532537},
    {-0.80901698, -0.26286556, 0.42532537},
    {-0.5, 0.68819095, 0.42532537},
    {0.0, 0.0, 0.9510565},
};

constexpr int normal_faces[20][3] = {
    {0, 2, 1},  {0, 3, 2},   {0, 4, 3},  {0, 5, 4},  {0, 1, 5},  {1, 6, 10},  {1, 2, 6},
    {2, 7, 6},  {2, 3, 7},   {3, 8, 7},  {3, 4, 8},  {4, 9, 8},  {4, 5, 9},   {5, 10, 9},
    {5, 1, 10}, {10, 6, 11}, {6, 7, 11}, {7, 8, 11}, {8, 9, 11}, {9, 10, 11},
};

// Where subdivide_triangle writes its next direction.
int output_counter = 0;

bool is_name(const char* name, const char* a, const char* b) {
  return name != nullptr && (std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0);
}

}  // namespace

// Built on the first call and kept for the life of the process, so the returned pointer stays
// valid and must not be freed.
const float* builtin_sphere_points() {
  static const std::vector<float> set = make_builtin_set();
  return set.data();
}

// Works in place and has no guard for a zero vector, which would yield NaN, so callers pass
// nonzero ones.
void normalize_vec3(double* v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

// Each level replaces a triangle by four, so one call writes 4^level directions, the central
// triangle's first. The corner arrays are modified, and out needs room for these directions past
// the current counter.
void subdivide_triangle(double* p, double* q, double* r, int level, double* out) {
  if (level <= 0) {
    double c[3] = {p[0] + q[0] + r[0], p[1] + q[1] + r[1], p[2] + q[2] + r[2]};
    normalize_vec3(c);
    double* dst = out + 3 * static_cast<std::int64_t>(output_counter);
    dst[0] = c[0];
    dst[1] = c[1];
    dst[2] = c[2];
    ++output_counter;
    return;
  }
  // The corners are scaled to length 1 before being added; corners of unequal length would pull
  // the edge midpoints towards the longer one.
  normalize_vec3(p);
  normalize_vec3(q);
  normalize_vec3(r);
  double pq[3], qr[3], rp[3];
  for (int d = 0; d < 3; ++d) {
    pq[d] = p[d] + q[d];
    qr[d] = q[d] + r[d];
    rp[d] = r[d] + p[d];
  }
  normalize_vec3(pq);
  normalize_vec3(qr);
  normalize_vec3(rp);
  subdivide_triangle(pq, qr, rp, level - 1, out);
  subdivide_triangle(p, pq, rp, level - 1, out);
  subdivide_triangle(pq, q, qr, level - 1, out);
  subdivide_triangle(rp, qr, r, level - 1, out);
}

int icosahedral_normals(int level, int* count, double** normals, object_handle owner) {
  level = std::clamp(level, 0, max_icosahedral_level);
  // Twenty faces times 4^level: level 2 gives 320 directions. The clamp above bounds both the
  // shift and the allocation.
  const int n = 20 * (1 << (2 * level));
  double* out = static_cast<double*>(
      malloc_Z_plain(owner, 3 * static_cast<std::int64_t>(n), sizeof(double), "normals", *normals));
  // The recursion advances this counter across the twenty faces; without the reset a second call
  // would write behind its block.
  output_counter = 0;
  for (const auto& face : normal_faces) {
    // Copies: the recursion normalises its vertices in place.
    double a[3], b[3], c[3];
    std::memcpy(a, normal_vertices[face[0]], sizeof a);
    std::memcpy(b, normal_vertices[face[1]], sizeof b);
    std::memcpy(c, normal_vertices[face[2]], sizeof c);
    subdivide_triangle(a, b, c, level, out);
  }
  *count = n;
  *normals = out;
  return 0;
}

int sphere_points_count(const char* set_name, int level) {
  if (level < 0) return 0;
  // The negative test comes first because level * (level + 1) is positive again from -2 downwards.
  // Level 3 gives 48 directions for "tri" and 50 for "tri2".
  const int a = level * (level + 1);
  if (is_name(set_name, "tri", "triangle")) return 4 * a;
  if (is_name(set_name, "tri2", "triangle2")) return 4 * a + 2;
  return 0;
}

// The caller provides out with three floats per direction, as many directions as
// sphere_points_count returns for the same name and level.
int sphere_points(float* out, int* count, const char* set_name, int level) {
  const int L = level;
  const int a = L * (L + 1);
  if (L >= 0 && is_name(set_name, "tri", "triangle")) {
    // Rings of one octant-pair, mirrored into the other seven quadrant blocks.
    const int b = a / 2;
    // q numbers the b = 1 + 2 + ... + L base points, and each is written to eight blocks of b.
    // Level 2 has a = 6 and b = 3, so 24 points.
    int q = 0;
    for (int i = 1; i <= L; ++i) {
      // Height of ring i along x. At level 2 the rings lie at 0.833 and 0.333; the last is at 1 /
      // (L + 1), so no ring falls on the equator and its mirror image stays distinct.
      const float e = 1.0f - static_cast<float>(i * i) / static_cast<float>(a);
      const float f = pi_f / static_cast<float>(4 * i);
      const float s = std::sin(std::acos(e));
      for (int j = 0; j < i; ++j, ++q) {
        // The i points cover a quarter turn in steps of 2 * f. Even rings start half a step later:
        // ring 1 starts at 0, ring 2 at pi / 8.
        const float phi = static_cast<float>((i + 1) % 2 + 2 * j) * f;
        const float t = s * std::cos(phi);
        const float u = s * std::sin(phi);
        auto put = [out](int at, float x, float y, float z) {
          out[3 * at] = x;
          out[3 * at + 1] = y;
          out[3 * at + 2] = z;
        };
        // Four images are quarter turns about x at height e, the other four their counterparts at
        // -e. The offsets keep the blocks apart.
        put(q, e, t, u);
        put(q + a, -e, -t, u);
        put(q + 2 * a, e, -t, -u);
        put(q + 3 * a, -e, t, -u);
        put(q + b, e, -u, t);
        put(q + b + a, -e, u, t);
        put(q + b + 2 * a, e, u, -t);
        put(q + b + 3 * a, -e, -u, -t);
      }
    }
    *count = 4 * a;
    return 1;
  }
  if (L >= 0 && is_name(set_name, "tri2", "triangle2")) {
    int m = 0;
    auto put = [out, &m](float x, float y, float z) {
      out[3 * m] = x;
      out[3 * m + 1] = y;
      out[3 * m + 2] = z;
      ++m;
    };
    put(1.0f, 0.0f, 0.0f);
    for (int r = 1; r <= 2 * L; ++r) {
      // Ring sizes rise to the equator and fall again: at level 2, h runs 1, 2, 2, 1. That gives
      // 24 points, plus the two poles. Level 0 skips the loop, so a = 0 is never a divisor.
      const int h = r <= L ? r : 2 * L + 1 - r;
      float x = 1.0f - static_cast<float>(h * h) / static_cast<float>(a);
      if (r > L) x = -x;
      const float s = std::sin(std::acos(x));
      const float step = static_cast<float>(pi_eight_digits / (4 * h));
      for (int k = 0; k < 4 * h; ++k) {
        // The half-step shift follows r, not h, so the two rings next to the equator are staggered
        // although they have equal size.
        const float phi = static_cast<float>(2 * k + (r + 1) % 2) * step;
        put(x, s * std::cos(phi), s * std::sin(phi));
      }
    }
    put(-1.0f, 0.0f, 0.0f);
    *count = m;
    return 1;
  }
  *count = 0;
  return 1;
}

}  // namespace pbq
