// Dielectric maps: the gaussian rule against a direct evaluation, the cached
// table, cut-off rules, surface points, coarsening and the boundary lists.
#include <cmath>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/grid/dielectric_maps.h"
#include "tests/pbq/grid/grid_fixture.h"

namespace {

using pbq::grid_record;

struct maps_store {
  grid_record g;
  std::vector<float> val, faces;
  std::vector<std::int32_t> ival;
  pbq::level_maps m;
  maps_store(std::int32_t nx, std::int32_t ny, std::int32_t nz, float h = 0.5f, float sentinel = -1.0f)
      : g(pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, nx, ny, nz, h)) {
    const std::size_t n = static_cast<std::size_t>(nx) * ny * nz;
    val.assign(n, 0.0f);
    ival.assign(n, 0);
    faces.assign(5 * n, sentinel);
    g.val = val.data();
    g.ival = ival.data();
    float* b = faces.data();
    m = pbq::level_maps{b, b + n, b + 2 * n, b + 3 * n, b + 4 * n};
  }
  std::size_t n() const { return val.size(); }
};

// A gaussian density blob about the centre.
void sphere_density(maps_store& s, float radius) {
  for (std::int32_t k = 0; k < s.g.nz; ++k)
    for (std::int32_t j = 0; j < s.g.ny; ++j)
      for (std::int32_t i = 0; i < s.g.nx; ++i) {
        const float x = pbq::grid_position(s.g, 0, i), y = pbq::grid_position(s.g, 1, j),
                    z = pbq::grid_position(s.g, 2, k);
        const float r2 = x * x + y * y + z * z;
        s.val[pbq::grid_index(s.g, i, j, k)] = 3.0f * std::exp(-r2 / (radius * radius));
      }
}

class DielectricTest : public GridTest {};

TEST_F(DielectricTest, EqualDielectricsGiveAUniformMapAndNoBoundary) {
  enable_log();
  maps_store s(9, 8, 7);
  sphere_density(s, 1.2f);
  take_output();
  pbq::make_dielectric_map(s.g, s.m, 4.0f, 4.0f, 1.5f, 1, 2, 0.0f);
  EXPECT_EQ(take_output(), "Making dielectric map with A= 1.500000, B=0.000000\n");
  for (std::size_t p = 0; p < s.n(); ++p) {
    EXPECT_EQ(s.m.x[p], 4.0f);
    EXPECT_EQ(s.m.y[p], 4.0f);
    EXPECT_EQ(s.m.z[p], 4.0f);
    EXPECT_EQ(s.val[p], 4.0f);
  }
  for (int mode : {1, 2}) {
    pbq::darray list{};
    pbq::make_dielectric_boundary_list(owner_, s.m, s.g, &list, mode);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.red_count, 0);
    EXPECT_EQ(list.nx, 9);
  }
}

TEST_F(DielectricTest, GaussianFacesMatchADirectEvaluation) {
  enable_log();
  const float ein = 2.0f, eout = 80.0f, A = 1.8f;
  const float rho_max = -std::log(0.001f * ein / (eout - ein)) / A;
  const float step = (eout - ein) * (1.0f - std::exp(-A * rho_max / 10000.0f));
  for (float B : {0.0f, 1.0f, 0.3f, -0.2f}) {
    maps_store s(11, 10, 9);
    sphere_density(s, 1.3f);
    take_output();
    pbq::make_dielectric_map(s.g, s.m, ein, eout, A, 0, 2, B);
    // The table is built once for the triple.
    const bool built = take_output().find("exponentiating lookup table constructed\n") != std::string::npos;
    EXPECT_EQ(built, B == 0.0f) << B;
    if (B == -0.2f) {
      // A reset toolkit builds it again.
      pbq::reset_toolkit_state();
      owner_ = pbq::new_grid_object();
      enable_log();
      take_output();
      pbq::make_dielectric_map(s.g, s.m, ein, eout, A, 0, 2, B);
      EXPECT_NE(take_output().find("exponentiating lookup table constructed\n"), std::string::npos);
    }
    const std::int64_t st[3] = {1, s.g.nx, static_cast<std::int64_t>(s.g.nx) * s.g.ny};
    const float* faces[3] = {s.m.x, s.m.y, s.m.z};
    for (std::int32_t k = 0; k < s.g.nz; ++k)
      for (std::int32_t j = 0; j < s.g.ny; ++j)
        for (std::int32_t i = 0; i < s.g.nx; ++i) {
          const std::int64_t p = pbq::grid_index(s.g, i, j, k);
          const bool edge = i == s.g.nx - 1 || j == s.g.ny - 1 || k == s.g.nz - 1;
          for (int a = 0; a < 3; ++a) {
            if (edge) {
              EXPECT_EQ(faces[a][p], -1.0f);  // never written
              continue;
            }
            const double r1 = s.val[p], r2 = s.val[p + st[a]];
            double rf = B >= 0.0f ? ((1 - B) * std::max(r1, r2) + (1 + B) * std::min(r1, r2)) / 2
                                  : (r1 + r2) / 2 + B * (r1 - r2) * (r1 - r2);
            if (B == 1.0f) rf = std::min(r1, r2);
            const double want = rf < 0.001      ? eout
                                : rf >= rho_max ? ein
                                                : ein + (eout - ein) * std::exp(-A * rf);
            EXPECT_NEAR(faces[a][p], want, 2.0 * step + 1e-4) << B << " " << p << " " << a;
          }
        }
  }
}

TEST_F(DielectricTest, TableThresholdsAndUnbuildableTables) {
  maps_store s(3, 3, 3);
  // Point densities: exactly 0.001 becomes eps_out in place.
  s.val.assign(s.n(), 0.001f);
  pbq::make_dielectric_map(s.g, s.m, 2.0f, 80.0f, 20.0f, 1, 2, 0.0f);
  EXPECT_EQ(s.val[0], 80.0f);
  // A face density of exactly 0.001 takes the table value just below eps_out.
  EXPECT_LT(s.m.x[0], 80.0f);
  EXPECT_GT(s.m.x[0], 78.0f);

  // A = 0 leaves the exponential at 1: eps_out everywhere, nothing undefined.
  s.val.assign(s.n(), 5.0f);
  pbq::make_dielectric_map(s.g, s.m, 2.0f, 80.0f, 0.0f, 1, 2, 0.0f);
  EXPECT_EQ(s.m.x[0], 80.0f);
  EXPECT_EQ(s.val[13], 80.0f);
  // A contrast below 0.1 % of eps_in has no positive table range: direct values.
  s.val.assign(s.n(), 0.5f);
  pbq::make_dielectric_map(s.g, s.m, 80.0f, 80.01f, 2.0f, 0, 2, 0.0f);
  EXPECT_NEAR(s.m.x[0], 80.0f + 0.01f * std::exp(-1.0f), 1e-4f);
}

TEST_F(DielectricTest, CutoffRulesMixFacesAcrossTheThreshold) {
  const float ein = 2.0f, eout = 80.0f, A = 1.0f;
  struct row {
    float rp, rq;
    int rule;
    float want;
  };
  const float f_in = (A - 1.1f) / (0.5f - 1.1f);
  const float f_out = (A - 0.5f) / (1.8f - 0.5f);
  const row rows[] = {
      {1.5f, 1.2f, 3, ein},                                       // both inside
      {1.1f, 0.5f, 3, eout},                                      // mixed face, neighbour's side
      {1.5f, 0.9f, 3, ein},                                       // crossing nearer q: not mixed
      {1.0f, 1.0f, 3, eout},                                      // density == A counts as outside
      {0.5f, 1.8f, 3, ein},                                       // outside, mixed
      {1.1f, 0.5f, 4, ein * eout / (ein - f_in * (ein - eout))},  // harmonic, inside
      {0.5f, 1.8f, 4, ein * eout / ((ein + eout) * 0.5f + (f_out - 0.5f) * (ein - eout))},
  };
  for (const row& r : rows) {
    maps_store s(2, 2, 2);
    s.val = {r.rp, r.rq, r.rp, r.rp, r.rp, r.rp, r.rp, r.rp};
    pbq::make_dielectric_map(s.g, s.m, ein, eout, A, 0, r.rule, 0.0f);
    EXPECT_FLOAT_EQ(s.m.x[0], r.want) << r.rp << " " << r.rq << " " << r.rule;
  }
}

TEST_F(DielectricTest, SurfacePointsSetTheFaceOfTheirEdge) {
  maps_store s(5, 5, 5, 1.0f, 0.0f);
  s.ival[pbq::grid_index(s.g, 1, 2, 2)] = 1;
  s.val[pbq::grid_index(s.g, 1, 2, 2)] = 1.0f;
  // lo = -2: a point 0.3 along the x edge from the marked point (1, 2, 2),
  // one 0.6 along the y edge from (2, 1, 2) (unmarked) and one off the grid.
  const float pts[] = {-0.7f, 0.0f, 0.0f, 0.0f, -0.4f, 0.0f, 9.0f, 0.0f, 0.0f, 0.0f, 0.0f, -7.5f};
  pbq::dielectric_at_surface_points(s.m, s.g, 2.0f, 80.0f, nullptr, 0, pts, 4, 0);
  const std::int64_t p = pbq::grid_index(s.g, 1, 2, 2), q = pbq::grid_index(s.g, 2, 1, 2);
  EXPECT_NEAR(s.m.x[p], 2.0f * 80.0f / (2.0f * 0.7f + 80.0f * 0.3f), 1e-3f);
  EXPECT_NEAR(s.m.y[q], 2.0f * 80.0f / (80.0f * 0.4f + 2.0f * 0.6f), 1e-3f);
  pbq::dielectric_at_surface_points(s.m, s.g, 2.0f, 80.0f, nullptr, 0, pts, 2, 1);
  EXPECT_EQ(s.m.x[p], 80.0f);  // marked, f = 0.3 < 1/2
  EXPECT_EQ(s.m.y[q], 80.0f);  // unmarked, f = 0.6 >= 1/2
  std::size_t written = 0;
  for (std::size_t k = 0; k < s.n(); ++k)
    written += (s.m.x[k] != 0.0f) + (s.m.y[k] != 0.0f) + (s.m.z[k] != 0.0f);
  EXPECT_EQ(written, 2u);
}

// Cut points on grid lines far from the origin: their off-axis grid
// coordinates are whole numbers only up to float rounding, which is larger
// than any small fixed guard. Every cut must set the face of its own edge,
// on every axis, at every position along the lines.
TEST_F(DielectricTest, SurfacePointsKeepTheirEdgeUnderRounding) {
  struct geometry {
    float centre, h;
  };
  const geometry rows[] = {{37.31f, 0.35f}, {-61.7f, 0.25f}, {24.825f, 0.5f}, {118.3f, 0.1875f}};
  for (const geometry& r : rows) {
    const std::int32_t n = 9;
    maps_store s(n, n, n, r.h, 0.0f);
    s.g = pbq::make_grid_geometry(r.centre, r.centre + 1.1f, r.centre - 2.3f, n, n, n, r.h);
    s.g.val = s.val.data();
    s.g.ival = s.ival.data();
    std::int32_t wrong = 0, cuts = 0;
    for (int axis = 0; axis < 3; ++axis)
      for (std::int32_t a = 1; a < n - 2; ++a)
        for (std::int32_t b = 1; b < n - 1; ++b)
          for (float f : {0.02f, 0.37f, 0.49f, 0.51f, 0.81f, 0.995f}) {
            std::fill(s.faces.begin(), s.faces.end(), 0.0f);
            std::int32_t ijk[3] = {b, b, b};
            ijk[axis] = a;
            ijk[(axis + 1) % 3] = b;
            ijk[(axis + 2) % 3] = n - 1 - b;
            float pos[3];
            for (int d = 0; d < 3; ++d) pos[d] = pbq::grid_position(s.g, d, ijk[d]);
            pos[axis] = pbq::grid_position(s.g, axis, a) + f * r.h;
            pbq::dielectric_at_surface_points(s.m, s.g, 2.0f, 80.0f, nullptr, 0, pos, 1, 1);
            const std::int64_t p = pbq::grid_index(s.g, ijk[0], ijk[1], ijk[2]);
            const float* face[3] = {s.m.x, s.m.y, s.m.z};
            ++cuts;
            if (face[axis][p] != (f >= 0.5f ? 80.0f : 2.0f)) ++wrong;
          }
    EXPECT_EQ(wrong, 0) << "of " << cuts << " cuts, centre " << r.centre << ", h " << r.h;
  }
}

// A surface through a grid point cuts each edge from that point to a point
// on the other side at the point itself: every such edge gets the other
// side's dielectric, on every axis alike, and an edge with a cut of its own
// keeps that cut's value.
TEST_F(DielectricTest, SurfaceThroughAGridPointSetsEveryCutEdge) {
  maps_store s(5, 5, 5, 1.0f, 0.0f);
  const std::int64_t P = pbq::grid_index(s.g, 2, 2, 2);
  const std::int64_t inside[] = {pbq::grid_index(s.g, 3, 2, 2), pbq::grid_index(s.g, 2, 1, 2),
                                 pbq::grid_index(s.g, 2, 2, 3), pbq::grid_index(s.g, 2, 2, 1)};
  for (std::int64_t q : inside) {
    s.ival[q] = 1;
    s.val[q] = 1.0f;
  }
  // lo = -2: the grid point (2, 2, 2) is the origin; the -z edge also has a
  // cut of its own, 0.25 above (2, 2, 1).
  const float pts[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.75f};
  for (int mode : {0, 1}) {
    std::fill(s.faces.begin(), s.faces.end(), 0.0f);
    pbq::dielectric_at_surface_points(s.m, s.g, 2.0f, 80.0f, nullptr, 0, pts, 2, mode);
    EXPECT_FLOAT_EQ(s.m.x[P], 2.0f) << mode;      // +x edge, cut at its lower end
    EXPECT_FLOAT_EQ(s.m.y[P - 5], 2.0f) << mode;  // -y edge, cut at its upper end
    EXPECT_FLOAT_EQ(s.m.z[P], 2.0f) << mode;      // +z edge
    const float own = mode == 1 ? 80.0f : 2.0f * 80.0f / (2.0f * 0.75f + 80.0f * 0.25f);
    EXPECT_NEAR(s.m.z[P - 25], own, 1e-3f) << mode;  // its own cut
    EXPECT_EQ(s.m.x[P - 1], 0.0f) << mode;           // no cut: untouched
    EXPECT_EQ(s.m.y[P], 0.0f) << mode;
  }
}

// Averaged through the coarse face, a thin line of low dielectric among
// high ones counts by the share of the face it crosses (the centre line a
// quarter), where the plain average along the line takes it as filling the
// coarse face; a uniform map stays uniform.
TEST_F(DielectricTest, CoarseningThroughFacesWeighsTheLinesAcrossTheFace) {
  maps_store fine(9, 9, 9, 0.5f, 80.0f);
  const std::int32_t j = 4, k = 4;
  for (std::int32_t i = 0; i < 9; ++i) fine.m.x[pbq::grid_index(fine.g, i, j, k)] = 2.0f;
  maps_store plain(5, 5, 5, 1.0f, -1.0f), through(5, 5, 5, 1.0f, -1.0f);
  pbq::coarsen_dielectric_maps(owner_, fine.m, plain.m, fine.g, 1, 1);
  pbq::coarsen_dielectric_maps(owner_, fine.m, through.m, fine.g, 3, 1);
  for (std::int32_t I = 0; I < 4; ++I) {
    const std::int64_t q = pbq::grid_index(plain.g, I, 2, 2);
    EXPECT_FLOAT_EQ(plain.m.x[q], 2.0f) << I;
    EXPECT_FLOAT_EQ(through.m.x[q], 0.25f * 2.0f + 0.75f * 80.0f) << I;
    // The neighbouring coarse faces do not reach the line.
    EXPECT_FLOAT_EQ(through.m.x[pbq::grid_index(through.g, I, 2, 1)], 80.0f) << I;
    EXPECT_FLOAT_EQ(through.m.x[pbq::grid_index(through.g, I, 1, 2)], 80.0f) << I;
  }
  for (std::int32_t K = 0; K < 4; ++K)
    for (std::int32_t J = 0; J < 4; ++J)
      for (std::int32_t I = 0; I < 4; ++I) {
        const std::int64_t q = pbq::grid_index(through.g, I, J, K);
        EXPECT_FLOAT_EQ(through.m.y[q], 80.0f);
        EXPECT_FLOAT_EQ(through.m.z[q], 80.0f);
      }
}

TEST_F(DielectricTest, CoarseningAveragesPairsOfFineFaces) {
  maps_store fine(65, 65, 65, 0.5f, 0.0f);
  for (std::size_t p = 0; p < fine.n(); ++p) {
    fine.m.x[p] = static_cast<float>(p % 7);
    fine.m.y[p] = static_cast<float>(p % 5) + 1.0f;
    fine.m.z[p] = static_cast<float>(p % 3) + 2.0f;
    fine.val[p] = static_cast<float>(p % 11);
  }
  const std::int64_t fy = 65, fz = 65 * 65;
  for (int rule : {0, 1, 2}) {
    maps_store coarse(33, 33, 33, 1.0f, -1.0f);
    pbq::coarsen_dielectric_maps(owner_, fine.m, coarse.m, fine.g, rule, 1);
    for (std::int32_t K = 0; K < 33; ++K)
      for (std::int32_t J = 0; J < 33; ++J)
        for (std::int32_t I = 0; I < 33; ++I) {
          const std::int64_t q = pbq::grid_index(coarse.g, I, J, K);
          if (I == 32 || J == 32 || K == 32) {
            ASSERT_EQ(coarse.m.x[q], -1.0f);
            ASSERT_EQ(coarse.m.z[q], -1.0f);
            continue;
          }
          const std::int64_t p = 2 * I + fy * 2 * J + fz * 2 * K;
          float want;
          if (rule == 0) {
            want = fine.val[p + fz];
          } else {
            const float a = fine.m.z[p], b = fine.m.z[p + fz];
            want = rule == 1 ? (a + b) * 0.5f : 2.0f * a * b / (a + b);
          }
          ASSERT_FLOAT_EQ(coarse.m.z[q], want) << rule << " " << q;
          if (rule == 1) {
            ASSERT_FLOAT_EQ(coarse.m.x[q], (fine.m.x[p] + fine.m.x[p + 1]) * 0.5f);
          }
        }
  }
}

TEST_F(DielectricTest, CoarseningSmoothingKeepsAUniformMapAndClearsTheLastPlane) {
  maps_store fine(17, 17, 17, 0.5f, 3.0f);
  for (int smoothing : {2, 3, 4, 5}) {
    maps_store coarse(9, 9, 9, 1.0f, 0.0f);
    pbq::coarsen_dielectric_maps(owner_, fine.m, coarse.m, fine.g, 1, smoothing);
    for (std::int32_t K = 0; K < 8; ++K)
      for (std::int32_t J = 0; J < 8; ++J)
        for (std::int32_t I = 0; I < 8; ++I)
          ASSERT_FLOAT_EQ(coarse.m.y[pbq::grid_index(coarse.g, I, J, K)], 3.0f) << smoothing;
    for (std::int32_t J = 0; J < 9; ++J)
      for (std::int32_t I = 0; I < 9; ++I) ASSERT_EQ(coarse.m.diag[pbq::grid_index(coarse.g, I, J, 8)], 0.0f);
  }
}

// Every listed point has unequal faces, every other interior point six equal
// ones; red entries first, each colour in increasing index; coefficients are
// face / sum - 1/6.
TEST_F(DielectricTest, BoundaryListMatchesABruteForceScan) {
  maps_store s(14, 13, 12, 0.5f, 0.0f);
  sphere_density(s, 1.4f);
  for (float& v : s.val) v = v > 1.0f ? 1.0f : 0.0f;
  pbq::dielectric_from_fraction(s.g, s.m, 2.0f, 80.0f);
  const std::int64_t sy = s.g.nx, sz = static_cast<std::int64_t>(s.g.nx) * s.g.ny;
  std::vector<std::int32_t> expected;
  for (std::int32_t k = 1; k < s.g.nz - 1; ++k)
    for (std::int32_t j = 1; j < s.g.ny - 1; ++j)
      for (std::int32_t i = 1; i < s.g.nx - 1; ++i) {
        const std::int64_t p = pbq::grid_index(s.g, i, j, k);
        const float f[6] = {s.m.x[p], s.m.y[p], s.m.z[p], s.m.x[p - 1], s.m.y[p - sy], s.m.z[p - sz]};
        bool differ = false;
        for (float v : f) differ |= v != f[0];
        if (differ) expected.push_back(static_cast<std::int32_t>(p));
      }
  ASSERT_FALSE(expected.empty());
  for (int mode : {2, 1}) {
    pbq::darray list{};
    pbq::make_dielectric_boundary_list(owner_, s.m, s.g, &list, mode);
    ASSERT_EQ(list.count, static_cast<std::int32_t>(expected.size())) << mode;
    std::vector<std::int32_t> got;
    for (std::int32_t n = 0; n < list.count; ++n) {
      const pbq::darray_entry& e = list.v[n];
      const std::int64_t p = e.index;
      const std::int64_t ijk = p % sy + (p / sy) % s.g.ny + p / sz;
      EXPECT_EQ(static_cast<std::int32_t>(ijk & 1), n < list.red_count ? 0 : 1);
      if (n > 0 && n != list.red_count) {
        EXPECT_LT(list.v[n - 1].index, e.index);
      }
      const float f[6] = {s.m.x[p], s.m.y[p], s.m.z[p], s.m.x[p - 1], s.m.y[p - sy], s.m.z[p - sz]};
      const float sum = f[0] + f[1] + f[2] + f[3] + f[4] + f[5];
      EXPECT_FLOAT_EQ(e.sum, sum);
      for (int c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(e.coef[c], f[c] / sum - 0.16666667f);
      got.push_back(e.index);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << mode;
    // A new list replaces the old block.
    const void* old = list.v;
    pbq::make_dielectric_boundary_list(owner_, s.m, s.g, &list, 2);
    EXPECT_EQ(pbq::pointer_used_size(owner_, old), 0);
  }
}

}  // namespace
