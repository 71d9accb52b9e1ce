// Constant-pressure runs through the run driver: the 64-water box under the
// volume piston with the weak-coupling thermostat holds the applied
// pressure on average.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace mdveltor
