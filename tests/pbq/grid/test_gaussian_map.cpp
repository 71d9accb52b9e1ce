// Gaussian grid maps against direct evaluation of the gaussians at the grid
// points, and against the gaussian's analytic integral p (pi / alpha)^(3/2).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/grid/gaussian_map.h"
#include "test_sphere_fixture.h"

namespace {

using pbq::grid_record;

// Builds each kind of gaussian grid map over a generated molecule or a few hand-placed atoms and
// compares the grid values with the same gaussians evaluated directly in double precision. SetUp
// fixes the owner, the grid, the prefactors and the exponents, in that order where one depends on
// another, since the exponents are derived from the prefactors and radii. A test then copies a
// grid record, points its val at a buffer of its own and runs the map, while point and value
// supply the reference at the same grid points. The level sets how far a gaussian reaches, so the
// tolerances depend on it: terms below the level may be missing from a map.
class GaussianMap : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    owner_ = gridtest::make_owner();
    // A grid that the molecule pokes out of on every side.
    grid_ = pbq::make_grid_geometry(1.0f, 2.0f, -3.0f, 29, 27, 25, 0.5f);
    // 29 * 27 * 25 = 19575 points. Besides being the buffer length, this is the stride between the
    // value block and the gradient blocks in the derivative tests.
    n_ = pbq::grid_point_count(grid_);
    prefactors_.assign(mol_.atoms.size(), 2.7f);
    exponents_.resize(mol_.atoms.size());
    pbq::gaussian_exponents(prefactors_.data(), mol_.radii.data(), exponents_.data(), count());
  }
  int count() const { return static_cast<int>(mol_.atoms.size()); }
  // Position of point q.
  void point(const grid_record& g, std::int64_t q, double r[3]) const {
    // Inverts q = i + nx * (j + ny * k), with x running fastest. On the fixture grid q = 783 = 29
    // * 27 gives i = 0, j = 27 % 27 = 0 and k = 1. The cast makes the product nx * ny 64 bits
    // wide.
    const std::int64_t i = q % g.nx, j = (q / g.nx) % g.ny, k = q / (static_cast<std::int64_t>(g.nx) * g.ny);
    const std::int64_t idx[3] = {i, j, k};
    for (int d = 0; d < 3; ++d) r[d] = pbq::grid_lo(g, d) + static_cast<double>(g.spacing) * idx[d];
  }
  // Value of gaussian a at r, and its gradient with respect to r.
  double value(int a, const double r[3], double grad[3] = nullptr) const {
    const double c[3] = {mol_.atoms[a].x, mol_.atoms[a].y, mol_.atoms[a].z};
    double d2 = 0.0;
    for (int d = 0; d < 3; ++d) d2 += (r[d] - c[d]) * (r[d] - c[d]);
    // The stored parameters are floats, but the distance and the exponential are taken in double,
    // so the rounding seen in a comparison comes almost entirely from the map. No cut-off is
    // applied here; tests that need one compare the result with the level themselves.
    const double v = prefactors_[a] * std::exp(-static_cast<double>(exponents_[a]) * d2);
    if (grad)
      for (int d = 0; d < 3; ++d) grad[d] = -2.0 * exponents_[a] * (r[d] - c[d]) * v;
    return v;
  }
  // Looks the work arrays up by name under the test's owner. A null result means the map call
  // released them before returning, so repeated calls do not pile up blocks on the owner.
  void expect_no_work_arrays() const {
    for (const char* name : {"g_rad", "ex", "isqrt"})
      EXPECT_EQ(pbq::find_pointer_by_name(name, owner_), nullptr) << name;
  }

  gridtest::molecule mol_ = gridtest::make_molecule(30, 10.0f, 1.0f, 2.0f, -3.0f);
  std::vector<float> prefactors_, exponents_;
  grid_record grid_{};
  std::int64_t n_ = 0;
  pbq::object_handle owner_ = 0;
};

TEST(GaussianFormulas, ReachAndExponents) {
  struct Reach {
    float p, alpha, level, want;
  };
  // The reach solves p exp(-alpha r^2) = level, so r = sqrt(ln(p / level) / alpha). For 2.7 and
  // 0.01 that is sqrt(ln 270) = 2.37, and a negative prefactor with a negative level has the same
  // ratio. A level above the prefactor, or a zero exponent, prefactor or level, has no usable
  // solution and must give 0, not a NaN or an infinity.
  for (Reach r : {Reach{2.7f, 1.0f, 0.01f, std::sqrt(std::log(270.0f))}, Reach{2.7f, 1.0f, 3.0f, 0.0f},
                  Reach{2.7f, 0.0f, 0.01f, 0.0f}, Reach{-2.7f, 1.0f, -0.01f, std::sqrt(std::log(270.0f))},
                  Reach{0.0f, 1.0f, 0.01f, 0.0f}, Reach{2.7f, 1.0f, 0.0f, 0.0f}})
    EXPECT_FLOAT_EQ(pbq::gaussian_radius_at_level(r.p, r.alpha, r.level), r.want) << r.p << " " << r.level;

  const float p[] = {2.7f, 2.7f, 0.0f, -1.0f, 1.0f};
  const float radius[] = {1.5f, 0.0f, 1.5f, 1.5f, 2.0f};
  float alpha[5];
  pbq::gaussian_exponents(p, radius, alpha, 5);
  // Setting the gaussian's integral equal to the sphere volume and solving for alpha gives (0.75 p
  // sqrt(pi))^(2/3) / r^2. With p = 2.7 and r = 1.5 this is 3.589^(2/3) / 2.25 = 1.042.
  EXPECT_FLOAT_EQ(alpha[0], std::pow(0.75f * 2.7f * std::sqrt(3.1415927f), 2.0f / 3.0f) / 2.25f);
  // A zero radius, a zero prefactor and a negative prefactor each yield exponent 0, which
  // gaussian_radius_at_level in turn maps to reach 0. The volume check below skips these entries
  // because it divides by alpha.
  EXPECT_EQ(alpha[1], 0.0f);
  EXPECT_EQ(alpha[2], 0.0f);
  EXPECT_EQ(alpha[3], 0.0f);
  // The gaussian holds the volume of the atom's sphere: p (pi/alpha)^(3/2) = 4/3 pi r^3.
  for (int i : {0, 4}) {
    const double volume = p[i] * std::pow(3.14159265358979 / alpha[i], 1.5);
    EXPECT_NEAR(volume, 4.0 / 3.0 * 3.14159265358979 * std::pow(radius[i], 3), 1e-4 * volume);
  }
}

TEST_F(GaussianMap, SumMatchesDirectEvaluationAndTheIntegral) {
  // Level 0.001 as the solver uses: every term above the level is in the
  // map, every term left out is below it.
  const float level = 0.001f;
  std::vector<float> val(n_, 0.0f);
  grid_record g = grid_;
  g.val = val.data();
  pbq::gaussian_map(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), level,
                    pbq::gaussian_sum, g, nullptr);
  EXPECT_NE(take_output().find("Calculating sum of Gaussians\n"), std::string::npos);
  expect_no_work_arrays();
  for (std::int64_t q = 0; q < n_; ++q) {
    double r[3], full = 0.0, above = 0.0;
    point(g, q, r);
    for (int a = 0; a < count(); ++a) {
      const double v = value(a, r);
      full += v;
      if (v >= level) above += v;
    }
    // The map is only pinned between two sums, because terms below the level may or may not be
    // included. The prefactors are positive, so leaving terms out can only lower the value and
    // full is a true upper bound. The small margins allow for single-precision summation.
    ASSERT_GE(val[q], above - 1e-5 * above - 1e-6) << q;
    ASSERT_LE(val[q], full + 1e-5 * full + 1e-6) << q;
  }

  // One gaussian well inside a fine grid: the grid sum times h^3 is the
  // integral, the volume of the atom's sphere.
  grid_record f = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 41, 41, 41, 0.25f);
  // The grid extends 5 from its centre. At level 1e-6 the reach is sqrt(ln(2.7e6) / 1.042) = 3.77,
  // so the slightly shifted gaussian stays clear of the faces and no part of its integral is cut
  // off.
  std::vector<float> fine(pbq::grid_point_count(f), 0.0f);
  f.val = fine.data();
  pbq::atom_record one{};
  one.x = 0.13f;
  one.y = -0.31f;
  one.z = 0.07f;
  const float p = 2.7f, radius = 1.5f;
  float alpha;
  pbq::gaussian_exponents(&p, &radius, &alpha, 1);
  pbq::gaussian_map(owner_, 1, &one, &alpha, &p, 1e-6f, pbq::gaussian_sum, f, nullptr);
  double sum = 0.0;
  for (float v : fine) sum += v;
  const double volume = 4.0 / 3.0 * 3.14159265358979 * radius * radius * radius;
  EXPECT_NEAR(sum * 0.25 * 0.25 * 0.25, volume, 1e-3 * volume);
}

TEST_F(GaussianMap, SumOnAGridPointAndBelowOneSpacing) {
  grid_record g = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 5, 5, 5, 0.5f);
  const std::int64_t n = pbq::grid_point_count(g);
  pbq::atom_record at{};  // on the centre point (2, 2, 2)
  const float p = 2.7f, alpha = 1.0f;
  struct Case {
    float level;  // reach sqrt(ln(p / level)): 2.37 A, then 0.28 A
    bool neighbours;
  };
  for (Case c : {Case{0.01f, true}, Case{2.5f, false}}) {
    std::vector<float> val(n, 0.0f);
    g.val = val.data();
    pbq::gaussian_map(owner_, 1, &at, const_cast<float*>(&alpha), &p, c.level, pbq::gaussian_sum, g, nullptr);
    const std::int64_t centre = pbq::grid_index(g, 2, 2, 2);
    EXPECT_FLOAT_EQ(val[centre], p);
    // Steps of 1, 5 and 25 move one point along x, y and z in a 5 x 5 x 5 grid. At distance 0.5
    // the squared distance is 0.25, so a neighbour in reach holds 2.7 * exp(-0.25) = 2.10.
    for (std::int64_t step : {1, 5, 25}) {
      EXPECT_NEAR(val[centre + step], c.neighbours ? p * std::exp(-alpha * 0.25f) : 0.0f, 1e-6f);
      EXPECT_NEAR(val[centre - step], c.neighbours ? p * std::exp(-alpha * 0.25f) : 0.0f, 1e-6f);
    }
    if (!c.neighbours) {
      // The sum over the grid equals p only if the diagonal points are zero too, which the
      // neighbour checks above do not cover.
      double rest = 0.0;
      for (float v : val) rest += v;
      EXPECT_FLOAT_EQ(static_cast<float>(rest), p);
    }
  }
}

TEST_F(GaussianMap, ProductOfTwoIdenticalGaussians) {
  grid_record g = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 9, 9, 9, 0.5f);
  const std::int64_t n = pbq::grid_point_count(g);
  std::vector<float> val(n, 0.5f);  // the product starts from 1 whatever val holds
  g.val = val.data();
  pbq::atom_record two[2]{};
  two[0].x = two[1].x = 0.1f;
  float alpha[2] = {1.2f, 1.2f};
  const float p[2] = {0.8f, 0.8f};
  pbq::gaussian_map(owner_, 2, two, alpha, p, 0.01f, pbq::gaussian_product, g, nullptr);
  EXPECT_NE(take_output().find("Calculating Product of Gaussians\n"), std::string::npos);
  int inside = 0;
  const float reach = pbq::gaussian_radius_at_level(0.8f, 1.2f, 0.01f);
  for (std::int64_t q = 0; q < n; ++q) {
    double r[3];
    point(g, q, r);
    const double d2 = (r[0] - 0.1) * (r[0] - 0.1) + r[1] * r[1] + r[2] * r[2];
    const double v = 0.8 * std::exp(-1.2 * d2);
    // The map stores 1 minus the product of (1 - G), so a point that no gaussian reaches reads 0
    // and not the 0.5 it was filled with. At the origin d2 = 0.01 and v = 0.790, giving 1 -
    // 0.210^2 = 0.956.
    if (val[q] != 0.0f) {
      ++inside;
      EXPECT_NEAR(val[q], 1.0 - (1.0 - v) * (1.0 - v), 2e-6) << q;
    } else {
      EXPECT_GT(std::sqrt(d2), reach - 1e-4);  // only beyond the reach is left at 0
    }
  }
  // Guards against an empty map, since near-centre points are the only ones that make the zero
  // branch fail. The reach of 1.91 encloses roughly 230 points at spacing 0.5.
  EXPECT_GT(inside, 100);
}

TEST_F(GaussianMap, DerivativeBlocksMatchAnalyticGradients) {
  // At level 1e-6 the terms left out are negligible at this tolerance. A
  // prefactor below 1 keeps every factor of the product positive.
  prefactors_.assign(count(), 0.8f);
  // The exponents depend on the prefactors, so they must be recomputed after the change to 0.8 or
  // the gaussians would no longer hold their sphere volumes.
  pbq::gaussian_exponents(prefactors_.data(), mol_.radii.data(), exponents_.data(), count());
  for (int kind : {pbq::gaussian_sum_derivatives, pbq::gaussian_product_derivatives}) {
    // Derivative kinds need four blocks of n_ values: the map first, then its x, y and z
    // derivatives. A buffer of n_ values would be overrun.
    std::vector<float> val(4 * n_, 0.0f);
    grid_record g = grid_;
    g.val = val.data();
    pbq::gaussian_map(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), 1e-6f, kind,
                      g, nullptr);
    const bool product = kind == pbq::gaussian_product_derivatives;
    double worst = 0.0;
    for (std::int64_t q = 0; q < n_; ++q) {
      double r[3], map = 0.0, grad[3] = {0.0, 0.0, 0.0};
      point(g, q, r);
      if (!product) {
        for (int a = 0; a < count(); ++a) {
          double ga[3];
          map += value(a, r, ga);
          for (int d = 0; d < 3; ++d) grad[d] += ga[d];
        }
      } else {
        // M = 1 - prod (1 - G); dM = sum dG_a prod_{b != a} (1 - G_b).
        double prod = 1.0;
        std::vector<double> v(count());
        std::vector<std::array<double, 3>> gv(count());
        for (int a = 0; a < count(); ++a) {
          v[a] = value(a, r, gv[a].data());
          prod *= 1.0 - v[a];
        }
        map = 1.0 - prod;
        for (int a = 0; a < count(); ++a) {
          // The product over the other atoms is multiplied out afresh for each atom instead of
          // dividing prod by 1 - v[a]. This costs count() squared steps per point but never
          // divides by a small factor.
          double others = 1.0;
          for (int b = 0; b < count(); ++b)
            if (b != a) others *= 1.0 - v[b];
          for (int d = 0; d < 3; ++d) grad[d] += gv[a][d] * others;
        }
      }
      ASSERT_NEAR(val[q], map, 1e-4 + 1e-5 * std::fabs(map)) << kind << " " << q;
      for (int d = 0; d < 3; ++d) {
        // Block d + 1 holds the derivative along axis d. For the y derivative at point 10 the
        // index is 2 * 19575 + 10 = 39160.
        ASSERT_NEAR(val[(d + 1) * n_ + q], grad[d], 2e-4 + 1e-4 * std::fabs(grad[d])) << kind << " " << q;
        worst = std::fmax(worst, std::fabs(grad[d]));
      }
    }
    EXPECT_GT(worst, 0.5) << kind;  // the gradients compared are not all small
  }
}

TEST_F(GaussianMap, ChargeDistributionConservesChargeAndDipole) {
  // Atoms kept away from the faces so that every spread gaussian is whole.
  gridtest::molecule inner = gridtest::make_molecule(12, 5.0f, 1.0f, 2.0f, -3.0f, 11);
  std::vector<float> alpha(12), pre(12, 2.7f), charge(12);
  pbq::gaussian_exponents(pre.data(), inner.radii.data(), alpha.data(), 12);
  // The signs are mixed but the charges add up to 1.06, not 0, so a map that dropped all the
  // charge could not pass the total check.
  for (int a = 0; a < 12; ++a) charge[a] = (a % 3 == 0 ? -0.8f : 0.45f) + 0.01f * a;
  const std::vector<float> alpha_before = alpha;
  for (float scale : {1.0f, 1.7f, 0.37f}) {
    std::vector<float> val(n_, 0.0f);
    grid_record g = grid_;
    g.val = val.data();
    // For this kind the argument that is a level elsewhere scales the exponents, and the last
    // pointer is an input holding the charges. The exponent array is passed as writable memory, so
    // the bytewise comparison after the call requires it to come back with exactly the same bits.
    pbq::gaussian_map(owner_, 12, inner.atoms.data(), alpha.data(), pre.data(), scale,
                      pbq::gaussian_charge_distribution, g, charge.data());
    EXPECT_EQ(std::memcmp(alpha.data(), alpha_before.data(), 12 * sizeof(float)), 0);
    double total = 0.0, moment[3] = {0.0, 0.0, 0.0}, want_total = 0.0, want_moment[3] = {0.0, 0.0, 0.0};
    for (std::int64_t q = 0; q < n_; ++q) {
      double r[3];
      point(g, q, r);
      // The values are summed without a cell volume: each point holds a share of charge, not a
      // density. The first moment must also match the point charges, which fails if a spread
      // gaussian is shifted off its atom even when its total is right.
      total += val[q];
      for (int d = 0; d < 3; ++d) moment[d] += val[q] * r[d];
    }
    for (int a = 0; a < 12; ++a) {
      want_total += charge[a];
      want_moment[0] += charge[a] * inner.atoms[a].x;
      want_moment[1] += charge[a] * inner.atoms[a].y;
      want_moment[2] += charge[a] * inner.atoms[a].z;
    }
    EXPECT_NEAR(total, want_total, 1e-5) << scale;
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(moment[d], want_moment[d], 1e-4) << scale;
  }
  // A zero scale spreads every charge onto its cell corners and leaves the
  // exponents as they were.
  std::vector<float> val(n_, 0.0f);
  grid_record g = grid_;
  g.val = val.data();
  pbq::gaussian_map(owner_, 12, inner.atoms.data(), alpha.data(), pre.data(), 0.0f,
                    pbq::gaussian_charge_distribution, g, charge.data());
  EXPECT_EQ(std::memcmp(alpha.data(), alpha_before.data(), 12 * sizeof(float)), 0);
  double total = 0.0;
  for (float v : val) total += v;
  double want = 0.0;
  for (float c : charge) want += c;
  EXPECT_NEAR(total, want, 1e-5);
  expect_no_work_arrays();
}

TEST_F(GaussianMap, ForcesOfAFieldOnTheGaussians) {
  // Field: a smooth function on the grid. The force on gaussian a is
  // sum_p F(p) dG_a/dr(p).
  std::vector<float> field(n_);
  for (std::int64_t q = 0; q < n_; ++q) {
    double r[3];
    point(grid_, q, r);
    field[q] = static_cast<float>(std::sin(0.3 * r[0]) + 0.2 * r[1] - 0.05 * r[2] * r[2]);
  }
  grid_record g = grid_;
  // For forces the grid values are the input field and the last argument receives the output,
  // three consecutive components per atom.
  g.val = field.data();
  std::vector<float> force(3 * count(), 0.25f);  // forces are added to what is there
  pbq::gaussian_map(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), 1e-6f,
                    pbq::gaussian_forces, g, force.data());
  EXPECT_NE(take_output().find("Calculating Forces\n"), std::string::npos);
  for (int a = 0; a < count(); ++a) {
    // Starts from the 0.25 already in the force array. The gradient is taken with respect to the
    // grid point's position, which has the opposite sign to a derivative with respect to the
    // atom's centre, and no cell volume multiplies the sum.
    double want[3] = {0.25, 0.25, 0.25};
    for (std::int64_t q = 0; q < n_; ++q) {
      double r[3], ga[3];
      point(g, q, r);
      value(a, r, ga);
      for (int d = 0; d < 3; ++d) want[d] += field[q] * ga[d];
    }
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(force[3 * a + d], want[d], 2e-3 + 1e-3 * std::fabs(want[d])) << a << " " << d;
  }

  // A zero field adds nothing.
  std::vector<float> zero(n_, 0.0f);
  g.val = zero.data();
  std::vector<float> untouched(3 * count(), 0.0f);
  pbq::gaussian_map(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), 0.001f,
                    pbq::gaussian_forces, g, untouched.data());
  for (float f : untouched) EXPECT_EQ(f, 0.0f);
}

TEST_F(GaussianMap, NarrowGaussiansStillCountForProductDerivativesAndForces) {
  // Reach below half a spacing and the centre 0.2 spacing below the nearest
  // point along x: the gaussian touches only that point.
  grid_record g = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 5, 5, 5, 0.5f);
  const std::int64_t n = pbq::grid_point_count(g);
  pbq::atom_record at{};
  at.x = -0.1f;
  float alpha = 4.0f;
  const float p = 0.5f;
  const float level = 0.3f;  // reach sqrt(ln(5/3) / 4) = 0.36 A
  const std::int64_t c = pbq::grid_index(g, 2, 2, 2);
  // W is the exponent in units of the spacing, 4 * 0.5^2 = 1, and f is the offset from grid point
  // to centre in spacings, -0.1 / 0.5 = -0.2. Then X = 0.5 * exp(-0.04) = 0.480 and D = -0.8, the
  // same as -2 * alpha * 0.1. The next point along x is 0.4 away, beyond the reach of 0.357.
  const double W = alpha * 0.25, f = -0.2;
  const double X = p * std::exp(-W * f * f);
  const double D = 2.0 * W / 0.5 * f;  // derivative factor per angstrom

  std::vector<float> val(4 * n, 0.0f);
  g.val = val.data();
  pbq::gaussian_map(owner_, 1, &at, &alpha, &p, level, pbq::gaussian_product_derivatives, g, nullptr);
  EXPECT_NEAR(val[c], X, 1e-6);
  EXPECT_NEAR(val[n + c], X * D, 1e-5);
  // The centre has no offset along y, so the derivative is exactly zero and needs no tolerance.
  EXPECT_EQ(val[2 * n + c], 0.0f);

  // With a field of ones the force is the sum of the gradient over the points reached. Only one
  // point is, so the result must equal the derivative block's value there, X * D = -0.384.
  std::vector<float> one(n, 1.0f);
  g.val = one.data();
  float force[3] = {0.0f, 0.0f, 0.0f};
  pbq::gaussian_map(owner_, 1, &at, &alpha, &p, level, pbq::gaussian_forces, g, force);
  EXPECT_NEAR(force[0], X * D, 1e-5);
  EXPECT_EQ(force[1], 0.0f);
}

TEST_F(GaussianMap, FarGaussiansAndUnknownKindsLeaveTheGrid) {
  grid_record g = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 9, 9, 9, 0.5f);
  const std::int64_t n = pbq::grid_point_count(g);
  std::vector<float> val(n, 0.0f);
  g.val = val.data();
  pbq::atom_record far{};
  far.x = 2.0f + 2.37f + 0.05f;  // just beyond the reach of the +x face
  float alpha = 1.0f;
  const float p = 2.7f;
  pbq::gaussian_map(owner_, 1, &far, &alpha, &p, 0.01f, pbq::gaussian_sum, g, nullptr);
  for (float v : val) ASSERT_EQ(v, 0.0f);
  // Discards the log line of the preceding sum, so that the empty-output check for the first
  // unknown kind sees only what its own call printed.
  take_output();
  for (int kind : {3, 5, 0, 14}) {
    pbq::atom_record at{};
    pbq::gaussian_map(owner_, 1, &at, &alpha, &p, 0.01f, kind, g, nullptr);
    EXPECT_EQ(take_output(), "") << kind;
    for (float v : val) ASSERT_EQ(v, 0.0f);
  }
}

TEST_F(GaussianMap, GaussianRecordsGetTheirReach) {
  std::vector<pbq::gaussian_record> records(count());
  for (int a = 0; a < count(); ++a)
    records[a] = pbq::gaussian_record{
        exponents_[a], mol_.atoms[a].x, mol_.atoms[a].y, mol_.atoms[a].z, prefactors_[a], 0, 0.0f, 99.0f};
  std::vector<float> from_records(n_, 0.0f), from_atoms(n_, 0.0f);
  grid_record g = grid_;
  g.val = from_records.data();
  // Each record carries its own exponent, centre and prefactor, so the separate exponent and
  // prefactor arrays are null in this form.
  pbq::gaussian_map(owner_, count(), records.data(), nullptr, nullptr, 0.001f, pbq::gaussian_sum, g, nullptr);
  g.val = from_atoms.data();
  pbq::gaussian_map(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), 0.001f,
                    pbq::gaussian_sum, g, nullptr);
  // Exact equality, without a tolerance, requires both input forms to do the same arithmetic and
  // add the atoms in the same order.
  EXPECT_EQ(from_records, from_atoms);
  // The call writes into the caller's records: each radius becomes the reach at the level just
  // used, so a later call with another level would change it.
  for (int a = 0; a < count(); ++a)
    EXPECT_EQ(records[a].radius, pbq::gaussian_radius_at_level(prefactors_[a], exponents_[a], 0.001f));
}

TEST_F(GaussianMap, BasicFormWeightedSumsAndMaps) {
  // Kind 2: per-atom sums of v * F / D, points with D = 0 left out.
  std::vector<float> field(n_), divisor(n_);
  for (std::int64_t q = 0; q < n_; ++q) {
    field[q] = 0.5f + 0.001f * static_cast<float>(q % 97);
    divisor[q] = q % 7 == 0 ? 0.0f : 2.0f;
  }
  grid_record F = grid_, D = grid_;
  F.val = field.data();
  D.val = divisor.data();
  // Starting from 123 shows that the per-atom results are overwritten, unlike gaussian_forces,
  // which adds to what is there.
  std::vector<float> result(count(), 123.0f);
  pbq::gaussian_map_basic(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), 1e-6f,
                          pbq::gaussian_sum, F, D, F, result.data());
  EXPECT_NE(take_output().find("Calculating Sum of Gaussians\n"), std::string::npos);
  for (int a = 0; a < count(); ++a) {
    double want = 0.0;
    for (std::int64_t q = 0; q < n_; ++q) {
      if (divisor[q] == 0.0f) continue;
      double r[3];
      point(grid_, q, r);
      // A counted point has divisor 2, so its weight is half the field value. At q = 1 that is
      // 0.501 / 2 = 0.2505. Here too the sum has no cell volume.
      want += value(a, r) * field[q] / divisor[q];
    }
    EXPECT_NEAR(result[a], want, 1e-3 + 1e-4 * want) << a;
  }
  EXPECT_EQ(pbq::find_pointer_by_name("g_rad", owner_), nullptr);

  // Kind 6: the same map as gaussian_map, derivatives per spacing.
  std::vector<float> basic(4 * n_, 0.0f), full(4 * n_, 0.0f);
  grid_record T = grid_;
  T.val = basic.data();
  pbq::gaussian_map_basic(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), 0.001f,
                          pbq::gaussian_sum_derivatives, T, D, F, result.data());
  for (float r : result) EXPECT_EQ(r, 0.0f);  // every atom's entry is cleared in its turn
  T.val = full.data();
  pbq::gaussian_map(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), 0.001f,
                    pbq::gaussian_sum_derivatives, T, nullptr);
  for (std::int64_t q = 0; q < n_; ++q) {
    ASSERT_NEAR(basic[q], full[q], 1e-5f * (1.0f + full[q]));
    // A derivative per spacing is the one per angstrom times h = 0.5, so 0.4 in the full map
    // corresponds to 0.2 here. The value block is the same in both and is compared unscaled.
    for (int d = 1; d <= 3; ++d) ASSERT_NEAR(basic[d * n_ + q], full[d * n_ + q] * 0.5f, 1e-4f) << q;
  }

  // Field and divisor of another size than the target are refused.
  grid_record small = pbq::make_grid_geometry(0, 0, 0, 3, 3, 3, 0.5f);
  // The buffer behind it is large enough for the full grid, so only the dimensions 3 x 3 x 3
  // differ from the target. A refused call must return before it clears the results, which is why
  // the 7s survive.
  small.val = divisor.data();
  std::vector<float> kept(count(), 7.0f);
  pbq::gaussian_map_basic(owner_, count(), mol_.atoms.data(), exponents_.data(), prefactors_.data(), 0.001f,
                          pbq::gaussian_sum, F, small, F, kept.data());
  for (float k : kept) EXPECT_EQ(k, 7.0f);
}

}  // namespace
