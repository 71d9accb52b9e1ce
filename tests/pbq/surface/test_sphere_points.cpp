/*
 * Tests the sets of unit directions and the dot counts that an area calculation takes from them.
 * Two helpers carry most cases: one gives a vector's length, the other the closest pair of a set,
 * so a test can show that points lie on the unit sphere and do not coincide without listing
 * coordinates. The last cases compare cap shares with the exact value, then run a whole area
 * calculation on a one-atom molecule to tie each sphere level to a dot count and a total.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/surface/area_object.h"
#include "pbq/surface/sphere_points.h"
#include "surface_fixture.h"

namespace {

using pbq::object_handle;

class SpherePoints : public SurfaceTest {};

// Widening to double before multiplying keeps float rounding in the sum from using up the 1e-6
// tolerances.
double norm(const float* v) {
  return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

// Smallest distance between two directions of a set.
double min_separation(const float* v, int n) {
  // Two unit vectors are at most 2 apart, so 10 is replaced by the first pair; a set with fewer
  // than two points returns 10.
  double best = 10.0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      double s = 0.0;
      for (int d = 0; d < 3; ++d)
        s += (double(v[3 * i + d]) - v[3 * j + d]) * (double(v[3 * i + d]) - v[3 * j + d]);
      best = std::min(best, std::sqrt(s));
    }
  return best;
}

TEST_F(SpherePoints, BuiltInSetIsTheTwiceSubdividedIcosahedron) {
  const float* v = pbq::builtin_sphere_points();
  const float first[2][3] = {{0.0f, 0.0f, -1.0f}, {0.850651f, 0.276393f, -0.447214f}};
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(v[d], first[0][d]);
    EXPECT_EQ(v[3 + d], first[1][d]);
    // Vertex 11 is the last of the twelve icosahedron vertices and lies at +z, opposite vertex 0.
    EXPECT_EQ(v[3 * 11 + d], d == 2 ? 1.0f : 0.0f);
  }
  for (int i = 0; i < pbq::builtin_sphere_point_count; ++i) EXPECT_NEAR(norm(v + 3 * i), 1.0, 2e-6) << i;
  // All distinct: the closest pair of the 162 lies about 0.3 apart.
  EXPECT_GT(min_separation(v, pbq::builtin_sphere_point_count), 0.25);
  // The 30 edge midpoints lie halfway (in angle) between two vertices: each
  // is at the half-edge angle from its two nearest vertices.
  for (int m = 12; m < 42; ++m) {
    int near = 0;
    for (int i = 0; i < 12; ++i) {
      double dot = 0.0;
      for (int d = 0; d < 3; ++d) dot += double(v[3 * m + d]) * v[3 * i + d];
      // Half the edge angle is about 0.554, just under the limit, while the next nearest vertices
      // are about 1.02 away. The min keeps a dot product rounded above 1 from turning acos into
      // NaN.
      if (std::acos(std::min(1.0, dot)) < 0.56) ++near;  // half of the 1.107 edge angle
    }
    EXPECT_EQ(near, 2) << m;
  }
}

TEST_F(SpherePoints, IcosahedralSetsAreUnitAndDistinct) {
  const object_handle owner = pbq::new_area_object();
  for (int level : {0, 1, 2, 3}) {
    int n = 0;
    double* normals = static_cast<double*>(pbq::find_pointer_by_name("normals", owner));
    EXPECT_EQ(pbq::icosahedral_normals(level, &n, &normals, owner), 0);
    // Each level splits a face into four: 20, 80, 320, 1280.
    ASSERT_EQ(n, 20 << (2 * level));
    std::vector<float> f(normals, normals + 3 * n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(norm(f.data() + 3 * i), 1.0, 1e-6);
    EXPECT_GT(min_separation(f.data(), n), 0.5 / (1 << level));
    // The face centres are spread evenly: their mean is the origin.
    double mean[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
      for (int d = 0; d < 3; ++d) mean[d] += f[3 * i + d] / n;
    for (double m : mean) EXPECT_NEAR(m, 0.0, 1e-6);
  }
  int n = 0;
  double* normals = static_cast<double*>(pbq::find_pointer_by_name("normals", owner));
  // Levels are capped: 9 yields 20480 = 20 * 4^5, the count of level 5.
  pbq::icosahedral_normals(9, &n, &normals, owner);
  EXPECT_EQ(n, 20480);
}

TEST_F(SpherePoints, LatitudeRingSetsOfLevelOne) {
  // A ring at x = 0.5 or -0.5 on the unit sphere has radius sqrt(1 - 0.25), which is h.
  const float h = std::sqrt(3.0f) / 2.0f;
  const float tri[8][3] = {{0.5f, h, 0},  {0.5f, 0, h},  {-0.5f, -h, 0}, {-0.5f, 0, h},
                           {0.5f, -h, 0}, {0.5f, 0, -h}, {-0.5f, h, 0},  {-0.5f, 0, -h}};
  // Room for the larger of the two level-one sets, 10 points.
  std::vector<float> out(3 * 10, 99.0f);
  int count = 0;
  EXPECT_EQ(pbq::sphere_points(out.data(), &count, "tri", 1), 1);
  ASSERT_EQ(count, 8);
  for (int i = 0; i < 8; ++i)
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(out[3 * i + d], tri[i][d], 1e-6) << i << " " << d;

  EXPECT_EQ(pbq::sphere_points(out.data(), &count, "triangle2", 1), 1);
  ASSERT_EQ(count, 10);
  EXPECT_EQ(out[0], 1.0f);
  // Float 27 is the x of point 9, so the set starts and ends at the poles of the x axis, with two
  // rings of four between.
  EXPECT_EQ(out[27], -1.0f);
  for (int k = 0; k < 8; ++k) {
    const float* v = out.data() + 3 * (k + 1);
    EXPECT_FLOAT_EQ(v[0], k < 4 ? 0.5f : -0.5f);
    const double angle = std::atan2(v[2], v[1]) * 180.0 / M_PI;
    // The second ring is turned by 45 degrees, so its points face the gaps of the first.
    const double want = k < 4 ? 90.0 * k : 45.0 + 90.0 * (k - 4);
    // atan2 gives -90 where 270 is wanted; the remainder maps that difference of -360 to 0.
    EXPECT_NEAR(std::remainder(angle - want, 360.0), 0.0, 1e-4) << k;
  }
  // An unknown name still returns 1; only the zero count tells the caller that no points came
  // back.
  EXPECT_EQ(pbq::sphere_points(out.data(), &count, "square", 1), 1);
  EXPECT_EQ(count, 0);
}

TEST_F(SpherePoints, LatitudeRingSetsAreUnitAndFillTheirCount) {
  for (const char* name : {"tri", "tri2"})
    for (int level : {1, 2, 5, 12}) {
      const int want = pbq::sphere_points_count(name, level);
      std::vector<float> out(3 * want + 3, 7.0f);
      int count = -1;
      pbq::sphere_points(out.data(), &count, name, level);
      ASSERT_EQ(count, want);
      EXPECT_EQ(out[3 * want], 7.0f);  // nothing written past the set
      for (int i = 0; i < count; ++i) EXPECT_NEAR(norm(out.data() + 3 * i), 1.0, 2e-6) << name << level << i;
      EXPECT_GT(min_separation(out.data(), count), 0.1 / level) << name << level;
    }
}

// Equal-weight quadrature of a polar cap on the finest set: the share of the
// directions within the cap is the cap's share of the sphere.
TEST_F(SpherePoints, FinestSetIntegratesCapsWithinOnePercent) {
  const object_handle owner = pbq::new_area_object();
  int n = 0;
  double* normals = nullptr;
  pbq::icosahedral_normals(5, &n, &normals, owner);
  for (double cos_t : {0.8, 0.3, -0.5}) {
    for (int axis = 0; axis < 3; ++axis) {
      int inside = 0;
      // A unit normal's component along an axis is the cosine of its angle to that axis, so a
      // larger value than cos_t means inside the cap.
      for (int i = 0; i < n; ++i) inside += normals[3 * i + axis] > cos_t;
      // For cos_t = 0.8 the share is 0.1, about 2048 of 20480 directions.
      const double exact = (1.0 - cos_t) / 2.0;
      EXPECT_NEAR(double(inside) / n / exact, 1.0, 0.01) << cos_t << " axis " << axis;
    }
  }
}

// The dots an area calculation uses for each sphere level.
TEST_F(SpherePoints, SphereLevelSelectsTheDotSet) {
  const object_handle mol = make_molecule({0, 0, 0}, {1.6f});
  struct Case {
    // Tells a level never set (162 dots) from level 0 set explicitly (20 dots).
    bool set;
    int level;
    int dots;
  };
  // Negative levels -n give 4n(n+1) dots: -3 gives 4 * 3 * 4 = 48, and -500 is held at n = 71.
  // Positive levels stop at 20480.
  for (const Case c : {Case{false, 0, 162}, Case{true, 0, 20}, Case{true, 1, 80}, Case{true, 7, 20480},
                       Case{true, -3, 48}, Case{true, -500, 4 * 71 * 72}}) {
    const object_handle area = pbq::new_area_object();
    pbq::set_area_molecule(mol, area);
    if (c.set) pbq::set_area_sphere_level(c.level, area);
    pbq::km_area(area);
    EXPECT_EQ(pbq::find_area_object(area)->point_count, c.dots) << c.level;
    float total = 0.0f;
    EXPECT_EQ(pbq::get_area_total(&total, area), 1);
    // The expected total is the area of a sphere of radius 3, met within one percent even with 20
    // dots.
    EXPECT_NEAR(total, 4.0 * M_PI * 9.0, 0.01 * 4.0 * M_PI * 9.0) << c.level;
    pbq::delete_area_object(area);
  }
}

}  // namespace
