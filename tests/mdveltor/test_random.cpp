// The uniform generator against an independent reference built from its
// published description, its seeding and restoring, and the moments of the
// deviates and speeds built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_test.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/numeric.h"

namespace mdveltor {
namespace {

// L'Ecuyer's two generators with Schrage steps and a Bays-Durham shuffle,
// written out independently of the engine's code.
class Reference {
 public:
  explicit Reference(int seed) : s1_(seed), s2_(seed) {
    for (int k = 40; k >= 1; --k) {
      s1_ = step(s1_, 40014, 2147483563, 53668, 12211);
      if (k <= 32) table_[k - 1] = s1_;
    }
    last_ = table_[0];
  }
  double next() {
    s1_ = step(s1_, 40014, 2147483563, 53668, 12211);
    s2_ = step(s2_, 40692, 2147483399, 52774, 3791);
    int j = last_ / 67108862;  // 0-based slot
    last_ = table_[j] - s2_;
    table_[j] = s1_;
    if (last_ < 1) last_ += 2147483562;
    return last_ / 2147483563.0;
  }

 private:
  static int step(int s, int a, int m, int q, int r) {
    int k = s / q;
    int t = a * (s - k * q) - k * r;
    return t < 0 ? t + m : t;
  }
  int s1_, s2_, last_;
  int table_[32];
};

class RandomTest : public EngineTest {
 protected:
  void keys(const std::vector<std::string>& lines) {
    keytext.nkeylines = static_cast<int>(lines.size());
    for (int i = 1; i <= keytext.nkeylines; ++i) keytext.keylines(i).set(lines[i - 1]);
  }
  // A fresh generator state (blocks and private switches zero).
  void restart(const std::vector<std::string>& lines) {
    resetEngineState();
    keys(lines);
  }
};

TEST_F(RandomTest, SequenceMatchesIndependentReference) {
  for (int seed : {12345, 1, 987654321}) {
    restart({"RANDOMSEED " + std::to_string(seed)});
    Reference ref(seed);
    for (int k = 0; k < 2000; ++k) {
      // The engine scales by a rounded reciprocal of the modulus; allow a
      // few units in the last place against the exact division.
      double want = ref.next();
      ASSERT_NEAR(random(), want, 4e-16) << "seed " << seed << " draw " << k;
    }
    EXPECT_EQ(rngstate.firstseed, seed);
  }
}

TEST_F(RandomTest, SeedKeywordRules) {
  struct Case {
    std::vector<std::string> lines;
    int seed;
  };
  const std::vector<Case> cases = {
      {{"RANDOMSEED 0"}, 1},
      {{"randomseed -7"}, 1},
      {{"RANDOMSEED 5", "RANDOMSEED 77"}, 77},   // the last line wins
      {{"RANDOMSEED 77", "RANDOMSEED zz"}, 77},  // an unreadable value changes nothing
      {{"RANDOMSEEDS 9", "RANDOMSEED 42"}, 42},
  };
  for (const Case& c : cases) {
    restart(c.lines);
    double first = random();
    EXPECT_EQ(rngstate.firstseed, c.seed) << c.lines.back();
    EXPECT_EQ(first, Reference(c.seed).next()) << c.lines.back();
  }
}

TEST_F(RandomTest, ClockSeedWithoutKeyword) {
  auto clock = [] {
    int y, mo, d, h, mi, s;
    calendar(y, mo, d, h, mi, s);
    return 141803398 + 32140800 * (y % 10) + 2678400 * (mo - 1) + 86400 * (d - 1) + 3600 * h + 60 * mi + s;
  };
  restart({"RANDOMSEED"});  // no value: the clock seed stays
  int before = clock();
  random();
  int after = clock();
  EXPECT_GE(rngstate.firstseed, before);
  EXPECT_LE(rngstate.firstseed, after);
}

TEST_F(RandomTest, VerboseLogsTheSeed) {
  openLog();
  msgctl.verbose = 1;
  keys({"RANDOMSEED 12345"});
  random();
  random();
  EXPECT_EQ(logText(), "\n RANDOM  --  Initialized with SEED of       12345\n");
}

TEST_F(RandomTest, HugeSeedStaysInRange) {
  restart({"RANDOMSEED 2147483647"});
  for (int k = 0; k < 10000; ++k) {
    double u = random();
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

TEST_F(RandomTest, ExtendedResumeContinuesSavedState) {
  restart({"RANDOMSEED 2024"});
  for (int k = 0; k < 500; ++k) random();
  const Rngstate saved = rngstate;
  std::vector<double> want;
  for (int k = 0; k < 100; ++k) want.push_back(random());

  // Resumed with EXTEND and the section present: the saved state goes on.
  // (The state as the EXTEND section gives it: the generator of the new
  // process is not started yet.)
  restart({"RANDOMSEED 2024"});
  rngstate = saved;
  rngstate.started = 0;
  rngstate.resumed = 1;
  mdctl.extend = 1;
  for (double w : want) ASSERT_EQ(random(), w);

  // Without EXTEND, or with the section missing, a fresh sequence starts.
  for (int variant = 0; variant < 2; ++variant) {
    restart({"RANDOMSEED 2024"});
    rngstate = saved;
    rngstate.started = 0;
    rngstate.resumed = 1;
    mdctl.extend = variant == 0 ? 0 : 1;
    rngstate.extendmissing = variant == 0 ? 0 : 1;
    EXPECT_EQ(random(), Reference(2024).next()) << variant;
  }
}

TEST_F(RandomTest, UniformAndNormalMoments) {
  keys({"RANDOMSEED 31337"});
  const int n = 200000;
  double s = 0, s2 = 0;
  for (int k = 0; k < n; ++k) {
    double u = random();
    s += u;
    s2 += u * u;
  }
  double mean = s / n, var = s2 / n - mean * mean;
  EXPECT_NEAR(mean, 0.5, 5 * std::sqrt(1.0 / 12 / n));
  EXPECT_NEAR(var, 1.0 / 12, 5 * std::sqrt((1.0 / 80 - 1.0 / 144) / n));

  s = s2 = 0;
  double s4 = 0;
  for (int k = 0; k < n; ++k) {
    double g = rangauss();
    s += g;
    s2 += g * g;
    s4 += g * g * g * g;
  }
  mean = s / n;
  var = s2 / n - mean * mean;
  EXPECT_NEAR(mean, 0.0, 5 / std::sqrt(n));
  EXPECT_NEAR(var, 1.0, 5 * std::sqrt(2.0 / n));
  EXPECT_NEAR(s4 / n, 3.0, 5 * std::sqrt(96.0 / n));
}

TEST_F(RandomTest, GaussPairsComeFromOnePolarStep) {
  keys({"RANDOMSEED 99"});
  Reference ref(99);
  double p, q, r;
  do {
    p = 2 * ref.next() - 1;
    q = 2 * ref.next() - 1;
    r = p * p + q * q;
  } while (r >= 1);
  double f = std::sqrt(-2 * std::log(r) / r);
  EXPECT_NEAR(rangauss(), q * f, 1e-12);
  EXPECT_NEAR(rangauss(), p * f, 1e-12);
}

TEST_F(RandomTest, UnitVectorsAreIsotropic) {
  keys({"RANDOMSEED 7"});
  const int n = 100000;
  double m[3] = {}, zz = 0;
  for (int k = 0; k < n; ++k) {
    double u[3];
    ranunit(u);
    ASSERT_NEAR(u[0] * u[0] + u[1] * u[1] + u[2] * u[2], 1.0, 1e-12);
    for (int j = 0; j < 3; ++j) m[j] += u[j];
    zz += u[2] * u[2];
  }
  // Each component has variance 1/3; u_z^2 is uniform on the sphere's z^2
  // (variance 4/45).
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[j] / n, 0.0, 5 * std::sqrt(1.0 / 3 / n));
  EXPECT_NEAR(zz / n, 1.0 / 3, 5 * std::sqrt(4.0 / 45 / n));
}

// Mean kinetic energy of Maxwell speeds is 3/2 kT per atom.
TEST_F(RandomTest, MaxwellVelocitiesCarryThreeHalvesKT) {
  keys({"RANDOMSEED 4711"});
  const double kB = 0.00198717623;  // kcal/mol/K
  const double kconv = 0.002390057361376673;
  const int n = 20000;
  atomxyz.n = n;
  for (int i = 1; i <= n; ++i) {
    atmass.mass(i) = (i % 3 == 0) ? 1.008 : 15.999;
    actlist.activeflag(i) = (i % 10 == 0) ? 0 : 1;
    for (int j = 1; j <= 3; ++j) velacc.v(j, i) = 9.0;  // overwritten
  }
  for (double temp : {300.0, 50.0}) {
    maxwellVelocities(temp);
    double ke = 0;
    int active = 0;
    for (int i = 1; i <= n; ++i) {
      double v2 = 0;
      for (int j = 1; j <= 3; ++j) v2 += velacc.v(j, i) * velacc.v(j, i);
      if (actlist.activeflag(i) == 0) {
        ASSERT_EQ(v2, 0.0) << i;
        continue;
      }
      ke += 0.5 * atmass.mass(i) * v2 * kconv;
      ++active;
    }
    double kt = kB * temp;
    EXPECT_NEAR(ke / active, 1.5 * kt, 5 * kt * std::sqrt(1.5 / active)) << temp;
  }
  maxwellVelocities(0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= 3; ++j) ASSERT_EQ(velacc.v(j, i), 0.0);
}

TEST_F(RandomTest, MaxwellSpeedMoments) {
  keys({"RANDOMSEED 2718"});
  const double mass = 12.0, temp = 310.0;
  const double kt_m = 0.83143435 * temp / mass;  // kT/m in angstrom^2/ps^2
  const int n = 100000;
  double s = 0, s2 = 0;
  for (int k = 0; k < n; ++k) {
    double v = maxwell(mass, temp);
    s += v;
    s2 += v * v;
  }
  // <v^2> = 3kT/m with variance 6 (kT/m)^2; <v> = sqrt(8kT / (pi m)).
  EXPECT_NEAR(s2 / n, 3 * kt_m, 5 * kt_m * std::sqrt(6.0 / n));
  double mean = std::sqrt(8 * kt_m / M_PI);
  EXPECT_NEAR(s / n, mean, 5 * std::sqrt((3 - 8 / M_PI) * kt_m / n));
}

}  // namespace
}  // namespace mdveltor
