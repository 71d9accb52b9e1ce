#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "pbq/foundation/kdtree.h"

namespace {

using pbq::kdtree;

// Indices of points[0..limit) within r of q, by the same float arithmetic a
// caller would use: squared distance <= r^2.
std::vector<int> brute_force(const std::vector<float>& pts, const float* q, float r, int limit) {
  std::vector<int> out;
  const float r2 = r * r;
  for (int i = 0; i < limit; ++i) {
    const float dx = pts[3 * i] - q[0], dy = pts[3 * i + 1] - q[1], dz = pts[3 * i + 2] - q[2];
    const float s = dx * dx + dy * dy + dz * dz;
    if (s <= r2) out.push_back(i);
  }
  return out;
}

std::vector<int> tree_search(const kdtree& t, const float* q, float r, int limit) {
  const int n = pbq::kdtree_ball_search(q, r, t, limit);
  std::vector<int> out(t.results, t.results + n);
  std::sort(out.begin(), out.end());
  return out;
}

struct Tree {
  kdtree t;
  Tree(const std::vector<float>& pts) {
    pbq::kdtree_create(t, static_cast<int>(pts.size() / 3), 3);
    pbq::kdtree_insert(pts.data(), 0, static_cast<int>(pts.size() / 3), t);
  }
  ~Tree() { pbq::kdtree_free(t); }
};

TEST(KdTree, NodeIHoldsPointIAndDistancesAreReported) {
  const std::vector<float> pts = {0, 0, 0, 1, 0, 0, -1, 2, 0, 3, 3, 3, 0.5f, -1, 2};
  Tree tr(pts);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tr.t.nodes[i].point, i);
  EXPECT_EQ(tr.t.nodes[0].axis, 1);
  EXPECT_EQ(tr.t.size, 5);
  const float q[3] = {0, 0, 0};
  const int n = pbq::kdtree_ball_search(q, 1.0f, tr.t, 5);
  ASSERT_EQ(n, 2);
  for (int k = 0; k < n; ++k) {
    const int i = tr.t.results[k];
    EXPECT_FLOAT_EQ(tr.t.distances[k], i == 0 ? 0.0f : 1.0f);
  }
}

TEST(KdTree, LimitKeepsOnlyEarlierPoints) {
  std::vector<float> pts;
  for (int i = 0; i < 20; ++i) pts.insert(pts.end(), {float(i % 3), float(i % 5), 0});
  Tree tr(pts);
  const float q[3] = {1, 2, 0};
  EXPECT_EQ(pbq::kdtree_ball_search(q, 100.0f, tr.t, 0), 0);
  for (int limit = 0; limit <= 20; ++limit)
    EXPECT_EQ(tree_search(tr.t, q, 100.0f, limit), brute_force(pts, q, 100.0f, limit));
  EXPECT_EQ(pbq::kdtree_ball_search(q, -1.0f, tr.t, 20), 0);
}

// Lattice points with integer radii: many points lie exactly at the radius
// and many share a node's split coordinate.
TEST(KdTree, MatchesBruteForceOnLatticeTies) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> cell(-4, 4);
  std::vector<float> pts;
  for (int i = 0; i < 600; ++i) pts.insert(pts.end(), {float(cell(gen)), float(cell(gen)), float(cell(gen))});
  Tree tr(pts);
  for (int k = 0; k < 300; ++k) {
    const float q[3] = {float(cell(gen)), float(cell(gen)), float(cell(gen))};
    const float r = float(k % 5);
    const int limit = k % 3 == 0 ? 600 : (k * 7) % 600;
    ASSERT_EQ(tree_search(tr.t, q, r, limit), brute_force(pts, q, r, limit)) << "query " << k;
  }
}

TEST(KdTree, MatchesBruteForceOnRandomPoints) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(-20.0f, 20.0f);
  std::vector<float> pts;
  for (int i = 0; i < 3000; ++i) pts.insert(pts.end(), {u(gen), u(gen), u(gen)});
  Tree tr(pts);
  for (int k = 0; k < 200; ++k) {
    // Every fourth query sits on a stored point with a radius equal to its
    // distance to another stored point, so that point lies on the boundary.
    float q[3] = {u(gen), u(gen), u(gen)};
    float r = 0.5f + 0.05f * float(k);
    if (k % 4 == 0) {
      const int a = k, b = k + 1000;
      std::copy(pts.begin() + 3 * a, pts.begin() + 3 * a + 3, q);
      const float dx = pts[3 * b] - q[0], dy = pts[3 * b + 1] - q[1], dz = pts[3 * b + 2] - q[2];
      r = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    ASSERT_EQ(tree_search(tr.t, q, r, 3000), brute_force(pts, q, r, 3000)) << "query " << k;
  }
}

TEST(KdTree, ClearGrowAndRefill) {
  std::vector<float> pts;
  for (int i = 0; i < 50; ++i) pts.insert(pts.end(), {float(i), float(-i), float(i % 4)});
  kdtree t;
  pbq::kdtree_create(t, 10, 3);
  pbq::kdtree_insert(pts.data(), 0, 10, t);
  pbq::kdtree_clear(t);
  EXPECT_EQ(t.size, 0);
  EXPECT_EQ(t.nodes[0].axis, 0);
  pbq::kdtree_grow(t, 50);
  pbq::kdtree_insert(pts.data(), 0, 50, t);
  const float q[3] = {20, -20, 1};
  EXPECT_EQ(tree_search(t, q, 6.5f, 50), brute_force(pts, q, 6.5f, 50));
  // Clearing after a fill and filling again gives the same answers.
  pbq::kdtree_clear(t);
  pbq::kdtree_insert(pts.data(), 0, 50, t);
  EXPECT_EQ(tree_search(t, q, 6.5f, 50), brute_force(pts, q, 6.5f, 50));
  pbq::kdtree_free(t);
}

}  // namespace

namespace {

// A point whose coordinates hold no number lies within no radius, wherever
// it stands in the tree (the root included).
TEST(KdTree, PointsWithoutANumberAreNeverFound) {
  const float nan = std::nanf("");
  const struct {
    int bad;   // index of the point with a NaN coordinate
    int axis;  // which coordinate
  } cases[] = {{0, 0}, {0, 2}, {3, 1}, {7, 2}, {11, 0}};
  for (const auto& c : cases) {
    std::vector<float> pts;
    for (int i = 0; i < 12; ++i) pts.insert(pts.end(), {float(i % 4), float(i % 3), float(i / 6)});
    pts[3 * c.bad + c.axis] = nan;
    Tree tr(pts);
    const float q[3] = {1.5f, 1.0f, 0.5f};
    const std::vector<int> got = tree_search(tr.t, q, 100.0f, 12);
    EXPECT_EQ(got, brute_force(pts, q, 100.0f, 12)) << "point " << c.bad;
    EXPECT_EQ(std::count(got.begin(), got.end(), c.bad), 0) << "point " << c.bad;
    EXPECT_EQ(got.size(), 11u) << "point " << c.bad;
  }
}

}  // namespace
