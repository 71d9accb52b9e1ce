// The Poisson-Boltzmann extra term: the energy of an ion against the Born
// energy, gradients against central differences, the keywords, free-energy
// sums, failures and the toolkit's objects and memory over many calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "extra1_test.h"
#include "fd_test.h"

namespace mdveltor {
namespace {

constexpr double kRt300 = 0.00198717623 * 300.0;

TEST_F(Extra1Test, LoneIonIsNearItsBornEnergy) {
  atoms({{0.13, -0.21, 0.08, 35, -1.0, "Br"}});
  keys({"PBQ_AREATERM 0"});
  const double pb = run();
  // Born: -q^2 K / (2 a) (1 - 1/eps), K = 560.737 kT A, a = 2.0 A, eps 80.
  const double born = -560.73706 / 4.0 * (1.0 - 1.0 / 80.0) * kRt300;
  RecordProperty("pb_kcal", std::to_string(pb));
  EXPECT_LT(pb, 0.5 * born);
  EXPECT_NEAR(pb, born, 0.15 * std::fabs(born));
  keys({});
  const double withArea = run();
  EXPECT_LT(withArea, 0.0);
}

}  // namespace
}  // namespace mdveltor

namespace mdveltor {
namespace {

// Slot 24 as a function of the coordinates, for the difference checks.
double energyOnly() {
  extra1();
  return eparts.e(kSlotExtra);
}

TEST_F(Extra1Test, GradientIsTheDerivativeOfTheEnergy) {
  // The PB part alone (no area term) and the area part alone (no charges).
  // The grid of the "forces" macro lies 2 A beyond the atoms, so the
  // solve's forces miss a few percent that the boundary values carry.
  struct Case {
    const char* what;
    bool charged;
    std::vector<std::string> keys;
    double tolerance;  // of the largest gradient element
  };
  const Case cases[] = {
      {"pb", true, {"PBQ_AREATERM 0", "PBQ_CONVERGENCE 0.00001"}, 0.08},
      {"area", false, {}, 0.04},
  };
  for (const Case& c : cases) {
    atoms(fiveAtoms(c.charged));
    keys(c.keys);
    extra1();
    const GradArr grad = gparts.g(kGradExtra);
    double gmax = 0;
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 3; ++j) gmax = std::max(gmax, std::fabs(grad(j, i)));
    ASSERT_GT(gmax, 0.1) << c.what;
    double worst = 0;
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 3; ++j) {
        const double num = fd::derivative(energyOnly, j, i, 0.02);
        worst = std::max(worst, std::fabs(grad(j, i) - num));
        EXPECT_NEAR(grad(j, i), num, c.tolerance * gmax) << c.what << " atom " << i << " axis " << j;
      }
    RecordProperty(std::string("worst_of_max_") + c.what, std::to_string(worst / gmax));
  }
}

}  // namespace
}  // namespace mdveltor

namespace mdveltor {
namespace {

TEST(Extra1Keywords, TableOfKeyfileLines) {
  struct Case {
    std::vector<std::string> lines;
    double spacing;
    bool spacingGiven;
    int printStatus, boundary;
    double saa;
    int sphereLevel, lookup;
    float convergence;
  };
  const double saa0 = static_cast<double>(0.025f);
  const Case cases[] = {
      {{}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"pbq_gridspacing 0.4"}, 0.4, true, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACINGX 0.3"}, 0.3, true, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING 0.4", "PBQ_GRIDSCALE 2.0"}, 0.5, true, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING 0.4", "PBQ_GRIDSPACING 0.7"}, 0.7, true, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING 0"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING -1"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING abc"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_PRINTSTATUS STANDARD"}, 0.5, false, 1, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_PRINTSTATUS STANDARD", "PBQ_PRINTSTATUS SILENT"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_PRINTSTATUS standard"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_PRINTSTATUS STANDARDLY"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_BOUNDARYCONDITIONS COULOMBIC"}, 0.5, false, 0, 1, saa0, 1, 0, 0.05f},
      {{"PBQ_BOUNDARYCONDITIONS DIPOLAR"}, 0.5, false, 0, 2, saa0, 1, 0, 0.05f},
      {{"PBQ_BOUNDARYCONDITIONS dipolar"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_AREATERM -0.03"}, 0.5, false, 0, 0, 0.03, 1, 0, 0.05f},
      {{"PBQ_AREATERM 0"}, 0.5, false, 0, 0, 0.0, 1, 0, 0.05f},
      {{"PBQ_AREASCHEME 3"}, 0.5, false, 0, 0, saa0, -3, 0, 0.05f},
      {{"PBQ_AREASCHEME 0"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_LOOKUP 1", "PBQ_TRACE 5"}, 0.5, false, 0, 0, saa0, 1, 1, 0.05f},
      {{"PBQ_CONVERGENCE 0.001"}, 0.5, false, 0, 0, saa0, 1, 0, 0.001f},
      {{"PBQ_CONVERGENCE 0"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"NOT_PBQ 3", "PBQ 4"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
  };
  for (const Case& c : cases) {
    keytext.nkeylines = 0;
    std::string label;
    for (const std::string& l : c.lines) {
      keytext.keylines(++keytext.nkeylines).set(l);
      label += l + "; ";
    }
    const PbqSettings s = pbqKeywords(false);
    EXPECT_DOUBLE_EQ(s.spacing, c.spacing) << label;
    EXPECT_EQ(s.spacingGiven || s.scaleGiven, c.spacingGiven) << label;
    EXPECT_EQ(s.printStatus, c.printStatus) << label;
    EXPECT_EQ(s.boundary, c.boundary) << label;
    EXPECT_DOUBLE_EQ(s.saa, c.saa) << label;
    EXPECT_EQ(s.sphereLevel, c.sphereLevel) << label;
    EXPECT_EQ(s.lookup, c.lookup) << label;
    EXPECT_FLOAT_EQ(s.convergence, c.convergence) << label;
  }
  keytext.nkeylines = 0;
}

TEST(Extra1Keywords, InteriorDielectricAndRadii) {
  keytext.nkeylines = 2;
  keytext.keylines(1).set("PBQ_INNERDIELECTRIC 2");
  keytext.keylines(2).set("PBQ_OUTERDIELECTRIC 40");
  const PbqSettings s = pbqKeywords(false);
  EXPECT_TRUE(s.epsinGiven && s.epsoutGiven);
  EXPECT_DOUBLE_EQ(s.epsin, 2.0);
  EXPECT_DOUBLE_EQ(s.epsout, 40.0);
  keytext.nkeylines = 0;
  EXPECT_EQ(pbqRadius(0), 0.0f);
  EXPECT_EQ(pbqRadius(1), 1.0f);
  EXPECT_EQ(pbqRadius(6), 1.7f);
  EXPECT_EQ(pbqRadius(7), 1.65f);
  EXPECT_EQ(pbqRadius(20), 1.4f);
  EXPECT_EQ(pbqRadius(21), 2.0f);
  EXPECT_EQ(pbqRadius(92), 2.0f);
}

TEST_F(Extra1Test, RefusedValuesAreLoggedOnTheFirstCallOnly) {
  atoms({{0.0, 0.0, 0.0, 35, -1.0, "Br"}});
  keys({"PBQ_GRIDSPACING 0", "PBQ_GRIDSCALE 2", "PBQ_CONVERGENCE x"});
  run();
  run();
  const std::string log = logText();
  const std::string spacing = " EXTRA1  --  Value not Positive for PBQ_GRIDSPACING; the Default is Kept";
  const std::string conv = " EXTRA1  --  Unreadable Value for PBQ_CONVERGENCE; the Default is Kept";
  EXPECT_NE(log.find(spacing), std::string::npos) << log;
  EXPECT_EQ(log.find(spacing), log.rfind(spacing)) << log;
  EXPECT_NE(log.find(conv), std::string::npos) << log;
}

}  // namespace
}  // namespace mdveltor
