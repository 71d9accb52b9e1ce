// Multigrid kernels: colour and boundary discipline, the boundary-list
// stencil against the face stencil, grid transfers, energies, and a V-cycle
// solve against an independent successive over-relaxation of the same
// discrete equation.
#include <cmath>
#include <random>
#include <vector>

#include "tests/pbq/grid/grid_fixture.h"
#include "tests/pbq/grid/vcycle_driver.h"

namespace {

using pbq::grid_record;

// Ties a record to its storage. Since g.val is a raw pointer into store, a copy of this struct
// would keep pointing at the original's values.
struct owned_grid {
  grid_record g;
  std::vector<float> store;
  owned_grid(std::int32_t nx, std::int32_t ny, std::int32_t nz, float h = 1.0f, float fill = 0.0f)
      : g(pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, nx, ny, nz, h)),
        store(static_cast<std::size_t>(nx) * ny * nz, fill) {
    g.val = store.data();
  }
};

// Five maps of n values each, laid out one after another in a single zeroed buffer; m holds
// pointers into store and is valid as long as the buffer is neither resized nor freed.
struct owned_maps {
  std::vector<float> store;
  pbq::level_maps m;
  explicit owned_maps(std::size_t n) : store(5 * n, 0.0f) {
    float* b = store.data();
    m = pbq::level_maps{b, b + n, b + 2 * n, b + 3 * n, b + 4 * n};
  }
};

// Recovers i, j and k from p = i + nx * (j + ny * k) and returns the parity of their sum: 0 is
// red, 1 is black. In a 5 x 5 x 5 grid p = 62 is (2, 2, 2), so red. The six neighbours of a point
// have the other colour, which is what lets a colour be updated in place.
int colour_of(const grid_record& g, std::size_t p) {
  const std::int64_t i = p % g.nx, j = (p / g.nx) % g.ny, k = p / (static_cast<std::int64_t>(g.nx) * g.ny);
  return static_cast<int>((i + j + k) & 1);
}

class MultigridTest : public GridTest {};

// A random two-valued dielectric map with its diagonal and boundary list.
struct random_dielectric {
  owned_grid phi;
  owned_maps maps;
  pbq::darray_record d{};
  random_dielectric(pbq::object_handle owner, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                    unsigned seed)
      : phi(nx, ny, nz), maps(static_cast<std::size_t>(nx) * ny * nz) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    owned_grid frac(nx, ny, nz);
    // u is uniform on -1 to 1, so about 40 percent of the points get the fraction 1.
    for (auto& v : frac.store) v = u(rng) > 0.2f ? 1.0f : 0.0f;
    // The order matters: the face maps come first, because both the diagonal and the boundary list
    // are built from them.
    pbq::dielectric_from_fraction(frac.g, maps.m, 2.0f, 80.0f);
    pbq::make_dielectric_diagonal(maps.m, phi.g);
    pbq::make_dielectric_boundary_list(owner, maps.m, phi.g, &d.list, 2);
    d.eps_in = 2.0f;
    d.eps_out = 80.0f;
    // The potential continues the same random sequence, so equal sizes and seeds give identical
    // maps and identical starting values. The comparison of stencils depends on that.
    for (auto& v : phi.store) v = u(rng);
  }
};

TEST_F(MultigridTest, RelaxingOneColourLeavesTheOtherColourAndTheFacesAlone) {
  // Index parity alone does not give the colour in these grids: it follows i + j for a row length
  // of 7 and just i for 8, so the start of a row has to be adjusted differently.
  for (std::int32_t nx : {7, 8}) {
    random_dielectric r(owner_, nx, 6, 5, 3);
    pbq::qarray q{};
    pbq::grid_record no_source = r.phi.g;
    // A null val means there is no source array; with the empty charge list the relaxation is then
    // source-free.
    no_source.val = nullptr;
    for (int colour : {0, 1}) {
      // Taken again for the second colour, which starts from what the first pass wrote.
      const std::vector<float> before = r.phi.store;
      pbq::relax_red_black(r.phi.g, r.maps.m, no_source, r.d, q, colour);
      int changed = 0;
      for (std::size_t p = 0; p < before.size(); ++p) {
        const auto i = static_cast<std::int32_t>(p % nx), j = static_cast<std::int32_t>((p / nx) % 6),
                   k = static_cast<std::int32_t>(p / (nx * 6));
        if (pbq::grid_is_boundary(r.phi.g, i, j, k) || colour_of(r.phi.g, p) != colour)
          EXPECT_EQ(r.phi.store[p], before[p]) << nx << " " << p;
        else
          changed += r.phi.store[p] != before[p];
      }
      // Guards against a kernel that does nothing, which would satisfy the checks above.
      EXPECT_GT(changed, 0);
    }
  }
}

// The uniform stencil plus the boundary-list correction must give the face
// stencil wherever the dielectrics differ; with an empty list the kernels
// use the face stencil themselves.
TEST_F(MultigridTest, BoundaryListCorrectionReproducesTheFaceStencil) {
  random_dielectric a(owner_, 9, 8, 7, 11);
  // Without entries both runs would take the face stencil and the comparison would prove nothing.
  ASSERT_GT(a.d.list.count, 0);
  random_dielectric b(owner_, 9, 8, 7, 11);
  // Same lists and constants, but a count of 0 switches this run to the face stencil.
  pbq::darray_record empty = b.d;
  empty.list.count = 0;
  owned_grid src(9, 8, 7);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto& v : src.store) v = u(rng);
  pbq::qarray q{};
  // The second colour reads what the first one wrote, so an error in either pass carries into the
  // final values.
  for (int colour : {1, 0}) {
    pbq::relax_red_black(a.phi.g, a.maps.m, src.g, a.d, q, colour);
    pbq::relax_red_black(b.phi.g, b.maps.m, src.g, empty, q, colour);
  }
  for (std::size_t p = 0; p < a.phi.store.size(); ++p)
    EXPECT_NEAR(a.phi.store[p], b.phi.store[p], 2e-6f) << p;

  // Residuals in place agree too.
  for (auto* r : {&a, &b})
    pbq::compute_residual(r->phi.g, r->maps.m, src.g, r == &a ? a.d : empty, q, 1, 0, r->phi.g);
  for (std::size_t p = 0; p < a.phi.store.size(); ++p)
    EXPECT_NEAR(a.phi.store[p], b.phi.store[p], 2e-6f) << p;
}

// Equal dielectrics select the 1/6 stencil even where face maps differ.
TEST_F(MultigridTest, EqualDielectricsUseTheUniformStencil) {
  random_dielectric r(owner_, 6, 6, 6, 23);
  pbq::darray_record equal = r.d;
  equal.list.count = 0;
  // Matching constants select the uniform stencil although the maps still hold differing face
  // values.
  equal.eps_out = equal.eps_in;
  grid_record none = r.phi.g;
  none.val = nullptr;
  const std::vector<float> before = r.phi.store;
  pbq::relax_red_black(r.phi.g, r.maps.m, none, equal, pbq::qarray{}, 0);
  // 2 + 12 + 72 = 86 in strides of 1, 6 and 36. The index sum is even, so the point belongs to
  // colour 0 and its neighbours were not altered by the pass; their earlier values are the ones it
  // read.
  const std::int64_t p = pbq::grid_index(r.phi.g, 2, 2, 2);
  const float six =
      before[p + 1] + before[p - 1] + before[p - 6] + before[p + 6] + before[p - 36] + before[p + 36];
  EXPECT_FLOAT_EQ(r.phi.store[p], six * 0.16666667f);
}

// The unscaled residual (mode 1) of the face stencil is the diagonal times
// the scaled one (mode 0), with a source array or a charge list.
TEST_F(MultigridTest, ResidualModesDifferByTheDiagonal) {
  random_dielectric r(owner_, 8, 7, 6, 19);
  pbq::darray_record faces = r.d;
  // With the list emptied and the constants still different, the kernels use the face stencil, the
  // one the diagonal belongs to.
  faces.list.count = 0;
  pbq::qarray_entry e[2]{};
  // One charge of each colour, red first with a red count of 1, so that both passes meet a source
  // term.
  e[0].index = static_cast<std::int32_t>(pbq::grid_index(r.phi.g, 2, 2, 2));
  e[0].source = 0.7f;
  e[1].index = static_cast<std::int32_t>(pbq::grid_index(r.phi.g, 3, 2, 2));
  e[1].source = -0.4f;
  pbq::qarray q{e, 2, 1, 8, 7, 6};
  owned_grid src(8, 7, 6);
  for (std::size_t p = 0; p < src.store.size(); ++p) src.store[p] = 0.01f * static_cast<float>(p % 13);
  grid_record none = src.g;
  none.val = nullptr;
  // The first pass takes its source from the array. The second has none and falls back to the
  // charge list.
  for (const grid_record* s : {&src.g, &none})
    for (int colour : {0, 1}) {
      // Starts at zero, so points that mode 1 does not write can be recognised.
      owned_grid out(8, 7, 6);
      pbq::compute_residual(r.phi.g, r.maps.m, *s, faces, q, colour, 1, out.g);
      const std::vector<float> phi = r.phi.store;
      // Written over the potential itself. That works because a point of this colour needs its own
      // old value and neighbours of the other colour, which the pass leaves alone.
      pbq::compute_residual(r.phi.g, r.maps.m, *s, faces, q, colour, 0, r.phi.g);
      for (std::size_t p = 0; p < phi.size(); ++p) {
        const auto i = static_cast<std::int32_t>(p % 8), j = static_cast<std::int32_t>((p / 8) % 7),
                   k = static_cast<std::int32_t>(p / 56);
        if (pbq::grid_is_boundary(r.phi.g, i, j, k) || colour_of(r.phi.g, p) != colour) {
          EXPECT_EQ(out.store[p], 0.0f);
          EXPECT_EQ(r.phi.store[p], phi[p]);
        } else {
          // The tolerance grows with the diagonal, because multiplying by it magnifies the
          // rounding of the scaled residual.
          EXPECT_NEAR(out.store[p], r.maps.m.diag[p] * r.phi.store[p], 2e-4f * r.maps.m.diag[p]) << p;
        }
      }
      // Brings the potential back for the next colour or source.
      r.phi.store = phi;
    }
}

TEST_F(MultigridTest, IonicSourceCoversEveryPointThenAddsTheCharges) {
  owned_grid phi(4, 4, 4, 1.0f, 2.0f);
  // The source occupies the first 64 values and the ion map the 64 after them in the same buffer,
  // so a source record passed with a map must have twice its point count allocated.
  std::vector<float> s(2 * 64, 0.0f);
  for (int p = 0; p < 64; ++p) s[64 + p] = p % 2 ? 1.0f : 0.0f;  // ion map: 1 excludes ions
  grid_record source = phi.g;
  source.val = s.data();
  pbq::qarray_entry e{};
  e.index = 21;
  e.source = 5.0f;
  pbq::qarray q{&e, 1, 1, 4, 4, 4};
  pbq::set_source_from_map(0.5f, &phi.g, &source, &q);
  // The ionic term is -0.5 * 2 = -1 where the map holds 0, and 0 where it holds 1. Point 21 is
  // excluded from it and ends at 0 + 5.
  EXPECT_EQ(s[0], -1.0f);  // a boundary point too
  EXPECT_EQ(s[1], 0.0f);
  EXPECT_EQ(s[21], 5.0f);
  EXPECT_EQ(s[64], 0.0f);  // the map is left alone
}

TEST_F(MultigridTest, ChargeListIsAddedOnlyWithoutASourceArray) {
  owned_grid phi(5, 5, 5);
  owned_maps maps(125);
  pbq::darray_record d{};
  // Equal constants select the uniform stencil, so the zeroed maps do not matter.
  d.eps_in = d.eps_out = 1.0f;
  pbq::qarray_entry e{};
  e.index = static_cast<std::int32_t>(pbq::grid_index(phi.g, 2, 2, 2));
  e.source = 3.0f;
  pbq::qarray q{&e, 1, 1, 5, 5, 5};
  owned_grid src(5, 5, 5);
  // The array is all zero but present, which is enough for the charge list to be ignored.
  pbq::relax_red_black(phi.g, maps.m, src.g, d, q, 0);
  EXPECT_EQ(phi.store[e.index], 0.0f);
  grid_record none = src.g;
  none.val = nullptr;
  pbq::relax_red_black(phi.g, maps.m, none, d, q, 1);  // black pass: the red entry stays out
  EXPECT_EQ(phi.store[e.index], 0.0f);
  pbq::relax_red_black(phi.g, maps.m, none, d, q, 0);
  // All neighbours are 0, so the new value is the source alone.
  EXPECT_EQ(phi.store[e.index], 3.0f);
  // The point then relaxes to the mean of its zero neighbours and loses the 3 it held.
  q.count = -1;  // a negated count is an empty list
  pbq::relax_red_black(phi.g, maps.m, none, d, q, 0);
  EXPECT_EQ(phi.store[e.index], 0.0f);
}

TEST_F(MultigridTest, RestrictionWritesOnlyCoarseInteriorAndChecksDimensions) {
  enable_log();
  owned_grid fine(9, 9, 9, 1.0f, 1.0f);
  // A coarse side is (9 + 1) / 2 = 5 points. The -7 marks coarse points that restriction leaves
  // unwritten.
  owned_grid coarse(5, 5, 5, 2.0f, -7.0f);
  pbq::restrict_grid(fine.g, coarse.g, 1);
  int written = 0;
  for (float v : coarse.store) {
    if (v != -7.0f) {
      ++written;
      // Mode 1 gathers the black fine points around the coarse one: six face neighbours at 1/4 and
      // eight corners at 1/16, together 2.
      EXPECT_FLOAT_EQ(v, 0.25f * 6 + 0.0625f * 8);
    }
  }
  // The interior of a 5-point cube is 3 * 3 * 3 points.
  EXPECT_EQ(written, 27);
  pbq::restrict_grid(fine.g, coarse.g, 0);
  // Mode 0 gathers the red points instead: the centre at 1/2 and twelve edge neighbours at 1/8,
  // again 2 for a field of ones.
  EXPECT_FLOAT_EQ(coarse.store[pbq::grid_index(coarse.g, 2, 2, 2)], 0.5f + 0.125f * 12);

  owned_grid wrong(4, 5, 5, 2.0f, -7.0f);
  take_output();
  // The grids must fit before anything is written: 9 fine points ask for 5 coarse ones, and 4 is
  // refused.
  pbq::restrict_grid(fine.g, wrong.g, 1);
  EXPECT_EQ(take_output(), "wrong X dimensioned grids for restrict routine: 5 vs 4\n");
  for (float v : wrong.store) EXPECT_EQ(v, -7.0f);
  pbq::prolongate_grid(fine.g, wrong.g, 0);
  EXPECT_EQ(take_output(), "wrong X dimensioned grids for prolongate routine: 5 vs 4\n");
}

TEST_F(MultigridTest, ProlongationAddsToOneColourAndLeavesScaledCoarseValues) {
  for (int mode : {0, 1}) {
    owned_grid fine(9, 9, 9);
    owned_grid coarse(5, 5, 5, 2.0f, 8.0f);
    pbq::prolongate_grid(fine.g, coarse.g, mode);
    for (std::int32_t k = 0; k < 5; ++k)
      for (std::int32_t j = 0; j < 5; ++j)
        for (std::int32_t i = 0; i < 5; ++i) {
          const bool inner = !pbq::grid_is_boundary(coarse.g, i, j, k);
          // The coarse values are scaled down in place while being spread, ending at the smallest
          // weight used: 8 / 4 in mode 0 and 8 / 8 in mode 1. Interior coarse values are therefore
          // no longer the correction after this call, while the faces keep theirs.
          EXPECT_EQ(coarse.store[pbq::grid_index(coarse.g, i, j, k)],
                    inner ? (mode == 0 ? 2.0f : 1.0f) : 8.0f);
        }
    float total = 0.0f;
    for (std::size_t p = 0; p < fine.store.size(); ++p) {
      if (fine.store[p] != 0.0f) {
        // The mode is also the colour that receives the correction.
        EXPECT_EQ(colour_of(fine.g, p), mode) << p;
      }
      total += fine.store[p];
    }
    // 27 parents of 8: mode 0 gives each 8 + 12 * 2, mode 1 6 * 4 + 8 * 1.
    EXPECT_FLOAT_EQ(total, 27.0f * 32.0f);
    // A fine centre point with all its parents interior.
    if (mode == 0) {
      // This point coincides with coarse point (2, 2, 2) and takes that value whole, with no share
      // from others.
      EXPECT_FLOAT_EQ(fine.store[pbq::grid_index(fine.g, 4, 4, 4)], 8.0f);
    }
  }
}

TEST_F(MultigridTest, EnergiesAndChangeReports) {
  enable_log();
  owned_grid phi(5, 5, 5, 1.0f, 2.0f);
  pbq::qarray q{};
  float e = -1.0f;
  EXPECT_EQ(pbq::grid_charge_energy(&phi.g, q, &e), 1);
  // An empty list sets the energy to 0 and does not leave the old -1.
  EXPECT_EQ(e, 0.0f);
  pbq::qarray_entry entries[2]{};
  entries[0].index = 31;
  entries[0].charge = 1.5f;
  entries[1].index = 62;
  entries[1].charge = -0.5f;
  q = pbq::qarray{entries, 2, 1, 5, 5, 5};
  pbq::grid_charge_energy(&phi.g, q, &e);
  // Half the sum of charge times potential: 0.5 * (1.5 * 2 - 0.5 * 2) = 1.
  EXPECT_FLOAT_EQ(e, 1.0f);

  owned_grid other(5, 5, 5, 1.0f, 2.0f);
  take_output();
  pbq::report_grid_change(phi.g, other.g);
  EXPECT_EQ(take_output(), "rms change= 0.000000, maximum change= 0.000000 at 0\n");
  other.store[17] = 5.0f;
  pbq::report_grid_change(phi.g, other.g);
  // The largest change is chosen by magnitude but printed with its sign, first grid minus second:
  // 2 - 5.
  EXPECT_NE(take_output().find("maximum change= -3.000000 at 17"), std::string::npos);
  // A larger second grid would make the report read past the first one.
  owned_grid bigger(6, 5, 5, 1.0f, 2.0f);
  pbq::report_grid_change(phi.g, bigger.g);
  EXPECT_EQ(take_output(), "grids not the same size!\n");
  pbq::copy_grid_values(bigger.g, phi.g);
  EXPECT_EQ(take_output(), "grids not the same size!\n");
  pbq::copy_grid_values(other.g, phi.g);
  // The two grids still differed at point 17 before the copy, so equality shows that it took
  // place.
  EXPECT_EQ(other.store, phi.store);
}

TEST_F(MultigridTest, GridsWithoutInteriorAreLeftUnchanged) {
  // With two points in x, both lie on a face. Loops over the interior must come out empty,
  // including where a row's start is shifted for the colour.
  owned_grid phi(2, 5, 5, 1.0f, 1.0f);
  owned_maps maps(50);
  pbq::darray_record d{};
  pbq::qarray q{};
  grid_record none = phi.g;
  none.val = nullptr;
  pbq::relax_red_black(phi.g, maps.m, none, d, q, 0);
  pbq::compute_residual(phi.g, maps.m, none, d, q, 1, 0, phi.g);
  pbq::scale_by_dielectric_sum(phi.g, maps.m, 0);
  for (float v : phi.store) EXPECT_EQ(v, 1.0f);
}

// Successive over-relaxation in double precision of
//   phi[p] = (sum of the six neighbours) / 6 + (7046.43 / h) q / (6 eps)
// with the same fixed faces.
std::vector<double> reference_solution(const grid_record& g, const std::vector<float>& start,
                                       const std::vector<double>& source) {
  // The start values supply the fixed faces as well as the first guess; the loops below do not
  // visit the faces.
  std::vector<double> phi(start.begin(), start.end());
  const std::int64_t sy = g.nx, sz = static_cast<std::int64_t>(g.nx) * g.ny;
  // The over-relaxation factor known to be best for this equation on a cube, taken from nx alone.
  // For 33 points it is 2 / (1 + sin(pi / 32)), about 1.82.
  const double omega = 2.0 / (1.0 + std::sin(3.14159265358979 / (g.nx - 1)));
  for (int sweep = 0; sweep < 5000; ++sweep) {
    double change = 0.0;
    for (std::int32_t k = 1; k < g.nz - 1; ++k)
      for (std::int32_t j = 1; j < g.ny - 1; ++j)
        for (std::int32_t i = 1; i < g.nx - 1; ++i) {
          const std::int64_t p = i + sy * j + sz * k;
          // Updates are made in place, so neighbours already visited in this sweep contribute
          // their new values.
          const double gs =
              (phi[p + 1] + phi[p - 1] + phi[p + sy] + phi[p - sy] + phi[p + sz] + phi[p - sz]) / 6.0 +
              source[p];
          const double d = omega * (gs - phi[p]);
          phi[p] += d;
          change = std::max(change, std::fabs(d));
        }
    // Ends once the largest update of a sweep is negligible; otherwise the sweep limit ends it.
    if (change < 1e-11) break;
  }
  return phi;
}

TEST_F(MultigridTest, VCyclesConvergeToTheDiscreteSolution) {
  const std::int32_t n = 33;
  const float h = 0.5f, eps = 2.0f;
  pbq_test::vcycle_driver drv(owner_, n, h, eps, 4);
  pbq_test::level& top = drv.at(0);
  // A single dielectric constant leaves no boundary points to list.
  EXPECT_EQ(top.d.list.count, 0);

  owned_grid charges(n, n, n, h);
  // Placed off the centre and differently on each axis, so swapped axes would not go unnoticed.
  // The index sum is 48, a red point.
  const std::int32_t ci = 15, cj = 16, ck = 17;
  charges.store[pbq::grid_index(charges.g, ci, cj, ck)] = 1.0f;
  drv.set_charges(charges.g);
  ASSERT_EQ(top.q.count, 1);
  pbq::atom_record atom{};
  // The atom stands exactly on the charged grid point, so the Coulomb values on the faces belong
  // to the same charge as the source inside.
  atom.x = pbq::grid_position(top.phi, 0, ci);
  atom.y = pbq::grid_position(top.phi, 1, cj);
  atom.z = pbq::grid_position(top.phi, 2, ck);
  const float q = 1.0f;
  pbq::coulomb_boundary_potential(&atom, 1, &q, eps, 0.0f, top.phi);
  // Saved before the first cycle changes the interior; the reference solver starts from it and so
  // keeps the same faces.
  const std::vector<float> boundary = top.phi_store;

  std::vector<float> norms;
  for (int i = 0; i < 12; ++i) {
    drv.iterate(i);
    norms.push_back(drv.residual_norm());
  }
  // Measured reduction of the largest residual per V-cycle on this problem:
  // 0.12, 0.12, 0.13, 0.15, 0.14 over cycles 1-5 (then float round-off near
  // 3e-5 takes over); the bound leaves a factor 2 of margin.
  for (int i = 1; i < 6; ++i) EXPECT_LT(norms[i], 0.3f * norms[i - 1]) << i;

  std::vector<double> src(top.phi_store.size(), 0.0);
  // 7046.43 / 0.5 / 12 is about 1174.4, the source of a unit charge in the scaled equation that
  // the reference solver uses.
  src[pbq::grid_index(top.phi, ci, cj, ck)] = 7046.43 / h * q / (6.0 * eps);
  const std::vector<double> ref = reference_solution(top.phi, boundary, src);
  double peak = 0.0;
  for (double v : ref) peak = std::max(peak, std::fabs(v));
  // The error is measured against the largest potential, since float precision is relative to it.
  // ASSERT stops at the first bad point instead of reporting up to 35937.
  for (std::size_t p = 0; p < ref.size(); ++p) ASSERT_NEAR(top.phi_store[p], ref[p], 2e-6 * peak) << p;

  // The grid energy is the charge times its potential, halved.
  float energy = 0.0f;
  pbq::grid_charge_energy(&top.phi, top.q, &energy);
  // With a unit charge the energy is half the potential at its own point, compared here with the
  // independent solution.
  EXPECT_NEAR(energy, 0.5 * ref[pbq::grid_index(top.phi, ci, cj, ck)], 1e-5 * peak);
}

}  // namespace
