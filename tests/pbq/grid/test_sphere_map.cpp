// Spheres on grids, checked point by point against a brute-force distance
// test: a point is inside when its squared distance from the item's centre,
// in grid units, is below the squared radius. Points within rounding of a
// sphere's surface are left out of the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/grid/sphere_map.h"
#include "test_sphere_fixture.h"

namespace {

using pbq::grid_record;

// Inside-test of one item in grid units: 1 inside, 0 outside, -1 too close to
// the surface to call.
int brute_inside(const grid_record& g, const float p[3], float R, int i, int j, int k) {
  const int idx[3] = {i, j, k};
  double d2 = 0.0;
  for (int d = 0; d < 3; ++d) {
    const float o = pbq::grid_axis_lo(pbq::grid_center(g, d), pbq::grid_dim(g, d), g.spacing);
    const double gd = static_cast<double>((p[d] - o) * g.inv_spacing);
    d2 += (idx[d] - gd) * (idx[d] - gd);
  }
  const double r = static_cast<double>(R * g.inv_spacing);
  if (std::fabs(d2 - r * r) < 1e-3) return -1;
  return d2 < r * r ? 1 : 0;
}

class SphereMap : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    owner_ = gridtest::make_owner();
  }
  // Items of the molecule in each layout.
  std::vector<float> spheres() const {
    std::vector<float> s;
    for (std::size_t i = 0; i < mol_.atoms.size(); ++i)
      s.insert(s.end(), {mol_.atoms[i].x, mol_.atoms[i].y, mol_.atoms[i].z, mol_.radii[i]});
    return s;
  }
  std::vector<float> coordinates() const {
    std::vector<float> s;
    for (const auto& a : mol_.atoms) s.insert(s.end(), {a.x, a.y, a.z});
    return s;
  }
  void position(int i, float p[3]) const {
    p[0] = mol_.atoms[i].x;
    p[1] = mol_.atoms[i].y;
    p[2] = mol_.atoms[i].z;
  }
  int count() const { return static_cast<int>(mol_.atoms.size()); }

  gridtest::molecule mol_ = gridtest::make_molecule(30, 10.0f, 1.0f, 2.0f, -3.0f);
  pbq::object_handle owner_ = 0;
};

TEST_F(SphereMap, OneSphereOnItsOwnGrid) {
  const float sphere[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  grid_record g{};
  ASSERT_EQ(pbq::build_sphere_grid(owner_, sphere, nullptr, 1, 0.0f, &g, 0.5f, 0.0f, pbq::item_spheres), 1);
  EXPECT_NE(take_output().find("mapping 1 spheres to grid with probe radius of 0.000000\n"),
            std::string::npos);
  EXPECT_EQ(g.nx, 7);
  EXPECT_EQ(g.ny, 7);
  EXPECT_EQ(g.nz, 7);
  EXPECT_EQ(g.center_x, 0.0f);
  EXPECT_EQ(g.inv_spacing, 2.0f);
  EXPECT_EQ(pbq::pointer_allocated_size(owner_, g.ival), 7 * 7 * 7 * 4);
  int marked = 0;
  for (int k = 0; k < 7; ++k)
    for (int j = 0; j < 7; ++j)
      for (int i = 0; i < 7; ++i) {
        const int d2 = (i - 3) * (i - 3) + (j - 3) * (j - 3) + (k - 3) * (k - 3);
        EXPECT_EQ(g.ival[pbq::grid_index(g, i, j, k)], d2 < 4 ? 1 : 0) << i << j << k;
        marked += d2 < 4;
      }
  EXPECT_EQ(marked, 27);  // centre, 6 at distance 1, 12 at sqrt 2, 8 at sqrt 3; the 6 at 2 left out
}

TEST_F(SphereMap, SphereGridMatchesBruteForceForEveryKind) {
  const std::vector<float> sph = spheres();
  const std::vector<float> xyz = coordinates();
  std::vector<double> dbl(xyz.begin(), xyz.end());
  const float probe = 0.7f;
  struct Kind {
    int kind;
    const void* items;
    const float* radii;
    bool own_radius;  // the mark uses the radius, not the probe alone
  };
  for (Kind kind : {Kind{pbq::item_atoms, mol_.atoms.data(), mol_.radii.data(), true},
                    Kind{pbq::item_spheres, sph.data(), nullptr, true},
                    Kind{pbq::item_coordinates, xyz.data(), mol_.radii.data(), false},
                    Kind{pbq::item_points, xyz.data(), nullptr, false},
                    Kind{pbq::item_doubles, dbl.data(), nullptr, false}}) {
    grid_record g{};
    pbq::build_sphere_grid(owner_, kind.items, kind.radii, count(), probe, &g, 0.4f, 1.0f, kind.kind);
    ASSERT_NE(g.ival, nullptr);
    EXPECT_EQ(g.nx % 2, 1);
    int marked = 0, compared = 0;
    for (int k = 0; k < g.nz; ++k)
      for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i) {
          int want = 0;
          bool unsure = false;
          for (int a = 0; a < count(); ++a) {
            float p[3];
            position(a, p);
            const float R = kind.own_radius ? probe + mol_.radii[a] : probe;
            const int in = brute_inside(g, p, R, i, j, k);
            unsure = unsure || in < 0;
            want = want || in > 0;
          }
          const int got = g.ival[pbq::grid_index(g, i, j, k)];
          marked += got;
          if (unsure && !want) continue;
          ++compared;
          ASSERT_EQ(got, want) << "kind " << kind.kind << " at " << i << " " << j << " " << k;
        }
    EXPECT_GT(marked, 100) << kind.kind;
    EXPECT_GT(compared, g.nx * g.ny * g.nz * 9 / 10);
    // Every sphere with its probe lies inside the grid's box.
    for (int a = 0; a < count(); ++a)
      for (int d = 0; d < 3; ++d) {
        float p[3];
        position(a, p);
        EXPECT_LE(pbq::grid_lo(g, d), p[d] - probe - mol_.radii[a] * kind.own_radius);
      }
  }
}

TEST_F(SphereMap, ProximityListsMatchBruteForce) {
  // Two atoms are left out by a negative radius, as the area code does.
  mol_.radii[4] = -1000.0f;
  mol_.radii[11] = -1000.0f;
  const std::vector<float> xyz = coordinates();
  const float probe = 1.5f;
  for (pbq::object_handle owner : {owner_, 0}) {
    grid_record g{};
    std::int32_t* list = nullptr;
    ASSERT_EQ(pbq::make_proximity_grid(owner, xyz.data(), mol_.radii.data(), count(), probe, &g, 1.4f, 2.0f,
                                       pbq::item_coordinates, &list),
              1);
    ASSERT_NE(list, nullptr);
    const std::int64_t n = pbq::grid_point_count(g);
    std::int64_t expected_length = 1;
    std::int64_t first_reached = -1;
    int checked = 0;
    for (int k = 0; k < g.nz; ++k)
      for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i) {
          const std::int64_t q = pbq::grid_index(g, i, j, k);
          std::vector<int> want;
          bool unsure = false;
          for (int a = count() - 1; a >= 0; --a) {
            if (probe + mol_.radii[a] <= 0.0f) continue;
            float p[3];
            position(a, p);
            const int in = brute_inside(g, p, probe + mol_.radii[a], i, j, k);
            unsure = unsure || in < 0;
            if (in > 0) want.push_back(a + 1);
          }
          std::vector<int> got;
          if (g.ival[q] != 0) {
            if (first_reached < 0) first_reached = q;
            for (std::int32_t e = g.ival[q]; list[e] != 0; ++e) got.push_back(list[e]);
            expected_length += static_cast<std::int64_t>(got.size()) + 1;
          }
          if (unsure) continue;
          ++checked;
          ASSERT_EQ(got, want) << i << " " << j << " " << k;
        }
    EXPECT_GT(checked, n * 9 / 10);
    ASSERT_GE(first_reached, 0);
    EXPECT_EQ(g.ival[first_reached], 1);
    EXPECT_EQ(list[0], 0);
    if (owner != 0) {
      EXPECT_EQ(pbq::pointer_allocated_size(owner, list), expected_length * 4);
      EXPECT_EQ(pbq::find_pointer_by_name("prox_grid", owner), g.ival);
    } else {
      pbq::km_free(list);
      pbq::km_free(g.ival);
    }
  }
}

TEST_F(SphereMap, ProximityBlockOfTwoOverlappingSpheres) {
  const float two[8] = {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f};
  grid_record g{};
  std::int32_t* list = nullptr;
  ASSERT_EQ(pbq::make_proximity_grid(owner_, two, nullptr, 2, 0.0f, &g, 0.5f, 0.0f, pbq::item_spheres, &list),
            1);
  // The point at the first sphere's centre is reached by both.
  const int ci = static_cast<int>(std::lround((0.0f - pbq::grid_lo(g, 0)) / 0.5f));
  const int cj = (g.ny - 1) / 2, ck = (g.nz - 1) / 2;
  const std::int32_t b = g.ival[pbq::grid_index(g, ci, cj, ck)];
  ASSERT_GT(b, 0);
  EXPECT_EQ(list[b], 2);
  EXPECT_EQ(list[b + 1], 1);
  EXPECT_EQ(list[b + 2], 0);

  // Nothing with a positive radius: no point reached, no list made.
  const float none[4] = {0.0f, 0.0f, 0.0f, -1.0f};
  std::int32_t* other = nullptr;
  grid_record g2{};
  EXPECT_EQ(
      pbq::make_proximity_grid(owner_, none, nullptr, 1, 0.0f, &g2, 0.5f, 0.0f, pbq::item_spheres, &other),
      0);
  EXPECT_EQ(other, nullptr);
}

TEST_F(SphereMap, LabelsMatchBruteForceAndNeverTouchPlaneZero) {
  // A fixed grid that cuts the molecule on all faces.
  grid_record g = pbq::make_grid_geometry(1.0f, 2.0f, -3.0f, 17, 16, 15, 0.5f);
  const std::int64_t n = pbq::grid_point_count(g);
  std::vector<float> val(n, -7.0f);
  std::vector<std::int32_t> ival(n, -7);
  g.val = val.data();
  g.ival = ival.data();
  const float probe = 0.5f;
  const std::int32_t label = pbq::label_word(1.0f);
  ASSERT_EQ(
      pbq::label_grid_by_spheres(mol_.atoms.data(), "atoms", mol_.radii.data(), g, probe, count(), label), 1);
  EXPECT_NE(take_output().find("mapping 30 atoms to grid with probe radius of 0.500000\n"),
            std::string::npos);

  int labelled = 0, on_last_plane = 0;
  for (int k = 0; k < g.nz; ++k)
    for (int j = 0; j < g.ny; ++j)
      for (int i = 0; i < g.nx; ++i) {
        const std::int64_t q = pbq::grid_index(g, i, j, k);
        if (i == 0 || j == 0 || k == 0) {
          ASSERT_EQ(ival[q], -7);
          ASSERT_EQ(val[q], -7.0f);
          continue;
        }
        int want = -7;  // the last item that holds the point
        bool unsure = false;
        for (int a = 0; a < count(); ++a) {
          float p[3];
          position(a, p);
          const int in = brute_inside(g, p, probe + mol_.radii[a], i, j, k);
          unsure = unsure || in < 0;
          if (in > 0) want = a + 1;
        }
        if (ival[q] != -7) {
          ++labelled;
          on_last_plane += i == g.nx - 1 || j == g.ny - 1 || k == g.nz - 1;
          EXPECT_EQ(val[q], 1.0f);
        } else {
          EXPECT_EQ(val[q], -7.0f);
        }
        if (!unsure) {
          ASSERT_EQ(ival[q], want) << i << " " << j << " " << k;
        }
      }
  EXPECT_GT(labelled, 200);
  EXPECT_GT(on_last_plane, 0);  // the high faces can be labelled

  // With only one array present, that one is written; doubles map like the
  // coordinates they hold.
  std::vector<float> only_val(n, 0.0f);
  grid_record gv = g;
  gv.ival = nullptr;
  gv.val = only_val.data();
  const std::vector<float> xyz = coordinates();
  std::vector<double> dbl(xyz.begin(), xyz.end());
  pbq::label_grid_by_spheres(dbl.data(), "doubles", nullptr, gv, 1.8f, count(), pbq::label_word(2.5f));
  std::vector<float> from_coordinates(n, 0.0f);
  gv.val = from_coordinates.data();
  pbq::label_grid_by_spheres(xyz.data(), "coordinates", nullptr, gv, 1.8f, count(), pbq::label_word(2.5f));
  EXPECT_EQ(only_val, from_coordinates);
  EXPECT_GT(std::count(only_val.begin(), only_val.end(), 2.5f), 100);

  const int warnings = gridtest::warning_count();
  EXPECT_EQ(pbq::label_grid_by_spheres(xyz.data(), "Atoms", nullptr, g, 1.0f, count(), label), 0);
  EXPECT_EQ(gridtest::warning_count(), warnings + 1);
  EXPECT_EQ(pbq::queue_messages(pbq::warning_queue()).back(), "no such sphere type as Atoms\n");
}

TEST_F(SphereMap, MapSpheresChoosesItsItemsByTheEnds) {
  grid_record g = pbq::make_grid_geometry(1.0f, 2.0f, -3.0f, 33, 33, 33, 0.5f);
  const std::int64_t n = pbq::grid_point_count(g);
  std::vector<float> val(n, 0.0f);
  std::vector<std::int32_t> ival(n, 0);
  g.val = val.data();
  g.ival = ival.data();
  const std::vector<float> xyz = coordinates();
  // Atom end and point end both set: the atoms win; items 5 .. 19.
  pbq::map_spheres_to_grid(nullptr, xyz.data(), mol_.atoms.data(), mol_.radii.data(), g, 1.4f, 5, 0, 30, 20,
                           pbq::label_word(1.0f));
  EXPECT_NE(take_output().find("mapping 20 atoms to grid with probe radius of 1.400000\n"),
            std::string::npos);

  // The same through the labelling routine on the sub-array, numbers shifted by 5.
  std::vector<float> val2(n, 0.0f);
  std::vector<std::int32_t> ival2(n, 0);
  grid_record g2 = g;
  g2.val = val2.data();
  g2.ival = ival2.data();
  pbq::label_grid_by_spheres(mol_.atoms.data() + 5, "atoms", mol_.radii.data() + 5, g2, 1.4f, 15,
                             pbq::label_word(1.0f));
  for (std::int64_t q = 0; q < n; ++q) {
    ASSERT_EQ(val[q], val2[q]);
    ASSERT_EQ(ival[q], ival2[q] == 0 ? 0 : ival2[q] + 5);
  }
  EXPECT_GT(std::count(val.begin(), val.end(), 1.0f), 500);

  // Points: the probe alone, label 0 carves the map.
  pbq::map_spheres_to_grid(nullptr, xyz.data(), nullptr, nullptr, g, 1.4f, 0, 0, 30, 0,
                           pbq::label_word(0.0f));
  for (int a = 0; a < count(); ++a) {
    // The point nearest each atom centre is within 1.4 of it.
    int idx[3];
    for (int d = 0; d < 3; ++d)
      idx[d] = static_cast<int>(std::lround(pbq::grid_coordinate(g, d, xyz[3 * a + d])));
    if (idx[0] < 1 || idx[1] < 1 || idx[2] < 1 || idx[0] >= g.nx || idx[1] >= g.ny || idx[2] >= g.nz)
      continue;
    EXPECT_EQ(val[pbq::grid_index(g, idx[0], idx[1], idx[2])], 0.0f);
  }
}

TEST_F(SphereMap, IntegerLookupUsesTheNearestPointAndTruncates) {
  grid_record g = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 5, 5, 5, 1.0f);
  std::vector<std::int32_t> ival(125);
  for (int q = 0; q < 125; ++q) ival[q] = 1000 + q;
  g.ival = ival.data();
  g.inv_spacing = 0.0f;  // worked out again from the spacing
  // First point at -2 along x.
  const float at[] = {
      -2.0f, 0.0f, 0.0f,   // on point 0
      -2.5f, 0.0f, 0.0f,   // half a spacing below: still index 0
      -3.4f, 0.0f, 0.0f,   // less than one further spacing below: truncated to 0
      -3.6f, 0.0f, 0.0f,   // beyond that: outside
      2.49f, 0.0f, 0.0f,   // nearest is the last point
      2.6f,  0.0f, 0.0f,   // more than half a spacing past the last point
      0.4f,  1.6f, -0.6f,  // nearest (2, 4, 1)
  };
  std::int32_t out[7];
  EXPECT_EQ(pbq::grid_int_values_at_points(at, 7, &g, pbq::item_points, out), 1);
  EXPECT_EQ(g.inv_spacing, 1.0f);
  const int centre_row = 1000 + 5 * (2 + 5 * 2);
  EXPECT_EQ(out[0], centre_row);
  EXPECT_EQ(out[1], centre_row);
  EXPECT_EQ(out[2], centre_row);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], centre_row + 4);
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(out[6], 1000 + 2 + 5 * (4 + 5 * 1));

  // On a proximity grid, the cell of each atom centre lists that atom.
  grid_record p{};
  std::int32_t* list = nullptr;
  const std::vector<float> xyz = coordinates();
  pbq::make_proximity_grid(owner_, xyz.data(), mol_.radii.data(), count(), 1.4f, &p, 1.4f, 2.0f,
                           pbq::item_coordinates, &list);
  std::vector<std::int32_t> cells(count());
  pbq::grid_int_values_at_points(mol_.atoms.data(), count(), &p, pbq::item_atoms, cells.data());
  for (int a = 0; a < count(); ++a) {
    ASSERT_GT(cells[a], 0);
    bool found = false;
    for (std::int32_t e = cells[a]; list[e] != 0; ++e) found = found || list[e] == a + 1;
    EXPECT_TRUE(found) << a;
  }
}

TEST_F(SphereMap, ExtensionCountsPerAxis) {
  // Grid from -5 to 5 on every axis.
  grid_record g = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, 21, 21, 21, 0.5f);
  pbq::atom_record atoms[3]{};
  atoms[0].x = 5.3f;   // pokes out by 1.3 + 0 past +x
  atoms[1].z = -4.5f;  // with radius 0.7: 0.2 below -z
  atoms[2].y = 1.0f;
  const float radii[3] = {1.0f, 0.7f, 1.0f};
  int e[3] = {-1, -1, -1};
  EXPECT_EQ(pbq::grid_extension_counts(atoms, radii, g, 0.0f, 0, 3, &e[0], &e[1], &e[2]), 1);
  EXPECT_EQ(e[0], 3);  // 6.3 with the radius, 1.3 past the top: trunc(2.6) + 1
  EXPECT_EQ(e[1], 0);
  EXPECT_EQ(e[2], 1);
  // A border moves the inner box in by its width.
  pbq::grid_extension_counts(atoms, radii, g, 1.0f, 2, 3, &e[0], &e[1], &e[2]);
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 0);
  pbq::grid_extension_counts(atoms, radii, g, 3.5f, 2, 3, &e[0], &e[1], &e[2]);
  EXPECT_EQ(e[1], 2);  // 2.0 above an inner top of 1.5: trunc(0.5 / 0.5) + 1
  // No atoms: nothing to grow.
  pbq::grid_extension_counts(atoms, radii, g, 0.0f, 1, 1, &e[0], &e[1], &e[2]);
  EXPECT_EQ(e[0] + e[1] + e[2], 0);
}

TEST_F(SphereMap, BadSpacingsAndEmptyItemSetsBuildNothing) {
  const float sphere[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (float h : {0.0f, -0.5f, NAN}) {
    grid_record g = pbq::make_grid_geometry(1.0f, 1.0f, 1.0f, 3, 3, 3, 0.25f);
    EXPECT_EQ(pbq::build_sphere_grid(owner_, sphere, nullptr, 1, 0.0f, &g, h, 0.0f, pbq::item_spheres), 1);
    EXPECT_EQ(take_output(), "cant have a grid of zero spacing!\n");
    std::int32_t* list = nullptr;
    EXPECT_EQ(
        pbq::make_proximity_grid(owner_, sphere, nullptr, 1, 0.0f, &g, h, 0.0f, pbq::item_spheres, &list), 1);
    EXPECT_EQ(take_output(), "Cant have a grid of zero spacing!\n");
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(g.ival, nullptr);
    EXPECT_EQ(g.nx, 3);
    EXPECT_EQ(g.spacing, 0.25f);
  }
  // No items: no box, so no grid; the record keeps its geometry.
  grid_record g = pbq::make_grid_geometry(1.0f, 1.0f, 1.0f, 3, 3, 3, 0.25f);
  EXPECT_EQ(pbq::build_sphere_grid(owner_, sphere, nullptr, 0, 0.0f, &g, 0.5f, 0.0f, pbq::item_spheres), 1);
  EXPECT_EQ(g.ival, nullptr);
  EXPECT_EQ(g.nx, 3);
}

}  // namespace
