// Patch counting of surface potentials.
#include <gtest/gtest.h>

#include <vector>

#include "grid_fixture.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/grid/patches.h"

namespace {

// Runs the patch counter over a 12 x 12 x 12 grid of spacing 1, with points placed in the middle
// of chosen cells, well away from the boundaries between them. count() returns the number of
// patches, and the number given to each point comes back through its vector. That vector is filled
// with -9 first, so a -9 that is still there marks a point the counter skipped. The last test
// calls the flood fill directly on a larger grid of its own.
class PatchesTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    grid_ = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 12, 12, 12, 1.0f);
    // The map starts with stale 7s, so the counts must not depend on a zeroed map, and a run that
    // should do nothing can be checked for writes.
    cells_.assign(12 * 12 * 12, 7.0f);
    grid_.val = cells_.data();
  }
  // A point in the middle of cell (i, j, k).
  pbq::atom_record at_cell(int i, int j, int k) const {
    pbq::atom_record a{};
    a.x = pbq::grid_position(grid_, 0, i) + 0.5f;
    a.y = pbq::grid_position(grid_, 1, j) + 0.5f;
    a.z = pbq::grid_position(grid_, 2, k) + 0.5f;
    return a;
  }
  int count(const std::vector<pbq::atom_record>& pts, const std::vector<float>& pot,
            std::vector<float>& patch, float threshold, int sign) {
    patch.assign(pts.size(), -9.0f);
    int n = -1;
    EXPECT_EQ(pbq::count_potential_patches(pts.data(), pot.data(), patch.data(), static_cast<int>(pts.size()),
                                           &grid_, threshold, &n, sign),
              1);
    return n;
  }
  pbq::grid_record grid_{};
  std::vector<float> cells_;
};

TEST_F(PatchesTest, TwoBlobsAreTwoPatches) {
  std::vector<pbq::atom_record> pts;
  for (int i = 2; i <= 4; ++i)
    for (int j = 2; j <= 4; ++j) pts.push_back(at_cell(i, j, 3));
  for (int i = 7; i <= 9; ++i)
    for (int k = 6; k <= 9; ++k) pts.push_back(at_cell(i, 8, k));
  std::vector<float> pot(pts.size(), 2.0f);
  std::vector<float> patch;
  EXPECT_EQ(count(pts, pot, patch, 1.0f, 1), 2);
  // Patch numbers follow the order of the points: the first loop pushes 3 * 3 = 9 points, so
  // indexes 0 to 8 are patch 1 and the other 12 are patch 2.
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(patch[i], i < 9 ? 1.0f : 2.0f) << i;
}

struct NeighbourCase {
  const char* name;
  int di, dj, dk;
  // Serves as the expected count and as the second point's number: 1 when it joins the first
  // point's patch, 2 when it starts its own.
  int patches;
};

class PatchNeighbourTest : public PatchesTest, public ::testing::WithParamInterface<NeighbourCase> {};

TEST_P(PatchNeighbourTest, FacesAndEdgesJoinCornersDoNot) {
  const NeighbourCase& c = GetParam();
  std::vector<pbq::atom_record> pts = {at_cell(5, 5, 5), at_cell(5 + c.di, 5 + c.dj, 5 + c.dk)};
  std::vector<float> pot = {1.0f, 1.0f};
  std::vector<float> patch;
  EXPECT_EQ(count(pts, pot, patch, 0.0f, 1), c.patches);
  EXPECT_EQ(patch[0], 1.0f);
  EXPECT_EQ(patch[1], static_cast<float>(c.patches));
}

INSTANTIATE_TEST_SUITE_P(Cells, PatchNeighbourTest,
                         ::testing::Values(NeighbourCase{"face", 0, 0, 1, 1},
                                           NeighbourCase{"edge", 1, 0, -1, 1},
                                           NeighbourCase{"corner", 1, -1, 1, 2},
                                           NeighbourCase{"apart", 2, 0, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SignCase {
  const char* name;
  int sign;
  std::vector<float> want;  // patch numbers; -9 = left alone
};

class PatchSignTest : public PatchesTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(PatchSignTest, SignSelectsThePoints) {
  const SignCase& c = GetParam();
  std::vector<pbq::atom_record> pts = {at_cell(2, 2, 2), at_cell(5, 5, 5), at_cell(8, 8, 8)};
  // The middle value equals the threshold and is picked by both signs: 1 takes values from 0.5 up,
  // -1 takes values from 0.5 down, without negating the threshold. The cells lie three apart, so
  // each picked point is a patch of its own.
  std::vector<float> pot = {-1.0f, 0.5f, 3.0f};
  std::vector<float> patch;
  count(pts, pot, patch, 0.5f, c.sign);
  EXPECT_EQ(patch, c.want);
}

INSTANTIATE_TEST_SUITE_P(Signs, PatchSignTest,
                         ::testing::Values(SignCase{"positive", 1, {-9.0f, 1.0f, 2.0f}},
                                           SignCase{"negative", -1, {1.0f, 2.0f, -9.0f}},
                                           SignCase{"all", 0, {1.0f, 2.0f, 3.0f}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatchesTest, BorderCellsAndFarPointsAreLeftOut) {
  std::vector<pbq::atom_record> pts = {at_cell(0, 5, 5), at_cell(5, 11, 5), at_cell(5, 5, 5)};
  pbq::atom_record far{};
  // Far beyond what an int cell index can hold.
  far.x = 1e30f;
  pts.push_back(far);
  std::vector<float> pot(pts.size(), 1.0f);
  std::vector<float> patch;
  EXPECT_EQ(count(pts, pot, patch, 0.0f, 0), 1);
  EXPECT_EQ(patch, (std::vector<float>{-9.0f, -9.0f, 1.0f, -9.0f}));
}

TEST_F(PatchesTest, ZeroSpacingDoesNothing) {
  grid_.spacing = 0.0f;
  std::vector<pbq::atom_record> pts = {at_cell(5, 5, 5)};
  float pot = 1.0f, patch = -9.0f;
  int n = -1;
  // Called directly because count() expects a return of 1; here 0 is wanted, with n and the map
  // left as they were.
  EXPECT_EQ(pbq::count_potential_patches(pts.data(), &pot, &patch, 1, &grid_, 0.0f, &n, 0), 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(cells_[0], 7.0f);
}

// A grid without values gets a label map that stays in the record.
TEST_F(PatchesTest, MissingValuesAreAllocated) {
  grid_.val = nullptr;
  std::vector<pbq::atom_record> pts = {at_cell(5, 5, 5)};
  std::vector<float> pot = {1.0f};
  std::vector<float> patch;
  EXPECT_EQ(count(pts, pot, patch, 0.0f, 0), 1);
  ASSERT_NE(grid_.val, nullptr);
  EXPECT_EQ(grid_.val[pbq::grid_index(grid_, 5, 5, 5)], -1.0f);
  pbq::km_free(grid_.val);
}

// A patch of a whole large grid is filled without deep recursion.
TEST_F(GridTest, LargePatchIsOnePatch) {
  const int n = 64;
  std::vector<float> cells(static_cast<size_t>(n) * n * n, 0.0f);
  for (int k = 1; k < n - 1; ++k)
    for (int j = 1; j < n - 1; ++j)
      for (int i = 1; i < n - 1; ++i) cells[i + n * (j + n * k)] = 1.0f;
  const std::int64_t start = 1 + n * (1 + n * 1);
  // The seed is cell (1, 1, 1), index 1 + 64 * 65 = 4161, and already carries the label that the
  // fill spreads to the connected cells holding 1.
  cells[start] = -1.0f;
  pbq::flood_fill_patch(cells.data(), n, n, n, start, static_cast<std::int64_t>(cells.size()), 1.0f);
  std::int64_t labelled = 0, left = 0;
  for (float c : cells) {
    left += c == 1.0f;
    labelled += c == -1.0f;
  }
  EXPECT_EQ(left, 0);
  // The seed is included: 62 * 62 * 62 = 238328 cells.
  EXPECT_EQ(labelled, static_cast<std::int64_t>(n - 2) * (n - 2) * (n - 2));
}

}  // namespace
