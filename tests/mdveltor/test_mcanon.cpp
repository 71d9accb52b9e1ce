// The multicanonical force factor: the slope of the transformed potential
// inside the energy window, held at the nearer end's slope outside it.
#include <gtest/gtest.h>

#include "mdveltor/blocks/all.h"
#include "mdveltor/eterms.h"

namespace mdveltor {
namespace {

constexpr double kR = 0.00198717623;

class Mcanon : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngineState();
    mcanpar = {7.0, 0.5, -0.002, 0.00001, 100.0, -300.0, 1};  // c0..c3, max, min, on
    ensbl.bathtemp = 300.0;
  }
  void TearDown() override { resetEngineState(); }
  static double slope(double x) { return kR * 300.0 * (0.5 - 0.004 * x + 0.00003 * x * x); }
};

TEST_F(Mcanon, FactorFollowsTheWindow) {
  const struct {
    double e, x;  // energy and the point of the window whose slope applies
  } cases[] = {
      {-50.0, -50.0},      {0.0, 0.0},     {99.5, 99.5},  // inside
      {-300.0, -300.0},    {100.0, 100.0},                // the ends belong to the window
      {-300.0001, -300.0}, {-1e6, -300.0},                // below: the lower end's slope
      {100.0001, 100.0},   {1e9, 100.0},                  // above: the upper end's slope
  };
  for (const auto& c : cases) {
    const double e = c.e;
    EXPECT_DOUBLE_EQ(mcanon1(e), slope(c.x)) << "E = " << c.e;
    EXPECT_EQ(e, c.e);
  }
}

TEST_F(Mcanon, DerivativeOfTheTransformedPotential) {
  // Inside the window the factor is dU/dE of U = R T (c0 + c1 E + c2 E^2 + c3 E^3).
  auto U = [](double e) { return kR * 300.0 * (7.0 + 0.5 * e - 0.002 * e * e + 0.00001 * e * e * e); };
  for (double e : {-250.0, -20.0, 60.0}) {
    const double h = 1e-4;
    EXPECT_NEAR(mcanon1(e), (U(e + h) - U(e - h)) / (2 * h), 1e-9);
  }
}

TEST_F(Mcanon, SpecialSettings) {
  ensbl.bathtemp = 0.0;
  EXPECT_EQ(mcanon1(12.0), 0.0);  // no temperature: no forces
  ensbl.bathtemp = 310.0;
  mcanpar.c1 = 1.0 / (kR * 310.0);
  mcanpar.c2 = mcanpar.c3 = 0.0;
  for (double e : {-1e4, -300.0, 0.0, 100.0, 1e4}) EXPECT_DOUBLE_EQ(mcanon1(e), 1.0) << e;
}

}  // namespace
}  // namespace mdveltor
