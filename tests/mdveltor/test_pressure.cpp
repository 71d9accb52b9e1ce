// Weak-coupling barostat: the pressure of the virial, the box and the
// active atoms scaled toward the applied pressure, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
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

TEST_F(PressureTest, ScalingWithoutARealCubeRootEndsTheRun) {
  struct Case {
    const char* name;
    double taupres;
    double offset;  // P - P0
  };
  const std::vector<Case> cases = {
      {"factor below zero", 0.0001, -3.0e4},
      {"factor exactly zero", 0.0001, -1.0 / (0.001 * 0.000046 / 0.0001)},
      {"no coupling time", 0.0, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetEngineState();
    ASSERT_TRUE(box());
    ensbl.taupres = c.taupres;
    ensbl.appliedpres = virialPressure() - c.offset;
    const double a = pbcbox.aaxis;
    double pres = 0;
    EXPECT_THROW(pressure(0.001, pres, kinetic()), EngineFatal);
    EXPECT_EQ(pbcbox.aaxis, a);
    bool said = false;
    for (const std::string& l : engineLog())
      said =
          said || l.find(" PRESSURE  --  Pressure Scaling Failed; Scaling Factor not Positive and Finite") !=
                      std::string::npos;
    EXPECT_TRUE(said);
  }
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
