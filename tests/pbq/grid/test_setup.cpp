// Grid set-up from a request and the atoms: centre, spacing, dimensions and
// the multigrid level rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pbq/foundation/errors.h"
#include "pbq/grid/grid_setup.h"
#include "test_sphere_fixture.h"

namespace {

using pbq::grid_record;
using pbq::grid_request;

// Runs the grid set-up on requests that leave out different parts and checks what it fills in. The
// request's flags tell which of dimensions, spacing and extents are given; what is missing is
// derived from the extents, or from the molecule with its probe and buffers. run() passes the
// fixture's owner and leaves the multigrid level count in levels_. A run writes into both the
// request and the grid, which matters when either is used again. Refused requests return 0 with
// one warning, while a molecule without a usable radius ends in a ToolkitExit.
class SetupGrid : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    owner_ = gridtest::make_owner();
  }
  // The molecule's box with radii, the way the set-up takes it.
  void box(const gridtest::molecule& m, float lo[3], float hi[3]) {
    for (int d = 0; d < 3; ++d) {
      // The box starts inverted so that the first atom replaces both ends; an empty molecule would
      // leave lo above hi.
      lo[d] = 1e6f;
      hi[d] = -1e6f;
    }
    for (std::size_t i = 0; i < m.atoms.size(); ++i) {
      const float p[3] = {m.atoms[i].x, m.atoms[i].y, m.atoms[i].z};
      for (int d = 0; d < 3; ++d) {
        lo[d] = std::fmin(lo[d], p[d] - m.radii[i]);
        hi[d] = std::fmax(hi[d], p[d] + m.radii[i]);
      }
    }
  }
  // The final 0 leaves atoms of radius 0 out of the box; the test that wants them calls setup_grid
  // itself with 1.
  int run(grid_request& r, grid_record& g, const gridtest::molecule& m, float probe = 1.4f) {
    return pbq::setup_grid(owner_, &r, &g, m.atoms.data(), m.radii.data(), static_cast<int>(m.atoms.size()),
                           probe, &levels_, 0);
  }
  gridtest::molecule mol_ = gridtest::make_molecule(30, 12.0f, 3.0f, -2.0f, 1.0f);
  int levels_ = -1;
  pbq::object_handle owner_ = 0;
};

TEST_F(SetupGrid, LevelCountAndRoundingOfGivenDimensions) {
  struct Row {
    int n, levels, rounded;
  };
  // With L levels a dimension goes up to the next multiple of 2^(L-1), plus 1. For 66 points and 4
  // levels the step is 8: 65 is too small, so the result is 8 * 9 + 1 = 73. For 100 points and 5
  // levels the step is 16, giving 113, while 81 and 41 already fit and stay.
  for (Row row : {Row{20, 2, 21}, Row{21, 3, 21}, Row{66, 4, 73}, Row{81, 5, 81}, Row{100, 5, 113},
                  Row{41, 4, 41}, Row{2, 2, 3}}) {
    grid_request r{};
    r.dimensions_given = r.spacing_given = 1;
    r.centre_set = 1;
    grid_record g = pbq::make_grid_geometry(1.0f, 2.0f, 3.0f, row.n, row.n, row.n, 0.5f);
    EXPECT_EQ(run(r, g, mol_), 1);
    EXPECT_EQ(levels_, row.levels) << row.n;
    EXPECT_EQ(g.nx, row.rounded) << row.n;
    EXPECT_EQ(g.nz, row.rounded) << row.n;
    // A given centre and spacing stay.
    EXPECT_EQ(g.center_x, 1.0f);
    EXPECT_EQ(g.spacing, 0.5f);
    EXPECT_EQ(g.inv_spacing, 2.0f);
    EXPECT_EQ(r.dimensions_done, 1);
  }
  // Rounding applies per axis with the level count of the largest one.
  grid_request r{};
  r.dimensions_given = r.spacing_given = 1;
  grid_record g = pbq::make_grid_geometry(0, 0, 0, 70, 30, 10, 0.5f);
  run(r, g, mol_);
  EXPECT_EQ(levels_, 4);
  EXPECT_EQ(g.nx, 73);
  EXPECT_EQ(g.ny, 33);
  // The step of 8 comes from the 70-point axis: 9 is too few for 10 points, so this axis gets 17.
  EXPECT_EQ(g.nz, 17);
}

TEST_F(SetupGrid, CentreFromTheAtomBox) {
  float lo[3], hi[3];
  box(mol_, lo, hi);
  grid_request r{};
  r.dimensions_given = r.spacing_given = 1;
  grid_record g = pbq::make_grid_geometry(0, 0, 0, 65, 65, 65, 0.5f);
  run(r, g, mol_);
  EXPECT_NE(take_output().find("calculating center of grid\n"), std::string::npos);
  EXPECT_FLOAT_EQ(g.center_x, (hi[0] + lo[0]) * 0.5f);
  EXPECT_FLOAT_EQ(g.center_y, (hi[1] + lo[1]) * 0.5f);
  EXPECT_FLOAT_EQ(g.center_z, (hi[2] + lo[2]) * 0.5f);
  // The request now counts the centre as set, so another run with it would keep this centre.
  EXPECT_EQ(r.centre_set, 1);

  // Atoms of radius 0 count only with the flag; without any taken the
  // centre is the origin.
  gridtest::molecule bare = mol_;
  for (float& x : bare.radii) x = 0.0f;
  grid_request r2{};
  r2.dimensions_given = r2.spacing_given = 1;
  grid_record g2 = pbq::make_grid_geometry(9, 9, 9, 33, 33, 33, 0.5f);
  run(r2, g2, bare);
  EXPECT_NE(take_output().find("WARNING! no atoms had non-zero radius. center set to zero\n"),
            std::string::npos);
  EXPECT_EQ(g2.center_x, 0.0f);
  EXPECT_EQ(g2.center_z, 0.0f);

  grid_request r3{};
  r3.dimensions_given = r3.spacing_given = 1;
  // The 1 at the end lets atoms of radius 0 count. r3 starts with centre_set at 0, so the centre
  // left in g2 by the run before is worked out anew, and with zero radii the box spans the atom
  // centres alone.
  pbq::setup_grid(owner_, &r3, &g2, bare.atoms.data(), bare.radii.data(), 30, 1.4f, &levels_, 1);
  float xlo = 1e6f, xhi = -1e6f;
  for (const auto& a : bare.atoms) {
    xlo = std::fmin(xlo, a.x);
    xhi = std::fmax(xhi, a.x);
  }
  EXPECT_FLOAT_EQ(g2.center_x, (xlo + xhi) * 0.5f);
}

TEST_F(SetupGrid, SpacingFromDimensionsAndExtents) {
  grid_request r{};
  r.dimensions_given = r.extents_given = 1;
  r.centre_set = 1;
  r.extent_x = r.extent_y = r.extent_z = 16.0f;
  grid_record g = pbq::make_grid_geometry(0, 0, 0, 33, 33, 33, 0.0f);
  EXPECT_EQ(run(r, g, mol_), 1);
  std::string out = take_output();
  // 33 points make 32 intervals, and 16 / 32 = 0.5.
  EXPECT_EQ(g.spacing, 0.5f);
  EXPECT_EQ(g.inv_spacing, 2.0f);
  EXPECT_NE(out.find("We have grid dimensions and grid extents, but no grid spacing\n"), std::string::npos);
  EXPECT_NE(out.find("grid spacing set to: 0.500000\n"), std::string::npos);
  EXPECT_EQ(out.find("inconsistent"), std::string::npos);

  // One coarser axis: it sets the spacing and is reported.
  reset_grid_request(&r, 0);
  r.centre_set = 1;
  g = pbq::make_grid_geometry(0, 0, 0, 33, 33, 17, 0.0f);
  run(r, g, mol_);
  // z has only 16 intervals for its 16 units and needs 1.0, while x and y need 0.5; the largest is
  // taken so that every axis covers its extent.
  EXPECT_EQ(g.spacing, 1.0f);
  EXPECT_NE(take_output().find("grid dimensions inconsistent with volume specifications!!\n"),
            std::string::npos);
}

TEST_F(SetupGrid, SpacingFromDimensionsAndTheMolecule) {
  float lo[3], hi[3];
  box(mol_, lo, hi);
  const float probe = 1.4f;
  for (const char* name : {"molecular", "accessible", "acc"}) {
    // Grids named accessible or acc get a second probe radius on each side.
    const bool accessible = std::string(name) != "molecular";
    grid_request r{};
    r.dimensions_given = 1;
    r.buffer_points_x = r.buffer_points_y = r.buffer_points_z = 2;
    r.buffer_distance_x = r.buffer_distance_y = r.buffer_distance_z = 1.0f;
    // g.name points into this copy, which has to live until the run is over.
    std::string text = name;
    grid_record g = pbq::make_grid_geometry(0, 0, 0, 65, 65, 65, 0.0f);
    g.name = text.data();
    run(r, g, mol_, probe);
    float want = 0.0f;
    for (int d = 0; d < 3; ++d) {
      float e = hi[d] - lo[d] + 2.0f * probe + (accessible ? 2.0f * probe : 0.0f) + 2.0f * 1.0f;
      // 65 points give 64 intervals, and 2 buffer points at each end take 4 of them, so 60
      // intervals must span e. The axis with the longest extent decides.
      want = std::fmax(want, e / (65 - 1 - 4));
    }
    EXPECT_FLOAT_EQ(g.spacing, want) << name;
    EXPECT_FLOAT_EQ(g.center_y, (hi[1] + lo[1]) * 0.5f);
    EXPECT_EQ(g.nx, 65);
    EXPECT_EQ(levels_, 4);
    // The molecule with probe and buffers fits inside the grid.
    for (int d = 0; d < 3; ++d) {
      EXPECT_LE(pbq::grid_lo(g, d), lo[d] - probe - 1.0f + 1e-4f);
      EXPECT_GE(pbq::grid_hi(g, d), hi[d] + probe + 1.0f - 1e-4f);
    }
  }
}

TEST_F(SetupGrid, NoAtomWithRadiusEndsTheJobWithCodeOne) {
  gridtest::molecule bare = mol_;
  for (float& x : bare.radii) x = 0.0f;
  struct Case {
    bool dims, spacing;
    const char* line;
  };
  // Each case leaves one quantity to be derived from the molecule's box, and without a radius
  // there is no box: dimensions alone give no scale, and a spacing alone gives no size.
  for (Case c :
       {Case{true, false, "FATAL WARNING! no atoms had non-zero radius AND not clue as to the scale!!\n"},
        Case{false, true,
             "there are no non-zero radii atoms. these where needed to determine the box extents!\n"}}) {
    grid_request r{};
    r.dimensions_given = c.dims;
    r.spacing_given = c.spacing;
    grid_record g = pbq::make_grid_geometry(0, 0, 0, 65, 65, 65, c.spacing ? 0.5f : 0.0f);
    try {
      run(r, g, bare);
      // Reached only if the run returns; the exit arrives as an exception carrying the code, so
      // the output can still be read afterwards.
      ADD_FAILURE() << "no exit";
    } catch (const pbq::ToolkitExit& e) {
      EXPECT_EQ(e.code(), 1);
    }
    std::string out = take_output();
    EXPECT_NE(out.find("WARNING! no atoms had non-zero radius. center set to zero\n"), std::string::npos);
    EXPECT_NE(out.find(c.line), std::string::npos);
  }
}

TEST_F(SetupGrid, DimensionsFromSpacingAndExtents) {
  grid_request r{};
  r.spacing_given = r.extents_given = 1;
  r.centre_set = 1;
  r.extent_x = 10.2f;
  r.extent_y = 20.0f;
  r.extent_z = 5.0f;
  grid_record g = pbq::make_grid_geometry(0, 0, 0, 0, 0, 0, 0.5f);
  run(r, g, mol_);
  EXPECT_NE(take_output().find("We have grid spacing and box size but not dimensions\n"), std::string::npos);
  // trunc(E / h) + 1 = 21, 41, 11 before rounding with 4 levels (M = 8).
  EXPECT_EQ(levels_, 4);
  // The largest axis, 41, sets the four levels: 21 goes up to 8 * 3 + 1 = 25, 41 = 8 * 5 + 1
  // stays, and 11 goes up to 17.
  EXPECT_EQ(g.nx, 25);
  EXPECT_EQ(g.ny, 41);
  EXPECT_EQ(g.nz, 17);
}

TEST_F(SetupGrid, DimensionsFromSpacingAndTheMolecule) {
  // Atoms spanning x from -3 to 5 with the grid centred at the origin: the
  // box is made symmetric, -6.4 to 6.4 with the probe.
  gridtest::molecule m;
  m.atoms.resize(2);
  m.atoms[0].x = -2.0f;
  m.atoms[1].x = 4.0f;
  m.radii = {1.0f, 1.0f};
  grid_request r{};
  r.spacing_given = 1;
  r.centre_set = 1;
  std::string name = "molecular";
  grid_record g = pbq::make_grid_geometry(0, 0, 0, 0, 0, 0, 0.5f);
  g.name = name.data();
  run(r, g, m);
  // The farther side, 5, plus the probe of 1.4 gives 6.4, so the width is 12.8. Then 12.8 / 0.5 =
  // 25.6 truncates to 25, and 2 more points make 27. With 3 levels the step is 4, and 27 becomes 4
  // * 7 + 1 = 29.
  EXPECT_NE(take_output().find("grid dimensions before mgrid adjustment= 27 "), std::string::npos);
  EXPECT_EQ(g.nx, 29);
  EXPECT_EQ(levels_, 3);

  // The synthetic molecule without a centre: the grid is centred on it and
  // holds it with probe, buffer distance and buffer points.
  float lo[3], hi[3];
  box(mol_, lo, hi);
  grid_request r2{};
  r2.spacing_given = 1;
  r2.buffer_points_x = r2.buffer_points_y = r2.buffer_points_z = 3;
  r2.buffer_distance_x = r2.buffer_distance_y = r2.buffer_distance_z = 2.0f;
  grid_record g2 = pbq::make_grid_geometry(0, 0, 0, 0, 0, 0, 0.5f);
  run(r2, g2, mol_);
  for (int d = 0; d < 3; ++d) {
    EXPECT_FLOAT_EQ(pbq::grid_center(g2, d), (hi[d] + lo[d]) * 0.5f);
    // 2.8 is the probe on both sides, 4.0 the buffer distance on both sides, 6 the three buffer
    // points at each end, and 2 the points added after truncation.
    const int before = static_cast<int>((hi[d] - lo[d] + 2.8f + 4.0f) / 0.5f) + 6 + 2;
    // One point less is allowed because the sum in this test may truncate differently from the
    // set-up's own. Rounding for the levels then adds less than one step.
    EXPECT_GE(pbq::grid_dim(g2, d), before - 1);
    EXPECT_LT(pbq::grid_dim(g2, d), before + (1 << (levels_ - 1)));
    EXPECT_EQ((pbq::grid_dim(g2, d) - 1) % (1 << (levels_ - 1)), 0);
    EXPECT_LE(pbq::grid_lo(g2, d), lo[d] - 1.4f - 2.0f - 3 * 0.5f + 1e-3f);
  }
}

TEST_F(SetupGrid, BadRequestsAreRefusedWithoutChangingTheGrid) {
  struct Case {
    const char* what;
    bool dims, spacing, extents;
    int n, buffer;
    float h;
  };
  // Each row has a divisor that is zero, negative or NaN. One point leaves 1 - 1 = 0 intervals for
  // the extents; 4 buffer points at each end of 9 leave 9 - 1 - 8 = 0, and 6 leave 9 - 1 - 12 =
  // -4.
  for (Case c : {Case{"zero spacing, extents", false, true, true, 0, 0, 0.0f},
                 Case{"negative spacing, extents", false, true, true, 0, 0, -0.5f},
                 Case{"zero spacing, molecule", false, true, false, 0, 0, 0.0f},
                 Case{"negative spacing, molecule", false, true, false, 0, 0, -0.5f},
                 Case{"NaN spacing, molecule", false, true, false, 0, 0, NAN},
                 Case{"one point with extents", true, false, true, 1, 0, 0.0f},
                 Case{"buffers fill the grid", true, false, false, 9, 4, 0.0f},
                 Case{"buffers beyond the grid", true, false, false, 9, 6, 0.0f}}) {
    grid_request r{};
    r.dimensions_given = c.dims;
    r.spacing_given = c.spacing;
    r.extents_given = c.extents;
    r.extent_x = r.extent_y = r.extent_z = 10.0f;
    r.buffer_points_x = r.buffer_points_y = r.buffer_points_z = c.buffer;
    grid_record g = pbq::make_grid_geometry(0, 0, 0, c.n, c.n, c.n, c.h);
    // Warnings add up in the queue, so the check is for exactly one more.
    const int warnings = gridtest::warning_count();
    EXPECT_EQ(run(r, g, mol_), 0) << c.what;
    EXPECT_EQ(r.dimensions_done, 0) << c.what;
    EXPECT_EQ(gridtest::warning_count(), warnings + 1) << c.what;
    EXPECT_NE(take_output().find("grid set-up refused"), std::string::npos) << c.what;
    // No spacing was made up and the dimensions only went through the
    // level rounding.
    EXPECT_TRUE(std::isnan(c.h) ? std::isnan(g.spacing) : g.spacing == c.h) << c.what;
    // A NaN spacing has no finite reciprocal to ask for; for a zero spacing this catches a 1 / 0
    // stored in the grid.
    if (!std::isnan(c.h)) {
      EXPECT_TRUE(std::isfinite(g.inv_spacing)) << c.what;
    }
    EXPECT_EQ(g.nx, pbq::round_dimension_for_levels(c.n, 2)) << c.what;
  }
}

// Grids the solve cannot hold are refused before the level rounding (which
// would overflow on them), and the grid is left as it was.
TEST_F(SetupGrid, GridsPastWhatTheSolveHoldsAreRefused) {
  struct Case {
    const char* what;
    int nx, ny, nz;
    float h;
    const char* message;
  };
  const float huge = 3.0e38f;
  // The last two rows hold finite, positive spacings that fail in float: 8 intervals of 3.0e38
  // exceed the largest float, about 3.4e38, and so does the reciprocal of 1.0e-45. The most
  // negative int is written as a difference because 2147483648 does not fit an int.
  for (Case c :
       {Case{"largest int", 2147483647, 9, 9, 0.5f, "each must lie between 0 and"},
        Case{"most negative int", -2147483647 - 1, 9, 9, 0.5f, "each must lie between 0 and"},
        Case{"negative", 9, -3, 9, 0.5f, "each must lie between 0 and"},
        Case{"more points than the limit", 1025, 1025, 33, 0.5f, "points a solve can hold"},
        Case{"infinite spacing", 9, 9, 9, INFINITY, "is not finite in single precision"},
        Case{"NaN spacing", 9, 9, 9, NAN, "is not finite in single precision"},
        Case{"extent past single precision", 9, 9, 9, huge, "is not finite in single precision"},
        Case{"reciprocal past single precision", 9, 9, 9, 1.0e-45f, "is not finite in single precision"}}) {
    grid_request r{};
    r.dimensions_given = r.spacing_given = 1;
    r.centre_set = 1;
    grid_record g = pbq::make_grid_geometry(1.0f, 2.0f, 3.0f, c.nx, c.ny, c.nz, c.h);
    const int warnings = gridtest::warning_count();
    take_output();
    EXPECT_EQ(run(r, g, mol_), 0) << c.what;
    EXPECT_EQ(r.dimensions_done, 0) << c.what;
    EXPECT_EQ(gridtest::warning_count(), warnings + 1) << c.what;
    const std::string out = take_output();
    EXPECT_NE(out.find("grid set-up refused"), std::string::npos) << c.what;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(g.nx, c.nx) << c.what;
    EXPECT_EQ(g.ny, c.ny) << c.what;
  }
  // Dimensions given without a spacing: the spacing is worked out from them
  // (with the extents, or the molecule and the buffers) in 64 bits, and the
  // request is refused once, the grid left as it was.
  struct Derived {
    const char* what;
    bool extents;
    int n, buffer;
  };
  // In the last row 9 - 1 - 2 * 2147483647 = -4294967286 intervals remain, too many for 32 bits;
  // taking 1 from the most negative int leaves that range as well.
  for (Derived c : {Derived{"most negative int, extents", true, -2147483647 - 1, 0},
                    Derived{"most negative int, molecule", false, -2147483647 - 1, 0},
                    Derived{"largest int, extents", true, 2147483647, 0},
                    Derived{"largest buffer", false, 9, 2147483647}}) {
    grid_request r{};
    r.dimensions_given = 1;
    r.extents_given = c.extents;
    r.extent_x = r.extent_y = r.extent_z = 10.0f;
    r.buffer_points_x = r.buffer_points_y = r.buffer_points_z = c.buffer;
    grid_record g = pbq::make_grid_geometry(0, 0, 0, c.n, c.n, c.n, 0.0f);
    const int warnings = gridtest::warning_count();
    EXPECT_EQ(run(r, g, mol_), 0) << c.what;
    EXPECT_EQ(gridtest::warning_count(), warnings + 1) << c.what;
    EXPECT_NE(take_output().find("grid set-up refused"), std::string::npos) << c.what;
    if (c.n > 9 || c.n < 0) {
      EXPECT_EQ(g.nx, c.n) << c.what;
    }
  }
  // Spacings from the extents or the molecule are checked the same way.
  grid_request r{};
  r.spacing_given = r.extents_given = 1;
  r.extent_x = r.extent_y = r.extent_z = 1000.0f;
  // 1000 / 0.001 asks for about a million points per axis, some 10^18 in all.
  grid_record g = pbq::make_grid_geometry(0, 0, 0, 0, 0, 0, 0.001f);
  EXPECT_EQ(run(r, g, mol_), 0);
  EXPECT_NE(take_output().find("points a solve can hold"), std::string::npos);
}

TEST_F(SetupGrid, PointLimitIsTheLastGridTaken) {
  // The first grid meets this limit of 9261 points exactly and is still accepted, so the limit is
  // inclusive.
  pbq::set_grid_point_limit(21 * 21 * 21);
  grid_request r{};
  r.dimensions_given = r.spacing_given = 1;
  r.centre_set = 1;
  grid_record g = pbq::make_grid_geometry(0, 0, 0, 21, 21, 21, 0.5f);
  EXPECT_EQ(run(r, g, mol_), 1);
  // 22 points round up to 25 for the levels: past the limit.
  r = grid_request{};
  r.dimensions_given = r.spacing_given = 1;
  r.centre_set = 1;
  g = pbq::make_grid_geometry(0, 0, 0, 21, 21, 22, 0.5f);
  EXPECT_EQ(run(r, g, mol_), 0);
  // The limit is not part of the fixture and would outlast the test, so it is put back here. The
  // same grid then passes, which shows that the limit alone had refused it.
  pbq::set_grid_point_limit(pbq::default_grid_point_limit);
  EXPECT_EQ(pbq::grid_point_limit(), pbq::default_grid_point_limit);
  r.dimensions_done = 0;
  EXPECT_EQ(run(r, g, mol_), 1);
}

TEST_F(SetupGrid, ResetKeepsWhatWasGiven) {
  grid_request r{};
  r.extent_x = 3.0f;
  r.offset_y = 0.5f;
  r.buffer_points_z = 4;
  r.buffer_distance_x = 2.0f;
  r.centre_set = r.dimensions_done = 1;
  r.dimensions_given = r.extents_given = r.spacing_given = 1;
  EXPECT_EQ(pbq::reset_grid_request(&r, 0), &r);
  EXPECT_EQ(r.centre_set, 0);
  EXPECT_EQ(r.dimensions_done, 0);
  EXPECT_EQ(r.extent_x, 3.0f);
  EXPECT_EQ(r.buffer_points_z, 4);
  // With 1 the extents, offsets and buffers go back to zero as well. The three given flags survive
  // both forms, so a caller that wants a blank request has to clear them itself.
  pbq::reset_grid_request(&r, 1);
  EXPECT_EQ(r.extent_x, 0.0f);
  EXPECT_EQ(r.offset_y, 0.0f);
  EXPECT_EQ(r.buffer_points_z, 0);
  EXPECT_EQ(r.buffer_distance_x, 0.0f);
  EXPECT_EQ(r.dimensions_given + r.extents_given + r.spacing_given, 3);
}

}  // namespace
