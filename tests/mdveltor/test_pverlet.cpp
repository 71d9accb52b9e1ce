// Constant-pressure Verlet step with the volume piston: the plain Verlet
// step at a fixed volume, conservation of the piston's energy under atomic
// and molecular scaling, the mean pressure of a thermostatted run, molecule
// shapes under molecular scaling, and the thermostat of a process's first
// step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dynamics_fixture.h"

namespace mdveltor {
namespace {

constexpr double kAtm = 68569.5;

class PverletTest : public DynamicsTest {
 protected:
  // The water box under a piston of mass w, at rest, with the pressure of
  // the starting state as the pressure of the step before the first.
  bool pistonBox(const std::vector<std::string>& keys, double w) {
    if (!waterBox(keys)) return false;
    ensbl.isobaric = 1;
    ensbl.andersenpres = 1;
    ensbl.appliedpres = 1.0;
    ensbl.pistonmass = w;
    ensbl.volume = pbcbox.boxvolume;
    ensbl.volspeed = 0.0;
    ensbl.instpres = virialPressure();
    return true;
  }
  // Pressure of the current velocities and the virial of the last gradient.
  double virialPressure() const {
    return kAtm * (2 * kinetic() - (virtens.vir(1) + virtens.vir(2) + virtens.vir(3))) /
           (3 * pbcbox.boxvolume);
  }
  void step(double dt) {
    ++mdctl.currentstep;
    pverlet(dt, dt / 2, dt * dt / 2);
  }
  // What the piston conserves: the step's total energy with the terms of
  // the long-range corrections.
  static double conserved() { return pverstep.etot + cutset.lrvdwcons + cutset.antitapercons; }

  struct State {
    std::vector<double> x, v, a;
  };
  static State state() {
    State s;
    for (int i = 1; i <= atomxyz.n; ++i) {
      s.x.insert(s.x.end(), {atomxyz.x(i), atomxyz.y(i), atomxyz.z(i)});
      for (int j = 1; j <= 3; ++j) {
        s.v.push_back(velacc.v(j, i));
        s.a.push_back(velacc.a(j, i));
      }
    }
    return s;
  }
};

struct FixedCase {
  const char* name;
  int molscaling;
  std::vector<std::string> keys;
};

TEST_F(PverletTest, FixedVolumeWithoutThermostatIsTheVerletStepBitForBit) {
  const std::vector<FixedCase> cases = {
      {"atomic", 0, {}},
      {"molecular", 1, {}},
      {"atomic rigid", 0, {"RATTLE WATER"}},
      {"molecular rigid, one water held", 1, {"RATTLE WATER", "INACTIVE 7 8 9"}},
      {"atomic rigid, one oxygen held", 0, {"RATTLE WATER", "INACTIVE 4"}},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetEngineState();
    ASSERT_TRUE(waterBox(c.keys));
    std::vector<double> etot;
    for (int s = 1; s <= 60; ++s) {
      ++mdctl.currentstep;
      verlet(0.0005, 0.00025, 0.0005 * 0.0005 / 2);
      etot.push_back(verstep.etot);
    }
    const State plain = state();

    resetEngineState();
    ASSERT_TRUE(pistonBox(c.keys, 1e99));  // what PISTON-MASS 0 leaves
    ensbl.fixedvolume = 1;
    fepset.molscaling = c.molscaling;
    const double a0 = pbcbox.aaxis, v0 = ensbl.volume;
    for (int s = 1; s <= 60; ++s) {
      step(0.0005);
      ASSERT_EQ(pverstep.etot, etot[s - 1]) << s;  // no PV or piston term
    }
    const State piston = state();
    EXPECT_EQ(piston.x, plain.x);
    EXPECT_EQ(piston.v, plain.v);
    EXPECT_EQ(piston.a, plain.a);
    EXPECT_EQ(pbcbox.aaxis, a0);
    EXPECT_EQ(ensbl.volume, v0);
    EXPECT_EQ(ensbl.volspeed, 0.0);
    EXPECT_EQ(ensbl.pistonkin, 0.0);
  }
}

TEST_F(PverletTest, BalancedPressureAtRestLeavesTheBoxAlone) {
  ASSERT_TRUE(pistonBox({}, 0.002));
  ensbl.instpres = ensbl.appliedpres;
  const double a = pbcbox.aaxis, v = ensbl.volume;
  const double x = atomxyz.x(5) + velacc.v(1, 5) * 0.0005 + velacc.a(1, 5) * 0.0005 * 0.0005 / 2;
  step(0.0005);
  EXPECT_EQ(pbcbox.aaxis, a);
  EXPECT_EQ(cellrep.xcell2, a / 2);
  EXPECT_EQ(ensbl.volume, v);
  EXPECT_EQ(atomxyz.x(5), x);
  EXPECT_NE(ensbl.volspeed, 0.0);  // the new pressure pushes the piston
}

// A held atom keeps its place while the box moves; the constraints joining
// it to the moving atoms of its water hold, since every atom's starting
// position is kept for the position sweep.
TEST_F(PverletTest, ConstraintsToAHeldAtomHoldUnderTheMovingBox) {
  for (int mol : {0, 1}) {
    SCOPED_TRACE(mol ? "molecular" : "atomic");
    resetEngineState();
    ASSERT_TRUE(pistonBox({"RATTLE WATER", "INACTIVE 4"}, 0.0005));
    fepset.molscaling = fepset.molvirial = mol;
    const double tol2 = ratlist.rateps * ratlist.rateps, a0 = pbcbox.aaxis;
    for (int s = 1; s <= 100; ++s) {
      ASSERT_NO_THROW(step(0.001)) << s;
      for (int c = 1; c <= ratlist.nrat; ++c) {
        const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
        const double dx = atomxyz.x(b) - atomxyz.x(a), dy = atomxyz.y(b) - atomxyz.y(a),
                     dz = atomxyz.z(b) - atomxyz.z(a);
        ASSERT_LE(std::fabs(dx * dx + dy * dy + dz * dz - ratlist.krat(c) * ratlist.krat(c)), 1.01 * tol2)
            << s << " " << c;
      }
    }
    EXPECT_GT(std::fabs(pbcbox.aaxis - a0), 0.01);
  }
}

// The box's volume and its reference are measured alike in a skewed cell,
// so a balanced piston at rest leaves the box lengths alone there too.
TEST_F(PverletTest, BalancedPressureAtRestKeepsASkewedBox) {
  for (const char* angle : {"BETA 105", "ALPHA 80"}) {
    SCOPED_TRACE(angle);
    resetEngineState();
    ASSERT_TRUE(pistonBox({angle}, 0.002));
    ASSERT_TRUE(pbcbox.monoclinic != 0 || pbcbox.triclinic != 0);
    ensbl.instpres = ensbl.appliedpres;
    const double a = pbcbox.aaxis, c = pbcbox.caxis;
    step(0.0005);
    EXPECT_NEAR(pbcbox.aaxis, a, 1e-13 * a);
    EXPECT_NEAR(pbcbox.caxis, c, 1e-13 * c);
    EXPECT_NEAR(pbcbox.boxvolume, ensbl.volume, 1e-11 * ensbl.volume);
  }
}

struct NphCase {
  const char* name;
  int molscaling;
  std::string correction;
};

// The piston Hamiltonian E + K + P0 V + W vV^2 / 2 holds to O(dt^2) when the
// pressure is the one that belongs to the scaling (atomic virial for atomic
// scaling, molecular virial for molecular scaling) and each long-range
// correction adds its conserved-energy term. The anti-taper coefficients
// differ on their own; the water window of this box gives equal long-range
// coefficients, so the pressure one is set apart to make its term count.
TEST_F(PverletTest, NphConservesThePistonEnergyToOrderDtSquared) {
  const std::vector<NphCase> cases = {
      {"atomic, long-range vdW", 0, "LONG-RANGE-VDW 1"},
      {"molecular, long-range vdW", 1, "LONG-RANGE-VDW 1"},
      {"atomic, anti-taper", 0, "ANTI-TAPER-VDW 1"},
      {"molecular, anti-taper", 1, "ANTI-TAPER-VDW 1"},
  };
  for (const NphCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> spread, uncorrected, plaincp;
    double moved = 0;
    for (double dt : {0.0004, 0.0002}) {
      resetEngineState();
      ASSERT_TRUE(pistonBox({c.correction}, 0.0005));
      fepset.molscaling = c.molscaling;
      fepset.molvirial = c.molscaling;
      if (cutset.longrangevdw != 0) cutset.cp = 1.5 * cutset.ce;
      ASSERT_NE(cutset.cp - cutset.ce + cutset.ap - cutset.ae, 0.0);
      const double v0 = ensbl.volume;
      std::vector<double> e, bare, cp;
      for (int s = 0; s < std::lround(0.1 / dt); ++s) {
        step(dt);
        e.push_back(conserved());
        bare.push_back(pverstep.etot);
        // Cp / V alone in place of (Cp - Ce) / V counts Ce / V twice.
        cp.push_back(pverstep.etot + cutset.cp / ensbl.volume + cutset.antitapercons);
        moved = std::max(moved, std::fabs(ensbl.volume - v0));
        ASSERT_NEAR(pverstep.etot, pverstep.epot + pverstep.ekin + ensbl.pvterm + ensbl.pistonkin, 1e-9);
      }
      spread.push_back(rmsSpread(e));
      uncorrected.push_back(rmsSpread(bare));
      plaincp.push_back(rmsSpread(cp));
    }
    EXPECT_GT(moved, 20.0);  // the volume does move
    const double ratio = spread[0] / spread[1];
    RecordProperty(std::string("spread_ratio ") + c.name, std::to_string(ratio));
    RecordProperty(std::string("spreads ") + c.name, std::to_string(spread[1]) + " without terms " +
                                                         std::to_string(uncorrected[1]) + " with Cp/V " +
                                                         std::to_string(plaincp[1]));
    EXPECT_GT(ratio, 3.3) << spread[0] << " " << spread[1];
    EXPECT_LT(ratio, 4.7) << spread[0] << " " << spread[1];
    EXPECT_LT(spread[1], 0.03);
    EXPECT_GT(uncorrected[1], 3 * spread[1]);
    if (c.correction == "LONG-RANGE-VDW 1") {
      EXPECT_GT(plaincp[1], 3 * spread[1]);
    }
  }
}

// Under the weak-coupling thermostat the piston's equation of motion makes
// the mean pressure approach the applied pressure; the difference is the
// change of the volume velocity over the run (a trapezoid sum of the
// piston's forces).
TEST_F(PverletTest, NptMeanPressureMatchesTheAppliedPressure) {
  // Rigid water scaled by its molecule centres, with the molecular virial.
  ASSERT_TRUE(pistonBox({"RATTLE WATER"}, 0.002));
  fepset.molscaling = 1;
  fepset.molvirial = 1;
  ensbl.isothermal = 1;
  ensbl.tempscale = 1;
  ensbl.tautemp = 0.1;
  ensbl.bathtemp = 300.0;
  ensbl.appliedpres = 500.0;
  const double dt = 0.001, k = 418.4 / (kAtm * ensbl.pistonmass);
  const int warm = 500, steps = 4000;
  for (int s = 0; s < warm; ++s) step(dt);
  const double vv0 = ensbl.volspeed, p0 = ensbl.instpres;
  std::vector<double> p;
  double temp = 0;
  for (int s = 0; s < steps; ++s) {
    step(dt);
    p.push_back(ensbl.instpres);
    temp += pverstep.temp / steps;
  }
  double mean = 0;
  for (double x : p) mean += x / steps;
  // Error bar from 20 block means.
  const int blocks = 20, len = steps / blocks;
  double var = 0;
  for (int b = 0; b < blocks; ++b) {
    double m = 0;
    for (int s = b * len; s < (b + 1) * len; ++s) m += p[s] / len;
    var += (m - mean) * (m - mean) / (blocks - 1);
  }
  const double err = std::sqrt(var / blocks);
  RecordProperty("mean_pressure", std::to_string(mean) + " +/- " + std::to_string(err));
  EXPECT_LT(std::fabs(mean - ensbl.appliedpres), 2 * err) << mean << " +/- " << err;
  // sum over steps of (P_prev + P - 2 P0) dt k / 2 is the volume velocity gained.
  const double gain = (ensbl.volspeed - vv0) / (k * dt * steps);
  const double trapezoid = mean - ensbl.appliedpres + (p0 - p.back()) / (2 * steps);
  EXPECT_NEAR(trapezoid, gain, 1e-9 * std::fabs(mean) + 1e-9);
  EXPECT_NEAR(temp, 300.0, 15.0);
}

// Molecular scaling moves a molecule's atoms together with its centre, so
// the vectors inside a molecule change only through the atoms' own
// velocities and accelerations; atomic scaling stretches them with the box.
TEST_F(PverletTest, MolecularScalingLeavesMoleculeShapesToTheirForces) {
  for (int mol : {1, 0}) {
    SCOPED_TRACE(mol ? "molecular" : "atomic");
    resetEngineState();
    ASSERT_TRUE(pistonBox({}, 0.0005));
    fepset.molscaling = mol;
    ensbl.volspeed = 2000.0;  // a fast expansion
    const double dt = 0.0005, h = dt / 2, q = dt * dt / 2;
    const State before = state();
    step(dt);
    const State after = state();
    double worst = 0, stretch = 0;
    for (int w = 0; w < 27; ++w) {
      const int o = 9 * w;  // oxygen of water w, hydrogens after it
      for (int hyd = 1; hyd <= 2; ++hyd) {
        const int hh = o + 3 * hyd;
        for (int j = 0; j < 3; ++j) {
          const double d0 = before.x[hh + j] - before.x[o + j];
          const double drift =
              (before.v[hh + j] - before.v[o + j]) * dt + (before.a[hh + j] - before.a[o + j]) * q;
          const double dx = after.x[hh + j] - after.x[o + j] - d0 - drift;
          const double dv = after.v[hh + j] - after.v[o + j] - (before.v[hh + j] - before.v[o + j]) -
                            (before.a[hh + j] - before.a[o + j] + after.a[hh + j] - after.a[o + j]) * h;
          worst = std::max({worst, std::fabs(dx), std::fabs(dv) * dt});
          stretch = std::max(stretch, std::fabs(dx) / (std::fabs(d0) + 0.1));
        }
      }
    }
    if (mol != 0)
      EXPECT_LT(worst, 1e-12);
    else
      EXPECT_GT(stretch, 1e-4);  // s ~ vV dt / (3 V) ~ 4e-4
  }
}

// The thermostat of the first piston step starts from the temperature of
// the current velocities, not from zero: with the bath at that temperature
// it leaves the velocities as they are.
TEST_F(PverletTest, FirstStepThermostatStartsFromTheCurrentVelocities) {
  std::vector<State> runs;
  for (int thermostat : {0, 1}) {
    resetEngineState();
    ASSERT_TRUE(pistonBox({}, 0.002));
    const double t = 2 * kinetic() / ((3 * 81 - 3) * 0.00198717623);
    ensbl.isothermal = thermostat;
    ensbl.tempscale = 1;
    ensbl.tautemp = 0.1;
    ensbl.bathtemp = t;
    step(0.0005);
    runs.push_back(state());
  }
  for (std::size_t i = 0; i < runs[0].v.size(); ++i)
    ASSERT_NEAR(runs[1].v[i], runs[0].v[i], 1e-10 * (std::fabs(runs[0].v[i]) + 1)) << i;
}

// The kinetic energy of the molecule centres counts every molecule with an
// active atom and only those.
TEST_F(PverletTest, MoleculeKineticEnergyCountsMoleculesWithAnActiveAtom) {
  ASSERT_TRUE(pistonBox({"INACTIVE 2 4 5 6"}, 0.002));
  step(0.0005);
  double sum = 0;
  for (int m = 1; m <= molinfo.nmolecules; ++m) {
    if (m == 2) continue;  // every atom of water 2 is held
    double u[3] = {0, 0, 0};
    for (int p = molinfo.molspan(1, m); p <= molinfo.molspan(2, m); ++p) {
      const int i = molinfo.molatoms(p);
      for (int j = 0; j < 3; ++j) u[j] += atmass.mass(i) * velacc.v(j + 1, i) / molinfo.molmasses(m);
    }
    sum += 0.5 * kKinetic * molinfo.molmasses(m) * (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  }
  EXPECT_NEAR(pverstep.ekinmol, sum, 1e-12 * sum);
  EXPECT_GT(sum, 0.0);
}

TEST_F(PverletTest, MovingVolumeWithoutABoxEndsTheRun) {
  openLog();
  freeAtoms(4);
  ensbl.isobaric = 1;
  ensbl.andersenpres = 1;
  ensbl.pistonmass = 0.002;
  EXPECT_THROW(step(0.001), EngineFatal);
  EXPECT_NE(logText().find(" PVERLET  --  Constant-Pressure Dynamics Requires a Periodic Box"),
            std::string::npos);
}

}  // namespace
}  // namespace mdveltor
