// Cut points of inside maps, repositioning, and accessible / molecular
// surfaces on grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "pbq/foundation/memtable.h"
#include "pbq/grid/surface_points.h"

namespace {

using Point = std::array<float, 3>;

class SurfacePointsTest : public GridTest {
 protected:
  // The record only borrows the buffers of ival_ and val_. A second call reassigns both vectors,
  // so a record made earlier in the same test must not be used after it.
  pbq::grid_record make_grid(int nx, int ny, int nz, float h) {
    pbq::grid_record g = pbq::make_grid_geometry(0.5f, -0.25f, 1.0f, nx, ny, nz, h);
    ival_.assign(static_cast<size_t>(nx) * ny * nz, 0);
    val_.assign(ival_.size(), 0.0f);
    g.ival = ival_.data();
    g.val = val_.data();
    return g;
  }
  // Sorting drops the order in which a search emits its points, so its result can be compared with
  // the reference as a whole list, duplicates included.
  static std::vector<Point> to_points(const float* p, int n) {
    std::vector<Point> out;
    for (int i = 0; i < n; ++i) out.push_back({p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::int32_t> ival_;
  std::vector<float> val_;
};

// Reference: every grid edge from a point below the last layers, tested on
// its own, in no particular order.
template <class Inside>
std::vector<Point> reference_cuts(const pbq::grid_record& g, Inside&& cut) {
  std::vector<Point> out;
  const float h = g.spacing;
  // Each loop stops one short of the last layer, so the upper end of an edge is always on the
  // grid. It also leaves out edges that run within a last layer, even though both their ends
  // exist.
  for (int k = 0; k + 1 < g.nz; ++k)
    for (int j = 0; j + 1 < g.ny; ++j)
      for (int i = 0; i + 1 < g.nx; ++i) {
        const int d[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (const auto& o : d) {
          // The lower end always goes first and the upper end second. The map predicate depends on
          // this, because it treats the two ends differently.
          if (!cut(pbq::grid_index(g, i, j, k), pbq::grid_index(g, i + o[0], j + o[1], k + o[2]))) continue;
          out.push_back({pbq::grid_position(g, 0, i) + 0.5f * h * o[0],
                         pbq::grid_position(g, 1, j) + 0.5f * h * o[1],
                         pbq::grid_position(g, 2, k) + 0.5f * h * o[2]});
        }
      }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(SurfacePointsTest, MaskCutsMatchBruteForceOnRandomMasks) {
  for (int seed = 1; seed <= 5; ++seed) {
    pbq::grid_record g = make_grid(7 + seed, 5, 6, 0.7f);
    // The generator relies on unsigned wraparound, so each seed gives the same mask on every run.
    unsigned s = 12345u * seed;
    for (auto& v : ival_) {
      s = s * 1103515245u + 12345u;
      // About a third of the points get a label from 1 to 5; the + 1 keeps a chosen point from
      // falling back to 0, which means outside.
      v = ((s >> 16) % 3 == 0) ? static_cast<int>((s >> 8) % 5) + 1 : 0;
    }
    float* pts = nullptr;
    int n = -1;
    ASSERT_EQ(pbq::find_mask_cuts(owner_, g, &pts, &n), 1);
    // Only zero against nonzero counts: neighbours labelled 2 and 5 are both inside, so the edge
    // between them is not a cut.
    const auto want =
        reference_cuts(g, [&](std::int64_t p, std::int64_t q) { return (ival_[p] != 0) != (ival_[q] != 0); });
    EXPECT_EQ(to_points(pts, n), want) << "seed " << seed;
    pbq::release_pointer(owner_, pts);
  }
}

TEST_F(SurfacePointsTest, MapCutsMatchBruteForceAndHalfIsAsymmetric) {
  pbq::grid_record g = make_grid(9, 6, 5, 0.5f);
  // The values lie below, exactly on and above 0.5, so random neighbours also produce the pairs
  // where >= and > give different answers.
  const float levels[] = {0.0f, 0.4f, 0.5f, 0.6f, 1.0f};
  unsigned s = 99u;
  for (auto& v : val_) {
    s = s * 1103515245u + 12345u;
    v = levels[(s >> 16) % 5];
  }
  float* pts = nullptr;
  int n = 0;
  ASSERT_EQ(pbq::find_map_cuts(owner_, g, &pts, &n), 1);
  // A lower end of 0.5 counts as inside, but an upper end of 0.5 is on neither side. So 0.4 to 0.6
  // and 0.5 to 0.4 are cuts, while 0.4 to 0.5 and 0.5 to 0.6 are not.
  const auto want = reference_cuts(
      g, [&](std::int64_t p, std::int64_t q) { return val_[p] >= 0.5f ? val_[q] < 0.5f : val_[q] > 0.5f; });
  EXPECT_EQ(to_points(pts, n), want);

  // (0.5, 0.4) is a cut, (0.4, 0.5) is not.
  std::fill(val_.begin(), val_.end(), 0.4f);
  val_[pbq::grid_index(g, 3, 2, 2)] = 0.5f;  // lower end 0.4 at (2,2,2): no cut; own edges 0.5 -> 0.4: cuts
  ASSERT_EQ(pbq::find_map_cuts(owner_, g, &pts, &n), 1);
  // The three edges that start at the raised point go from 0.5 to 0.4 and are cut; the three that
  // arrive from its lower neighbours go from 0.4 to 0.5 and are not.
  EXPECT_EQ(n, 3);
  // A cut on the arriving x edge would lie 0.25 below this position, so the bound shows which side
  // the cuts are on, not just how many there are.
  for (const auto& p : to_points(pts, n)) EXPECT_TRUE(p[0] >= pbq::grid_position(g, 0, 3));
  pbq::release_pointer(owner_, pts);
}

TEST_F(SurfacePointsTest, EmptyAndFullMapsGiveNoCuts) {
  enable_log();
  pbq::grid_record g = make_grid(5, 5, 5, 1.0f);
  float* pts = nullptr;
  int n = -1;
  // A mask of all 0 and one of all 3 both lack a change between neighbours, so a full map must
  // give no cuts just as an empty one does.
  for (int fill : {0, 3}) {
    std::fill(ival_.begin(), ival_.end(), fill);
    // Drops what was logged before, so the message looked for below has to come from this pass of
    // the loop.
    take_output();
    ASSERT_EQ(pbq::find_mask_cuts(owner_, g, &pts, &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_NE(take_output().find("looks like there are 0 cuts\n"), std::string::npos);
  }
  pbq::release_pointer(owner_, pts);
}

TEST_F(SurfacePointsTest, SingleInteriorPointHasSixEdgeMidpoints) {
  pbq::grid_record g = make_grid(5, 6, 7, 0.5f);
  // The point is away from every face, so three cuts come from its own edges and three from edges
  // that start at its lower neighbours.
  ival_[pbq::grid_index(g, 2, 3, 4)] = 1;
  float* pts = nullptr;
  int n = 0;
  ASSERT_EQ(pbq::find_mask_cuts(owner_, g, &pts, &n), 1);
  ASSERT_EQ(n, 6);
  const float x = pbq::grid_position(g, 0, 2), y = pbq::grid_position(g, 1, 3),
              z = pbq::grid_position(g, 2, 4);
  std::vector<Point> want = {{x - 0.25f, y, z}, {x + 0.25f, y, z}, {x, y - 0.25f, z},
                             {x, y + 0.25f, z}, {x, y, z - 0.25f}, {x, y, z + 0.25f}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(to_points(pts, n), want);
  pbq::release_pointer(owner_, pts);
}

// One long row can add 3 (nx - 1) points, far more than the first block
// holds: the block must grow before it is written past its end.
TEST_F(SurfacePointsTest, LongRowOfCutsGrowsTheBlockInTime) {
  enable_log();
  pbq::grid_record g = make_grid(200, 2, 2, 0.5f);
  // Every second point of the row is set, so each x edge along it joins a set point to a clear one
  // and is cut.
  for (int i = 0; i < 200; i += 2) ival_[pbq::grid_index(g, i, 0, 0)] = 1;
  float* pts = nullptr;
  int n = 0;
  ASSERT_EQ(pbq::find_mask_cuts(owner_, g, &pts, &n), 1);
  // 199 x edges, plus one y and one z edge from each of the 100 set points, i = 0 to 198. The last
  // point, i = 199, starts no edge that is searched.
  EXPECT_EQ(n, 199 + 100 + 100);
  // A point takes three floats of 4 bytes, so 399 points need at least 4788 bytes.
  EXPECT_GE(pbq::pointer_allocated_size(owner_, pts), static_cast<std::int64_t>(n) * 12);
  EXPECT_NE(take_output().find("making more room for more points!\n"), std::string::npos);
  const auto want =
      reference_cuts(g, [&](std::int64_t p, std::int64_t q) { return (ival_[p] != 0) != (ival_[q] != 0); });
  EXPECT_EQ(to_points(pts, n), want);
  pbq::release_pointer(owner_, pts);
}

}  // namespace

namespace {

struct SurfaceCase {
  // Used as the suffix of the test name, so it must be unique within the suite.
  const char* name;
  std::vector<std::array<float, 4>> atoms;  // x, y, z, radius
};

class BuildSurfacesTest : public GridTest, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(BuildSurfacesTest, AccessiblePointsLieOnTheirSphereAndMolecularNearTheAtoms) {
  const SurfaceCase& c = GetParam();
  std::vector<pbq::atom_record> atoms(c.atoms.size());
  std::vector<float> radii;
  for (size_t i = 0; i < atoms.size(); ++i) {
    atoms[i].x = c.atoms[i][0];
    atoms[i].y = c.atoms[i][1];
    atoms[i].z = c.atoms[i][2];
    radii.push_back(c.atoms[i][3]);
  }
  const float h = 0.4f;
  // The grid has to hold each atom's radius plus 1.4. It reaches 6.4 either way in y and z, while
  // the largest atom needs about 3.4.
  pbq::grid_record g = pbq::make_grid_geometry(0.3f, 0.0f, 0.0f, 41, 33, 33, h);
  pbq::atom_record* acc = nullptr;
  pbq::atom_record* mol = nullptr;
  int nacc = -1, nmol = -1;
  ASSERT_EQ(pbq::build_surfaces("acc mol", atoms.data(), radii.data(), static_cast<int>(atoms.size()), &acc,
                                &nacc, &mol, &nmol, &g, owner_),
            1);
  EXPECT_EQ(g.val, nullptr);
  EXPECT_EQ(g.ival, nullptr);
  // Guards the loops below, which would pass without checking a thing on an empty surface, and the
  // later read of acc[0].
  ASSERT_GT(nacc, 50);
  ASSERT_GT(nmol, 50);
  // Distance of a point to the nearest sphere surface of radius r + extra.
  auto gap = [&](const pbq::atom_record& p, float extra) {
    float best = 1e30f;
    for (size_t a = 0; a < atoms.size(); ++a) {
      const float d =
          std::sqrt((p.x - atoms[a].x) * (p.x - atoms[a].x) + (p.y - atoms[a].y) * (p.y - atoms[a].y) +
                    (p.z - atoms[a].z) * (p.z - atoms[a].z));
      best = std::min(best, std::fabs(d - (radii[a] + extra)));
    }
    return best;
  };
  for (int i = 0; i < nacc; ++i) {
    ASSERT_TRUE(std::isfinite(acc[i].x) && std::isfinite(acc[i].y) && std::isfinite(acc[i].z));
    // Cut points start at edge midpoints, which can be a good part of a spacing off the sphere.
    // This tight bound holds only if they were moved onto radius + 1.4, such as 3.2 for the 1.8
    // atom.
    EXPECT_LT(gap(acc[i], 1.4f), 1e-5f) << i;
  }
  for (int i = 0; i < nmol; ++i) {
    ASSERT_TRUE(std::isfinite(mol[i].x) && std::isfinite(mol[i].y) && std::isfinite(mol[i].z));
    // Every molecular point lies on the probe sphere of some accessible point.
    float on_probe = 1e30f;
    for (int a = 0; a < nacc; ++a) {
      const float dx = mol[i].x - acc[a].x, dy = mol[i].y - acc[a].y, dz = mol[i].z - acc[a].z;
      on_probe = std::min(on_probe, std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz) - 1.4f));
    }
    EXPECT_LT(on_probe, 1e-4f) << i;
    // And not inside any atom by more than a grid spacing.
    for (size_t a = 0; a < atoms.size(); ++a) {
      const float dx = mol[i].x - atoms[a].x, dy = mol[i].y - atoms[a].y, dz = mol[i].z - atoms[a].z;
      // With a radius of 1.8 and a spacing of 0.4, a point must stay more than 1.4 from the
      // centre.
      EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), radii[a] - h) << i;
    }
  }
  // A lone atom's molecular surface is its own sphere. With two atoms, points can also lie on the
  // patch where the probe bridges the gap between them, away from both spheres, so this check
  // would not hold.
  if (atoms.size() == 1) {
    for (int i = 0; i < nmol; ++i) EXPECT_LT(gap(mol[i], 0.0f), h) << i;
  }
  EXPECT_STREQ(acc[0].residue, "VAT");
}

// The centres of "two" are about 2.70 apart, less than the 3.2 their radii add up to, so the
// spheres overlap and leave a crease for the probe to bridge.
INSTANTIATE_TEST_SUITE_P(Atoms, BuildSurfacesTest,
                         ::testing::Values(SurfaceCase{"one", {{0.1f, 0.2f, -0.1f, 1.8f}}},
                                           SurfaceCase{
                                               "two", {{-1.2f, 0.0f, 0.1f, 1.7f}, {1.5f, 0.1f, 0.0f, 1.5f}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridTest, BuildSurfacesFreesTheSurfaceNotAskedFor) {
  pbq::atom_record atom{};
  const float r = 1.6f;
  pbq::grid_record g = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 25, 25, 25, 0.5f);
  pbq::atom_record* acc = nullptr;
  // Starts with an old block and a stale count of 7, so the null pointer and zero count below must
  // come from the call and not from the initial values.
  pbq::atom_record* mol = static_cast<pbq::atom_record*>(
      pbq::malloc_Z_plain(owner_, 4, sizeof(pbq::atom_record), "old", nullptr));
  int nacc = -1, nmol = 7;
  ASSERT_EQ(pbq::build_surfaces("acc", &atom, &r, 1, &acc, &nacc, &mol, &nmol, &g, owner_), 1);
  EXPECT_GT(nacc, 0);
  EXPECT_EQ(nmol, 0);
  EXPECT_EQ(mol, nullptr);
  // Equality, not a lower bound: the returned block has no spare room beyond its 36 bytes per
  // point.
  EXPECT_EQ(pbq::pointer_allocated_size(owner_, acc), static_cast<std::int64_t>(nacc) * 36);
  // The roles swap: acc still holds the first call's result and must now be cleared in its turn.
  ASSERT_EQ(pbq::build_surfaces("ms", &atom, &r, 1, &acc, &nacc, &mol, &nmol, &g, owner_), 1);
  EXPECT_EQ(nacc, 0);
  EXPECT_EQ(acc, nullptr);
  EXPECT_GT(nmol, 0);
}

}  // namespace

namespace {

// A 9^3 grid of spacing 1 about the origin: point (i, j, k) at (i-4, j-4, k-4).
class RepositionTest : public GridTest {
 protected:
  // This override replaces the base SetUp, so it has to call it itself. ival_ must keep its size
  // afterwards, since grid_ points into its buffer.
  void SetUp() override {
    GridTest::SetUp();
    grid_ = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 9, 9, 9, 1.0f);
    ival_.assign(9 * 9 * 9, 0);
    grid_.ival = ival_.data();
  }
  // Labels count from 1 and 0 means none, so label 1 stands for atom, target or sphere 0.
  std::int32_t& at(int i, int j, int k) { return ival_[pbq::grid_index(grid_, i, j, k)]; }
  pbq::grid_record grid_{};
  std::vector<std::int32_t> ival_;
};

struct TieCase {
  const char* name;
  int label_plus_x, label_minus_x;  // items at cells (5,4,4) and (3,4,4)
  int want_index;
  float want_x;
};

class RepositionTieTest : public RepositionTest, public ::testing::WithParamInterface<TieCase> {};

// Equal scores: the candidate met first in the search order wins.
TEST_P(RepositionTieTest, FirstCandidateWinsATie) {
  const TieCase& c = GetParam();
  const float targets[] = {1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
  at(5, 4, 4) = c.label_plus_x;
  at(3, 4, 4) = c.label_minus_x;
  float point[3] = {0.0f, 0.0f, 0.0f};
  int index = -7;
  pbq::reposition_points_to_atoms(owner_, grid_, nullptr, 0, point, 1, nullptr, nullptr, 0, targets, 2,
                                  &index, 0.4f, 1);
  EXPECT_EQ(index, c.want_index);
  EXPECT_FLOAT_EQ(point[0], c.want_x);
  EXPECT_EQ(point[1], 0.0f);
  EXPECT_EQ(point[2], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Order, RepositionTieTest,
                         ::testing::Values(TieCase{"plus_first", 1, 2, 0, 0.6f},
                                           TieCase{"labels_swapped", 2, 1, 1, -0.6f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepositionTest, PointMovesRadiallyOntoItsAtomSphere) {
  pbq::atom_record atom{};
  atom.x = 0.2f;
  const float radius = 1.5f;
  at(4, 4, 4) = at(5, 4, 4) = at(4, 5, 4) = 1;
  float point[3] = {1.5f, 0.1f, 0.0f};
  pbq::reposition_points_to_atoms(owner_, grid_, nullptr, 0, point, 1, &atom, &radius, 1, nullptr, 0, nullptr,
                                  0.5f, 0);
  const float dx = point[0] - 0.2f, dy = point[1], dz = point[2];
  // The goal is radius plus offset, 1.5 + 0.5 = 2.0, measured from the atom at x = 0.2 and not
  // from the origin.
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0f, 1e-5f);
  // The start lies (1.3, 0.1) from the centre; an unchanged y to x ratio shows that the point
  // moved along that ray, to about (2.194, 0.153).
  EXPECT_NEAR(point[1] / dx, 0.1f / 1.3f, 1e-5f);
}

// On the border the neighbours are not searched; a label that names no
// target and a point outside the grid are left alone.
TEST_F(RepositionTest, BorderBadLabelsAndFarPointsStayPut) {
  pbq::atom_record atom{};
  const float radius = 1.0f;
  at(1, 0, 4) = 1;  // neighbour of the border cell (0, 0, 4)
  at(4, 4, 4) = 5;  // no atom 5
  at(3, 4, 4) = -2;
  // In order: a point in the border cell, one in the cell with label 5, and two off the grid. The
  // -1e30 gives a cell index too large for an int, so it also tests the range check.
  float points[] = {-3.9f, -4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 30.0f, 0.0f, 0.0f, 0.0f, -1e30f, 0.0f};
  const std::vector<float> before(points, points + 12);
  pbq::reposition_points_to_atoms(owner_, grid_, nullptr, 0, points, 4, &atom, &radius, 1, nullptr, 0,
                                  nullptr, 1.4f, 1);
  EXPECT_EQ(std::vector<float>(points, points + 12), before);
}

// A point at the centre has no direction to move in, and scaling its offset would divide by zero.
TEST_F(RepositionTest, PointOnItsAtomCentreIsReportedAndKept) {
  pbq::atom_record atom{};
  const float radius = 1.0f;
  at(4, 4, 4) = 1;
  float point[3] = {0.0f, 0.0f, 0.0f};
  pbq::reposition_points_to_atoms(owner_, grid_, nullptr, 0, point, 1, &atom, &radius, 1, nullptr, 0, nullptr,
                                  1.4f, 1);
  EXPECT_NE(take_output().find("zero dist encountered\n"), std::string::npos);
  EXPECT_EQ(point[0], 0.0f);
}

TEST_F(RepositionTest, VerticesMoveOnlyTheirPositions) {
  pbq::atom_record atom{};
  const float radius = 1.0f;
  at(4, 4, 4) = at(5, 4, 4) = 1;
  float vertex[11];
  // Gives the eight floats after the position distinct values, so a write to one of them shows up
  // below.
  for (int i = 0; i < 11; ++i) vertex[i] = 100.0f + i;
  vertex[0] = 0.5f;
  vertex[1] = 0.0f;
  vertex[2] = 0.0f;
  int index = -1;
  pbq::reposition_points_to_atoms(owner_, grid_, vertex, 1, nullptr, 0, &atom, &radius, 1, nullptr, 0, &index,
                                  0.0f, 1);
  EXPECT_FLOAT_EQ(vertex[0], 1.0f);
  EXPECT_EQ(index, 0);
  for (int i = 3; i < 11; ++i) EXPECT_EQ(vertex[i], 100.0f + i);
}

// Points slide along their grid edge here and not along the radius. The third lies between (1, 2,
// 0), inside since 5 < 5.29, and (1, 3, 0), outside; its x stays 1 and its y becomes sqrt(4.29),
// about 2.071.
TEST_F(RepositionTest, EdgePointMovesToTheExactSphereCrossing) {
  const float sphere[4] = {0.0f, 0.0f, 0.0f, 2.3f};
  for (int k = 0; k < 9; ++k)
    for (int j = 0; j < 9; ++j)
      for (int i = 0; i < 9; ++i) {
        const float x = i - 4.0f, y = j - 4.0f, z = k - 4.0f;
        at(i, j, k) = x * x + y * y + z * z < 2.3f * 2.3f ? 1 : 0;
      }
  // Midpoints of cut edges on the +x and -x sides, and on a y edge off axis.
  float points[] = {2.5f, 0.0f, 0.0f, -2.5f, 0.0f, 0.0f, 1.0f, 2.5f, 0.0f};
  pbq::reposition_points_to_spheres(owner_, grid_, nullptr, 0, points, 3, sphere, 1, nullptr, 0, 0.0f);
  EXPECT_FLOAT_EQ(points[0], 2.3f);
  EXPECT_FLOAT_EQ(points[3], -2.3f);
  EXPECT_FLOAT_EQ(points[7], std::sqrt(2.3f * 2.3f - 1.0f));
  EXPECT_EQ(points[6], 1.0f);
}

// The edge line through the point misses the sphere of its own cell: there is
// no crossing, so the point keeps its place (no NaN, no sentinel written).
TEST_F(RepositionTest, EdgeLineMissingTheSphereLeavesThePoint) {
  // The edge runs along x at y = 0, 3.5 from the centre of a sphere of radius 1, so the square
  // root for the crossing would be of 1 - 12.25, a negative number.
  const float sphere[4] = {0.0f, 3.5f, 0.0f, 1.0f};
  at(4, 4, 4) = 1;
  float point[3] = {0.5f, 0.0f, 0.0f};
  pbq::reposition_points_to_spheres(owner_, grid_, nullptr, 0, point, 1, sphere, 1, nullptr, 0, 0.0f);
  EXPECT_EQ(point[0], 0.5f);
  EXPECT_EQ(point[1], 0.0f);
  EXPECT_EQ(point[2], 0.0f);
}

}  // namespace
