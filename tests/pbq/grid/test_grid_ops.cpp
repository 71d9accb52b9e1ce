// Operations on grid records: lattice offsets, combining over a partial
// overlap, boundary faces, centred blocks and record copies.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "pbq/foundation/memtable.h"
#include "pbq/grid/grid_ops.h"

using namespace pbq;

namespace {

// Keeps the value buffer and the record that points into it together. The record holds a raw
// pointer, so a copied Owned would still refer to the buffer of the one it was copied from; the
// tests build each one in place and pass its g.
struct Owned {
  std::vector<float> val;
  grid_record g;
  Owned(float cx, int nx, int ny, int nz, float h, float fill)
      : val(static_cast<std::size_t>(nx * ny * nz), fill) {
    // This assignment replaces the whole record, so val has to be set after it.
    g = make_grid_geometry(cx, 0.0f, 0.0f, nx, ny, nz, h);
    g.val = val.data();
  }
};

}  // namespace

TEST_F(GridTest, OffsetsOnACommonLattice) {
  // With 17 points at 0.5 the x axis of a starts at 1 - 4 = -3, and the 9-point b starts at 1 - 2
  // = -1. The gap of 2 is four spacings, hence the offset 4 on every axis below.
  grid_record a = make_grid_geometry(1.0f, 2.0f, 3.0f, 17, 17, 17, 0.5f);
  grid_record b = make_grid_geometry(1.0f, 2.0f, 3.0f, 9, 9, 9, 0.5f);
  int o[3] = {-9, -9, -9};
  EXPECT_EQ(grid_offset(a, a, &o[0], &o[1], &o[2]), 1);
  EXPECT_EQ(o[0] + o[1] * 10 + o[2] * 100, 0);
  EXPECT_EQ(grid_offset(a, b, &o[0], &o[1], &o[2]), 1);
  EXPECT_EQ(o[0], 4);
  EXPECT_EQ(o[1], 4);
  EXPECT_EQ(o[2], 4);
  // Shifting b by whole spacings moves its offset by as many points.
  b.center_x += 1.0f;
  // 1.0 is two spacings and 1.5 is three, so x goes from 4 to 6 and z from 4 to 1.
  b.center_z -= 1.5f;
  EXPECT_EQ(grid_offset(a, b, &o[0], &o[1], &o[2]), 1);
  EXPECT_EQ(o[0], 6);
  EXPECT_EQ(o[1], 4);
  EXPECT_EQ(o[2], 1);

  enable_log();
  // Discards what was logged so far, because the comparisons below expect the exact text of one
  // message.
  take_output();
  grid_record c = a;
  // A quarter is half of the 0.5 spacing; that fraction, 0.500000, is the last number in the
  // message.
  c.center_y += 0.25f;
  // Marker values show that a refused call leaves the output offsets unwritten.
  o[0] = o[1] = o[2] = 77;
  EXPECT_EQ(grid_offset(a, c, &o[0], &o[1], &o[2]), 0);
  EXPECT_EQ(take_output(), "grids are offset from each other in the y direction! 1 0.500000\n");
  EXPECT_EQ(o[0], 77);
  c = a;
  c.spacing = 0.6f;
  EXPECT_EQ(grid_offset(a, c, &o[0], &o[1], &o[2]), 0);
  EXPECT_EQ(take_output(), "cant add grids as the spacings are not consistent:to 0.500000 from 0.600000\n");
  c = a;
  // Equal spacings pass a consistency comparison, but zero gives no lattice step to measure an
  // offset in, so this too has to be refused.
  a.spacing = c.spacing = 0.0f;
  EXPECT_EQ(grid_offset(a, c, &o[0], &o[1], &o[2]), 0);
}

TEST_F(GridTest, CombineTouchesOnlyTheOverlap) {
  // A 5-point source in a 10-point target along x; y and z coincide.
  struct Case {
    float dx;
    int offset;
    int first_target;
    int last_target;
  };
  // The target starts at -4.5 and the source at dx - 2, a difference of dx + 2.5 spacings, which
  // the expected offsets round away from zero: 6.5 gives 7 and -1.5 gives -2. Clipping does the
  // rest: offset 7 would cover targets 7 to 11, and 9 is the last one. A first target of -1 marks
  // no overlap.
  const Case cases[] = {{4.0f, 7, 7, 9}, {-4.0f, -2, 0, 2}, {0.0f, 3, 3, 7}, {10.0f, 13, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    Owned t(0.0f, 10, 3, 3, 1.0f, 100.0f);
    Owned s(c.dx, 5, 3, 3, 1.0f, 0.0f);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
          s.val[grid_index(s.g, i, j, k)] = static_cast<float>(i + 10 * j + 100 * k);
    int o[3];
    ASSERT_EQ(grid_offset(t.g, s.g, &o[0], &o[1], &o[2]), 1);
    EXPECT_EQ(o[0], c.offset);
    for (int mode : {combine_add, combine_subtract, combine_put}) {
      // The three modes work in place, so each needs the target back at its starting value.
      std::fill(t.val.begin(), t.val.end(), 100.0f);
      // The result is 1 even when the grids do not meet, as with offset 13; an empty overlap is
      // not a refusal.
      EXPECT_EQ(combine_grids(&t.g, s.g, mode), 1);
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 10; ++i) {
            const float got = t.val[grid_index(t.g, i, j, k)];
            if (c.first_target < 0 || i < c.first_target || i > c.last_target) {
              EXPECT_EQ(got, 100.0f);
              continue;
            }
            // Source values spell out their own indices as decimal digits, so a point taken from
            // the wrong row or plane shows up as a wrong number. These small integers are exact in
            // float, which permits EXPECT_EQ.
            const float sv = static_cast<float>(i - o[0] + 10 * j + 100 * k);
            const float want = mode == combine_add        ? 100.0f + sv
                               : mode == combine_subtract ? 100.0f - sv
                                                          : sv;
            EXPECT_EQ(got, want) << i << " " << j << " " << k;
          }
    }
  }
  enable_log();
  take_output();
  Owned t(0.0f, 10, 3, 3, 1.0f, 1.0f);
  Owned s(4.0f, 5, 3, 3, 1.0f, 1.0f);
  EXPECT_EQ(add_grid(&t.g, s.g), 1);
  // 27 is the clipped overlap: 3 points in x times 3 in y times 3 in z.
  EXPECT_EQ(take_output(), "27 elements added\n");
  EXPECT_EQ(subtract_grid(&t.g, s.g), 1);
  // Adding 1, subtracting 1 and putting 1 leaves the whole target at 1, which the check after the
  // refusals relies on.
  EXPECT_EQ(put_grid(&t.g, s.g), 1);
  EXPECT_EQ(take_output(), "27 elements subtracted\n27 elements put\n");

  // Refusals change nothing.
  Owned off(0.5f, 5, 3, 3, 1.0f, 5.0f);
  EXPECT_EQ(add_grid(&t.g, off.g), 0);
  // The copy shares t's values, so a write through it would be seen in t.val.
  grid_record zero = t.g;
  zero.spacing = 0.0f;
  EXPECT_EQ(add_grid(&zero, s.g), 0);
  grid_record empty = s.g;
  empty.val = nullptr;
  EXPECT_EQ(add_grid(&t.g, empty), 0);
  take_output();
  for (float v : t.val) EXPECT_EQ(v, 1.0f);
}

TEST_F(GridTest, BoundaryFacesAndZeroing) {
  Owned a(0.0f, 3, 3, 3, 1.0f, 3.0f);
  scale_grid_boundary(a.g, 2.0f);
  int doubled = 0;
  for (float v : a.val) doubled += v == 6.0f;
  // Edge and corner points lie on two or three faces. Scaling face by face without care would
  // leave 12 or 24 there, so counting exact sixes proves one scaling per point: 27 points less the
  // centre.
  EXPECT_EQ(doubled, 26);
  // Index 13 is 1 + 3 + 9, the single interior point.
  EXPECT_EQ(a.val[13], 3.0f);

  Owned b(0.0f, 4, 5, 6, 1.0f, 1.0f);
  set_grid_boundary(b.g, -2.0f);
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.val[grid_index(b.g, i, j, k)], grid_is_boundary(b.g, i, j, k) ? -2.0f : 1.0f);
  zero_grid_boundary(b.g);
  for (std::size_t p = 0; p < b.val.size(); ++p) EXPECT_TRUE(b.val[p] == 0.0f || b.val[p] == 1.0f);
  // Zeroing by multiplication would turn -2 into -0, which still compares equal to 0; the sign bit
  // tells them apart.
  EXPECT_FALSE(std::signbit(b.val[0]));
  zero_grid(b.g);
  for (float v : b.val) EXPECT_EQ(v, 0.0f);

  // A grid one point thick is all boundary, each point scaled once.
  Owned flat(0.0f, 1, 4, 4, 1.0f, 1.5f);
  scale_grid_boundary(flat.g, 2.0f);
  for (float v : flat.val) EXPECT_EQ(v, 3.0f);
  grid_record none = flat.g;
  none.val = nullptr;
  // With no values both calls have to return without touching memory. Nothing is compared
  // afterwards.
  scale_grid_boundary(none, 2.0f);
  zero_grid(none);
}

TEST_F(GridTest, CentreBlockMovesInPlace) {
  const int ax = 7, ay = 5, az = 4;
  std::vector<float> val(ax * ay * az);
  std::vector<std::int32_t> ival(val.size());
  for (std::size_t p = 0; p < val.size(); ++p) {
    val[p] = static_cast<float>(p);
    // The two arrays carry opposite signs, so swapping them or moving just one would be noticed.
    ival[p] = -static_cast<std::int32_t>(p);
  }
  const std::vector<float> original = val;
  grid_record g = make_grid_geometry(0, 0, 0, ax, ay, az, 1.0f);
  g.val = val.data();
  g.ival = ival.data();
  // A block as large as its layout has nothing to move.
  extract_center_block(g, ax, ay, az);
  EXPECT_EQ(val, original);

  g.nx = 4;  // offsets (3/2, 2/2, 1/2) = (1, 1, 0)
  g.ny = 3;
  g.nz = 3;
  extract_center_block(g, ax, ay, az);
  std::size_t d = 0;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i, ++d) {
        // The block ends up packed at the front of the same buffer. Its first point comes from 1 +
        // 7 * 1 = 8 and its last, d = 35, from 4 + 7 * 13 = 95. The source index stays ahead of d
        // throughout.
        const float src = static_cast<float>((1 + i) + ax * ((1 + j) + ay * k));
        EXPECT_EQ(val[d], src);
        EXPECT_EQ(ival[d], -static_cast<std::int32_t>(src));
      }

  // A layout smaller than the block, or an absent array, is left alone.
  std::vector<float> small(8, 1.0f);
  // A 3 x 2 x 2 block would need 12 points where the buffer holds 8.
  grid_record s = make_grid_geometry(0, 0, 0, 3, 2, 2, 1.0f);
  s.val = small.data();
  extract_center_block(s, 2, 2, 2);
  for (float v : small) EXPECT_EQ(v, 1.0f);
  s.nx = 2;
  s.ny = s.nz = 1;
  extract_center_block(s, 2, 2, 2);  // ival null: only val moves
  EXPECT_EQ(small[0], 1.0f);
}

TEST_F(GridTest, InitRecordCopiesGeometryNameAndValues) {
  Owned src(1.5f, 2, 3, 4, 0.25f, 0.0f);
  for (std::size_t p = 0; p < src.val.size(); ++p) src.val[p] = 0.5f * static_cast<float>(p);
  char name[] = "dielectric";
  src.g.name = name;
  src.g.ival = reinterpret_cast<std::int32_t*>(&src);  // must not be copied

  grid_record dst{};
  init_grid_record(owner_, &dst, src.g, 0);
  EXPECT_EQ(dst.nx * dst.ny * dst.nz, 24);
  EXPECT_EQ(dst.spacing, 0.25f);
  EXPECT_EQ(dst.inv_spacing, 4.0f);
  EXPECT_EQ(dst.val, nullptr);
  // The source has a non-null ival, so null here shows that the pointer was dropped rather than
  // copied along.
  EXPECT_EQ(dst.ival, nullptr);
  ASSERT_NE(dst.name, nullptr);
  // The name is a separate copy, registered for the owner in the memory table, so it does not
  // depend on the source's string.
  EXPECT_NE(dst.name, name);
  EXPECT_STREQ(dst.name, "dielectric");
  EXPECT_EQ(find_pointer_by_name("grid_new->name", owner_), dst.name);

  // The last argument 1 also allocates and copies the values; with 0 above, val stayed null.
  init_grid_record(owner_, &dst, src.g, 1);
  ASSERT_NE(dst.val, nullptr);
  EXPECT_EQ(std::memcmp(dst.val, src.val.data(), 24 * sizeof(float)), 0);
  EXPECT_EQ(find_pointer_by_name("grid_new.val", owner_), dst.val);

  // Owner 0 keeps the destination's name as it was.
  grid_record keep{};
  init_grid_record(0, &keep, src.g, 0);
  EXPECT_EQ(keep.name, nullptr);
}

TEST_F(GridTest, ExtentsArePrinted) {
  grid_record g = make_grid_geometry(1.0f, 0.0f, -1.0f, 5, 3, 2, 0.5f);
  float v[6];
  // The three low ends come first, then the three high ends. A half-width is (n - 1) / 2 spacings:
  // 1.0, 0.5 and 0.25 here, so z runs from -1.25 to -0.75.
  EXPECT_EQ(get_grid_extents(g, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 1);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[3], 2.0f);
  EXPECT_EQ(v[1], -0.5f);
  EXPECT_EQ(v[5], -0.75f);
  take_output();
  EXPECT_EQ(print_grid_extents(g), 1);
  EXPECT_EQ(take_output(),
            "grid extents are: 0.000000 to 2.000000, -0.500000 to 0.500000, -1.250000 to -0.750000\n");
}
