// The run driver through the engine's entry: the arguments and their
// defaults, the banner and column headers, the starting state of a fresh
// and of a resumed run, and the physics of whole runs: rigid TIP3P water
// in NVE holds its energy (fluctuation scaling as dt^2, bounded drift over
// 10,000 steps), the thermostats reach the bath temperature, and stochastic
// dynamics of villin in STILL implicit solvent samples its temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mdveltor/dynamics.h"
#include "mdveltor/eterms.h"
#include "mdveltor/readxyz.h"
#include "run_test.h"

namespace mdveltor {
namespace {

// Sanitizer builds run the long physics checks shorter.
// kWindow: the steps at 1 fs over which the fluctuation is compared and the
// drift's start and end means are taken.
#ifdef QRV_SANITIZED_BUILD
constexpr int kLong = 1500;
constexpr int kWindow = 500;
constexpr int kEquilibrate = 1500;
constexpr int kReassign = 1000;
constexpr int kVillinSteps = 60;
#else
constexpr int kLong = 10000;
constexpr int kWindow = 1000;
constexpr int kEquilibrate = 2000;
constexpr int kReassign = 1000;
constexpr int kVillinSteps = 300;
#endif

constexpr double kKinetic = 0.002390057361376673;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

double mean(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double s = 0;
  for (std::size_t i = from; i < to; ++i) s += x[i];
  return s / static_cast<double>(to - from);
}

double spread(const std::vector<double>& x, std::size_t from, std::size_t to) {
  const double m = mean(x, from, to);
  double v = 0;
  for (std::size_t i = from; i < to; ++i) v += (x[i] - m) * (x[i] - m);
  return std::sqrt(v / static_cast<double>(to - from));
}

std::vector<double> totals() {
  std::vector<double> e;
  for (const StepValues& s : g_steps) e.push_back(s.epot + s.ekin);
  return e;
}

std::vector<double> temperatures() {
  std::vector<double> t;
  for (const StepValues& s : g_steps) t.push_back(s.temp);
  return t;
}

class DynamicTest : public RunTest {
 protected:
  // The 27-water fixture box as a unit.
  void wboxUnit(const std::string& base, const std::vector<std::string>& keys, const std::string& prm = "") {
    std::vector<std::string> k;
    for (const std::string& l : fixtureLines("wbox.key"))
      if (l.rfind("PARAMETERS", 0) != 0) k.push_back(l);
    k.insert(k.end(), keys.begin(), keys.end());
    unit(base, k, joinedLines(fixtureLines("wbox.xyz")),
         prm.empty() ? joinedLines(fixtureLines("wbox.prm")) : prm);
  }
  // The engine's current coordinates as a coordinate file.
  std::string currentCoordinates() {
    EXPECT_TRUE(rec::open(40, path("current.tmp"), rec::Status::Replace));
    writexyz(40);
    rec::close(40);
    return get("current.tmp");
  }
  void momentum(double p[3]) const {
    for (int j = 1; j <= 3; ++j) {
      p[j - 1] = 0;
      for (int i = 1; i <= atomxyz.n; ++i) p[j - 1] += atmass.mass(i) * velacc.v(j, i);
    }
  }
};

TEST_F(DynamicTest, ArgumentDefaultsAreWrittenBack) {
  wboxUnit("a", {});
  ASSERT_TRUE(run("a", 0, 0.0, 0.0, 300.0));
  EXPECT_DOUBLE_EQ(dt_, 0.001);
  EXPECT_DOUBLE_EQ(dtdump_, 0.1);
  EXPECT_EQ(mdctl.iwrite, 100);
  resetEngineState();
  ASSERT_TRUE(run("a", 0, 2.0, -1.0, 300.0));
  EXPECT_DOUBLE_EQ(dt_, 0.002);
  EXPECT_EQ(mdctl.iwrite, 50);
  EXPECT_DOUBLE_EQ(ensbl.bathtemp, 300.0);
  EXPECT_TRUE(mdctl.runheader == "1-2-3-FF:");
}

TEST_F(DynamicTest, RunWithoutStepsStartsAndEndsTheEngine) {
  wboxUnit("z", {});
  ASSERT_TRUE(run("z", 0, 1.0, 0.1, 300.0));
  EXPECT_TRUE(g_steps.empty());
  EXPECT_FALSE(rec::exists(path("z.bed")));
  ASSERT_FALSE(g_coreLines.empty());
  EXPECT_EQ(g_coreLines.back(), "VELTOR is Exiting following Normal Termination");
  EXPECT_TRUE(logHas("z", "\n Molecular Dynamics Trajectory via Velocity Verlet Algorithm\n"));
}

TEST_F(DynamicTest, BannerAndColumnHeadersFollowTheIntegratorAndThePeriod) {
  wboxUnit("h", {"verbose", "stat-period 3"});
  ASSERT_TRUE(run("h", 7, 1.0, 1.0, 300.0));
  const std::string log = get("h.log");
  // Steps 1, 4 and 7 begin a period.
  EXPECT_EQ(count(log, "    MD Step      E Total   E Potential   E Kinetic       Temp\n"), 3);
  EXPECT_EQ(g_steps.size(), 7u);

  resetEngineState();
  wboxUnit("h1", {"verbose", "stat-period 1"});
  ASSERT_TRUE(run("h1", 4, 1.0, 1.0, 300.0));
  EXPECT_EQ(count(get("h1.log"), "MD Step"), 0);

  resetEngineState();
  wboxUnit("s", {"verbose", "integrate stochastic", "stat-period 5"});
  ASSERT_TRUE(run("s", 6, 1.0, 1.0, 300.0));
  const std::string sd = get("s.log");
  EXPECT_EQ(count(sd, " Stochastic Dynamics Trajectory via Velocity Verlet Algorithm"), 1);
  EXPECT_EQ(count(sd, "    SD Step      E Total   E Potential   E Kinetic       Temp\n"), 2);
}

TEST_F(DynamicTest, FreshStartDrawsVelocitiesAndRemovesTheDrift) {
  wboxUnit("f", {"randomseed 77"});
  ASSERT_TRUE(run("f", 0, 1.0, 0.1, 300.0));
  // One evaluation before the first step, then the centre-of-mass motion removed.
  EXPECT_EQ(count(get("f.log"), "Solv: "), 1);
  double p[3];
  momentum(p);
  for (double c : p) EXPECT_NEAR(c, 0.0, 1e-9);
  EXPECT_GT(runsums.reassign, 0.0);
  EXPECT_EQ(rngstate.resumed, 0);
  double ekin = 0;
  for (int i = 1; i <= atomxyz.n; ++i)
    for (int j = 1; j <= 3; ++j) {
      ekin += 0.5 * kKinetic * atmass.mass(i) * velacc.v(j, i) * velacc.v(j, i);
      EXPECT_EQ(velacc.a(j, i), velacc.aold(j, i));
    }
  EXPECT_GT(ekin, 0.0);
  // Accelerations are those of the starting gradient.
  auto g = newGrad();
  double e = 0;
  gradient(e, *g);
  EXPECT_NEAR(velacc.a(1, 2), -418.4 * (*g)(1, 2) / atmass.mass(2), 1e-9);

  // At 0 K nothing moves, active atoms included.
  resetEngineState();
  ASSERT_TRUE(run("f", 0, 1.0, 0.1, 0.0));
  for (int i = 1; i <= atomxyz.n; ++i)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(velacc.v(j, i), 0.0);
      EXPECT_EQ(velacc.a(j, i), 0.0);
    }
}

TEST_F(DynamicTest, InactiveAtomsKeepTheirMassAndStopTheMotionRemoval) {
  std::string prm = joinedLines(fixtureLines("wbox.prm"));
  const std::string h = "atom 2 2 H \"water hydrogen\" 1 1.008 1";
  ASSERT_NE(prm.find(h), std::string::npos);
  prm.replace(prm.find(h), h.size(), "atom 2 2 H \"water hydrogen\" 1 0.5 1");
  wboxUnit("m", {}, prm);
  ASSERT_TRUE(run("m", 0, 1.0, 0.1, 300.0));
  EXPECT_EQ(atmass.mass(2), 1.0);
  EXPECT_GT(runsums.reassign, 0.0);

  resetEngineState();
  wboxUnit("m", {"inactive 3"}, prm);
  ASSERT_TRUE(run("m", 0, 1.0, 0.1, 300.0));
  EXPECT_EQ(atmass.mass(2), 1.0);
  EXPECT_EQ(atmass.mass(3), 0.5);
  EXPECT_EQ(runsums.reassign, 0.0);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(velacc.v(j, 3), 0.0);
}

// A restart file in the layout of the restart writer, for the 81 atoms of
// the fixture box at their coordinate-file positions.
std::string restartFile(const std::vector<std::array<double, 3>>& xyz, double v0) {
  auto d = [](double a, double b, double c) {
    rec::Record r;
    r.D(a, 26, 16).D(b, 26, 16).D(c, 26, 16);
    return r.line() + "\n";
  };
  char id[65];
  std::snprintf(id, sizeof id, "%-60.60s%04d", "1-2-3-FF:", 2);
  std::string s = std::string(id) + "\n Number of Atoms and Title :\n    81  water box 27\n";
  s += " Periodic Box Dimensions :\n" + d(9.3, 9.3, 9.3) + d(90, 90, 90);
  s += " Current Atomic Positions :\n";
  for (const auto& p : xyz) s += d(p[0], p[1], p[2]);
  s += " Current Atomic Velocities :\n";
  for (std::size_t i = 1; i <= xyz.size(); ++i) s += d(v0 * i, -v0, 0.5 * v0);
  s += " Current Atomic Accelerations :\n";
  for (std::size_t i = 1; i <= xyz.size(); ++i) s += d(1.0, 2.0, 3.0);
  s += " Previous Atomic Accelerations :\n";
  for (std::size_t i = 1; i <= xyz.size(); ++i) s += d(1.0, 2.0, 3.0);
  return s;
}

TEST_F(DynamicTest, ResumedStartEvaluatesNothingBeforeItsFirstStep) {
  wboxUnit("r", {"verbose"});
  std::vector<std::array<double, 3>> xyz;
  for (const std::string& l : fixtureLines("wbox.xyz")) {
    int i = 0;
    char name[8];
    double x, y, z;
    if (std::sscanf(l.c_str(), "%d %7s %lf %lf %lf", &i, name, &x, &y, &z) == 5) xyz.push_back({x, y, z});
  }
  ASSERT_EQ(xyz.size(), 81u);
  const double v0 = 0.001;
  put("r.dyn", restartFile(xyz, v0));
  // The state the restart file holds, in place as the restart reader leaves it.
  for (int i = 1; i <= 81; ++i) {
    velacc.v(1, i) = v0 * i;
    velacc.v(2, i) = -v0;
    velacc.v(3, i) = 0.5 * v0;
    for (int j = 1; j <= 3; ++j) velacc.a(j, i) = velacc.aold(j, i) = j;
  }
  ASSERT_TRUE(run("r", 0, 1.0, 0.1, 300.0));
  const std::string log = get("r.log");
  // No energy evaluation, no velocity draw, no centre-of-mass correction.
  EXPECT_EQ(count(log, "Solv: "), 0);
  EXPECT_EQ(count(log, "Linear Velocity of CM"), 0);
  EXPECT_EQ(runsums.reassign, 0.0);
  EXPECT_EQ(rngstate.resumed, 1);
  for (int i = 1; i <= 81; ++i) {
    EXPECT_DOUBLE_EQ(velacc.v(1, i), v0 * i);
    EXPECT_DOUBLE_EQ(velacc.a(3, i), 3.0);
  }
  EXPECT_DOUBLE_EQ(ensbl.volume, 9.3 * 9.3 * 9.3);

  // The same keyfile without a restart file starts fresh.
  resetEngineState();
  std::remove(path("r.dyn").c_str());
  ASSERT_TRUE(run("r", 0, 1.0, 0.1, 300.0));
  EXPECT_EQ(count(get("r.log"), "Solv: "), 1);
  EXPECT_EQ(count(get("r.log"), "Linear Velocity of CM"), 1);
}

TEST_F(DynamicTest, VolumeIsTheBoxVolume) {
  // A monoclinic box: the volume has the sine of beta in it.
  wboxUnit("b", {"beta 100.0"});
  ASSERT_TRUE(run("b", 0, 1.0, 0.1, 300.0));
  EXPECT_NEAR(ensbl.volume, 9.3 * 9.3 * 9.3 * std::sin(100.0 * 3.14159265358979323846 / 180.0), 1e-9);
  EXPECT_EQ(ensbl.volume, pbcbox.boxvolume);

  // A cut-off beyond half the box replicates the cell; the volume stays the box's.
  resetEngineState();
  wboxUnit("b", {"cutoff 6.0", "taper 5.5"});
  ASSERT_TRUE(run("b", 0, 1.0, 0.1, 300.0));
  ASSERT_GT(cellrep.replicas, 0);
  EXPECT_GT(cellrep.xcell, 9.3);
  EXPECT_NEAR(ensbl.volume, 9.3 * 9.3 * 9.3, 1e-9);
}

// The 64-water box, equilibrated with weak coupling from its lattice start,
// then run at constant energy.
class WaterRunTest : public DynamicTest {
 protected:
  // Once per test program: the weak-coupling run and its end coordinates.
  void equilibrate() {
    static std::string kept;
    if (kept.empty()) {
      waterUnit("w", {"ensemble NVT", "tau-temperature 0.05"});
      ASSERT_TRUE(run("w", kEquilibrate, 1.0, 1000.0, 300.0));
      const std::vector<double> t = temperatures();
      // The lattice start heats the box far above the bath (to about 1000 K
      // without a thermostat); weak coupling brings it back.
      // 381 degrees of freedom: one sample scatters by about 22 K.
      const double m = mean(t, kEquilibrate / 2, kEquilibrate);
      RecordProperty("nvt_mean_temperature", std::to_string(m));
      EXPECT_NEAR(m, 300.0, 20.0);
      kept = currentCoordinates();
    }
    equilibrated_ = kept;
  }
  std::string equilibrated_;
};

TEST_F(WaterRunTest, RigidWaterHoldsItsEnergy) {
  equilibrate();
  // NVE at 1 fs over kLong steps and at 0.5 fs over the first window.
  resetEngineState();
  g_steps.clear();
  waterUnit("w", {}, equilibrated_);
  ASSERT_TRUE(run("w", kLong, 1.0, 1000.0, 300.0));
  const std::vector<double> e1 = totals();
  ASSERT_EQ(e1.size(), static_cast<std::size_t>(kLong));
  resetEngineState();
  g_steps.clear();
  ASSERT_TRUE(run("w", 2 * kWindow, 0.5, 1000.0, 300.0));
  const std::vector<double> e2 = totals();

  const double s1 = spread(e1, 0, kWindow), s2 = spread(e2, 0, 2 * kWindow);
  const double ratio = s1 / s2;
  RecordProperty("spread_1fs", std::to_string(s1));
  RecordProperty("spread_ratio", std::to_string(ratio));
  EXPECT_GT(ratio, 3.0) << s1 << " " << s2;
  EXPECT_LT(ratio, 5.0) << s1 << " " << s2;

  // Drift: the change of the mean total energy between the first and the
  // last window, and the least-squares slope over the whole run.
  const std::size_t n = e1.size();
  const double change = mean(e1, n - kWindow, n) - mean(e1, 0, kWindow);
  double st = 0, se = 0, stt = 0, ste = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 0.001 * static_cast<double>(i);
    st += t, se += e1[i], stt += t * t, ste += t * e1[i];
  }
  const double slope = (n * ste - st * se) / (n * stt - st * st);  // kcal/mol per ps
  RecordProperty("energy_change", std::to_string(change));
  RecordProperty("drift_per_ps", std::to_string(slope));
  // Measured over 10 ps (kinetic energy about 115 kcal/mol): changes of
  // 0.001 to 0.008 kcal/mol between the first and last picosecond (the
  // window means still carry the fluctuation), slopes of 0.0002 to 0.0003
  // kcal/mol/ps, a spread of 0.014 to 0.017 kcal/mol at 1 fs; over the 1.5 ps
  // of the sanitizer run slopes up to 0.005. The bounds leave a factor of
  // about 3 or more.
  EXPECT_LT(std::fabs(change), 0.03) << change;
  EXPECT_LT(std::fabs(slope), 0.02 / (0.001 * kLong)) << slope;
  EXPECT_LT(s1, 0.05) << s1;
}

TEST_F(WaterRunTest, ReassignmentHoldsTheBathTemperature) {
  equilibrate();
  resetEngineState();
  g_steps.clear();
  waterUnit("w", {"ensemble NVT", "temperature-assign", "tau-temperature 0.02"}, equilibrated_);
  ASSERT_TRUE(run("w", kReassign, 1.0, 1000.0, 300.0));
  const std::vector<double> t = temperatures();
  RecordProperty("reassign_mean_temperature", std::to_string(mean(t, 0, kReassign)));
  EXPECT_NEAR(mean(t, 0, kReassign), 300.0, 15.0);
  // The energy the reassignments took out or put in is booked.
  EXPECT_NE(runsums.reassign, 0.0);
}

TEST_F(DynamicTest, StochasticVillinInImplicitSolventSamplesItsTemperature) {
  unit("v", {"solvate still", "integrate stochastic", "randomseed 5", "friction 50"},
       joinedLines(fixtureLines("villin.xyz")), joinedLines(fixtureLines("villin.prm")));
  ASSERT_TRUE(run("v", kVillinSteps, 1.0, 1000.0, 300.0));
  ASSERT_EQ(g_steps.size(), static_cast<std::size_t>(kVillinSteps));
  EXPECT_EQ(termsw.use(kGbsaTerm), 1);
  EXPECT_EQ(ensbl.isothermal, 1);
  const std::vector<double> t = temperatures();
  const double m = mean(t, kVillinSteps / 5, kVillinSteps);
  RecordProperty("villin_mean_temperature", std::to_string(m));
  // 1746 degrees of freedom: one sample scatters by about 10 K.
  EXPECT_NEAR(m, 300.0, 20.0);
  EXPECT_GT(spread(t, kVillinSteps / 5, kVillinSteps), 2.0);
}

}  // namespace
}  // namespace mdveltor
