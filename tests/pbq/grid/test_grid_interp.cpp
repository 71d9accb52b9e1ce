// Interpolation between grids, atoms and points, and spreading values onto
// grids. The main invariants: a linear field is reproduced, spreading keeps
// the total, spreading and interpolation are adjoint, and reads never leave
// the source grid.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "pbq/grid/grid_interp.h"

using namespace pbq;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float field(float x, float y, float z) { return 0.7f * x - 1.3f * y + 0.4f * z + 2.0f; }

// A grid whose values sit inside a larger block of NaNs, so that any read
// outside the grid shows up as a NaN in the result.
struct FencedGrid {
  static constexpr int fence = 64;
  std::vector<float> block;
  grid_record g;
  FencedGrid(float cx, float cy, float cz, int nx, int ny, int nz, float h) {
    g = make_grid_geometry(cx, cy, cz, nx, ny, nz, h);
    block.assign(static_cast<std::size_t>(nx * ny * nz + 2 * fence), kNaN);
    g.val = block.data() + fence;
  }
  float& at(int i, int j, int k) { return g.val[grid_index(g, i, j, k)]; }
  void fill_linear() {
    for (int k = 0; k < g.nz; ++k)
      for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i)
          at(i, j, k) = field(grid_position(g, 0, i), grid_position(g, 1, j), grid_position(g, 2, k));
  }
  void fill(float v) {
    for (int p = 0; p < g.nx * g.ny * g.nz; ++p) g.val[p] = v;
  }
};

atom_record atom_at(float x, float y, float z) {
  atom_record a{};
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

}  // namespace

TEST_F(GridTest, InterpolationCoarseToFineRecoversALinearField) {
  const float sentinel = -999.0f;
  for (int method = 0; method <= 5; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    FencedGrid s(0.3f, -0.2f, 0.1f, 9, 9, 9, 1.0f);
    s.fill_linear();
    // Well inside the source: every quadratic stencil stays inside too.
    FencedGrid t(0.55f, -0.45f, 0.35f, 9, 8, 10, 0.5f);
    t.fill(sentinel);
    interpolate_grid(s.g, t.g, method);
    const int sub = method % 3;
    for (int k = 0; k < t.g.nz; ++k)
      for (int j = 0; j < t.g.ny; ++j)
        for (int i = 0; i < t.g.nx; ++i) {
          const bool face = grid_is_boundary(t.g, i, j, k);
          const bool written = sub == 2 || (sub == 0) == face;
          const float got = t.at(i, j, k);
          if (!written) {
            EXPECT_EQ(got, sentinel);
            continue;
          }
          const float want =
              field(grid_position(t.g, 0, i), grid_position(t.g, 1, j), grid_position(t.g, 2, k));
          ASSERT_NEAR(got, want, 1e-5f * 10) << i << " " << j << " " << k;
        }
  }
}

TEST_F(GridTest, InterpolationWritesOnlyInsideTheSourceAndNeverReadsOutside) {
  // The target reaches past the source on every side; targets with
  // coinciding faces make stencils centred on the source's edge points.
  struct Case {
    const char* what;
    float shift;
    int n;
    float h;
  };
  const Case cases[] = {{"larger, offset", 0.37f, 15, 0.7f},
                        {"identical", 0.0f, 7, 1.0f},
                        {"same box, finer", 0.0f, 13, 0.5f},
                        {"larger, aligned", 0.0f, 11, 1.0f}};
  for (const Case& c : cases) {
    for (int method = 0; method <= 5; ++method) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      FencedGrid s(1.0f, 2.0f, 3.0f, 7, 7, 7, 1.0f);
      s.fill_linear();
      FencedGrid t(1.0f + c.shift, 2.0f - c.shift, 3.0f, c.n, c.n, c.n, c.h);
      t.fill(-999.0f);
      interpolate_grid(s.g, t.g, method);
      float lo = 1e30f, hi = -1e30f;
      for (int p = 0; p < 343; ++p) {
        lo = std::fmin(lo, s.g.val[p]);
        hi = std::fmax(hi, s.g.val[p]);
      }
      int written = 0;
      for (int k = 0; k < t.g.nz; ++k)
        for (int j = 0; j < t.g.ny; ++j)
          for (int i = 0; i < t.g.nx; ++i) {
            const float v = t.at(i, j, k);
            if (v == -999.0f) continue;
            ++written;
            ASSERT_FALSE(std::isnan(v)) << i << " " << j << " " << k;
            // Linear and quadratic weights are never negative: values stay
            // within the source's range.
            ASSERT_GE(v, lo - 1e-4f);
            ASSERT_LE(v, hi + 1e-4f);
            const float x[3] = {grid_position(t.g, 0, i), grid_position(t.g, 1, j), grid_position(t.g, 2, k)};
            for (int a = 0; a < 3; ++a) {
              ASSERT_GE(x[a], grid_lo(s.g, a) - 1e-4f);
              ASSERT_LE(x[a], grid_hi(s.g, a) + 1e-4f);
            }
          }
      // Faces of a target larger than the source lie outside it.
      if (method % 3 != 0 || c.n * c.h <= 7.0f) {
        EXPECT_GT(written, 0);
      }
    }
  }
}

TEST_F(GridTest, InterpolationOntoIdenticalGeometry) {
  FencedGrid s(0.0f, 0.0f, 0.0f, 6, 6, 6, 1.0f);
  s.fill_linear();
  // Interior only: no shrink, the source values themselves.
  FencedGrid t(0.0f, 0.0f, 0.0f, 6, 6, 6, 1.0f);
  t.fill(-999.0f);
  enable_log();
  take_output();
  interpolate_grid(s.g, t.g, interp_linear_interior);
  EXPECT_EQ(take_output(),
            "Linear Interpolating from a Spacing of 1.000000 to 1.000000\n"
            "done, 64 points interpolated\n");
  for (int k = 1; k < 5; ++k)
    for (int j = 1; j < 5; ++j)
      for (int i = 1; i < 5; ++i) EXPECT_NEAR(t.at(i, j, k), s.at(i, j, k), 1e-5f);
  EXPECT_EQ(t.at(0, 2, 2), -999.0f);

  // All points: the faces coincide, so the spacing shrinks by 0.99999 and
  // point i samples the source at 0.99999 i + 0.00001 (n - 1) / 2.
  interpolate_grid(s.g, t.g, interp_linear_all);
  const std::string out = take_output();
  EXPECT_NE(out.find("to 0.999990\n"), std::string::npos) << out;
  EXPECT_NE(out.find("done, 216 points interpolated\n"), std::string::npos) << out;
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 6; ++i) {
        auto shrunk = [](int m) { return -2.5f + 0.99999f * static_cast<float>(m); };
        EXPECT_NEAR(t.at(i, j, k), field(shrunk(i), shrunk(j), shrunk(k)), 1e-5f);
      }

  // Faces: edge points are written once per face they lie on.
  interpolate_grid(s.g, t.g, interp_linear_faces);
  EXPECT_NE(take_output().find("done, 216 points interpolated\n"), std::string::npos);
}

TEST_F(GridTest, InterpolationSkipsWhatTheSourceDoesNotCover) {
  FencedGrid s(0.0f, 0.0f, 4.0f, 9, 9, 9, 1.0f);  // z from 0 to 8
  s.fill_linear();
  FencedGrid t(0.0f, 0.0f, 0.0f, 9, 9, 9, 1.0f);  // z from -4 to 4
  t.fill(-999.0f);
  interpolate_grid(s.g, t.g, interp_linear_faces);
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(t.at(i, j, 0), -999.0f);  // the k = 0 face lies outside the source
      EXPECT_NEAR(t.at(i, j, 8), field(-4.0f + i, -4.0f + j, 4.0f), 1e-4f);
    }
  for (int k = 1; k < 8; ++k)
    for (int j = 1; j < 8; ++j)
      for (int i = 1; i < 8; ++i) ASSERT_EQ(t.at(i, j, k), -999.0f);  // only faces are written

  // Wholly outside: untouched and silent.
  FencedGrid far(50.0f, 0.0f, 0.0f, 5, 5, 5, 1.0f);
  far.fill(-999.0f);
  enable_log();
  take_output();
  interpolate_grid(s.g, far.g, interp_linear_all);
  EXPECT_EQ(take_output(), "");
  for (int p = 0; p < 125; ++p) EXPECT_EQ(far.g.val[p], -999.0f);
  // A source without values writes nothing.
  grid_record empty = s.g;
  empty.val = nullptr;
  interpolate_grid(empty, t.g, interp_linear_all);
  EXPECT_EQ(t.at(4, 4, 4), -999.0f);
}

// A grid read from a file may have a spacing so large that its extents
// overflow to infinity: the index ranges stay within the grids (the
// sanitizer build checks the conversions) and atoms get no stencil.
TEST_F(GridTest, GridsWhoseExtentsOverflowFloatReadNothingOutside) {
  FencedGrid s(1.0f, 0.0f, 0.5f, 3, 2, 2, 2.5e38f);
  s.fill(1.0f);
  FencedGrid t(1.0f, 0.0f, 0.5f, 4, 4, 4, 1.75e38f);
  for (int method = interp_linear_faces; method <= interp_quadratic_all; ++method) {
    t.fill(-999.0f);
    interpolate_grid(s.g, t.g, method);
    for (int p = -FencedGrid::fence; p < 0; ++p) ASSERT_TRUE(std::isnan(t.g.val[p]));
    for (int p = 64; p < 64 + FencedGrid::fence; ++p) ASSERT_TRUE(std::isnan(t.g.val[p]));
  }
  const atom_record atoms[2] = {atom_at(0.0f, 0.0f, 0.0f), atom_at(1e30f, -1e30f, 0.0f)};
  float values[2] = {0.0f, 0.0f};
  grid_to_atoms(0, atoms, 2, values, s.g, 0, stencil_linear);
  grid_to_atoms(0, atoms, 2, values, s.g, 0, stencil_quadratic);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 0.0f);
}

TEST_F(GridTest, GridToAtomsAndPointsRecoverALinearField) {
  FencedGrid s(0.25f, -0.5f, 1.0f, 12, 10, 11, 0.6f);
  s.fill_linear();
  std::mt19937 rng(7);
  std::vector<atom_record> atoms;
  std::vector<float> floats;
  std::vector<double> doubles;
  for (int p = 0; p < 200; ++p) {
    float x[3];
    for (int a = 0; a < 3; ++a) {
      // At least 2.5 spacings inside: no stencil is clipped by border 1.
      std::uniform_real_distribution<float> u(grid_lo(s.g, a) + 1.5f, grid_hi(s.g, a) - 1.5f);
      x[a] = u(rng);
    }
    atoms.push_back(atom_at(x[0], x[1], x[2]));
    for (int a = 0; a < 3; ++a) {
      floats.push_back(x[a]);
      doubles.push_back(x[a]);
    }
  }
  for (int method : {stencil_linear, stencil_quadratic}) {
    std::vector<float> v(atoms.size(), 1.0f);
    grid_to_atoms(0, atoms.data(), static_cast<int>(atoms.size()), v.data(), s.g, 1, method);
    for (std::size_t p = 0; p < atoms.size(); ++p)
      ASSERT_NEAR(v[p], 1.0f + field(atoms[p].x, atoms[p].y, atoms[p].z), 1e-5f * 10) << method;
  }
  const void* items[3] = {atoms.data(), floats.data(), doubles.data()};
  const int linear[3] = {points_atoms_linear, points_floats_linear, points_doubles_linear};
  const int quadratic[3] = {points_atoms_quadratic, points_floats_quadratic, points_doubles_quadratic};
  const int nearest[3] = {points_atoms_nearest, points_floats_nearest, points_doubles_nearest};
  for (int it = 0; it < 3; ++it) {
    for (int type : {linear[it], quadratic[it], nearest[it]}) {
      SCOPED_TRACE(type);
      std::vector<float> r(atoms.size(), kNaN);
      take_output();
      grid_to_points(items[it], static_cast<int>(atoms.size()), r.data(), s.g, type);
      EXPECT_EQ(take_output(), "");
      for (std::size_t p = 0; p < atoms.size(); ++p) {
        const atom_record& a = atoms[p];
        if (type != nearest[it]) {
          ASSERT_NEAR(r[p], field(a.x, a.y, a.z), 1e-5f * 10);
          continue;
        }
        const int i = static_cast<int>(std::lround(grid_coordinate(s.g, 0, a.x)));
        const int j = static_cast<int>(std::lround(grid_coordinate(s.g, 1, a.y)));
        const int k = static_cast<int>(std::lround(grid_coordinate(s.g, 2, a.z)));
        ASSERT_EQ(r[p], s.at(i, j, k));
      }
    }
  }
}

TEST_F(GridTest, GridToPointsCountsPointsOutsideTheMap) {
  FencedGrid s(0.0f, 0.0f, 0.0f, 5, 5, 5, 1.0f);  // -2 .. 2
  s.fill_linear();
  std::vector<float> xyz = {0.1f,  0.2f,  0.3f, -2.0f, 0.0f,   0.0f,  // on the lower face: outside
                            1.9f,  -1.9f, 1.9f, 2.0f,  0.0f,   0.0f,  // on the upper face: outside
                            0.0f,  0.0f,  7.0f,                       // beyond
                            -1.0f, 1.0f,  0.5f, 0.5f,  0.5f,   0.5f, 1.5f, 1.5f,
                            -1.5f, 0.0f,  0.0f, 0.0f,  -1.99f, 0.0f, 1.99f};
  const int n = static_cast<int>(xyz.size() / 3);
  ASSERT_EQ(n, 10);
  std::vector<float> r(n, 42.0f);
  enable_log();
  take_output();
  grid_to_points(xyz.data(), n, r.data(), s.g, points_floats_linear);
  EXPECT_EQ(take_output(), "NB! 3 points not inside of map!\n");
  EXPECT_EQ(r[1], 42.0f);
  EXPECT_EQ(r[3], 42.0f);
  EXPECT_EQ(r[4], 42.0f);
  for (int p : {0, 2, 5, 6, 7, 8, 9})
    EXPECT_NEAR(r[p], field(xyz[3 * p], xyz[3 * p + 1], xyz[3 * p + 2]), 1e-5f);

  // Just below the upper face: the cell is the last one, read within the grid.
  const float edge[3] = {std::nextafter(2.0f, 0.0f), std::nextafter(2.0f, 0.0f), std::nextafter(2.0f, 0.0f)};
  float e = kNaN;
  grid_to_points(edge, 1, &e, s.g, points_floats_linear);
  EXPECT_NEAR(e, field(2.0f, 2.0f, 2.0f), 1e-5f);
  // The quadratic window is half a spacing narrower on each side.
  std::fill(r.begin(), r.end(), 42.0f);
  take_output();
  grid_to_points(xyz.data(), n, r.data(), s.g, points_floats_quadratic);
  EXPECT_EQ(take_output(), "NB! 6 points not inside of map!\n");

  // Nearest: 0.6 spacings above point i takes point i + 1.
  atom_record a = atom_at(-2.0f + 1.6f, 0.0f, 0.0f);
  float v = kNaN;
  grid_to_points(&a, 1, &v, s.g, points_atoms_nearest);
  EXPECT_EQ(v, s.at(2, 2, 2));
  // An unknown type changes nothing.
  v = 5.0f;
  take_output();
  grid_to_points(&a, 1, &v, s.g, 9);
  EXPECT_EQ(v, 5.0f);
  EXPECT_EQ(take_output(), "unknown point type 9\n");
}

TEST_F(GridTest, SpreadingKeepsTheTotal) {
  // One charge on a grid point, quadratic: the B-spline weights exactly.
  FencedGrid g(0.0f, 0.0f, 0.0f, 7, 7, 7, 0.5f);
  g.fill(0.0f);
  const float q = 2.0f;
  atom_record on_point = atom_at(0.0f, 0.0f, 0.0f);
  atoms_to_grid(0, &on_point, 1, &q, g.g, 1, stencil_quadratic);
  EXPECT_FLOAT_EQ(g.at(3, 3, 3), q * 0.75f * 0.75f * 0.75f);
  for (auto [i, j, k] : {std::array{2, 3, 3}, {4, 3, 3}, {3, 2, 3}, {3, 4, 3}, {3, 3, 2}, {3, 3, 4}})
    EXPECT_FLOAT_EQ(g.at(i, j, k), q * 0.75f * 0.75f / 8.0f);
  double total = 0.0;
  for (int p = 0; p < 343; ++p) total += g.g.val[p];
  EXPECT_NEAR(total, q, 1e-6);

  // Many charges away from the border, both stencils: the total is kept.
  std::mt19937 rng(11);
  FencedGrid h(1.0f, 2.0f, -1.0f, 16, 14, 12, 0.7f);
  std::vector<atom_record> atoms;
  std::vector<float> charges;
  double sum_q = 0.0;
  for (int p = 0; p < 100; ++p) {
    float x[3];
    for (int a = 0; a < 3; ++a) {
      std::uniform_real_distribution<float> u(grid_lo(h.g, a) + 2.0f, grid_hi(h.g, a) - 2.0f);
      x[a] = u(rng);
    }
    atoms.push_back(atom_at(x[0], x[1], x[2]));
    charges.push_back(p % 7 == 0 ? 0.0f : std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng));
    sum_q += charges.back();
  }
  for (int method : {stencil_linear, stencil_quadratic}) {
    h.fill(0.0f);
    atoms_to_grid(0, atoms.data(), 100, charges.data(), h.g, 1, method);
    double spread = 0.0;
    for (int p = 0; p < 16 * 14 * 12; ++p) spread += h.g.val[p];
    EXPECT_NEAR(spread, sum_q, 1e-4) << method;
  }

  // Clipped by border 1: an atom in the first cell along x reaches the grid
  // only through point 1, with that point's weight f.
  FencedGrid c(0.0f, 0.0f, 0.0f, 6, 6, 6, 1.0f);  // -2.5 .. 2.5
  c.fill(0.0f);
  const float one = 1.0f;
  atom_record first_cell = atom_at(-2.5f + 0.25f, 0.0f, 0.0f);  // f = 0.25 between points 0 and 1
  atoms_to_grid(0, &first_cell, 1, &one, c.g, 1, stencil_linear);
  double clipped = 0.0;
  for (int p = 0; p < 216; ++p) clipped += c.g.val[p];
  EXPECT_NEAR(clipped, 0.25, 1e-6);
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(c.at(0, j, k), 0.0f);
}

TEST_F(GridTest, SpreadingIsTheAdjointOfInterpolationUpToTheBorder) {
  // <spread(q), F> == <q, interpolate(F)> holds for every atom the routines
  // accept, including atoms whose stencils are clipped at the border.
  FencedGrid f(0.0f, 0.0f, 0.0f, 9, 8, 7, 0.8f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> val(-1.0f, 1.0f);
  for (int p = 0; p < 9 * 8 * 7; ++p) f.g.val[p] = val(rng);
  std::vector<atom_record> atoms;
  std::vector<float> q;
  for (int p = 0; p < 300; ++p) {
    float x[3];
    for (int a = 0; a < 3; ++a) {
      std::uniform_real_distribution<float> u(grid_lo(f.g, a) - 1.0f, grid_hi(f.g, a) + 1.0f);
      x[a] = u(rng);
    }
    atoms.push_back(atom_at(x[0], x[1], x[2]));
    q.push_back(val(rng));
  }
  for (int border : {0, 1, 2}) {
    for (int method : {stencil_linear, stencil_quadratic}) {
      SCOPED_TRACE("border " + std::to_string(border) + " method " + std::to_string(method));
      std::vector<float> at_atoms(atoms.size(), 0.0f);
      grid_to_atoms(0, atoms.data(), 300, at_atoms.data(), f.g, border, method);
      FencedGrid s(0.0f, 0.0f, 0.0f, 9, 8, 7, 0.8f);
      s.fill(0.0f);
      atoms_to_grid(0, atoms.data(), 300, q.data(), s.g, border, method);
      double lhs = 0.0, rhs = 0.0;
      for (int p = 0; p < 9 * 8 * 7; ++p) lhs += static_cast<double>(s.g.val[p]) * f.g.val[p];
      for (std::size_t p = 0; p < atoms.size(); ++p) rhs += static_cast<double>(q[p]) * at_atoms[p];
      EXPECT_NEAR(lhs, rhs, 1e-4);
      // Border layers are never touched, and nothing outside the grid.
      for (int k = 0; k < 7; ++k)
        for (int j = 0; j < 8; ++j)
          for (int i = 0; i < 9; ++i) {
            const bool in_border =
                i < border || j < border || k < border || i > 8 - border || j > 7 - border || k > 6 - border;
            if (in_border) {
              ASSERT_EQ(s.at(i, j, k), 0.0f);
            }
          }
      for (int e = 0; e < FencedGrid::fence; ++e) {
        ASSERT_TRUE(std::isnan(s.block[e]));
        ASSERT_TRUE(std::isnan(s.block[s.block.size() - 1 - e]));
      }

      // Marking touches exactly the points spreading reaches.
      FencedGrid m(0.0f, 0.0f, 0.0f, 9, 8, 7, 0.8f);
      m.fill(0.0f);
      mark_grid_near_atoms(0, atoms.data(), 300, 5, m.g, border, method);
      std::vector<float> ones(atoms.size(), 1.0f);
      FencedGrid w(0.0f, 0.0f, 0.0f, 9, 8, 7, 0.8f);
      w.fill(0.0f);
      atoms_to_grid(0, atoms.data(), 300, ones.data(), w.g, border, method);
      for (int p = 0; p < 9 * 8 * 7; ++p) {
        std::int32_t word;
        std::memcpy(&word, &m.g.val[p], 4);
        ASSERT_EQ(word == 5, w.g.val[p] != 0.0f) << p;
        ASSERT_TRUE(word == 5 || word == 0);
      }
    }
  }
}
