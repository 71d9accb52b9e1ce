#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/surface/area_object.h"
#include "pbq/surface/sphere_points.h"
#include "surface_fixture.h"

namespace {

using pbq::object_handle;

constexpr float probe = 1.4f;

class Area : public SurfaceTest {
 protected:
  struct Result {
    float total = 0.0f;
    std::vector<float> atom_area;
    std::vector<float> force;  // the area forces of the calculation
  };
  // One calculation on a fresh area object.
  static Result run(object_handle mol, int level, bool forces, int mode = 1, bool set_level = true) {
    const object_handle area = pbq::new_area_object();
    pbq::set_area_molecule(mol, area);
    if (set_level) pbq::set_area_sphere_level(level, area);
    if (forces) pbq::set_area_force_flag(1, area);
    if (mode != 1) pbq::set_area_mode(mode, area);
    pbq::km_area(area);
    Result r;
    pbq::get_area_total(&r.total, area);
    const pbq::area_object* a = pbq::find_area_object(area);
    r.atom_area.assign(a->atom_area, a->atom_area + a->atom_area_count);
    for (int k = 0;; ++k) {
      float f;
      if (pbq::get_area_atom_force(&f, k, area) != 1) break;
      r.force.push_back(f);
    }
    pbq::delete_area_object(area);
    return r;
  }
};

TEST_F(Area, NewObjectHasNoResults) {
  const object_handle area = pbq::new_area_object();
  float v = -1.0f;
  EXPECT_EQ(pbq::get_area_total(&v, area), 0);
  EXPECT_EQ(pbq::get_area_atom_force(&v, 0, area), 0);
  EXPECT_EQ(v, -1.0f);
  EXPECT_EQ(pbq::area_probe_is_set(area), 0);
  EXPECT_EQ(pbq::find_area_object(area)->probe, 1.4f);
  EXPECT_EQ(pbq::get_area_mode(area), 0);
  EXPECT_EQ(pbq::delete_area_object(area), 1);
  take_output();
  EXPECT_EQ(pbq::get_area_total(&v, area), -1);
}

TEST_F(Area, FailuresWriteNoResult) {
  const object_handle area = pbq::new_area_object();
  EXPECT_EQ(pbq::km_area(area), 0);
  EXPECT_NE(take_output().find("No molecule associated with area handle \n"), std::string::npos);

  const object_handle bare = pbq::km_create_molecule();
  pbq::km_set_molecule_atom_count(1, bare);
  pbq::set_area_molecule(bare, area);
  pbq::km_area(area);
  EXPECT_NE(take_output().find("Area object has molecule with no coordinates!\n"), std::string::npos);

  // Coordinates but neither radii nor anything to assign them from.
  const float xyz[3] = {0, 0, 0};
  pbq::km_set_molecule_coordinates(xyz, bare);
  pbq::km_area(area);
  EXPECT_NE(take_output().find("there are no atoms of non-zero radii! radii must be assigned\n"),
            std::string::npos);
  float total;
  EXPECT_EQ(pbq::get_area_total(&total, area), 0);

  // A handle that names no area object (here a molecule) is refused and
  // nothing is written into the molecule.
  EXPECT_EQ(pbq::km_area(bare), 0);
  EXPECT_EQ(pbq::find_pointer_by_name("apos:km_area", bare), nullptr);
}

TEST_F(Area, IsolatedAtomIsItsWholeSphere) {
  const object_handle mol = make_molecule({1, 2, 3}, {1.6f});
  const Result r = run(mol, 0, false, 1, false);
  const pbq::area_exp_table_view t = pbq::area_exp_table();
  ASSERT_NE(t.table, nullptr);
  // Every dot is exposed with burial 0 and weight w0 x table[0].
  const double want = 4.0 * 3.14159 * 9.0 * std::exp(-t.step / 2.0);
  EXPECT_NEAR(r.total, want, 1e-5 * want);
  EXPECT_NEAR(r.total, 4.0 * M_PI * 9.0, 0.003 * 4.0 * M_PI * 9.0);
  ASSERT_EQ(r.atom_area.size(), 1u);
  EXPECT_EQ(r.atom_area[0], r.total);
  // The table of that calculation: 40 x the exponent, 200 entries per unit.
  const double v23 = std::pow(12.566370614359172 / (3.0 * 2.7), 2.0 / 3.0);
  EXPECT_NEAR(t.largest_exponent, 10.44661081647967 / (v23 * 9.0), 1e-6);
  EXPECT_EQ(t.entries, static_cast<int>(40.0f * t.largest_exponent * 200.0f));

  // Hard dots count the whole sphere exactly.
  const Result dots = run(mol, 2, false, 0);
  EXPECT_NEAR(dots.total, 4.0 * 3.14159 * 9.0, 1e-4);
}

// Two overlapping spheres against the analytic caps: sphere i loses a cap of
// height h_i = R_i - (D^2 + R_i^2 - R_j^2) / (2 D), area 2 pi R_i h_i.
TEST_F(Area, TwoSpheresMatchAnalyticCaps) {
  struct Case {
    float r1, r2, distance;
  };
  for (const Case c : {Case{1.6f, 1.6f, 1.9f}, Case{1.7f, 1.2f, 1.5f}}) {
    const object_handle mol = make_molecule({0, 0, 0, c.distance, 0.3f, -0.2f}, {c.r1, c.r2});
    const float D = std::hypot(c.distance, 0.3f, -0.2f);
    const Result r = run(mol, 5, false, 0);
    const double R[2] = {c.r1 + probe, c.r2 + probe};
    for (int i = 0; i < 2; ++i) {
      const double h = R[i] - (D * D + R[i] * R[i] - R[1 - i] * R[1 - i]) / (2.0 * D);
      const double exact = 4.0 * M_PI * R[i] * R[i] - 2.0 * M_PI * R[i] * h;
      EXPECT_NEAR(r.atom_area[i] / exact, 1.0, 0.01) << c.r1 << " " << c.r2 << " atom " << i;
      std::printf("caps r %.2f/%.2f D %.3f atom %d: area %.4f analytic %.4f\n", c.r1, c.r2, D, i,
                  r.atom_area[i], exact);
    }
    EXPECT_NEAR(r.total, r.atom_area[0] + r.atom_area[1], 1e-3);
  }
}

// Atoms further apart than the close-contact limit are buried through the
// proximity cells; the caps still come out right.
TEST_F(Area, SpheresBuriedThroughTheCellLists) {
  const float D = 3.5f;
  const object_handle mol = make_molecule({0, 0, 0, D, 0, 0}, {1.6f, 1.6f});
  const Result r = run(mol, 5, false, 0);
  const double R = 3.0, h = R - D / 2.0;
  const double exact = 4.0 * M_PI * R * R - 2.0 * M_PI * R * h;
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(r.atom_area[i] / exact, 1.0, 0.01) << i;
    std::printf("cell-list caps D %.2f atom %d: area %.4f analytic %.4f\n", D, i, r.atom_area[i], exact);
  }
}

// A dense cluster where every atom has more than 100 close neighbours: with
// hard dots and every pair in close contact, the area is exactly the count of
// dots outside all other spheres.
TEST_F(Area, ManyCloseNeighboursAreAllKept) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.55f, 0.55f);
  const int n = 130;
  std::vector<float> xyz(3 * n), radii(n, 1.0f);
  for (float& v : xyz) v = u(rng);
  for (int i = 0; i < n; ++i) radii[i] = 0.8f + 0.004f * i;
  const object_handle mol = make_molecule(xyz, radii);
  const Result r = run(mol, 2, false, 0);

  const int level_dots = 320;
  int n_dots = 0;
  double* normals = nullptr;
  const object_handle owner = pbq::new_area_object();
  pbq::icosahedral_normals(2, &n_dots, &normals, owner);
  ASSERT_EQ(n_dots, level_dots);
  for (int i = 0; i < n; ++i) {
    const float R = radii[i] + probe;
    int exposed = 0;
    for (int k = 0; k < n_dots; ++k) {
      float p[3];
      for (int d = 0; d < 3; ++d) p[d] = xyz[3 * i + d] + R * static_cast<float>(normals[3 * k + d]);
      bool buried = false;
      for (int j = 0; j < n && !buried; ++j) {
        if (j == i) continue;
        float s = 0.0f;
        for (int d = 0; d < 3; ++d) s += (p[d] - xyz[3 * j + d]) * (p[d] - xyz[3 * j + d]);
        const float rj = radii[j] + probe;
        buried = s < rj * rj;
      }
      exposed += !buried;
    }
    const float w0 = 4.0f * 3.14159f * R * R / static_cast<float>(n_dots);
    EXPECT_NEAR(r.atom_area[i], exposed * w0, 1e-3 * (1 + exposed * w0)) << i;
  }
}

TEST_F(Area, HydrogensGetNoAreaAndBuryNothing) {
  const std::vector<float> xyz = {0, 0, 0, 1.0f, 0, 0};
  const object_handle with_h = make_molecule(xyz, {1.7f, 1.0f}, "CH");
  const Result r = run(with_h, 1, false);
  ASSERT_EQ(r.atom_area.size(), 2u);
  EXPECT_EQ(r.atom_area[1], 0.0f);
  const Result alone = run(make_molecule({0, 0, 0}, {1.7f}), 1, false);
  EXPECT_FLOAT_EQ(r.atom_area[0], alone.total);

  // With every atom taken as carbon the hydrogen counts and buries.
  const object_handle area = pbq::new_area_object();
  pbq::set_area_molecule(with_h, area);
  pbq::set_area_sphere_level(1, area);
  // No operation sets the option; the record field is what the calculation reads.
  auto* rec = const_cast<pbq::area_object*>(pbq::find_area_object(area));
  rec->all_carbon = 1;
  rec->all_carbon_set = 1;
  pbq::km_area(area);
  const pbq::area_object* a = pbq::find_area_object(area);
  EXPECT_GT(a->atom_area[1], 0.0f);
  EXPECT_LT(a->atom_area[0], alone.total);
}

// The area forces are -dA/dx: against central differences of the total
// area, and summing to zero over the atoms.
TEST_F(Area, ForcesAreMinusTheDerivativeOfTheArea) {
  const std::vector<float> xyz = {0.0f, 0.0f,  0.0f,  1.52f, 0.1f, 0.0f, 2.1f, 1.45f,
                                  0.2f, -0.6f, -1.3f, 0.4f,  3.6f, 1.6f, -0.5f};
  const std::vector<float> radii = {1.7f, 1.7f, 1.6f, 1.65f, 1.7f};
  const int n = 5;
  const int level = 4;
  const Result r = run(make_molecule(xyz, radii), level, true);
  ASSERT_EQ(r.force.size(), 3u * n);

  double sum[3] = {0, 0, 0}, largest = 0.0;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      sum[c] += r.force[3 * i + c];
      largest = std::max(largest, std::fabs(double(r.force[3 * i + c])));
    }
  ASSERT_GT(largest, 1.0);
  for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-4 * largest);

  const float h = 0.01f;
  double worst = 0.0;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      std::vector<float> plus = xyz, minus = xyz;
      plus[3 * i + c] += h;
      minus[3 * i + c] -= h;
      const double ap = run(make_molecule(plus, radii), level, true).total;
      const double am = run(make_molecule(minus, radii), level, true).total;
      const double derivative = (ap - am) / (2.0 * h);
      EXPECT_NEAR(r.force[3 * i + c], -derivative, 0.05 * largest) << "atom " << i << " axis " << c;
      worst = std::max(worst, std::fabs(r.force[3 * i + c] + derivative) / largest);
    }
  RecordProperty("largest_force", std::to_string(largest));
  RecordProperty("worst_relative_deviation", std::to_string(worst));
  std::printf("largest area force %.4f, worst deviation from -dA/dx %.4f of it, force sum %.2e %.2e %.2e\n",
              largest, worst, sum[0], sum[1], sum[2]);
}

// Two overlapping atoms on the x axis: pulling them apart uncovers area, so
// the area force (towards less area) on each points at the other.
TEST_F(Area, ForcesPullOverlappingAtomsTogether) {
  const Result r = run(make_molecule({0, 0, 0, 2.5f, 0, 0}, {1.7f, 1.7f}), 3, true);
  ASSERT_EQ(r.force.size(), 6u);
  EXPECT_GT(r.force[0], 1.0f);
  EXPECT_LT(r.force[3], -1.0f);
  const Result apart = run(make_molecule({0, 0, 0, 2.6f, 0, 0}, {1.7f, 1.7f}), 3, true);
  EXPECT_GT(apart.total, r.total);
  EXPECT_NEAR(r.force[0] + r.force[3], 0.0f, 1e-4f);
}

TEST_F(Area, RepeatedCalculationsAppendForces) {
  const object_handle mol = make_molecule({0, 0, 0, 2.0f, 0, 0, 0, 2.2f, 0}, {1.7f, 1.6f, 1.5f});
  const object_handle area = pbq::new_area_object();
  pbq::set_area_molecule(mol, area);
  pbq::set_area_sphere_level(1, area);
  pbq::set_area_force_flag(1, area);
  pbq::km_area(area);
  float first = 0.0f;
  ASSERT_EQ(pbq::get_area_atom_force(&first, 0, area), 1);
  float total1 = 0.0f;
  pbq::get_area_total(&total1, area);

  const float moved[9] = {0.3f, 0, 0, 2.0f, 0, 0, 0, 2.2f, 0};
  pbq::km_set_molecule_coordinates(moved, mol);
  pbq::km_area(area);
  EXPECT_EQ(pbq::find_area_object(area)->atom_force_count, 18);
  float again = 0.0f;
  EXPECT_EQ(pbq::get_area_atom_force(&again, 0, area), 1);
  EXPECT_EQ(again, first);
  float second = 0.0f;
  EXPECT_EQ(pbq::get_area_atom_force(&second, 9, area), 1);
  EXPECT_NE(second, first);
  EXPECT_EQ(pbq::get_area_atom_force(&second, 18, area), 0);
  float total2 = 0.0f;
  pbq::get_area_total(&total2, area);
  EXPECT_NE(total1, total2);
  // The per-calculation blocks were re-used, not made again.
  EXPECT_NE(pbq::find_pointer_by_name("apos:km_area", area), nullptr);
}

}  // namespace
