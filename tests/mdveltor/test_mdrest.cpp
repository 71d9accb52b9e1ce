// Centre-of-mass motion removal: the momenta it leaves, the energy it books
// and the degenerate inertia tensors of atoms on a line or at one point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine_test.h"
#include "mdveltor/dynamics.h"

namespace mdveltor {
namespace {

using Vec = std::array<double, 3>;
// Scales 0.5 m v^2 in kinetic() to the unit in which mdrest books energy, so the tests can compare
// kinetic() with runsums.reassign directly. The momenta below leave it out.
constexpr double kKinetic = 0.002390057361376673;

class MdrestTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
  }
  // The three vectors must have the same length, as only mass sets the atom count. Engine arrays
  // count from 1 and the vectors from 0, hence the shifts. Every atom is made active; the box flag
  // and runsums are left as they were.
  void system(const std::vector<double>& mass, const std::vector<Vec>& xyz, const std::vector<Vec>& v) {
    atomxyz.n = static_cast<int>(mass.size());
    for (int i = 1; i <= atomxyz.n; ++i) {
      atmass.mass(i) = mass[i - 1];
      atomxyz.x(i) = xyz[i - 1][0];
      atomxyz.y(i) = xyz[i - 1][1];
      atomxyz.z(i) = xyz[i - 1][2];
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) = v[i - 1][j - 1];
      actlist.activeflag(i) = 1;
    }
    actlist.nactive = atomxyz.n;
  }
  double kinetic() const {
    double e = 0;
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j) e += 0.5 * atmass.mass(i) * velacc.v(j, i) * velacc.v(j, i) * kKinetic;
    return e;
  }
  Vec momentum() const {
    Vec p{};
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j) p[j - 1] += atmass.mass(i) * velacc.v(j, i);
    return p;
  }
  // Angular momentum about the centre of mass.
  Vec angular() const {
    double m = 0;
    Vec c{};
    for (int i = 1; i <= atomxyz.n; ++i) {
      m += atmass.mass(i);
      c[0] += atmass.mass(i) * atomxyz.x(i);
      c[1] += atmass.mass(i) * atomxyz.y(i);
      c[2] += atmass.mass(i) * atomxyz.z(i);
    }
    for (double& x : c) x /= m;
    // The velocities need no correction for the motion of the centre: the mass-weighted offsets d
    // sum to zero, so a velocity shared by all atoms adds nothing to l. Removing linear motion
    // therefore leaves this result unchanged.
    Vec l{};
    for (int i = 1; i <= atomxyz.n; ++i) {
      double d[3] = {atomxyz.x(i) - c[0], atomxyz.y(i) - c[1], atomxyz.z(i) - c[2]};
      double mi = atmass.mass(i), vx = velacc.v(1, i), vy = velacc.v(2, i), vz = velacc.v(3, i);
      l[0] += mi * (d[1] * vz - d[2] * vy);
      l[1] += mi * (d[2] * vx - d[0] * vz);
      l[2] += mi * (d[0] * vy - d[1] * vx);
    }
    return l;
  }
};

TEST_F(MdrestTest, ThreeAtomReferenceWithoutBox) {
  system({12.0, 1.008, 15.999}, {{{0.3, 1.2, -0.7}}, {{1.5, -0.4, 0.9}}, {{-0.8, 0.6, 2.1}}},
         {{{0.11, -0.2, 0.05}}, {{-0.3, 0.17, 0.22}}, {{0.08, 0.04, -0.13}}});
  mdrest();
  EXPECT_NEAR(runsums.reassign, 0.00087442339, 1e-11);
  // Removing linear motion alone would give 0.11 - 2.29752 / 29.007 = 0.0308 here, so the
  // reference value also covers the removal of rotation.
  EXPECT_NEAR(velacc.v(1, 1), -0.03224299, 1e-8);
  EXPECT_NEAR(velacc.v(2, 1), -0.02620596, 1e-8);
  EXPECT_NEAR(velacc.v(3, 1), 0.09986687, 1e-8);
  EXPECT_EQ(logText(), "");  // reports only when verbose
}

TEST_F(MdrestTest, VerboseReports) {
  msgctl.verbose = 1;
  system({12.0, 1.008, 15.999}, {{{0.3, 1.2, -0.7}}, {{1.5, -0.4, 0.9}}, {{-0.8, 0.6, 2.1}}},
         {{{0.11, -0.2, 0.05}}, {{-0.3, 0.17, 0.22}}, {{0.08, 0.04, -0.13}}});
  mdrest();
  std::string log = logText();
  std::vector<std::string> lines;
  // Collects only text that ends in a newline; an unterminated tail would be dropped.
  for (std::size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(log.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 6u) << log;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1].substr(0, 25), " Linear Velocity of CM : ");
  EXPECT_EQ(lines[1].size(), 25u + 36u);
  EXPECT_EQ(lines[2].substr(0, 31), " Translational Kinetic Energy :");
  EXPECT_EQ(lines[2].size(), 31u + 20u + 10u);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4].substr(0, 25), " Angular Velocity of CM :");
  EXPECT_EQ(lines[4].size(), 25u + 36u);
  EXPECT_EQ(lines[5].substr(0, 31), " Rotational Kinetic Energy :   ");
  EXPECT_EQ(lines[5].substr(lines[5].size() - 10), " Kcal/mole");
}

// Deterministic pseudo-random numbers in [-1, 1) for the test systems.
double noise(unsigned& s) {
  // Unsigned arithmetic wraps, so the sequence repeats for a given seed. Dropping the low 8 bits
  // of a 32-bit state leaves 0 to 2^24 - 1; dividing by 2^23 gives [0, 2), and a shifted state of
  // 8388608 maps to 0.
  s = s * 1664525u + 1013904223u;
  return (s >> 8) / 8388608.0 - 1.0;
}

TEST_F(MdrestTest, MomentaVanishAndRemovedEnergyIsBooked) {
  struct Case {
    const char* name;
    int n;
    int box;
    // shape of the atom positions: 0 cloud, 1 plane z = 2, 2 line along x,
    // 3 skewed line, 4 all atoms at one point
    int shape;
  };
  const Case cases[] = {
      {"cloud, no box", 40, 0, 0}, {"cloud, box", 40, 1, 0},      {"planar", 12, 0, 1},
      {"linear on x", 5, 0, 2},    {"skewed line", 7, 0, 3},      {"diatomic", 2, 0, 3},
      {"single atom", 1, 0, 0},    {"single atom, box", 1, 1, 0}, {"one point", 4, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh state, because the booked energy and the log text are checked for
    // that case alone.
    resetEngineState();
    openLog();
    unsigned s = 12345u + static_cast<unsigned>(c.n);
    std::vector<double> mass;
    std::vector<Vec> xyz, v;
    for (int i = 0; i < c.n; ++i) {
      // Masses fall in [1, 31) with midpoint 16, the factor that reappears in the tolerances
      // below.
      mass.push_back(1.0 + 15.0 * (noise(s) + 1.0));
      // Drawn for every shape, even where unused. Adding or moving a noise() call changes all
      // later values of the case.
      double t = 3.0 * noise(s);
      switch (c.shape) {
        case 0: xyz.push_back({5 * noise(s), 5 * noise(s), 5 * noise(s)}); break;
        case 1: xyz.push_back({5 * noise(s), 5 * noise(s), 2.0}); break;
        case 2: xyz.push_back({t, 0.0, 0.0}); break;
        case 3: xyz.push_back({1.0 + 0.3 * t, -2.0 + 0.7 * t, 0.5 - 0.2 * t}); break;
        default: xyz.push_back({1.5, -0.5, 2.0}); break;
      }
      v.push_back({noise(s), noise(s), noise(s)});
    }
    system(mass, xyz, v);
    pbcbox.usebounds = c.box;
    const double before = kinetic();
    // Must be taken before mdrest(), as the boxed cases compare against it.
    const Vec l0 = angular();
    mdrest();
    const double after = kinetic();
    EXPECT_LE(after, before * (1 + 1e-14));
    EXPECT_NEAR(runsums.reassign, before - after, 1e-12 * before);
    const Vec p = momentum();
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[j], 0.0, 1e-12 * c.n * 16);
    const Vec l = angular();
    for (int j = 0; j < 3; ++j) {
      ASSERT_TRUE(std::isfinite(l[j]));
      if (c.box == 0)
        EXPECT_NEAR(l[j], 0.0, 1e-11 * c.n * 16 * 5);
      else
        EXPECT_NEAR(l[j], l0[j], 1e-11 * c.n * 16 * 5);  // rotation left alone
    }
    // Atoms on one line or at one point have no moment of inertia about at least one axis; two
    // atoms always form a line. A plane still has three nonzero moments. With a box the message
    // must be absent even for a single atom.
    const bool singular = c.shape >= 2 || c.n == 1;
    EXPECT_EQ(logText().find("Singular Inertia Tensor") != std::string::npos, singular && c.box == 0);
  }
}

TEST_F(MdrestTest, MotionFreeVelocitiesStayAndBookNothing) {
  for (int box : {0, 1}) {
    unsigned s = 99u;
    std::vector<double> mass;
    std::vector<Vec> xyz, v;
    for (int i = 0; i < 20; ++i) {
      mass.push_back(1.0 + 20.0 * (noise(s) + 1.0));
      xyz.push_back({4 * noise(s), 4 * noise(s), 4 * noise(s)});
      v.push_back({noise(s), noise(s), noise(s)});
    }
    system(mass, xyz, v);
    pbcbox.usebounds = box;
    // The first call produces velocities free of overall motion; the second, after the booked
    // energy is cleared, must change nothing beyond rounding.
    mdrest();
    std::vector<Vec> free;
    for (int i = 1; i <= 20; ++i) free.push_back({velacc.v(1, i), velacc.v(2, i), velacc.v(3, i)});
    runsums.reassign = 0.0;
    mdrest();
    EXPECT_NEAR(runsums.reassign, 0.0, 1e-15);
    for (int i = 1; i <= 20; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_NEAR(velacc.v(j, i), free[i - 1][j - 1], 1e-13);
  }
}

TEST_F(MdrestTest, SingleAtomInBoxLosesAllItsKineticEnergy) {
  system({14.0}, {{{1.0, 2.0, 3.0}}}, {{{0.3, -0.4, 0.5}}});
  pbcbox.usebounds = 1;
  runsums.reassign = 1.25;  // booked amounts add to what is there
  const double ke = kinetic();
  mdrest();
  // The atom's velocity is the centre's velocity, so all of it goes: 0.5 * 14 * (0.09 + 0.16 +
  // 0.25) = 3.5, times kKinetic about 0.008365, for a total near 1.258365.
  EXPECT_NEAR(runsums.reassign, 1.25 + ke, 1e-15);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(velacc.v(j, 1), 0.0);
}

}  // namespace
}  // namespace mdveltor
