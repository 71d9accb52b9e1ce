// Stochastic dynamics step: without friction it is the Verlet step, its
// series coefficients meet the closed form, free atoms reach the bath
// temperature, and the frictions follow the exposed surface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mdveltor/dynamics.h"
#include "mdveltor/eterms.h"
#include "valence_fixture.h"

namespace mdveltor {
namespace {

struct Snapshot {
  Arr1<double, kMaxAtom> x, y, z;
  Arr2<double, 3, kMaxAtom> v;
};

struct Coeffs {
  Arr1<double, kMaxAtom> cp, cv, ca;
  Arr2<double, 3, kMaxAtom> xr, vr;
};

class SdstepTest : public TermTest {
 protected:
  bool waterBox() {
    if (!setUpFixture("wbox", {"RANDOMSEED 4711"})) return false;
    maxwellVelocities(300.0);
    double e = 0;
    auto g = newGrad();
    gradient(e, *g);
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j) velacc.a(j, i) = -418.4 * (*g)(j, i) / atmass.mass(i);
    return true;
  }
  // n free atoms of mass 12, far apart, class 1 with a vdW radius.
  void freeAtoms(int n) {
    std::vector<std::array<double, 3>> xyz;
    for (int i = 0; i < n; ++i) xyz.push_back({30.0 * i, 5.0 * i, -10.0 * i});
    atoms(xyz);
    cutset.vdwcutoff = cutset.chgcutoff = 9.0;
    cutset.vdwtaper = cutset.chgtaper = 8.0;
    chglist.nsites = n;
    prmvdw.radius(1) = 1.7;
    for (int i = 1; i <= n; ++i) {
      atmass.mass(i) = 12.0;
      atprops.atomclass(i) = 1;
      chglist.cutsite(i) = chglist.atomsite(i) = chglist.siteatom(i) = i;
    }
    keytext.nkeylines = 1;
    keytext.keylines(1).set("RANDOMSEED 99");
  }
  void take(Snapshot& s) const {
    for (int i = 1; i <= atomxyz.n; ++i) {
      s.x(i) = atomxyz.x(i);
      s.y(i) = atomxyz.y(i);
      s.z(i) = atomxyz.z(i);
      for (int j = 1; j <= 3; ++j) s.v(j, i) = velacc.v(j, i);
    }
  }
};

TEST_F(SdstepTest, WithoutFrictionItIsTheVerletStep) {
  auto a = std::make_unique<Snapshot>(), b = std::make_unique<Snapshot>();
  const double dt = 0.0005;
  ASSERT_TRUE(waterBox());
  for (int s = 1; s <= 30; ++s) {
    mdctl.currentstep = s;
    verlet(dt, dt / 2, dt * dt / 2);
  }
  take(*a);
  resetEngineState();
  ASSERT_TRUE(waterBox());
  mdctl.friction = 0.0;
  const Rngstate before = rngstate;
  for (int s = 1; s <= 30; ++s) {
    mdctl.currentstep = s;
    sdstep(dt);
  }
  take(*b);
  EXPECT_EQ(rngstate.seed1, before.seed1);  // no random numbers drawn
  for (int i = 1; i <= atomxyz.n; ++i) {
    ASSERT_EQ(a->x(i), b->x(i)) << i;
    ASSERT_EQ(a->y(i), b->y(i)) << i;
    ASSERT_EQ(a->z(i), b->z(i)) << i;
    for (int j = 1; j <= 3; ++j) ASSERT_EQ(a->v(j, i), b->v(j, i)) << i;
  }
  // No rigid-body motion is taken off the degrees of freedom.
  EXPECT_NEAR(verstep.temp, 2 * verstep.ekin / (243 * 0.00198717623), 1e-9);
}

TEST_F(SdstepTest, SeriesMeetsTheClosedFormAtItsBoundary) {
  openLog();
  freeAtoms(1);
  ensbl.bathtemp = 300.0;
  const double dt = 0.001;
  auto lo = std::make_unique<Coeffs>(), hi = std::make_unique<Coeffs>();
  random();  // start the generator so that its whole state is in rngstate
  for (double gdt : {0.01, 0.05}) {
    SCOPED_TRACE(gdt);
    const Rngstate start = rngstate;
    // Six draws per atom, whole pairs: the same state gives the same draws.
    mdctl.fric(1) = gdt * (1 - 1e-9) / dt;
    sdcoeff(dt, lo->cp, lo->cv, lo->ca, lo->xr, lo->vr);
    rngstate = start;
    mdctl.fric(1) = gdt / dt;
    if (gdt < 0.05) {
      // Both on the series: only the friction changed.
      mdctl.fric(1) = gdt * (1 + 1e-9) / dt;
    }
    sdcoeff(dt, hi->cp, hi->cv, hi->ca, hi->xr, hi->vr);
    EXPECT_NEAR(lo->cp(1), hi->cp(1), 1e-9);
    EXPECT_NEAR(lo->cv(1) / dt, hi->cv(1) / dt, 1e-9);
    EXPECT_NEAR(lo->ca(1) / (dt * dt), hi->ca(1) / (dt * dt), 1e-9);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(lo->xr(j, 1) / hi->xr(j, 1), 1.0, 1e-7) << j;
      EXPECT_NEAR(lo->vr(j, 1) / hi->vr(j, 1), 1.0, 1e-7) << j;
    }
  }
}

TEST_F(SdstepTest, FreeAtomsReachTheBathTemperature) {
  openLog();
  freeAtoms(20);
  ensbl.bathtemp = 300.0;
  mdctl.friction = 50.0;
  double sum = 0;
  int count = 0;
  for (int s = 1; s <= 400; ++s) {
    mdctl.currentstep = s;
    sdstep(0.002);
    if (s > 100) sum += verstep.temp, ++count;
  }
  // Isolated spheres are fully exposed: the whole friction.
  EXPECT_NEAR(mdctl.fric(7), 50.0, 1e-9);
  EXPECT_NEAR(sum / count, 300.0, 30.0);
}

TEST_F(SdstepTest, FrictionFollowsExposureAndIsRefreshedOnSchedule) {
  openLog();
  freeAtoms(3);
  // Atom 2 touches atom 1 and has no radius of its own: it takes the
  // friction of its one attached atom.
  atomxyz.x(2) = atomxyz.x(1) + 1.0;
  atprops.atomclass(2) = 2;
  prmvdw.radius(2) = 0.0;
  links.nattached(2) = 1;
  links.attached(1, 2) = 1;
  atomxyz.x(3) = atomxyz.x(1) + 0.8;  // a second sphere that covers part of atom 1
  atomxyz.y(3) = atomxyz.y(1);
  atomxyz.z(3) = atomxyz.z(1);
  mdctl.friction = 91.0;
  sdfriction(250);  // the first refresh of the process happens at once
  EXPECT_LT(mdctl.fric(1), 91.0);
  EXPECT_GT(mdctl.fric(1), 0.0);
  EXPECT_EQ(mdctl.fric(2), mdctl.fric(1));
  mdctl.friction = 10.0;
  sdfriction(251);  // not on the schedule: kept
  EXPECT_LT(mdctl.fric(2), 91.0);
  EXPECT_GT(mdctl.fric(2), 10.0);
  sdfriction(301);
  EXPECT_LT(mdctl.fric(1), 10.0);
  EXPECT_EQ(mdctl.fric(2), mdctl.fric(1));
}

TEST_F(SdstepTest, EarlierStepsNearTheLargestIntKeepTheRefreshSchedule) {
  // TOTNSTEP (or a restart file's total) plus the current step passes the
  // largest int: the schedule counts on in 64 bits.
  openLog();
  freeAtoms(2);
  ensbl.bathtemp = 300.0;
  mdctl.friction = 50.0;
  random();
  mdctl.totnstep = 2147483647;
  mdctl.currentstep = 1;
  sdstep(0.001);
  EXPECT_NEAR(mdctl.fric(1), 50.0, 1e-9);
  mdctl.friction = 20.0;
  for (int s = 2; s <= 3; ++s) {
    mdctl.currentstep = s;
    sdstep(0.001);
  }
  // 2147483647 + 3 is 2147483650, 50 past a refresh at 2147483600 + 1: kept.
  EXPECT_NEAR(mdctl.fric(1), 50.0, 1e-9);
}

TEST_F(SdstepTest, ConstraintsHoldAndInactiveAtomsStayPut) {
  ASSERT_TRUE(setUpFixture("wbox", {"RANDOMSEED 4711", "RATTLE WATER", "INACTIVE 7 8 9"}));
  shakeup();
  ensbl.bathtemp = 300.0;
  mdctl.friction = 91.0;
  const double x8 = atomxyz.x(8), y8 = atomxyz.y(8), z8 = atomxyz.z(8);
  const double tol2 = ratlist.rateps * ratlist.rateps;
  for (int s = 1; s <= 100; ++s) {
    mdctl.currentstep = s;
    sdstep(0.001);
    for (int c = 1; c <= ratlist.nrat; ++c) {
      const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
      if (actlist.activeflag(a) == 0 && actlist.activeflag(b) == 0) continue;  // held as read
      const double dx = atomxyz.x(b) - atomxyz.x(a), dy = atomxyz.y(b) - atomxyz.y(a),
                   dz = atomxyz.z(b) - atomxyz.z(a);
      ASSERT_LE(std::fabs(dx * dx + dy * dy + dz * dz - ratlist.krat(c) * ratlist.krat(c)), 1.01 * tol2)
          << s << " " << c;
    }
    // The step leaves the held water alone; the energy driver may put its
    // molecule back into the box by whole box lengths.
    for (double d : {atomxyz.x(8) - x8, atomxyz.y(8) - y8, atomxyz.z(8) - z8})
      ASSERT_NEAR(d / 9.3, std::round(d / 9.3), 1e-12) << s;
  }
  // 3 x 78 active atoms less the constraints (those of the held water too).
  EXPECT_NEAR(verstep.temp, 2 * verstep.ekin / ((234 - ratlist.nrat) * 0.00198717623), 1e-9);
  EXPECT_GT(verstep.temp, 0.0);
}

// One held atom of a rigid water (the oxygen, then a hydrogen): its
// constraints to the moving partners hold and it stays where it is.
TEST_F(SdstepTest, ConstraintsToAHeldAtomOfARigidWaterHold) {
  for (int held : {7, 8}) {
    SCOPED_TRACE(held);
    resetEngineState();
    ASSERT_TRUE(
        setUpFixture("wbox", {"RANDOMSEED 4711", "RATTLE WATER", "INACTIVE " + std::to_string(held)}));
    shakeup();
    ensbl.bathtemp = 300.0;
    mdctl.friction = 91.0;
    const double x0 = atomxyz.x(held), y0 = atomxyz.y(held), z0 = atomxyz.z(held);
    const double tol2 = ratlist.rateps * ratlist.rateps;
    for (int s = 1; s <= 100; ++s) {
      mdctl.currentstep = s;
      ASSERT_NO_THROW(sdstep(0.001)) << s;
      for (int c = 1; c <= ratlist.nrat; ++c) {
        const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
        const double dx = atomxyz.x(b) - atomxyz.x(a), dy = atomxyz.y(b) - atomxyz.y(a),
                     dz = atomxyz.z(b) - atomxyz.z(a);
        ASSERT_LE(std::fabs(dx * dx + dy * dy + dz * dz - ratlist.krat(c) * ratlist.krat(c)), 1.01 * tol2)
            << s << " " << c;
      }
      for (double d : {atomxyz.x(held) - x0, atomxyz.y(held) - y0, atomxyz.z(held) - z0})
        ASSERT_NEAR(d / 9.3, std::round(d / 9.3), 1e-12) << s;
    }
  }
}

}  // namespace
}  // namespace mdveltor
