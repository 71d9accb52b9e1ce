// Geometry of grid records: point order, extents and index <-> position.
#include <gtest/gtest.h>

#include <cstdint>

#include "pbq/grid/grid_record.h"

using pbq::grid_record;

TEST(GridRecord, CentreIsMidpointOfCornersForBothParities) {
  // The axes get n, n + 1 and n + 2 points, so every pass mixes odd and even counts. With n = 1
  // the x corners coincide with the centre and the extent is 0.
  for (int n : {1, 2, 5, 8}) {
    grid_record g = pbq::make_grid_geometry(1.0f, -2.0f, 3.5f, n, n + 1, n + 2, 0.5f);
    for (int axis = 0; axis < 3; ++axis) {
      const float lo = pbq::grid_lo(g, axis), hi = pbq::grid_hi(g, axis);
      EXPECT_FLOAT_EQ(0.5f * (lo + hi), pbq::grid_center(g, axis));
      EXPECT_FLOAT_EQ(hi - lo, 0.5f * static_cast<float>(pbq::grid_dim(g, axis) - 1));
      // index -> position -> index returns to the same point
      for (int i = 0; i < pbq::grid_dim(g, axis); ++i)
        EXPECT_NEAR(pbq::grid_coordinate(g, axis, pbq::grid_position(g, axis, i)), static_cast<float>(i),
                    1e-5f);
    }
  }
}

TEST(GridRecord, PointOrderIsXFastestAndCountsAreSigned) {
  grid_record g = pbq::make_grid_geometry(0, 0, 0, 3, 4, 5, 1.0f);
  EXPECT_EQ(pbq::grid_point_count(g), 60);
  EXPECT_EQ(pbq::grid_index(g, 1, 0, 0), 1);
  EXPECT_EQ(pbq::grid_index(g, 0, 1, 0), 3);
  EXPECT_EQ(pbq::grid_index(g, 0, 0, 1), 12);
  // The last point: 2 + 3 * (3 + 4 * 4) = 59, one less than the count.
  EXPECT_EQ(pbq::grid_index(g, 2, 3, 4), 59);
  EXPECT_FLOAT_EQ(g.inv_spacing, 1.0f);
  EXPECT_TRUE(pbq::grid_is_boundary(g, 0, 1, 1));
  EXPECT_TRUE(pbq::grid_is_boundary(g, 1, 1, 4));
  EXPECT_FALSE(pbq::grid_is_boundary(g, 1, 1, 1));
  // A negative dimension yields a count of 0, not a negative product.
  g.nz = -1;
  EXPECT_EQ(pbq::grid_point_count(g), 0);
  g.nz = 2000;
  g.nx = 2000;
  g.ny = 2000;
  // Exceeds 32 bits, so the product has to be formed in 64.
  EXPECT_EQ(pbq::grid_point_count(g), 8000000000LL);
  // The largest dimensions: 2^62 points fit, a product beyond 64 bits is no grid.
  g.nx = g.ny = INT32_MAX;
  g.nz = 1;
  EXPECT_EQ(pbq::grid_point_count(g), static_cast<std::int64_t>(INT32_MAX) * INT32_MAX);
  g.nz = 2;
  EXPECT_EQ(pbq::grid_point_count(g), static_cast<std::int64_t>(INT32_MAX) * INT32_MAX * 2);
  g.nz = 3;
  EXPECT_EQ(pbq::grid_point_count(g), 0);
  // Wrapped to 64 bits this product would be 2^62 + 3 * 2^31 - 1, a positive number, so checking
  // the sign of the result would not reveal the overflow.
  g.nz = INT32_MAX;
  EXPECT_EQ(pbq::grid_point_count(g), 0);
}
