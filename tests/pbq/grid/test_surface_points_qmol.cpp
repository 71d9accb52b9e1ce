// The qmol table is never given rows: every setter answers 0.
#include <gtest/gtest.h>

#include <cstdint>

#include "pbq/grid/surface_points_qmol.h"

namespace {

class QmolRowTest : public ::testing::TestWithParam<int> {};

TEST_P(QmolRowTest, SettersAnswerZeroWithoutRows) {
  const int row = GetParam();
  // One array serves for every pointer argument, since with no rows the answer is 0 whatever the
  // data holds.
  const std::int32_t words[6] = {1, 2, 3, 4, 5, 6};
  pbq::atom_record atom{};
  EXPECT_EQ(pbq::qmol_row_count(), 0);
  EXPECT_EQ(pbq::qmol_set_grid(17, "uniform", row), 0);
  EXPECT_EQ(pbq::qmol_set_grid(17, "other", row), 0);
  EXPECT_EQ(pbq::qmol_set_vertices(2, words, row), 0);
  EXPECT_EQ(pbq::qmol_set_triangles(2, words, words, words, words, row), 0);
  EXPECT_EQ(pbq::qmol_set_atoms(&atom, words, words, 1, row), 0);
}

// With a row count of 0, the first index, a negative one and a larger one are all out of range.
INSTANTIATE_TEST_SUITE_P(Rows, QmolRowTest, ::testing::Values(0, -1, 3));

}  // namespace
