// Grid objects: set words, value blocks reused across dimension changes,
// names capped at 80 characters, and handle checks.
#include <cstring>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "pbq/foundation/memtable.h"
#include "pbq/grid/grid_object.h"
#include "pbq/grid/grid_ops.h"

using namespace pbq;

// Dimensions must be set before values, since they decide how many are copied. Changing one later
// marks the values as unset but keeps their block for reuse.
TEST_F(GridTest, ObjectLifecycleValuesFollowTheDimensions) {
  const object_handle h = new_grid_object();
  const grid_object_record* g = find_grid_object(h);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->values, nullptr);
  EXPECT_EQ(g->name_set + g->spacing_set + g->nx_set + g->values_set, 0);

  std::vector<float> v(64);
  for (int i = 0; i < 64; ++i) v[i] = static_cast<float>(i) + 0.5f;
  EXPECT_EQ(set_grid_values(v.data(), h), 0);  // no dimensions yet
  EXPECT_EQ(find_grid_object(h)->values_set, 0);

  EXPECT_EQ(set_grid_nx(4, h), 1);
  EXPECT_EQ(set_grid_ny(4, h), 1);
  EXPECT_EQ(set_grid_nz(4, h), 1);
  EXPECT_EQ(set_grid_values(v.data(), h), 1);
  g = find_grid_object(h);
  EXPECT_EQ(g->values_set, 1);
  EXPECT_EQ(std::memcmp(g->values, v.data(), 64 * sizeof(float)), 0);
  // 4 * 4 * 4 floats of 4 bytes each.
  EXPECT_EQ(pointer_allocated_size(h, g->values), 256);
  float* block = g->values;

  // The grid shrinks to 4 * 4 * 2 = 32 points, so the stored values no longer match it and their
  // set word is cleared.
  EXPECT_EQ(set_grid_nz(2, h), 1);
  EXPECT_EQ(find_grid_object(h)->values_set, 0);
  // Negating the input tells a fresh copy from the old contents of the reused block.
  for (float& x : v) x = -x;
  EXPECT_EQ(set_grid_values(v.data(), h), 1);
  g = find_grid_object(h);
  EXPECT_EQ(g->values, block);  // the big-enough block is reused
  // Only 32 * 4 = 128 bytes are in use now, although the block was allocated with 256.
  EXPECT_EQ(pointer_used_size(h, g->values), 128);
  EXPECT_EQ(std::memcmp(g->values, v.data(), 32 * sizeof(float)), 0);
  EXPECT_EQ(find_pointer_by_name("floats", h), block);

  std::vector<std::int32_t> iv(32, 7);
  EXPECT_EQ(set_grid_int_values(iv.data(), h), 1);
  EXPECT_EQ(find_pointer_by_name("integers", h), find_grid_object(h)->int_values);

  enable_log();
  take_output();
  // The first delete ends the handle's validity; the second must find nothing, return -1 and log
  // the handle.
  EXPECT_EQ(delete_grid_object(h), 1);
  EXPECT_EQ(delete_grid_object(h), -1);
  EXPECT_EQ(take_output(), "illegitimate handle!: " + std::to_string(h) + "\n");
}

TEST_F(GridTest, ObjectSpacingGetterAndNames) {
  const object_handle h = new_grid_object();
  // The 9 is a marker: a getter that returns 0 because no spacing was set must not write to its
  // output.
  float s = 9.0f;
  EXPECT_EQ(get_grid_spacing(&s, h), 0);
  EXPECT_EQ(s, 9.0f);
  EXPECT_EQ(set_grid_spacing(0.5f, h), 1);
  EXPECT_EQ(get_grid_spacing(&s, h), 1);
  EXPECT_EQ(s, 0.5f);

  const std::string long_name(100, 'q');
  EXPECT_EQ(set_grid_name(long_name.c_str(), h), 1);
  EXPECT_EQ(std::string(find_grid_object(h)->name), long_name.substr(0, 80));
  // A shorter name must replace the 80 characters completely, with no remainder behind it.
  EXPECT_EQ(set_grid_name("short", h), 1);
  EXPECT_STREQ(find_grid_object(h)->name, "short");

  // Unknown handles and handles of other objects give -1 everywhere.
  for (object_handle bad : {object_handle{0}, object_handle{12345}}) {
    EXPECT_EQ(set_grid_spacing(1.0f, bad), -1);
    EXPECT_EQ(get_grid_spacing(&s, bad), -1);
    EXPECT_EQ(set_grid_nx(3, bad), -1);
    // A bad handle gives -1 even with a null array, so the array plays no part in the result.
    EXPECT_EQ(set_grid_values(nullptr, bad), -1);
    EXPECT_EQ(set_grid_name("x", bad), -1);
    EXPECT_EQ(delete_grid_object(bad), -1);
  }
}

TEST_F(GridTest, RecordToObjectCarriesGeometryNameAndValues) {
  std::vector<float> v(24);
  std::vector<std::int32_t> iv(24);
  // The two arrays follow different formulas, so swapping floats and integers would be noticed.
  for (int i = 0; i < 24; ++i) {
    v[i] = 0.25f * static_cast<float>(i);
    iv[i] = i * 3;
  }
  char name[] = "potential";
  // 2 * 3 * 4 = 24 has to equal the length of both vectors, because the conversion takes its count
  // from the record.
  grid_record r = make_grid_geometry(1.0f, 2.0f, 3.0f, 2, 3, 4, 0.75f);
  r.val = v.data();
  r.ival = iv.data();
  r.name = name;
  object_handle h = 0;
  EXPECT_EQ(grid_record_to_object(&r, &h), 1);
  const grid_object_record* g = find_grid_object(h);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "potential");
  EXPECT_EQ(g->center_x, 1.0f);
  EXPECT_EQ(g->center_z, 3.0f);
  EXPECT_EQ(g->spacing, 0.75f);
  EXPECT_EQ(g->nx * g->ny * g->nz, 24);
  EXPECT_EQ(g->values_set, 1);
  EXPECT_EQ(g->int_values_set, 1);
  // The object holds its own copy: the address differs while the contents agree.
  EXPECT_NE(g->values, v.data());
  EXPECT_EQ(std::memcmp(g->values, v.data(), sizeof(float) * 24), 0);
  EXPECT_EQ(std::memcmp(g->int_values, iv.data(), sizeof(std::int32_t) * 24), 0);
}
