// Charge lists and boundary potentials: totals and colour order, atom
// stencils, copies, target values, interpolation weights, and the Coulomb
// and two-centre boundary rules against their formulas.
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/grid/boundary_potential.h"
#include "pbq/grid/charge_list.h"
#include "tests/pbq/grid/grid_fixture.h"

namespace {

using pbq::grid_record;

// Builds small grids and charge sets, runs the list builders and boundary rules on them, and
// compares the results with sums, formulas and exact log text computed in the tests. An owned_grid
// starts at zero and lends its vector to the grid record through val, so the vector must not be
// reallocated and the object must not be copied while the record is in use. Points are numbered
// with x running fastest, and the parity of i + j + k gives the colour: even is red, odd is black.
// Log checks empty the captured output first, so that only the call under test is compared.
struct owned_grid {
  grid_record g;
  std::vector<float> store;
  owned_grid(std::int32_t nx, std::int32_t ny, std::int32_t nz, float h = 0.5f, float cx = 0.0f)
      : g(pbq::make_grid_geometry(cx, 0.0f, 0.0f, nx, ny, nz, h)),
        store(static_cast<std::size_t>(nx) * ny * nz) {
    g.val = store.data();
  }
};

// The remaining fields of the record are zeroed, so no test depends on stray values in them.
pbq::atom_record atom_at(float x, float y, float z) {
  pbq::atom_record a{};
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

class ChargeListTest : public GridTest {
 protected:
  // Red entries first, each colour in increasing index, colours right.
  static void expect_ordered(const pbq::qarray& q) {
    for (std::int32_t n = 0; n < q.count; ++n) {
      const std::int64_t p = q.v[n].index;
      // Recovers i + j + k from the flat index. With nx = ny = 5, index 62 is (2, 2, 2), sum 6 and
      // red, while 63 is (3, 2, 2), sum 7 and black.
      const std::int64_t ijk = p % q.nx + (p / q.nx) % q.ny + p / (static_cast<std::int64_t>(q.nx) * q.ny);
      EXPECT_EQ(static_cast<int>(ijk & 1), n < q.red_count ? 0 : 1) << n;
      // Index order restarts at the first black entry, which may well be lower than the last red
      // one, so that single pair is skipped.
      if (n > 0 && n != q.red_count) {
        EXPECT_LT(q.v[n - 1].index, q.v[n].index);
      }
    }
  }
};

TEST_F(ChargeListTest, GridListsKeepTheTotalAndTheColourOrder) {
  enable_log();
  owned_grid g(7, 6, 5);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  float interior = 0.0f, all = 0.0f;
  for (std::int32_t k = 0; k < 5; ++k)
    for (std::int32_t j = 0; j < 6; ++j)
      for (std::int32_t i = 0; i < 7; ++i) {
        // About 30% of the points get a charge and the rest stay exactly zero, which gives the
        // builder both points to list and points to leave out.
        const float v = u(rng) > 0.4f ? u(rng) : 0.0f;
        g.store[pbq::grid_index(g.g, i, j, k)] = v;
        all += v;
        if (!pbq::grid_is_boundary(g.g, i, j, k)) interior += v;
      }
  pbq::qarray q{};
  take_output();
  // This builder lists interior points only, hence the comparison with interior and not with all.
  pbq::make_qarray_from_grid(owner_, g.g, &q);
  float listed = 0.0f;
  for (std::int32_t n = 0; n < q.count; ++n) listed += q.v[n].charge;
  EXPECT_NEAR(listed, interior, 1e-5f);
  EXPECT_GT(q.red_count, 0);
  EXPECT_LT(q.red_count, q.count);
  expect_ordered(q);
  char line[80];
  // The expected line is printed from the sum taken in list order, because a float sum in grid
  // order could differ in the last printed digits.
  std::snprintf(line, sizeof line, "total charge in array= %f\n", listed);
  EXPECT_EQ(take_output(), line);

  // With 0 as the third argument the charges on the outer faces are listed too, so the total is
  // now that of the whole grid. The same q is filled again.
  pbq::make_charge_list(owner_, g.g, 0, &q);
  listed = 0.0f;
  for (std::int32_t n = 0; n < q.count; ++n) listed += q.v[n].charge;
  EXPECT_NEAR(listed, all, 1e-5f);
  expect_ordered(q);

  // (1, 0, 1) is red, (1, 1, 1) black; an all-zero grid gives an empty list.
  owned_grid two(3, 3, 3);
  // (1, 0, 1) lies on the y = 0 face and (1, 1, 1) is the only interior point of a 3 x 3 x 3 grid,
  // so a count of 2 also shows that faces are included.
  two.store[pbq::grid_index(two.g, 1, 0, 1)] = 2.0f;
  two.store[pbq::grid_index(two.g, 1, 1, 1)] = 3.0f;
  pbq::make_charge_list(owner_, two.g, 0, &q);
  ASSERT_EQ(q.count, 2);
  EXPECT_EQ(q.red_count, 1);
  EXPECT_EQ(q.v[0].charge, 2.0f);
  EXPECT_EQ(q.v[1].charge, 3.0f);
  owned_grid zero(4, 4, 4);
  take_output();
  pbq::make_qarray_from_grid(owner_, zero.g, &q);
  EXPECT_EQ(q.count, 0);
  EXPECT_EQ(q.red_count, 0);
  EXPECT_EQ(take_output(), "total charge in array= 0.000000\n");
}

// Charges spread with the quadratic weights come back whole; points shared
// by two stencils are listed once; atoms beyond the margin take no part.
TEST_F(ChargeListTest, AtomListsCollectEachSpreadChargeOnce) {
  owned_grid g(12, 12, 12, 0.5f);
  // Grid coordinates are x / 0.5 + 5.5. The first two atoms fall on the same nearest point (6, 6,
  // 5) and share their whole stencil; the third is at x = 0.3, with most of its stencil on or
  // outside the face; the fourth is at 15.5, beyond the grid.
  const pbq::atom_record atoms[4] = {atom_at(0.1f, 0.2f, -0.3f), atom_at(0.4f, 0.1f, -0.2f),
                                     atom_at(-2.6f, 0.0f, 0.0f), atom_at(5.0f, 0.0f, 0.0f)};
  const float charges[4] = {1.0f, -0.5f, 0.25f, 2.0f};
  float* weights = nullptr;
  std::int32_t* cells = nullptr;
  pbq::atom_grid_fractions(owner_, atoms, 4, charges, &g.g, 1, &weights, &cells);
  float spread = 0.0f;
  for (int a = 0; a < 3; ++a) {
    int c = 0;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx, ++c) {
          // The counter c advances in the loop header, so it stays in step with the weight order
          // even when a point is skipped by the continue below.
          const std::int32_t i = cells[3 * a] + dx, j = cells[3 * a + 1] + dy, k = cells[3 * a + 2] + dz;
          // Keeps to the interior points 1 to 10 of each axis. The third atom is centred on i = 0,
          // so only its i = 1 layer of nine points survives.
          if (i < 1 || j < 1 || k < 1 || i > 10 || j > 10 || k > 10) continue;
          g.store[pbq::grid_index(g.g, i, j, k)] += charges[a] * weights[27 * a + c];
          spread += charges[a] * weights[27 * a + c];
        }
  }
  pbq::qarray q{};
  // The call takes the charges out of the grid, as the last check of this test requires; the
  // expected total therefore has to be summed beforehand.
  pbq::make_atom_charge_list(owner_, atoms, 4, charges, g.g, 1, 1, &q);
  std::set<std::int32_t> seen;
  float listed = 0.0f;
  for (std::int32_t n = 0; n < q.count; ++n) {
    EXPECT_TRUE(seen.insert(q.v[n].index).second) << "listed twice: " << q.v[n].index;
    listed += q.v[n].charge;
    const std::int64_t p = q.v[n].index;
    EXPECT_EQ(static_cast<int>((p % 12 + (p / 12) % 12 + p / 144) & 1), n < q.red_count ? 0 : 1);
  }
  EXPECT_NEAR(listed, spread, 1e-5f);
  // Two separate stencils alone would give 54 points. Here the shared one gives 27 and the third
  // atom at most 9 more, so at most 36 are listed.
  EXPECT_LT(seen.size(), 54u);  // the two first stencils overlap
  for (float v : g.store) EXPECT_EQ(v, 0.0f);
}

TEST_F(ChargeListTest, CopiesAreWholeOrRefusedWithTheDestinationUntouched) {
  enable_log();
  owned_grid g(5, 5, 5);
  // Indices 31, 62 and 63 are (1, 1, 1), (2, 2, 2) and (3, 2, 2), that is black, red, black. The
  // list order is therefore 62, 31, 63 with a red count of 1.
  g.store[31] = 1.0f;
  g.store[62] = -2.0f;
  g.store[63] = 0.5f;
  pbq::qarray src{};
  pbq::make_charge_list(owner_, g.g, 1, &src);
  // Fields that the builder does not need are set to known values, so that the byte comparison
  // below notices a copy that carries over only index and charge.
  src.v[0].target = 7.0f;
  src.v[0].spare[2] = 9;
  pbq::qarray dst{};
  ASSERT_EQ(pbq::copy_qarray(owner_, &dst, src), 1);
  ASSERT_EQ(dst.count, 3);
  EXPECT_EQ(dst.red_count, src.red_count);
  EXPECT_NE(dst.v, src.v);
  EXPECT_EQ(std::memcmp(dst.v, src.v, 3 * sizeof(pbq::qarray_entry)), 0);

  // Keeps the pointer and count, not the entries, to show that a refused copy neither replaces the
  // block nor changes the header.
  const pbq::qarray before = dst;
  pbq::qarray claims = src;
  claims.count = 4;  // more than the block holds
  take_output();
  EXPECT_EQ(pbq::copy_qarray(owner_, &dst, claims), 0);
  // An entry takes 28 bytes: four claimed entries need 112, while the block of three has 84.
  EXPECT_EQ(take_output(), "memory mismatch between old qarray and apparent # of elements 112 84\n");
  EXPECT_EQ(dst.v, before.v);
  EXPECT_EQ(dst.count, before.count);
  try {
    // The exit arrives as a ToolkitExit exception with code 11, so the test process survives it.
    pbq::copy_qarray_or_exit(owner_, &dst, claims);
    FAIL() << "no exit";
  } catch (const pbq::ToolkitExit& e) {
    EXPECT_EQ(e.code(), 11);
  }
  EXPECT_NE(take_output().find("qarray copy failed. exit program!\n"), std::string::npos);

  // An empty list copies its header only.
  pbq::qarray empty{nullptr, 0, 0, 5, 5, 5};
  EXPECT_EQ(pbq::copy_qarray(owner_, &dst, empty), 1);
  EXPECT_EQ(dst.count, 0);

  // Sorting the parts separately restores the order after a shuffle.
  std::swap(dst.v, src.v);
  // After the pointer swap src.v is the copied block, which the empty copy must have left in
  // place. Swapping entries 1 and 2 disorders the black part, and only that range is sorted, since
  // sorting across the red count would mix the colours.
  std::swap(src.v[src.red_count], src.v[2]);
  pbq::quicksort_qarray(src.v, src.red_count, src.count - 1);
  EXPECT_LT(src.v[1].index, src.v[2].index);
}

TEST_F(ChargeListTest, TargetValuesAndSources) {
  enable_log();
  owned_grid g(5, 5, 5);
  g.store[pbq::grid_index(g.g, 1, 1, 1)] = 1.0f;
  g.store[pbq::grid_index(g.g, 3, 3, 3)] = 2.0f;
  pbq::qarray q{};
  pbq::make_charge_list(owner_, g.g, 1, &q);
  owned_grid target(4, 4, 4);
  // Each target point holds its own index, so the value that comes back tells which point was
  // read.
  for (std::size_t p = 0; p < target.store.size(); ++p) target.store[p] = static_cast<float>(p);
  take_output();
  // The same grid serves as target and focussing grid, so a point outside the first is outside the
  // second as well and falls through to the last count. (2, 1, 1) in the 4 x 4 x 4 grid has index
  // 2 + 4 + 16 = 22.
  pbq::UNI_INT(q, target.g, target.g, 1, 0, 0, 0);
  // (1,1,1) -> (2,1,1) inside; (3,3,3) -> (4,3,3) outside.
  EXPECT_EQ(q.v[0].target, static_cast<float>(pbq::grid_index(target.g, 2, 1, 1)));
  EXPECT_EQ(q.v[1].target, 0.0f);
  EXPECT_EQ(take_output(),
            "UNI_INT: 1 assigned from target grid, 0 from focussing target grid, 1 from dipole approx\n");

  // Five maps of 125 points lie end to end; the fifth keeps its zeros and adds nothing to the
  // sums.
  std::vector<float> m(5 * 125, 0.0f);
  for (std::size_t p = 0; p < 125; ++p) {
    m[p] = 2.0f;
    m[125 + p] = 3.0f;
    m[250 + p] = 5.0f;
    m[375 + p] = 0.25f;
  }
  pbq::level_maps maps{m.data(), m.data() + 125, m.data() + 250, m.data() + 375, m.data() + 500};
  pbq::scale_charge_items(q, maps, 0.5f, 0);
  // The charge is 2 and the divisor 20 is the sum over the six faces of the point, 2 * (2 + 3 +
  // 5).
  EXPECT_FLOAT_EQ(q.v[1].source, (7046.43f / 0.5f) * 2.0f / 20.0f);
  pbq::scale_charge_items(q, maps, 0.5f, 1);
  // With the last argument 1 the fourth map multiplies the charge in place of the division by the
  // face sum, so its 0.25 appears as a factor.
  EXPECT_FLOAT_EQ(q.v[1].source, (7046.43f / 0.5f) * 2.0f * 0.25f);
}

TEST_F(ChargeListTest, InterpolationWeightsSumToOneAndUnchargedAtomsGetZeros) {
  owned_grid g(8, 8, 8, 0.5f);
  const pbq::atom_record atoms[2] = {atom_at(0.13f, -0.31f, 0.27f), atom_at(0.2f, 0.2f, 0.2f)};
  const float charges[2] = {1.0f, 0.0f};
  for (int mode : {0, 1, 2, 3}) {
    // Even modes use 8 points per atom and odd modes 27; modes 2 and 3 append three more blocks of
    // the same size, each summing to zero for an atom.
    const int per = mode == 0 || mode == 2 ? 8 : 27;
    const int blocks = mode >= 2 ? 4 : 1;
    // A reused block full of NaN: nothing of it may survive.
    float* weights =
        static_cast<float*>(pbq::malloc_Z(owner_, pbq::malloc_plain, 4, nullptr, 4 * 27 * 2, "frac"));
    for (int n = 0; n < 4 * 27 * 2; ++n) weights[n] = std::nanf("");
    std::int32_t* cells = nullptr;
    EXPECT_EQ(pbq::atom_grid_fractions(owner_, atoms, 2, charges, &g.g, mode, &weights, &cells), 1);
    for (int b = 0; b < blocks; ++b) {
      float sum = 0.0f;
      // A block holds both atoms in turn, so block b starts at b * 2 * per and the uncharged atom
      // follows per places later. In mode 3 the second atom of block 2 starts at 2 * 54 + 27 =
      // 135.
      for (int c = 0; c < per; ++c) sum += weights[b * 2 * per + c];
      EXPECT_NEAR(sum, b == 0 ? 1.0f : 0.0f, 1e-5f) << mode << " " << b;
      for (int c = 0; c < per; ++c) EXPECT_EQ(weights[b * 2 * per + per + c], 0.0f) << mode << " " << b;
    }
    // Atom 0 at grid coordinate (1.26 + 3.5, ...) on the linear and quadratic cells.
    EXPECT_EQ(cells[0], per == 8 ? 3 : 4);
  }
}

// Every face point gets q K / (eps r) of every charge exactly once (with the
// screening factor when the ionic strength is positive); interior points
// stay as they were.
TEST_F(ChargeListTest, CoulombBoundaryMatchesTheScreenedPotential) {
  const pbq::atom_record atoms[2] = {atom_at(0.3f, -0.2f, 0.1f), atom_at(-0.9f, 0.4f, 0.6f)};
  const float charges[2] = {1.0f, -0.6f};
  for (float ionic : {0.0f, 0.15f}) {
    owned_grid g(9, 8, 7, 0.5f);
    // The size stays the same, so the vector keeps its buffer and val remains valid.
    g.store.assign(g.store.size(), 1.0f);
    pbq::coulomb_boundary_potential(atoms, 2, charges, 80.0f, ionic, g.g);
    // Zero ionic strength gives kappa = 0 and a factor of exp(0) = 1, so one formula serves both
    // passes.
    const double kappa = std::sqrt(static_cast<double>(ionic)) / 3.047;
    for (std::int32_t k = 0; k < 7; ++k)
      for (std::int32_t j = 0; j < 8; ++j)
        for (std::int32_t i = 0; i < 9; ++i) {
          const float got = g.store[pbq::grid_index(g.g, i, j, k)];
          if (!pbq::grid_is_boundary(g.g, i, j, k)) {
            EXPECT_EQ(got, 1.0f);
            continue;
          }
          // Starts from the 1.0 already in the grid because the potential is added, not assigned.
          // Edge and corner points belong to two or three faces, and adding a charge once per face
          // would show here.
          double want = 1.0;
          for (int a = 0; a < 2; ++a) {
            const double dx = pbq::grid_position(g.g, 0, i) - atoms[a].x,
                         dy = pbq::grid_position(g.g, 1, j) - atoms[a].y,
                         dz = pbq::grid_position(g.g, 2, k) - atoms[a].z;
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            want += charges[a] * 560.73706 / (80.0 * r) * std::exp(-kappa * r);
          }
          EXPECT_NEAR(got, want, 2e-5 * std::fabs(want)) << i << " " << j << " " << k;
        }
  }
}

TEST_F(ChargeListTest, CoulombBoundaryMovesAChargeOffItsFacePlaneAndRefusesZeros) {
  enable_log();
  owned_grid g(5, 5, 5, 0.5f);
  const pbq::atom_record on_plane = atom_at(0.0f, 0.0f, -1.0f);  // z = zmin, on point (2, 2, 0)
  const float q = 1.0f;
  pbq::coulomb_boundary_potential(&on_plane, 1, &q, 1.0f, 0.0f, g.g);
  // The charge sits exactly on this point, where r = 0 would divide by zero. It is treated as 0.05
  // A away from the plane, which gives about 11215.
  EXPECT_FLOAT_EQ(g.store[pbq::grid_index(g.g, 2, 2, 0)], 560.73706f / 0.05f);
  // The same charge seen from the opposite face is not moved.
  EXPECT_FLOAT_EQ(g.store[pbq::grid_index(g.g, 2, 2, 4)], 560.73706f / 2.0f);
  take_output();
  owned_grid z(5, 5, 5, 0.5f);
  // Both refusals must return before any write; the loop at the end checks this for the two calls
  // together.
  pbq::coulomb_boundary_potential(&on_plane, 1, &q, 0.0f, 0.0f, z.g);
  EXPECT_EQ(take_output(), "Can not have a dielectric of Zero. Forced return!\n");
  z.g.spacing = 0.0f;
  pbq::coulomb_boundary_potential(&on_plane, 1, &q, 1.0f, 0.0f, z.g);
  EXPECT_EQ(take_output(), "Can not have a grid of zero spacing. Forced return!\n");
  for (float v : z.store) EXPECT_EQ(v, 0.0f);
}

TEST_F(ChargeListTest, DipoleBoundaryUsesTheChargeCentres) {
  enable_log();
  const pbq::atom_record atoms[4] = {atom_at(0.5f, 0.0f, 0.0f), atom_at(1.0f, 0.5f, 0.0f),
                                     atom_at(-0.5f, 0.0f, 0.0f), atom_at(-0.5f, -1.0f, 0.5f)};
  const float charges[4] = {1.0f, 1.0f, -0.5f, -1.5f};
  // One ion: its own Coulomb potential and a log line with its centre.
  owned_grid one(7, 7, 7), direct(7, 7, 7);
  take_output();
  pbq::dipole_boundary_potential(atoms, charges, 1, 80.0f, 0.0f, one.g, 0);
  EXPECT_EQ(take_output(), "positive center, net charge, # of= 0.500000 0.000000 0.000000, 1.000000, 1\n");
  pbq::coulomb_boundary_potential(atoms, 1, charges, 80.0f, 0.0f, direct.g);
  EXPECT_EQ(one.store, direct.store);

  // Both signs: two pseudo-charges at the weighted centres, nothing logged.
  owned_grid two(7, 7, 7), pair(7, 7, 7);
  pbq::dipole_boundary_potential(atoms, charges, 4, 80.0f, 0.0f, two.g, 0);
  EXPECT_EQ(take_output(), "");
  // The centres are weighted by charge. For the negative pair the weights are 0.5 and 1.5, so y =
  // -1.0 * 1.5 / 2 = -0.75 and z = 0.5 * 1.5 / 2 = 0.375.
  const pbq::atom_record centres[2] = {atom_at(0.75f, 0.25f, 0.0f), atom_at(-0.5f, -0.75f, 0.375f)};
  const float totals[2] = {2.0f, -2.0f};
  pbq::coulomb_boundary_potential(centres, 2, totals, 80.0f, 0.0f, pair.g);
  for (std::size_t p = 0; p < two.store.size(); ++p) EXPECT_NEAR(two.store[p], pair.store[p], 1e-4f) << p;

  // Octant 1 (x, y and z at or below the centre) holds atom 2 only; atom 3
  // has z above the centre.
  owned_grid oct(7, 7, 7), alone(7, 7, 7);
  take_output();
  pbq::dipole_boundary_potential(atoms, charges, 4, 80.0f, 0.0f, oct.g, 1);
  // A search with rfind from position 0 tests for a prefix, so the rest of the log line is left
  // open.
  EXPECT_EQ(take_output().rfind("negative center, net charge, # of= -0.500000 ", 0), 0u);
  pbq::coulomb_boundary_potential(atoms + 2, 1, charges + 2, 80.0f, 0.0f, alone.g);
  EXPECT_EQ(oct.store, alone.store);
}

TEST_F(ChargeListTest, BoundaryPointsMoveAwayFromLowerDielectricFaces) {
  pbq::darray_entry e{};
  owned_grid g(5, 5, 5, 0.5f);
  e.index = static_cast<std::int32_t>(pbq::grid_index(g.g, 2, 1, 3));
  // A negative coefficient marks a lower dielectric on that side and pushes the point the other
  // way by 0.075, here 0.15 of the spacing. The positive value in coef[2] leaves z at 0.5.
  e.coef[0] = -0.1f;  // +x lower
  e.coef[4] = -0.1f;  // -y lower
  e.coef[2] = 0.05f;
  pbq::darray list{&e, 1, 0, 5, 5, 5};
  float* pnt = nullptr;
  pbq::boundary_points_to_coordinates(owner_, list, g.g, &pnt, 1);
  EXPECT_FLOAT_EQ(pnt[0], 0.0f - 0.075f);
  EXPECT_FLOAT_EQ(pnt[1], -0.5f + 0.075f);
  EXPECT_FLOAT_EQ(pnt[2], 0.5f);
  // With the last argument 0 the coefficients are ignored and the plain grid position comes back,
  // x = 0 for i = 2.
  pbq::boundary_points_to_coordinates(owner_, list, g.g, &pnt, 0);
  EXPECT_FLOAT_EQ(pnt[0], 0.0f);
  list.count = -1;  // a negated count lists nothing
  pbq::boundary_points_to_coordinates(owner_, list, g.g, &pnt, 1);
  EXPECT_NE(pnt, nullptr);
}

}  // namespace
