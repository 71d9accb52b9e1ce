// Distance constraints: the lists the keywords build on the water box and
// the ring set, the position and velocity sweeps and their failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mdveltor/dynamics.h"
#include "mdveltor/simdisa.h"
#include "rattle_ref.h"
#include "valence_fixture.h"

namespace mdveltor {
namespace {

// The sweeps a pass reported last in the log, or -1.
// The sweeps a pass reported last in the log, or -1.
int sweepsReported(const std::vector<std::string>& log, const std::string& head) {
  int sweeps = -1;
  for (const std::string& l : log)
    if (l.rfind(head, 0) == 0) sweeps = std::stoi(l.substr(head.size(), 6));
  return sweeps;
}

struct OldXyz {
  Arr1<double, kMaxAtom> x, y, z;
};

class RattleTest : public TermTest {
 protected:
  bool build(const std::string& base, const std::vector<std::string>& keys) {
    if (!setUpFixture(base, keys)) return false;
    try {
      shakeup();
      return true;
    } catch (const EngineFatal&) {
      return false;
    }
  }
  double dist2(int c) const {
    const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
    double dx = atomxyz.x(b) - atomxyz.x(a), dy = atomxyz.y(b) - atomxyz.y(a),
           dz = atomxyz.z(b) - atomxyz.z(a);
    return dx * dx + dy * dy + dz * dz;
  }
  bool logHas(const std::string& text) {
    for (const std::string& l : engineLog())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Saves the positions as the old ones, gives every active atom a random
  // velocity and drifts the positions by it over dt.
  void drift(double dt, unsigned seed) {
    for (int i = 1; i <= atomxyz.n; ++i) {
      old_->x(i) = atomxyz.x(i);
      old_->y(i) = atomxyz.y(i);
      old_->z(i) = atomxyz.z(i);
      if (actlist.activeflag(i) == 0) continue;
      for (int j = 1; j <= 3; ++j) {
        seed = seed * 1664525u + 1013904223u;
        velacc.v(j, i) = 8.0 * ((seed >> 8) / 16777216.0 - 0.5);
      }
      atomxyz.x(i) += dt * velacc.v(1, i);
      atomxyz.y(i) += dt * velacc.v(2, i);
      atomxyz.z(i) += dt * velacc.v(3, i);
    }
  }
  void callRattle(double dt) { rattle(dt, old_->x, old_->y, old_->z); }
  // The positions, velocities and virial the passes write, in one array.
  static std::vector<double> snapshot() {
    std::vector<double> s;
    for (int i = 1; i <= atomxyz.n; ++i)
      s.insert(s.end(),
               {atomxyz.x(i), atomxyz.y(i), atomxyz.z(i), velacc.v(1, i), velacc.v(2, i), velacc.v(3, i)});
    for (int j = 1; j <= 3; ++j) s.push_back(virtens.vir(j));
    return s;
  }
  static void expectSameBits(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k)
      ASSERT_EQ(std::memcmp(&got[k], &want[k], sizeof(double)), 0) << "entry " << k;
  }
  // A constraint whose old pair (atoms 1 and 2) has no length cannot be
  // corrected: the run ends, and no position is left infinite or undefined.
  void expectCollapsedOldPairFails() {
    drift(0.002, 5u);
    old_->x(2) = old_->x(1);
    old_->y(2) = old_->y(1);
    old_->z(2) = old_->z(1);
    atomxyz.x(2) = atomxyz.x(1) + 2.0;  // far off its distance
    EXPECT_THROW(callRattle(0.002), EngineFatal);
    EXPECT_TRUE(logHas(" RATTLE  --  Warning, Position Constraints not Satisfied"));
    for (int i = 1; i <= atomxyz.n; ++i)
      ASSERT_TRUE(std::isfinite(atomxyz.x(i)) && std::isfinite(atomxyz.y(i)) && std::isfinite(atomxyz.z(i)))
          << i;
  }
  std::unique_ptr<OldXyz> old_ = std::make_unique<OldXyz>();
};

TEST_F(RattleTest, KeywordsBuildTheList) {
  const double hh = std::sqrt(2 * 0.9572 * 0.9572 * (1 - std::cos(104.52 * M_PI / 180)));
  struct Case {
    const char* base;
    std::vector<std::string> keys;
    int count;
  };
  const std::vector<Case> cases = {
      {"wbox", {"RATTLE WATER"}, 81},    {"wbox", {"rattle triatomic"}, 81},
      {"wbox", {"RATTLE ANGLES"}, 27},   {"wbox", {"RATTLE BONDS", "RATTLE ANGLES"}, 81},
      {"wbox", {"RATTLE DIATOMIC"}, 0},  {"wbox", {}, 0},
      {"rings", {"RATTLE"}, 0},           // the count of bonds to hydrogen, filled below
      {"rings", {"RATTLE BOND"}, 0},      // too short for BONDS: bonds to hydrogen
      {"rings", {"RATTLE BONDSALL"}, 0},  // begins with BONDS: every bond
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + (c.keys.empty() ? "" : c.keys.back()));
    resetEngineState();
    ASSERT_TRUE(build(c.base, c.keys));
    int want = c.count;
    if (std::string(c.base) == "rings" && c.keys.back() != "RATTLE BONDSALL") {
      want = 0;
      for (int b = 1; b <= bondlst.nbonds; ++b)
        want += atprops.atomicnum(bondlst.bondatoms(1, b)) == 1 ||
                atprops.atomicnum(bondlst.bondatoms(2, b)) == 1;
    } else if (std::string(c.base) == "rings") {
      want = bondlst.nbonds;
    }
    EXPECT_EQ(ratlist.nrat, want);
    EXPECT_EQ(ratlist.use_rattle, want > 0 ? 1 : 0);
    EXPECT_EQ(ratlist.maxiter, 100.0);
    EXPECT_EQ(ratlist.rateps, 0.001);
    for (int k = 1; k <= ratlist.nrat; ++k) {
      const int a = ratlist.irat(1, k), b = ratlist.irat(2, k);
      EXPECT_EQ(ratlist.ratimage(k), 0);  // all within one molecule
      if (atprops.atomicnum(a) == 1 && atprops.atomicnum(b) == 1) {
        EXPECT_NEAR(ratlist.krat(k), hh, 1e-12);
      } else if (std::string(c.base) == "wbox") {
        EXPECT_EQ(ratlist.krat(k), 0.9572);
      }
    }
  }
}

TEST_F(RattleTest, WaterTrianglesComeInAngleOrder) {
  ASSERT_TRUE(build("wbox", {"RATTLE WATER"}));
  // First water: O 1, H 2, H 3; the angle is H-O-H.
  EXPECT_EQ(ratlist.irat(2, 1), 1);
  EXPECT_EQ(ratlist.irat(1, 2), 1);
  EXPECT_EQ(ratlist.irat(1, 3) + ratlist.irat(2, 3), 5);
}

TEST_F(RattleTest, BondLinesAndSettings) {
  ASSERT_TRUE(build("rings", {"RATTLE-BOND 5 9", "RATTLE-BOND 1 2", "RATTLE-BOND 1 3 1.25", "RATTLE-BOND x 4",
                              "RATITER 50", "RATTOL 1e-6", "RATTOL abc", "RATITER"}));
  ASSERT_EQ(ratlist.nrat, 3);  // the unreadable line adds nothing
  const double dx = atomxyz.x(9) - atomxyz.x(5), dy = atomxyz.y(9) - atomxyz.y(5),
               dz = atomxyz.z(9) - atomxyz.z(5);
  EXPECT_NEAR(ratlist.krat(1), std::sqrt(dx * dx + dy * dy + dz * dz), 1e-12);
  int cc = 0;
  for (int b = 1; b <= bondlst.nbonds; ++b)
    if (bondlst.bondatoms(1, b) == 1 && bondlst.bondatoms(2, b) == 2) cc = b;
  ASSERT_GT(cc, 0);
  EXPECT_EQ(ratlist.krat(2), bondlst.bondideal(cc));
  EXPECT_EQ(ratlist.krat(3), 1.25);
  EXPECT_EQ(ratlist.maxiter, 50.0);
  EXPECT_EQ(ratlist.rateps, 1e-6);
  EXPECT_EQ(ratlist.ratimage(1), 0);  // no box
}

TEST_F(RattleTest, PairsAcrossMoleculesInTheBoxUseTheImage) {
  ASSERT_TRUE(build("wbox", {"RATTLE-BOND 1 80", "RATTLE-BOND 1 2"}));
  EXPECT_EQ(ratlist.ratimage(1), 1);
  EXPECT_EQ(ratlist.ratimage(2), 0);
}

// A constraint across molecules holds at the nearest image in the box, also
// when a long cut-off has replicated the cell (a brute-force search over the
// box translations gives the distance that is held).
TEST_F(RattleTest, ImagedPairsHoldAtTheNearestBoxImageInAReplicatedCell) {
  ASSERT_TRUE(build("wbox", {"RATTLE-BOND 1 80 4.9"}));
  ASSERT_EQ(ratlist.ratimage(1), 1);
  cellrep.xcell = cellrep.ycell = cellrep.zcell = 2 * 9.3;
  cellrep.xcell2 = cellrep.ycell2 = cellrep.zcell2 = 9.3;
  drift(0.002, 11u);
  const double x1 = atomxyz.x(1), x80 = atomxyz.x(80);
  callRattle(0.002);
  rattle2(0.002);
  // The held distance is close to the starting one: a small correction.
  EXPECT_LT(std::fabs(atomxyz.x(1) - x1) + std::fabs(atomxyz.x(80) - x80), 0.1);
  double best = 1e300;
  for (int a = -2; a <= 2; ++a)
    for (int b = -2; b <= 2; ++b)
      for (int c = -2; c <= 2; ++c) {
        const double dx = atomxyz.x(80) - atomxyz.x(1) + 9.3 * a, dy = atomxyz.y(80) - atomxyz.y(1) + 9.3 * b,
                     dz = atomxyz.z(80) - atomxyz.z(1) + 9.3 * c;
        best = std::min(best, dx * dx + dy * dy + dz * dz);
      }
  const double tol2 = ratlist.rateps * ratlist.rateps;
  EXPECT_LE(std::fabs(best - 4.9 * 4.9), tol2);
}

TEST_F(RattleTest, BadAtomPairEndsTheRun) {
  for (const char* line : {"RATTLE-BOND 1 82", "RATTLE-BOND 0 4", "RATTLE-BOND 7 7"}) {
    resetEngineState();
    EXPECT_FALSE(build("wbox", {line})) << line;
    EXPECT_TRUE(logHas(" SHAKEUP  --  Improper Atom Pair in RATTLE-BOND Line")) << line;
  }
}

// After the position sweeps every constraint holds to the tolerance, the
// velocities moved with the positions, and momentum is kept; after the
// velocity sweeps the relative velocities along the constraints vanish and
// the virial holds the constraint forces.
TEST_F(RattleTest, SweepsHoldTheConstraints) {
  ASSERT_TRUE(build("wbox", {"RATTLE WATER", "RATTOL 1e-7"}));
  const double dt = 0.002;
  const int n = atomxyz.n;
  drift(dt, 42u);
  std::vector<double> x0(n + 1), v0(n + 1), p0(3, 0.0);
  for (int i = 1; i <= n; ++i) {
    x0[i] = atomxyz.x(i);
    v0[i] = velacc.v(1, i);
    for (int j = 1; j <= 3; ++j) p0[j - 1] += atmass.mass(i) * velacc.v(j, i);
  }
  callRattle(dt);
  const double tol2 = ratlist.rateps * ratlist.rateps;
  for (int c = 1; c <= ratlist.nrat; ++c)
    EXPECT_LE(std::fabs(ratlist.krat(c) * ratlist.krat(c) - dist2(c)), tol2) << c;
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(velacc.v(1, i) - v0[i], (atomxyz.x(i) - x0[i]) / dt, 1e-9) << i;

  std::vector<double> dv(3 * (n + 1));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= 3; ++j) dv[3 * i + j - 1] = velacc.v(j, i);
  for (int j = 1; j <= 3; ++j) virtens.vir(j) = 0.0;
  rattle2(dt);
  const double eps = tol2 / dt;
  for (int c = 1; c <= ratlist.nrat; ++c) {
    const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
    double dot = 0;
    dot += (atomxyz.x(b) - atomxyz.x(a)) * (velacc.v(1, b) - velacc.v(1, a));
    dot += (atomxyz.y(b) - atomxyz.y(a)) * (velacc.v(2, b) - velacc.v(2, a));
    dot += (atomxyz.z(b) - atomxyz.z(a)) * (velacc.v(3, b) - velacc.v(3, a));
    const double ma = 1 / atmass.mass(a), mb = 1 / atmass.mass(b);
    EXPECT_LE(std::fabs(dot) / ((ma + mb) * ratlist.krat(c) * ratlist.krat(c)), eps) << c;
  }
  // Virial of the constraint impulses: -(2 / (dt 418.4)) sum x m dv per axis.
  double want[3] = {}, p[3] = {};
  for (int i = 1; i <= n; ++i) {
    const double xyz[3] = {atomxyz.x(i), atomxyz.y(i), atomxyz.z(i)};
    for (int j = 1; j <= 3; ++j) {
      want[j - 1] -= 2 / (dt * 418.4) * xyz[j - 1] * atmass.mass(i) * (velacc.v(j, i) - dv[3 * i + j - 1]);
      p[j - 1] += atmass.mass(i) * velacc.v(j, i);
    }
  }
  for (int j = 1; j <= 3; ++j) {
    EXPECT_NEAR(virtens.vir(j), want[j - 1], 1e-9 * (1 + std::fabs(want[j - 1])));
    EXPECT_NEAR(p[j - 1], p0[j - 1], 1e-10);
  }
}

// Both passes give the plain sweeps' positions, velocities, virial and sweep
// counts to the bit, on every instruction set the processor runs: water
// triangles (a last block only partly filled, the velocity pass taking
// several rounds of sweeps), triangles listed in other orders
// and directions beside a lone constraint, the bonds and the hydrogen bonds
// of the ring set, held atoms (one corner, a whole water), and a pair across
// molecules taken through the image.
TEST_F(RattleTest, SweepsAreThePlainSweepsBitForBit) {
  struct Case {
    const char* base;
    std::vector<std::string> keys;
    std::vector<int> held;  // inactive atoms
  };
  const std::vector<Case> cases = {
      {"wbox", {"RATTLE WATER", "RATTOL 1e-6"}, {}},
      {"wbox", {"RATTLE WATER", "RATTLE-BOND 1 80 4.9"}, {5}},
      {"wbox", {"RATTLE WATER"}, {2, 4, 5, 6}},
      {"wbox",
       {"RATTLE-BOND 3 1", "RATTLE-BOND 2 3", "RATTLE-BOND 1 2", "RATTLE-BOND 7 8", "RATTLE-BOND 5 4",
        "RATTLE-BOND 4 6", "RATTLE-BOND 6 5"},
       {}},
      {"rings", {"RATTLE BONDS", "RATTOL 1e-5"}, {}},
      {"rings", {"RATTLE"}, {3}},
  };
  const SimdIsa was = simdIsa();
  for (const Case& c : cases) {
    const std::string name = std::string(c.base) + " " + c.keys[1 % c.keys.size()];
    ASSERT_TRUE(build(c.base, c.keys)) << name;
    for (const int i : c.held) actlist.activeflag(i) = 0;
    const int n = atomxyz.n;
    drift(0.002, 23u);
    const auto restore = [n](const std::vector<double>& s) {
      for (int i = 1; i <= n; ++i) {
        const double* p = &s[6 * static_cast<std::size_t>(i - 1)];
        atomxyz.x(i) = p[0], atomxyz.y(i) = p[1], atomxyz.z(i) = p[2];
        velacc.v(1, i) = p[3], velacc.v(2, i) = p[4], velacc.v(3, i) = p[5];
      }
      for (int j = 1; j <= 3; ++j) virtens.vir(j) = s[6 * static_cast<std::size_t>(n) + j - 1];
    };
    const auto kick = [n] {  // between the passes
      for (int i = 1; i <= n; ++i)
        if (actlist.activeflag(i) != 0)
          for (int j = 1; j <= 3; ++j) velacc.v(j, i) += 0.5 * std::sin(3.0 * i + j);
    };
    const std::vector<double> start = snapshot();
    const int sweeps = ref::rattle(0.002, old_->x, old_->y, old_->z);
    ASSERT_GT(sweeps, 1) << name;
    kick();
    const int sweeps2 = ref::rattle2(0.002);
    ASSERT_GT(sweeps2, 1) << name;
    const std::vector<double> want = snapshot();
    for (const SimdIsa isa : {SimdIsa::Baseline, SimdIsa::Avx2, SimdIsa::Avx512}) {
      if (!simdIsaSupported(isa)) continue;
      setSimdIsa(isa);
      SCOPED_TRACE(name + " on " + simdIsaName(isa));
      restore(start);
      msgctl.debug = 1;  // the passes report their sweeps
      callRattle(0.002);
      kick();
      rattle2(0.002);
      msgctl.debug = 0;
      EXPECT_EQ(sweepsReported(engineLog(), " RATTLE   --  Position Constraints met at"), sweeps);
      EXPECT_EQ(sweepsReported(engineLog(), " RATTLE2  --  Velocity Constraints met at"), sweeps2);
      ASSERT_NO_FATAL_FAILURE(expectSameBits(snapshot(), want));
    }
    setSimdIsa(was);
  }
}

// The passes take the masses and held atoms as they are at each call, also
// when they change between calls of the same list: the engine's passes give
// the plain sweeps' results to the bit after each change.
TEST_F(RattleTest, PassesFollowMassesAndHeldAtomsChangedBetweenCalls) {
  ASSERT_TRUE(build("wbox", {"RATTLE WATER"}));
  drift(0.002, 11u);
  const auto start = std::make_unique<Atomxyz>(atomxyz);
  const auto startv = std::make_unique<Velacc>(velacc);
  const auto passes = [&](bool engine) {
    atomxyz = *start;
    velacc = *startv;
    for (int j = 1; j <= 3; ++j) virtens.vir(j) = 0.0;
    if (engine) {
      callRattle(0.002);
      rattle2(0.002);
    } else {
      ref::rattle(0.002, old_->x, old_->y, old_->z);
      ref::rattle2(0.002);
    }
    return snapshot();
  };
  const double hydrogen = atmass.mass(2);
  const struct {
    const char* what;
    double mass2;
    int active5;
  } steps[] = {{"as built", hydrogen, 1},
               {"a heavier hydrogen", 2.014, 1},
               {"a held hydrogen", 2.014, 0},
               {"as built again", hydrogen, 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    atmass.mass(2) = step.mass2;
    actlist.activeflag(5) = step.active5;
    const std::vector<double> want = passes(false);
    ASSERT_NO_FATAL_FAILURE(expectSameBits(passes(true), want));
  }
}

TEST_F(RattleTest, InactiveAtomsHoldStill) {
  ASSERT_TRUE(build("wbox", {"RATTLE WATER"}));
  actlist.activeflag(2) = 0;                               // one hydrogen of the first water
  for (int i = 4; i <= 6; ++i) actlist.activeflag(i) = 0;  // the whole second water
  drift(0.002, 7u);                                        // moves the active atoms only
  const double x2 = atomxyz.x(2), y2 = atomxyz.y(2), z2 = atomxyz.z(2);
  const double x5 = atomxyz.x(5);
  callRattle(0.002);
  rattle2(0.002);
  EXPECT_EQ(atomxyz.x(2), x2);
  EXPECT_EQ(atomxyz.y(2), y2);
  EXPECT_EQ(atomxyz.z(2), z2);
  EXPECT_EQ(atomxyz.x(5), x5);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(velacc.v(j, 2), 0.0);
  const double tol2 = ratlist.rateps * ratlist.rateps;
  for (int c = 1; c <= 3; ++c)  // the first water's constraints still hold
    EXPECT_LE(std::fabs(ratlist.krat(c) * ratlist.krat(c) - dist2(c)), tol2) << c;
}

TEST_F(RattleTest, IterationLimitIsInclusiveThenFatal) {
  ASSERT_TRUE(build("wbox", {"RATTLE WATER", "RATTOL 1e-6"}));
  msgctl.debug = 1;
  drift(0.004, 3u);
  auto saved = std::make_unique<Atomxyz>(atomxyz);
  auto savedv = std::make_unique<Velacc>(velacc);
  callRattle(0.004);
  const int needed = sweepsReported(engineLog(), " RATTLE   --  Position Constraints met at");
  ASSERT_GT(needed, 2);

  atomxyz = *saved;
  velacc = *savedv;
  ratlist.maxiter = needed;  // converging at the limit succeeds
  EXPECT_NO_THROW(callRattle(0.004));

  atomxyz = *saved;
  velacc = *savedv;
  ratlist.maxiter = needed - 1;
  EXPECT_THROW(callRattle(0.004), EngineFatal);
  const std::vector<std::string> log = engineLog();
  ASSERT_GE(log.size(), 2u);
  bool found = false;
  for (std::size_t k = 1; k < log.size(); ++k)
    found =
        found || (log[k] == " RATTLE  --  Warning, Position Constraints not Satisfied" && log[k - 1].empty());
  EXPECT_TRUE(found);
}

// Each pass takes as many sweeps as the limit allows, a limit between two
// whole numbers allowing the next one: water triangles (the velocity pass
// over several rounds of sweeps) and bonds swept over the list.
TEST_F(RattleTest, SweepLimitsHoldForTrianglesAndTheList) {
  struct Case {
    const char* base;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {{"wbox", {"RATTLE WATER", "RATTOL 1e-6"}}, {"rings", {"RATTLE BONDS"}}};
  for (const Case& c : cases) {
    for (const bool velocities : {false, true}) {
      SCOPED_TRACE(std::string(c.base) + (velocities ? " velocities" : " positions"));
      ASSERT_TRUE(build(c.base, c.keys));
      drift(0.002, 17u);
      if (velocities) {
        callRattle(0.002);
        for (int i = 1; i <= atomxyz.n; ++i) velacc.v(1, i) += 0.5 * std::sin(1.0 * i);
      }
      auto saved = std::make_unique<Atomxyz>(atomxyz);
      auto savedv = std::make_unique<Velacc>(velacc);
      const char* head = velocities ? " RATTLE2  --  Velocity Constraints met at"
                                    : " RATTLE   --  Position Constraints met at";
      const char* failure = velocities ? " RATTLE2  --  Warning, Velocity Constraints not Satisfied"
                                       : " RATTLE  --  Warning, Position Constraints not Satisfied";
      const auto pass = [&](double limit) {
        atomxyz = *saved;
        velacc = *savedv;
        ratlist.maxiter = limit;
        msgctl.debug = 1;
        try {
          velocities ? rattle2(0.002) : callRattle(0.002);
        } catch (const EngineFatal&) {
          msgctl.debug = 0;
          return -1;
        }
        msgctl.debug = 0;
        return sweepsReported(engineLog(), head);
      };
      const int needed = pass(100);
      ASSERT_GT(needed, 2);
      EXPECT_EQ(pass(needed), needed);
      EXPECT_EQ(pass(needed - 0.5), needed);
      EXPECT_EQ(pass(needed - 1), -1);
      EXPECT_TRUE(logHas(failure));
    }
  }
}

TEST_F(RattleTest, VelocitySweepLimitIsFatal) {
  ASSERT_TRUE(build("wbox", {"RATTLE WATER"}));
  drift(0.002, 11u);
  callRattle(0.002);
  for (int i = 1; i <= atomxyz.n; ++i) velacc.v(1, i) += 0.5 * (i % 3);  // break the velocities
  ratlist.maxiter = 1;
  EXPECT_THROW(rattle2(0.002), EngineFatal);
  EXPECT_TRUE(logHas(" RATTLE2  --  Warning, Velocity Constraints not Satisfied"));
}

TEST_F(RattleTest, CollapsedOldPairFailsInsteadOfNaN) {
  ASSERT_TRUE(build("rings", {"RATTLE-BOND 1 2"}));
  expectCollapsedOldPairFails();
}

TEST_F(RattleTest, CollapsedOldPairOfATriangleFailsInsteadOfNaN) {
  ASSERT_TRUE(build("wbox", {"RATTLE WATER"}));
  expectCollapsedOldPairFails();
}

}  // namespace
}  // namespace mdveltor
