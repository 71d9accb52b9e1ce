/*
 * Feeds keyword lines to unitcell() and lattice() and checks what they leave in the shared pbcbox
 * and cellrep. The first call reads the keys, settles the shape and fills in lengths and angles
 * that were not given. Volumes and reciprocal terms are checked after the second call, so a test
 * that needs them makes both calls in that order. Because the results live in globals, tests that
 * run several cases reset the engine state and set the keys again before each one.
 */
#include <cmath>
#include <random>
#include <string>

#include "keywords_test.h"
#include "mdveltor/unitcell.h"

namespace mdveltor {
namespace {

class Box : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
  }
  void TearDown() override {
    rec::closeAll();
    EngineTest::TearDown();
  }
  // Adds up the four shape flags first, so two flags set at once show up as "several" instead of
  // being hidden by the first match in the chain below.
  static const char* shape() {
    const Pbcbox& p = pbcbox;
    const int on = p.orthogonal + p.monoclinic + p.triclinic + p.octahedron;
    if (on == 0) return "none";
    if (on > 1) return "several";
    return p.orthogonal   ? "orthogonal"
           : p.monoclinic ? "monoclinic"
           : p.triclinic  ? "triclinic"
                          : "octahedron";
  }
};

// Lengths left out are taken from those given: one axis of 30 makes a cube of volume 27000. The
// octahedron fills half its cube, 40^3 / 2 = 32000. A length that is not a number leaves the run
// without a box.
TEST_F(Box, ShapesLengthsAndVolumes) {
  struct Case {
    std::initializer_list<std::string> keys;
    const char* shape;
    double a, b, c, volume;
  } cases[] = {
      {{"A-AXIS 30.0"}, "orthogonal", 30, 30, 30, 27000},
      {{"b-axis 40.0"}, "orthogonal", 40, 40, 40, 64000},
      {{"A-AXIS 30", "B-AXIS 40", "C-AXIS 50"}, "orthogonal", 30, 40, 50, 60000},
      {{"A-AXIS 30", "B-AXIS 40", "C-AXIS 50", "BETA 100"},
       "monoclinic",
       30,
       40,
       50,
       60000 * std::sin(100 * M_PI / 180)},
      {{"A-AXIS 40", "OCTAHEDRON"}, "octahedron", 40, 40, 40, 32000},
      {{"A-AXIS 40", "A-AXIS 20"}, "orthogonal", 20, 20, 20, 8000},  // the later line wins
      {{"A-AXIS x"}, "none", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.keys.begin());
    resetEngineState();
    setKeys(c.keys);
    unitcell();
    lattice();
    EXPECT_STREQ(shape(), c.shape);
    // A positive expected length doubles as the mark that a box must exist, so the row with zeros
    // expects both switches off.
    EXPECT_EQ(pbcbox.usebounds, c.a > 0 ? 1 : 0);
    EXPECT_EQ(pbcbox.use_image, c.a > 0 ? 1 : 0);
    EXPECT_DOUBLE_EQ(pbcbox.aaxis, c.a);
    EXPECT_DOUBLE_EQ(pbcbox.baxis, c.b);
    EXPECT_DOUBLE_EQ(pbcbox.caxis, c.c);
    if (c.a > 0) {
      EXPECT_NEAR(pbcbox.boxvolume, c.volume, 1e-9 * c.volume);
      // Of the rows with a box, only the BETA 100 one is kept out of this equality; its volume is
      // 60000 sin(100), about 59088.
      if (pbcbox.monoclinic == 0) {
        EXPECT_DOUBLE_EQ(pbcbox.boxvolume0, pbcbox.boxvolume);
      }
      EXPECT_DOUBLE_EQ(pbcbox.halfb, c.b / 2);
      EXPECT_DOUBLE_EQ(cellrep.zcell, c.c);
      EXPECT_DOUBLE_EQ(cellrep.xcell2, c.a / 2);
    }
  }
}

// BETA 100 alone gives a monoclinic cell in the table above; a second angle makes it triclinic,
// and the angle not given becomes 90.
TEST_F(Box, GammaMakesItTriclinic) {
  setKeys({"A-AXIS 30", "B-AXIS 40", "C-AXIS 50", "BETA 100", "GAMMA 80"});
  unitcell();
  EXPECT_STREQ(shape(), "triclinic");
  EXPECT_DOUBLE_EQ(pbcbox.alpha, 90.0);
}

// Unequal edges make the octahedron fall back to an orthogonal cell with a log message, and the
// run goes on. The missing C-AXIS takes the A value, hence 40 x 41 x 40.
TEST_F(Box, OctahedronNeedsACube) {
  setKeys({"A-AXIS 40", "B-AXIS 41", "OCTAHEDRON"});
  unitcell();
  lattice();
  EXPECT_STREQ(shape(), "orthogonal");
  EXPECT_EQ(logText(), "\n UNITCELL  --  Truncated Octahedron Incompatible with Defined Cell\n");
  EXPECT_DOUBLE_EQ(pbcbox.boxvolume, 40.0 * 41 * 40);

  resetEngineState();
  setKeys({"A-AXIS 40", "OCTAHEDRON", "SPACEGROUP P1bar21"});
  unitcell();
  lattice();
  // Three quarters of the edge: 0.75 x 40 = 30.
  EXPECT_DOUBLE_EQ(pbcbox.octacorner, 30.0);
  // The name keeps its case and is padded with blanks to ten characters.
  EXPECT_EQ(pbcbox.spacegroup.view(), "P1bar21   ");
}

TEST_F(Box, ReciprocalLatticeInvertsTheLattice) {
  setKeys({"A-AXIS 10", "B-AXIS 20", "C-AXIS 40"});
  unitcell();
  lattice();
  // Reciprocals of the edges 10, 20 and 40. The comparison is exact, so the elements off the
  // diagonal must be true zeros and not rounding residue.
  const double diag[3] = {0.1, 0.05, 0.025};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(pbcbox.recip(i, j), i == j ? diag[i - 1] : 0.0);

  // Random cells: recip times the lattice is the identity, and the volume
  // follows the closed form a b c sqrt(1 - ca^2 - cb^2 - cg^2 + 2 ca cb cg).
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> len(5, 60), ang(60, 120);
  for (int t = 0; t < 50; ++t) {
    resetEngineState();
    const double a = len(rng), b = len(rng), c = len(rng);
    const double al = ang(rng), be = ang(rng), ga = ang(rng);
    const double d = M_PI / 180;
    // The squared volume of a cell with these angles and unit edges. Three angles of 120 give 1 -
    // 0.75 - 0.25 = 0, a flat cell, so draws at or near that limit are skipped below.
    const double s = 1 - std::pow(std::cos(al * d), 2) - std::pow(std::cos(be * d), 2) -
                     std::pow(std::cos(ga * d), 2) +
                     2 * std::cos(al * d) * std::cos(be * d) * std::cos(ga * d);
    if (s <= 0.01) continue;
    setKeys({"A-AXIS " + std::to_string(a), "B-AXIS " + std::to_string(b), "C-AXIS " + std::to_string(c),
             "ALPHA " + std::to_string(al), "BETA " + std::to_string(be), "GAMMA " + std::to_string(ga)});
    unitcell();
    lattice();
    ASSERT_EQ(pbcbox.triclinic, 1);
    const Pbcbox& p = pbcbox;
    // Taken from the stored angles, since std::to_string keeps six decimals and the parsed values
    // differ slightly from the drawn ones.
    const double ca = std::cos(p.alpha * d), cb = std::cos(p.beta * d), cg = std::cos(p.gamma * d);
    const double closed =
        p.aaxis * p.baxis * p.caxis * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    EXPECT_NEAR(p.boxvolume, closed, 1e-9 * p.boxvolume);
    // Rows are the lattice vectors: a along x, b in the xy plane, c with all three components. The
    // array counts from 0 and recip from 1, hence the shifts in the product below.
    const double L[3][3] = {{p.aaxis, 0, 0},
                            {p.baxis * p.gammacos, p.baxis * p.gammasin, 0},
                            {p.caxis * p.betacos, p.caxis * p.betaterm, p.caxis * p.gammaterm}};
    // The lattice vectors have the given lengths and angles.
    auto dot = [&](int i, int j) { return L[i][0] * L[j][0] + L[i][1] * L[j][1] + L[i][2] * L[j][2]; };
    EXPECT_NEAR(std::sqrt(dot(2, 2)), p.caxis, 1e-9);
    EXPECT_NEAR(dot(1, 2) / (p.baxis * p.caxis), std::cos(p.alpha * d), 1e-9);
    EXPECT_NEAR(dot(0, 2) / (p.aaxis * p.caxis), std::cos(p.beta * d), 1e-9);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        double sum = 0;
        for (int k = 1; k <= 3; ++k) sum += L[i - 1][k - 1] * p.recip(k, j);
        EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
      }
  }
}

// The values set by hand act as sentinels: without a box keyword both calls must leave them as
// they are.
TEST_F(Box, WithoutABoxNothingIsTouched) {
  setKeys({"CUTOFF 9"});
  pbcbox.halfa = 7.0;
  pbcbox.boxvolume = 5.0;
  cellrep.xcell = 3.0;
  unitcell();
  lattice();
  EXPECT_EQ(pbcbox.usebounds, 0);
  EXPECT_STREQ(shape(), "none");
  EXPECT_EQ(pbcbox.halfa, 7.0);
  EXPECT_EQ(pbcbox.boxvolume, 5.0);
  EXPECT_EQ(cellrep.xcell, 3.0);
}

// Both key sets describe a flat cell: 150 + 150 + 60 = 360 puts the three edges in one plane, and
// BETA 180 folds c back onto the line of a.
TEST_F(Box, AnglesThatDefineNoCellEndTheRun) {
  for (auto keys : {std::initializer_list<std::string>{"A-AXIS 20", "ALPHA 150", "BETA 150", "GAMMA 60"},
                    std::initializer_list<std::string>{"A-AXIS 20", "BETA 180"}}) {
    resetEngineState();
    rec::closeAll();
    openLog();
    setKeys(keys);
    EXPECT_THROW(unitcell(), EngineFatal);
    EXPECT_NE(logText().find("\n UNITCELL  --  Cell Angles do not Define a Cell\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace mdveltor
