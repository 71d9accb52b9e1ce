// Velocity Verlet step and thermostat: energy conservation and its dt^2
// scaling on the water box, weak coupling and Maxwell reassignment on free
// atoms, constraints held at every step and inactive atoms held still.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dynamics_fixture.h"
#include "mdveltor/units.h"

namespace mdveltor {
namespace {

class VerletTest : public DynamicsTest {
 protected:
  void step(double dt) {
    ++mdctl.currentstep;
    verlet(dt, dt / 2, dt * dt / 2);
  }
  // RMS deviation of the total energy from its mean over a run of the given
  // length (ps).
  double energySpread(double dt, double length) {
    const int steps = static_cast<int>(std::lround(length / dt));
    std::vector<double> e;
    for (int s = 0; s < steps; ++s) {
      step(dt);
      e.push_back(verstep.etot);
    }
    return rmsSpread(e);
  }
};

TEST_F(VerletTest, WaterBoxConservesEnergyWithSpreadScalingAsDtSquared) {
  std::vector<double> spread;
  for (double dt : {0.0004, 0.0002}) {
    resetEngineState();
    ASSERT_TRUE(waterBox({}));
    const double e0 = [] {
      double e = 0;
      auto g = newGrad();
      gradient(e, *g);
      return e;
    }() + kinetic();
    spread.push_back(energySpread(dt, 0.08));
    EXPECT_NEAR(verstep.etot, e0, 0.02 * std::fabs(verstep.ekin));
    EXPECT_NEAR(verstep.etot, verstep.epot + verstep.ekin, 1e-9);
    EXPECT_NEAR(verstep.ekin, kinetic(), 1e-9);
    // 81 atoms in a box: 3 x 81 - 3 degrees of freedom.
    EXPECT_NEAR(verstep.temp, 2 * verstep.ekin / (240 * 0.00198717623), 1e-9);
  }
  ASSERT_GT(spread[1], 0.0);
  const double ratio = spread[0] / spread[1];
  RecordProperty("spread_ratio", std::to_string(ratio));
  EXPECT_GT(ratio, 3.3) << spread[0] << " " << spread[1];
  EXPECT_LT(ratio, 4.7) << spread[0] << " " << spread[1];
}

TEST_F(VerletTest, FreeAtomMovesByVelocityTimesStep) {
  openLog();
  freeAtoms(4);
  velacc.v(1, 2) = 3.0;
  velacc.v(2, 2) = -1.5;
  velacc.v(3, 2) = 0.25;
  const double x = atomxyz.x(2), y = atomxyz.y(2), z = atomxyz.z(2);
  step(0.002);
  EXPECT_DOUBLE_EQ(atomxyz.x(2), x + 3.0 * 0.002);
  EXPECT_DOUBLE_EQ(atomxyz.y(2), y - 1.5 * 0.002);
  EXPECT_DOUBLE_EQ(atomxyz.z(2), z + 0.25 * 0.002);
  EXPECT_EQ(velacc.v(1, 2), 3.0);
  EXPECT_EQ(velacc.v(2, 2), -1.5);
  EXPECT_EQ(velacc.v(3, 2), 0.25);
  // No box: 3 x 4 - 6 degrees of freedom.
  EXPECT_NEAR(verstep.temp, 2 * kinetic() / (6 * 0.00198717623), 1e-12);
}

TEST_F(VerletTest, WeakCouplingRelaxesTowardBathWithItsTimeConstant) {
  openLog();
  freeAtoms(10);
  for (int i = 1; i <= 10; ++i)
    for (int j = 1; j <= 3; ++j) velacc.v(j, i) = (i % 2 ? 1.0 : -1.0) * (j + 0.3 * i);
  ensbl.isothermal = 1;
  ensbl.tempscale = 1;
  ensbl.tautemp = 0.1;
  const double dt = 0.002;
  const int dof = 3 * 10 - 6;
  const double t0 = 2 * kinetic() / (dof * 0.00198717623);
  ensbl.bathtemp = 0.5 * t0;
  double t = t0;
  for (int s = 1; s <= 50; ++s) {
    step(dt);
    EXPECT_NEAR(verstep.temp, t, 1e-9 * t0) << s;  // reported before the thermostat
    t = t + (dt / ensbl.tautemp) * (ensbl.bathtemp - t);
  }
  // After one coupling time the excess over the bath is down by about 1/e.
  const double left = (2 * kinetic() / (dof * 0.00198717623) - ensbl.bathtemp) / (t0 - ensbl.bathtemp);
  EXPECT_NEAR(left, std::exp(-1.0), 0.01);
}

TEST_F(VerletTest, ScalingFromRestReportsTemperatureOfOneTenth) {
  openLog();
  freeAtoms(4);
  ensbl.isothermal = 1;
  ensbl.tempscale = 1;
  ensbl.tautemp = 0.1;
  ensbl.bathtemp = 300.0;
  step(0.001);
  EXPECT_EQ(verstep.temp, 0.1);
  EXPECT_EQ(kinetic(), 0.0);
}

TEST_F(VerletTest, ReassignmentRunsOnItsScheduleAndBooksTheEnergy) {
  openLog();
  freeAtoms(6);
  actlist.activeflag(6) = 0;
  actlist.nactive = 5;
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 3; ++j) velacc.v(j, i) = 0.1 * i + j;
  ensbl.isothermal = 1;
  ensbl.tempscale = 0;
  ensbl.tautemp = 0.1;
  ensbl.bathtemp = 300.0;
  ensbl.andersenpres = 0;
  mdctl.totnstep = 30;  // earlier steps count toward the schedule
  const double x6 = atomxyz.x(6);
  const double e0 = kinetic();
  std::vector<int> changed;
  for (int s = 1; s <= 120; ++s) {
    const double before = velacc.v(1, 1);
    step(0.002);
    if (velacc.v(1, 1) != before) changed.push_back(s);
    // Kinetic energy plus what reassignment took out stays the same.
    EXPECT_NEAR(kinetic() + runsums.reassign, e0, 1e-9 * e0) << s;
  }
  EXPECT_EQ(changed, (std::vector<int>{20, 70, 120}));
  EXPECT_EQ(velacc.v(1, 6), 0.0);
  EXPECT_EQ(velacc.v(3, 6), 0.0);
  EXPECT_EQ(atomxyz.x(6), x6);
}

TEST_F(VerletTest, ReassignmentPeriodBelowOneStepReassignsEveryStep) {
  openLog();
  freeAtoms(4);
  ensbl.isothermal = 1;
  ensbl.tempscale = 0;
  ensbl.tautemp = 0.0004;
  ensbl.bathtemp = 300.0;
  for (int s = 1; s <= 3; ++s) {
    const double before = velacc.v(2, 1);
    step(0.001);
    EXPECT_NE(velacc.v(2, 1), before) << s;
  }
}

TEST_F(VerletTest, ReassignmentRedrawsThePistonVelocity) {
  openLog();
  freeAtoms(4);
  ensbl.isothermal = 1;
  ensbl.isobaric = 1;
  ensbl.tempscale = 0;
  ensbl.tautemp = 0.001;
  ensbl.bathtemp = 300.0;
  ensbl.andersenpres = 1;
  ensbl.pistonmass = 0.002;
  ensbl.volspeed = 5.0;
  const double piston0 = 0.5 * 0.002 * 25.0 * units::kKcalPerMolPerAmuA2PerPs2;
  const double e0 = kinetic() + piston0;
  double t = 300.0;
  temper(0.001, t);
  EXPECT_NE(ensbl.volspeed, 5.0);
  const double piston = 0.5 * 0.002 * ensbl.volspeed * ensbl.volspeed * units::kKcalPerMolPerAmuA2PerPs2;
  EXPECT_NEAR(kinetic() + piston + runsums.reassign, e0, 1e-9);
  ensbl.fixedvolume = 1;
  const double v = ensbl.volspeed;
  temper(0.001, t);
  EXPECT_EQ(ensbl.volspeed, v);
}

// Without constant pressure there is no piston: the Andersen default of the
// barostat keyword neither redraws a volume velocity nor books its energy,
// so only the atoms' kinetic energy changes hands.
TEST_F(VerletTest, ReassignmentWithoutPressureBooksNoPistonEnergy) {
  openLog();
  freeAtoms(4);
  ensbl.isothermal = 1;
  ensbl.isobaric = 0;
  ensbl.tempscale = 0;
  ensbl.tautemp = 0.001;
  ensbl.bathtemp = 300.0;
  ensbl.andersenpres = 1;
  ensbl.pistonmass = 0.002;
  ensbl.volspeed = 5.0;
  const double e0 = kinetic();
  double t = 300.0;
  temper(0.001, t);
  EXPECT_EQ(ensbl.volspeed, 5.0);
  EXPECT_GT(kinetic(), 0.0);  // the atoms were reassigned
  EXPECT_NEAR(kinetic() + runsums.reassign, e0, 1e-9);
}

TEST_F(VerletTest, ConstraintsHoldAfterEveryStep) {
  ASSERT_TRUE(waterBox({"RATTLE WATER"}));
  ASSERT_EQ(ratlist.nrat, 81);
  const double tol2 = ratlist.rateps * ratlist.rateps;
  std::vector<double> e;
  for (int s = 1; s <= 200; ++s) {
    step(0.001);
    e.push_back(verstep.etot);
    for (int c = 1; c <= ratlist.nrat; ++c) {
      const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
      const double dx = atomxyz.x(b) - atomxyz.x(a), dy = atomxyz.y(b) - atomxyz.y(a),
                   dz = atomxyz.z(b) - atomxyz.z(a);
      const double d2 = dx * dx + dy * dy + dz * dz;
      ASSERT_LE(std::fabs(d2 - ratlist.krat(c) * ratlist.krat(c)), 1.01 * tol2) << s << " " << c;
      const double dv = dx * (velacc.v(1, b) - velacc.v(1, a)) + dy * (velacc.v(2, b) - velacc.v(2, a)) +
                        dz * (velacc.v(3, b) - velacc.v(3, a));
      // The velocity sweep's own tolerance on the relative velocity.
      const double w = (1 / atmass.mass(a) + 1 / atmass.mass(b)) * ratlist.krat(c) * ratlist.krat(c);
      ASSERT_LE(std::fabs(dv), 1.01 * w * tol2 / 0.001) << s << " " << c;
    }
  }
  // Rigid water: 3 x 81 - 81 - 3 degrees of freedom.
  EXPECT_NEAR(verstep.temp, 2 * verstep.ekin / (159 * 0.00198717623), 1e-9);
  double lo = e[0], hi = e[0];
  for (double x : e) lo = std::min(lo, x), hi = std::max(hi, x);
  EXPECT_LT(hi - lo, 0.05 * verstep.ekin);
}

TEST_F(VerletTest, InactiveAtomsNeverMove) {
  ASSERT_TRUE(waterBox({"INACTIVE 4 5 6"}));
  ASSERT_EQ(actlist.nactive, 78);
  for (int j = 1; j <= 3; ++j) velacc.v(j, 5) = 2.0;  // a stray velocity is not used
  std::vector<std::array<double, 3>> held;
  for (int i = 4; i <= 6; ++i) held.push_back({atomxyz.x(i), atomxyz.y(i), atomxyz.z(i)});
  ensbl.isothermal = 1;
  ensbl.tempscale = 1;
  ensbl.tautemp = 0.1;
  ensbl.bathtemp = 200.0;
  for (int s = 1; s <= 100; ++s) {
    step(0.0005);
    for (int i = 4; i <= 6; ++i) {
      ASSERT_EQ(atomxyz.x(i), held[i - 4][0]) << s;
      ASSERT_EQ(atomxyz.y(i), held[i - 4][1]) << s;
      ASSERT_EQ(atomxyz.z(i), held[i - 4][2]) << s;
    }
    ASSERT_EQ(velacc.v(2, 5), 2.0) << s;
  }
}

// A rigid water with one atom held: the constraints between the held atom
// and its moving partners are corrected against the held atom's position,
// which every step keeps. Cases: the oxygen, then a hydrogen.
TEST_F(VerletTest, ConstraintsToAHeldAtomOfARigidWaterHold) {
  for (int held : {4, 5}) {
    SCOPED_TRACE(held);
    resetEngineState();
    ASSERT_TRUE(waterBox({"RATTLE WATER", "INACTIVE " + std::to_string(held)}));
    ASSERT_EQ(actlist.nactive, 80);
    const double x0 = atomxyz.x(held), y0 = atomxyz.y(held), z0 = atomxyz.z(held);
    const double tol2 = ratlist.rateps * ratlist.rateps;
    for (int s = 1; s <= 100; ++s) {
      ASSERT_NO_THROW(step(0.001)) << s;
      for (int c = 1; c <= ratlist.nrat; ++c) {
        const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
        const double dx = atomxyz.x(b) - atomxyz.x(a), dy = atomxyz.y(b) - atomxyz.y(a),
                     dz = atomxyz.z(b) - atomxyz.z(a);
        ASSERT_LE(std::fabs(dx * dx + dy * dy + dz * dz - ratlist.krat(c) * ratlist.krat(c)), 1.01 * tol2)
            << s << " " << c;
      }
      // The held atom moves only when the energy driver puts its molecule
      // back into the box, by whole box lengths.
      for (double d : {atomxyz.x(held) - x0, atomxyz.y(held) - y0, atomxyz.z(held) - z0})
        ASSERT_NEAR(d / 9.3, std::round(d / 9.3), 1e-12) << s;
    }
  }
}

TEST_F(VerletTest, NoDegreesOfFreedomReportsZeroTemperatureOnce) {
  openLog();
  freeAtoms(2);  // 3 x 2 - 6 = 0
  velacc.v(1, 1) = 1.0;
  ensbl.isothermal = 1;  // nothing for the scaling thermostat to act on
  ensbl.tempscale = 1;
  ensbl.tautemp = 0.1;
  ensbl.bathtemp = 300.0;
  step(0.001);
  step(0.001);
  EXPECT_EQ(verstep.temp, 0.0);
  EXPECT_EQ(velacc.v(1, 1), 1.0);
  EXPECT_GT(verstep.ekin, 0.0);
  int lines = 0;
  for (const std::string& l : engineLog())
    lines += l.find(" VERLET  --  No Degrees of Freedom; Temperature Reported as Zero") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace mdveltor
