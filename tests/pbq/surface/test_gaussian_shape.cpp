#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <tuple>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/surface/gaussian_shape.h"
#include "surface_fixture.h"

namespace {

using pbq::gaussian_record;
using pbq::object_handle;
using pbq::shape_moment_set;

class GaussianShape : public SurfaceTest {};

constexpr double p = 2.7;

// The exponent that gives p exp(-alpha d^2) the volume of a sphere of radius r.
double atom_alpha(double r) { return std::pow(0.75 * p * std::sqrt(M_PI), 2.0 / 3.0) / (r * r); }
double sphere_volume(double r) { return 4.0 * M_PI * r * r * r / 3.0; }

std::vector<float> sorted(const float* v, int n) {
  std::vector<float> s(v, v + n);
  std::sort(s.begin(), s.end());
  return s;
}

TEST_F(GaussianShape, JacobiOfKnownMatrices) {
  // A diagonal matrix needs no rotation and stays as it was.
  float diag[9] = {3, 0, 0, 0, -1, 0, 0, 0, 2};
  const std::vector<float> before(diag, diag + 9);
  float d[3], v[9];
  int rotations = -1;
  pbq::vf_jacobi(diag, 3, d, v, &rotations);
  EXPECT_EQ(rotations, 0);
  EXPECT_EQ(d[0], 3.0f);
  EXPECT_EQ(d[1], -1.0f);
  EXPECT_EQ(d[2], 2.0f);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(v[k], k % 4 == 0 ? 1.0f : 0.0f);
  pbq::jacobi_symmetric(diag, 3, d, v);
  EXPECT_EQ(std::vector<float>(diag, diag + 9), before);

  // The tridiagonal matrix of 2s and 1s: 2 - sqrt 2, 2, 2 + sqrt 2.
  float tri[9] = {2, 1, 0, 1, 2, 1, 0, 1, 2};
  pbq::jacobi_symmetric(tri, 3, d, v);
  const std::vector<float> ev = sorted(d, 3);
  EXPECT_NEAR(ev[0], 2.0 - std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(ev[1], 2.0, 1e-6);
  EXPECT_NEAR(ev[2], 2.0 + std::sqrt(2.0), 1e-6);
  EXPECT_EQ(tri[1], 1.0f);
  EXPECT_EQ(tri[5], 1.0f);
}

TEST_F(GaussianShape, JacobiOfRandomSymmetricMatrices) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n : {2, 4, 6}) {
    std::vector<float> a(n * n), keep;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = u(rng);
    keep = a;
    std::vector<float> d(n), v(n * n);
    pbq::jacobi_symmetric(a.data(), n, d.data(), v.data());
    EXPECT_EQ(a, keep);  // made whole again
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        double av = 0.0;
        for (int k = 0; k < n; ++k) av += keep[i * n + k] * v[k * n + j];
        EXPECT_NEAR(av, d[j] * v[i * n + j], 2e-6) << n;
      }
      for (int l = 0; l < n; ++l) {
        double dot = 0.0;
        for (int k = 0; k < n; ++k) dot += v[k * n + j] * v[k * n + l];
        EXPECT_NEAR(dot, j == l ? 1.0 : 0.0, 2e-6);
      }
    }
  }
}

TEST_F(GaussianShape, SymmetricThirdMomentTable) {
  float t[27];
  pbq::fill_sym3_index(t, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  EXPECT_EQ(t[0], 1.0f);                  // xxx
  EXPECT_EQ(t[9 * 1 + 3 * 1 + 1], 2.0f);  // yyy
  EXPECT_EQ(t[1], 4.0f);                  // xxy
  EXPECT_EQ(t[3], 4.0f);                  // xyx
  EXPECT_EQ(t[9], 4.0f);                  // yxx
  EXPECT_EQ(t[9 * 2 + 1], 10.0f);         // zxy
  EXPECT_EQ(t[9 * 1 + 3 * 2 + 2], 9.0f);  // yzz
  const float axes[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(pbq::project_third_moment(t, axes, 0, 0, 0), 2.0f);  // yyy
  EXPECT_EQ(pbq::project_third_moment(t, axes, 2, 2, 1), 5.0f);  // xxz
}

// One atom: the volume of its sphere, central second moments 1/(2 alpha),
// no third moments; the orientation flips all three signs to -1 and then the
// third back to +1.
TEST_F(GaussianShape, SingleAtom) {
  const float r = 1.7f;
  const object_handle mol = make_molecule({0, 0, 0}, {r});
  gaussian_record* set = nullptr;
  int count = 0;
  ASSERT_EQ(pbq::make_atom_gaussians(mol, 0, 1, &set, &count), 1);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(set[0].volume, sphere_volume(r), 1e-4);
  EXPECT_NEAR(set[0].exponent, atom_alpha(r), 1e-5);
  shape_moment_set m;
  float centroid[3], axes[9];
  pbq::gaussian_moments(count, set, &m, centroid, axes);
  EXPECT_NEAR(m.volume, sphere_volume(r), 1e-4);
  for (float l : m.second) EXPECT_NEAR(l, 0.5 / atom_alpha(r), 1e-5);
  for (float t : m.third) EXPECT_EQ(t, 0.0f);
  const float want_axes[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(axes[k], want_axes[k]) << k;

  // "full": the volume table's entry, within one table step.
  pbq::shape_moment_set full;
  ASSERT_EQ(pbq::make_molecule_gaussians(mol, &full, "full", 0), 1);
  const double l_max = std::log(4.0 * 3.14159 * r * r * r / 3.0) - std::log(0.1);
  const double step = std::exp(l_max / 1000.0);
  EXPECT_LE(full.volume, sphere_volume(r) * 1.0001);
  EXPECT_GE(full.volume, sphere_volume(r) / step / 1.0001);
  EXPECT_NEAR(full.second[0], 0.5 / atom_alpha(r), 1e-5);
}

// Two atoms at -d and +d on x: the second moment along x gains d^2; a bond
// overlap takes p^2 exp(-ai aj (2d)^2 / a) (pi / a)^1.5 off the volume.
TEST_F(GaussianShape, TwoAtomsAgainstAnalyticMoments) {
  const float r = 1.6f, d = 0.8f;
  const object_handle mol = make_molecule({-d, 0, 0, d, 0, 0}, {r, r});
  const double a = atom_alpha(r);
  shape_moment_set m;
  ASSERT_EQ(pbq::make_molecule_gaussians(mol, &m, "atoms", 0), 1);
  EXPECT_NEAR(m.volume, 2.0 * sphere_volume(r), 1e-3);
  std::vector<float> l = sorted(m.second, 3);
  EXPECT_NEAR(l[0], 0.5 / a, 1e-5);
  EXPECT_NEAR(l[1], 0.5 / a, 1e-5);
  EXPECT_NEAR(l[2], d * d + 0.5 / a, 1e-5);
  for (float t : m.third) EXPECT_NEAR(t, 0.0f, 1e-5);

  const int bond[3] = {0, 1, 1};
  pbq::km_set_molecule_bond_count(1, mol);
  pbq::km_set_molecule_bonds(bond, mol);
  const double sum = 2.0 * a;
  const double overlap = p * p * std::exp(-a * a * 4.0 * d * d / sum) * std::pow(M_PI / sum, 1.5);
  ASSERT_EQ(pbq::make_molecule_gaussians(mol, &m, "bonds", 0), 1);
  EXPECT_NEAR(m.volume, 2.0 * sphere_volume(r) - overlap, 2e-3);
  take_output();

  // "full" builds the same pair and overlap from its tables: within a few
  // table steps of the analytic value.
  ASSERT_EQ(pbq::make_molecule_gaussians(mol, &m, "full", 0), 1);
  EXPECT_NEAR(m.volume / (2.0 * sphere_volume(r) - overlap), 1.0, 0.01);
  std::printf("two atoms: analytic V1 + V2 - V12 = %.4f, full %.4f\n", 2.0 * sphere_volume(r) - overlap,
              m.volume);
  l = sorted(m.second, 3);
  EXPECT_GT(l[2], l[1]);
}

TEST_F(GaussianShape, FullSetsOfFarAndOfHydrogenAtoms) {
  gaussian_record* set = nullptr;
  int count = 0;
  const object_handle far = make_molecule({0, 0, 0, 20, 0, 0}, {1.7f, 1.5f});
  ASSERT_EQ(pbq::make_full_gaussians(far, 1, &set, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(set[0].order, 0);
  EXPECT_EQ(set[1].order, 0);

  const object_handle hydrogens = make_molecule({0, 0, 0, 0.7f, 0, 0}, {1.0f, 1.0f}, "HH");
  EXPECT_EQ(pbq::make_full_gaussians(hydrogens, 1, &set, &count), 1);
  EXPECT_EQ(count, 0);
  shape_moment_set m;
  m.volume = 5.0f;
  EXPECT_EQ(pbq::make_molecule_gaussians(hydrogens, &m, "atoms", 0), 1);
  EXPECT_EQ(m.volume, 0.0f);
  for (float v : m.second) EXPECT_EQ(v, 0.0f);
  // Kept, the hydrogens count.
  EXPECT_EQ(pbq::make_molecule_gaussians(hydrogens, &m, "atoms", 1), 1);
  EXPECT_GT(m.volume, 0.0f);
  EXPECT_EQ(pbq::make_molecule_gaussians(hydrogens, &m, "spheres", 1), 0);
}

// A blob of atoms in which overlaps of many orders occur.
std::vector<float> blob(int n, std::vector<float>& radii) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  std::vector<float> xyz;
  radii.clear();
  const int side = 6;
  for (int k = 0; static_cast<int>(radii.size()) < n; ++k) {
    const int i = k % side, j = (k / side) % side, l = k / (side * side);
    xyz.insert(xyz.end(), {1.6f * i + jitter(rng), 1.6f * j + jitter(rng), 1.6f * l + jitter(rng)});
    radii.push_back(k % 3 == 0 ? 1.5f : 1.8f);
  }
  return xyz;
}

// With 200 atoms every earlier atom is a candidate; with 201 the k-d tree
// finds them. An atom far from the others changes nothing else, so the two
// paths must make the same records.
TEST_F(GaussianShape, TreeAndBrutePathsAgree) {
  std::vector<float> radii;
  std::vector<float> xyz = blob(200, radii);
  const object_handle brute = make_molecule(xyz, radii);
  xyz.insert(xyz.end(), {200.0f, 200.0f, 200.0f});
  radii.push_back(1.8f);
  const object_handle tree = make_molecule(xyz, radii);

  gaussian_record* a = nullptr;
  gaussian_record* b = nullptr;
  int na = 0, nb = 0;
  ASSERT_EQ(pbq::make_full_gaussians(brute, 1, &a, &na), 1);
  ASSERT_EQ(pbq::make_full_gaussians(tree, 1, &b, &nb), 1);
  ASSERT_GT(na, 400);  // overlaps of several orders were made
  int highest = 0;
  for (int i = 0; i < na; ++i) highest = std::max(highest, a[i].order);
  EXPECT_GE(highest, 3);
  ASSERT_EQ(nb, na + 1);

  auto key = [](const gaussian_record& g) {
    return std::make_tuple(g.order, g.x, g.y, g.z, g.exponent, g.volume);
  };
  std::vector<std::tuple<int, float, float, float, float, float>> ka, kb;
  for (int i = 0; i < na; ++i) ka.push_back(key(a[i]));
  for (int i = 0; i < nb; ++i)
    if (b[i].x != 200.0f) kb.push_back(key(b[i]));
  std::sort(ka.begin(), ka.end());
  std::sort(kb.begin(), kb.end());
  EXPECT_EQ(ka, kb);

  shape_moment_set ma, mb;
  pbq::make_molecule_gaussians(brute, &ma, "full", 0);
  pbq::make_molecule_gaussians(tree, &mb, "full", 0);
  EXPECT_GT(ma.volume, 0.0f);
  EXPECT_NEAR(mb.volume - ma.volume, b[nb - 1].volume, 1e-3 * ma.volume);
}

}  // namespace
