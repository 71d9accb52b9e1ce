// Weak-coupling barostat: the pressure of the virial, the box and the
// active atoms scaled toward the applied pressure, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dynamics_fixture.h"

namespace mdveltor {
namespace {

constexpr double kAtm = 68569.5;

class PressureTest : public DynamicsTest {
 protected:
  bool box(const std::vector<std::string>& keys = {}) {
    if (!waterBox(keys)) return false;
    ensbl.isobaric = 1;
    ensbl.andersenpres = 0;
    ensbl.compress = 0.000046;
    ensbl.taupres = 0.1;
    return true;
  }
  double virialPressure() const {
    return kAtm * (2 * kinetic() - (virtens.vir(1) + virtens.vir(2) + virtens.vir(3))) /
           (3 * pbcbox.boxvolume);
  }
};

// Above the applied pressure the box grows, below it shrinks, by the cube
// root of 1 + dt compressibility / coupling time (P - P0); held atoms stay.
TEST_F(PressureTest, BoxFollowsThePressureDifference) {
  for (double offset : {-3000.0, 3000.0}) {
    SCOPED_TRACE(offset);
    resetEngineState();
    ASSERT_TRUE(box({"INACTIVE 4"}));
    const double p = virialPressure();
    ensbl.appliedpres = p - offset;
    const double a = pbcbox.aaxis, x1 = atomxyz.x(1), x4 = atomxyz.x(4), z2 = atomxyz.z(2);
    double pres = 0;
    pressure(0.001, pres, kinetic());
    EXPECT_NEAR(pres, p, 1e-9 * std::fabs(p));
    const double m = std::cbrt(1 + (0.001 * 0.000046 / 0.1) * offset);
    EXPECT_EQ(offset > 0, m > 1);
    EXPECT_NEAR(pbcbox.aaxis, a * m, 1e-12 * a);
    EXPECT_DOUBLE_EQ(pbcbox.boxvolume, pbcbox.aaxis * pbcbox.baxis * pbcbox.caxis);
    EXPECT_EQ(pbcbox.halfa, pbcbox.aaxis / 2);
    EXPECT_EQ(cellrep.xcell, pbcbox.aaxis);
    EXPECT_NEAR(atomxyz.x(1), x1 * m, 1e-12 * std::fabs(x1));
    EXPECT_NEAR(atomxyz.z(2), z2 * m, 1e-12 * std::fabs(z2));
    EXPECT_EQ(atomxyz.x(4), x4);
  }
}

// In a Verlet run the barostat acts after every step on the pressure of
// that step, which the step reports: the box grows at every step whose
// pressure is above the target and shrinks at every step below it.
TEST_F(PressureTest, VerletRunGrowsTheBoxAboveTheTarget) {
  ASSERT_TRUE(box());
  ensbl.appliedpres = 1.0;
  ASSERT_GT(virialPressure(), 1000.0);  // the starting box is compressed
  double a = pbcbox.aaxis;
  int grew = 0, shrank = 0;
  for (int s = 1; s <= 40; ++s) {
    ++mdctl.currentstep;
    verlet(0.0005, 0.00025, 0.0005 * 0.0005 / 2);
    const double m = std::cbrt(1 + (0.0005 * 0.000046 / 0.1) * (verstep.pres - 1.0));
    ASSERT_NEAR(pbcbox.aaxis, a * m, 1e-12 * a) << s;
    ASSERT_EQ(pbcbox.aaxis > a, verstep.pres > 1.0) << s;
    grew += pbcbox.aaxis > a;
    shrank += pbcbox.aaxis < a;
    a = pbcbox.aaxis;
  }
  EXPECT_GT(grew, 0);
  EXPECT_GT(shrank, 0);  // the pressure swings below the target too
}

constexpr const char* kNoCubeRoot =
    " PRESSURE  --  Pressure Scaling Failed; Scaling Factor not Positive and Finite";
constexpr const char* kTooLarge = " PRESSURE  --  Pressure Scaling Failed; Box Change above 1 % in One Step";
constexpr const char* kTooSmall = " PRESSURE  --  Pressure Scaling Failed; Box Smaller than Twice the Cutoff";

bool logSays(const std::vector<std::string>& log, const char* line) {
  for (const std::string& l : log)
    if (l.find(line) != std::string::npos) return true;
  return false;
}

// The guard of the scale itself, at its exact edges: a volume factor that
// is not positive and finite has no real cube root, and a scale beyond
// kMaxBarostatAxisChange is refused; everything between is its cube root.
TEST_F(PressureTest, ScaleOfTheVolumeFactorIsGuarded) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double factor;
    const char* refusal;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {0.0, kNoCubeRoot},
      {-0.0, kNoCubeRoot},
      {-0.5, kNoCubeRoot},
      {std::nan(""), kNoCubeRoot},
      {inf, kNoCubeRoot},
      {-inf, kNoCubeRoot},
      {std::numeric_limits<double>::denorm_min(), kTooLarge},
      {0.5, kTooLarge},
      {0.9702, kTooLarge},  // scale 0.99003
      {1.0304, kTooLarge},  // scale 1.01003
      {1e300, kTooLarge},
      {0.9703, nullptr},  // scale 0.99007
      {1.0, nullptr},
      {1.0 + 1e-9, nullptr},
      {1.0303, nullptr},  // scale 1.00997
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    (void)rec::close(1);  // a fresh log for each case
    openLog();
    if (c.refusal != nullptr) {
      EXPECT_THROW((void)barostatScale(c.factor), EngineFatal);
      EXPECT_TRUE(logSays(engineLog(), c.refusal));
    } else {
      EXPECT_EQ(barostatScale(c.factor), std::cbrt(c.factor));
    }
  }
}

// Through the barostat: a refused step ends the run with its own line and
// leaves the box and the atoms as they were.
TEST_F(PressureTest, RefusedScalingEndsTheRunAndKeepsTheBox) {
  struct Case {
    const char* name;
    double taupres;
    double offset;        // P - P0
    double vdwcutoff;     // 0: as set up (4.5)
    double chgcutoff;     // 0: as set up (4.5)
    const char* refusal;  // nullptr: accepted
  };
  // 1 + (0.001 x 0.000046 / 0.1) offset: 1.05 at 108696 atm above the target.
  const std::vector<Case> cases = {
      {"factor below zero", 0.0001, -3.0e4, 0, 0, kNoCubeRoot},
      {"no coupling time", 0.0, 100.0, 0, 0, kNoCubeRoot},
      {"box growing by 1.6 % in a step", 0.1, 108696.0, 0, 0, kTooLarge},
      {"box shrinking by 1.7 % in a step", 0.1, -108696.0, 0, 0, kTooLarge},
      // Half widths 4.65 A; a shrink by 0.2 % leaves 4.6407.
      {"shrinking below twice the vdW cut-off", 0.1, -13043.0, 4.645, 0, kTooSmall},
      {"shrinking below twice the charge cut-off", 0.1, -13043.0, 0, 4.645, kTooSmall},
      {"growing with a cut-off near half the box", 0.1, 13043.0, 4.645, 4.645, nullptr},
      {"shrinking to above twice the cut-off", 0.1, -13043.0, 4.64, 4.64, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetEngineState();
    ASSERT_TRUE(box());
    ensbl.taupres = c.taupres;
    if (c.vdwcutoff > 0) cutset.vdwcutoff = c.vdwcutoff;
    if (c.chgcutoff > 0) cutset.chgcutoff = c.chgcutoff;
    ensbl.appliedpres = virialPressure() - c.offset;
    const double a = pbcbox.aaxis, x1 = atomxyz.x(1);
    double pres = 0;
    if (c.refusal != nullptr) {
      EXPECT_THROW(pressure(0.001, pres, kinetic()), EngineFatal);
      EXPECT_EQ(pbcbox.aaxis, a);
      EXPECT_EQ(atomxyz.x(1), x1);
      EXPECT_TRUE(logSays(engineLog(), c.refusal));
    } else {
      pressure(0.001, pres, kinetic());
      EXPECT_EQ(c.offset > 0, pbcbox.aaxis > a);
    }
  }
}

// A volume factor of exactly zero, built exactly: a first call with zero
// compressibility (factor 1, box unchanged) gives the barostat's own
// pressure P; with dt 1, compressibility 1 and coupling time 2^-10 the
// factor is 1 + 2^10 (P - P0), exactly 0 for P0 = P + 2^-10 (both sums exact).
TEST_F(PressureTest, VolumeFactorOfExactlyZeroEndsTheRun) {
  ASSERT_TRUE(box());
  ensbl.compress = 0.0;
  const double a = pbcbox.aaxis;
  double pres = 0;
  pressure(1.0, pres, kinetic());
  ASSERT_EQ(pbcbox.aaxis, a);
  ensbl.compress = 1.0;
  ensbl.taupres = std::ldexp(1.0, -10);
  ensbl.appliedpres = pres + std::ldexp(1.0, -10);
  ASSERT_EQ(1.0 + (1.0 * ensbl.compress / ensbl.taupres) * (pres - ensbl.appliedpres), 0.0);
  double again = 0;
  EXPECT_THROW(pressure(1.0, again, kinetic()), EngineFatal);
  EXPECT_EQ(again, pres);
  EXPECT_EQ(pbcbox.aaxis, a);
  EXPECT_TRUE(logSays(engineLog(), kNoCubeRoot));
}

TEST_F(PressureTest, NoBoxEndsTheRun) {
  openLog();
  freeAtoms(4);
  ensbl.isobaric = 1;
  ensbl.taupres = 0.1;
  double pres = 0;
  EXPECT_THROW(pressure(0.001, pres, 1.0), EngineFatal);
  EXPECT_NE(logText().find(" PRESSURE  --  Constant-Pressure Dynamics Requires a Periodic Box"),
            std::string::npos);
}

}  // namespace
}  // namespace mdveltor
