// Constant-pressure runs through the run driver: the 64-water box under the
// volume piston with the weak-coupling thermostat holds the applied
// pressure on average, a fixed-volume piston run is the Verlet run, and the
// pair list survives the moving box.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mdveltor/pairutil.h"
#include "run_test.h"

namespace mdveltor {
namespace {

#ifdef QRV_SANITIZED_BUILD
constexpr int kWarm = 1000;
constexpr int kSample = 2000;
#else
constexpr int kWarm = 1500;
constexpr int kSample = 4000;
#endif

// Mean of the values and its error bar from the scatter of block means.
void blockMean(const std::vector<double>& v, int blocks, double& mean, double& err) {
  const int len = static_cast<int>(v.size()) / blocks;
  mean = 0;
  std::vector<double> m(blocks, 0.0);
  for (int b = 0; b < blocks; ++b) {
    for (int i = b * len; i < (b + 1) * len; ++i) m[b] += v[i] / len;
    mean += m[b] / blocks;
  }
  double var = 0;
  for (double x : m) var += (x - mean) * (x - mean) / (blocks - 1);
  err = std::sqrt(var / blocks);
}

// Rigid water scaled by its molecule centres, with the molecular virial
// (the pressure that belongs to that scaling). Started from the lattice: the
// thermostat takes the heat of the start out during the warm-up.
TEST_F(RunTest, NptWaterHoldsTheAppliedPressure) {
  waterUnit("w", {"ensemble NPT", "tau-temperature 0.1", "piston-mass 0.0005", "applied-pressure 1000",
                  "molecular-scaling", "molecular-virial"});
  ASSERT_TRUE(run("w", kWarm + kSample, 1.0, 1000.0, 300.0));
  ASSERT_EQ(g_steps.size(), static_cast<std::size_t>(kWarm + kSample));
  std::vector<double> p, t;
  for (std::size_t i = kWarm; i < g_steps.size(); ++i) {
    p.push_back(g_steps[i].pres);
    t.push_back(g_steps[i].temp);
  }
  double mean = 0, err = 0, tmean = 0, terr = 0;
  blockMean(p, 10, mean, err);
  blockMean(t, 10, tmean, terr);
  RecordProperty("mean_pressure", std::to_string(mean) + " +/- " + std::to_string(err));
  RecordProperty("mean_temperature", std::to_string(tmean));
  RecordProperty("final_volume", std::to_string(ensbl.volume));
  // Measured: 1004 +/- 76 atm over 4 ps, 299.9 K.
  EXPECT_LT(std::fabs(mean - 1000.0), 2.5 * err) << mean << " +/- " << err;
  EXPECT_LT(err, 300.0);
  EXPECT_NEAR(tmean, 300.0, 20.0);
  EXPECT_EQ(ensbl.volume, pbcbox.boxvolume);  // the box follows the volume
  EXPECT_NE(pbcbox.aaxis, 12.42);
}

// PISTON-MASS 0 fixes the volume: without a thermostat the piston run is
// the constant-energy Verlet run, step for step.
TEST_F(RunTest, FixedVolumePistonRunIsTheVerletRun) {
  std::vector<std::vector<StepValues>> runs;
  for (bool piston : {false, true}) {
    resetEngineState();
    g_steps.clear();
    std::vector<std::string> k;
    if (piston) k = {"ensemble NPH", "piston-mass 0"};
    waterUnit(piston ? "p" : "v", k);
    ASSERT_TRUE(run(piston ? "p" : "v", 60, 1.0, 1000.0, 300.0));
    runs.push_back(g_steps);
  }
  ASSERT_EQ(runs[0].size(), 60u);
  ASSERT_EQ(runs[1].size(), 60u);
  for (std::size_t i = 0; i < 60; ++i) {
    ASSERT_EQ(runs[1][i].epot, runs[0][i].epot) << i;
    ASSERT_EQ(runs[1][i].ekin, runs[0][i].ekin) << i;
    ASSERT_EQ(runs[1][i].temp, runs[0][i].temp) << i;
  }
  EXPECT_EQ(pbcbox.aaxis, 12.42);
  EXPECT_NE(runs[1].back().pres, 0.0);  // the piston step still reports its pressure
}

// Both barostats move the box at every step; the pair list follows the
// scaling and is rebuilt only when the atoms (or the scaling) have used up
// its buffer, not at every step.
TEST_F(RunTest, ConstantPressureRunsKeepTheirPairListWhileTheBoxScales) {
  const int steps = 100;
  for (const bool piston : {true, false}) {
    resetEngineState();
    g_steps.clear();
    std::vector<std::string> k = {"ensemble NPT", "tau-temperature 0.1", "applied-pressure 1000"};
    if (piston) {
      k.push_back("piston-mass 0.0005");
    } else {
      k.insert(k.end(), {"berensen-pressure", "tau-pressure 0.1"});
    }
    const std::string base = piston ? "pl" : "bl";
    waterUnit(base, k);
    const long long before = enbn1ListBuilds();
    ASSERT_TRUE(run(base, steps, 1.0, 1000.0, 300.0)) << base;
    ASSERT_EQ(g_steps.size(), static_cast<std::size_t>(steps));
    EXPECT_NE(pbcbox.aaxis, 12.42) << base;  // the box moved
    EXPECT_LT(enbn1ListBuilds() - before, steps / 5) << base;
  }
}

}  // namespace
}  // namespace mdveltor
