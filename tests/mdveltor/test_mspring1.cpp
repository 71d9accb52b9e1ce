// Mutation spring: energy and gradient against a hand-worked configuration
// and central differences, its addition to the extra-term slot, the virial
// from the mass centres, empty ranges and nearest images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/eterms.h"
#include "tests/mdveltor/engine_test.h"
#include "tests/mdveltor/fd_test.h"

namespace mdveltor {
namespace {

GradArr g_grad;  // gradient of one evaluation, apart from gparts

constexpr double kSpring = 2.5;

void clearTerm() {
  eparts.e(kSlotExtra) = 0.0;
  GradArr& g = gparts.g(kGradExtra);
  for (int i = 1; i <= atomxyz.n; ++i) g(1, i) = g(2, i) = g(3, i) = 0.0;
}

double springEnergy() {
  clearTerm();
  mspring1();
  return eparts.e(kSlotExtra);
}

double evaluate() {
  virtens = Virtens{};
  const double e = springEnergy();
  g_grad = gparts.g(kGradExtra);
  return e;
}

void place(int i, double x, double y, double z, double mass = 1.0) {
  atomxyz.x(i) = x;
  atomxyz.y(i) = y;
  atomxyz.z(i) = z;
  atmass.mass(i) = mass;
}

void ranges(int in1, int in2, int out1, int out2) {
  mutrange.rangefirst(1) = in1, mutrange.rangelast(1) = in2;
  mutrange.rangefirst(2) = out1, mutrange.rangelast(2) = out2;
  mutrange.rangefirst(3) = std::max(in2, out2) + 1, mutrange.rangelast(3) = atomxyz.n;
}

class Mspring : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    atomxyz.n = 8;
    fepset.springmutate = 1;
    fepset.springmut = kSpring;
    ranges(1, 3, 4, 6);
    // Mutated in: geometric centre (1, 1, 0), mass centre (1.25, 1.5, 0).
    place(1, 0, 0, 0, 1.0), place(2, 1, 0, 0, 1.0), place(3, 2, 3, 0, 2.0);
    // Mutated out: geometric centre (5, 1, 1), mass centre (59/14, 3/14, 1).
    place(4, 4, 0, 1, 12.0), place(5, 5, 1, 1, 1.0), place(6, 6, 2, 1, 1.0);
    place(7, 3, 3, 3), place(8, -1, 2, 0);
  }
};

TEST_F(Mspring, EnergyGradientAndVirial) {
  const double dg[3] = {-4.0, 0.0, -1.0};
  const double dc[3] = {1.25 - 59.0 / 14.0, 1.5 - 3.0 / 14.0, -1.0};
  EXPECT_DOUBLE_EQ(evaluate(), 0.5 * kSpring * 17.0);
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(g_grad(j, i), kSpring / 3 * dg[j - 1]);
    for (int i = 4; i <= 6; ++i) EXPECT_DOUBLE_EQ(g_grad(j, i), -kSpring / 3 * dg[j - 1]);
    EXPECT_EQ(g_grad(j, 7), 0.0);
    EXPECT_EQ(g_grad(j, 8), 0.0);
    // The force between the groups times the distance of their mass centres,
    // in both virials.
    EXPECT_NEAR(virtens.vir(j), kSpring * dg[j - 1] * dc[j - 1], 1e-12);
    EXPECT_NEAR(virtens.virmol(j), kSpring * dg[j - 1] * dc[j - 1], 1e-12);
  }
  fd::perturb(0.3, 7);
  evaluate();
  fd::expectGradient(springEnergy, g_grad, 1, 8);
}

// The spring adds to what the extra term has left in its slot and array.
TEST_F(Mspring, AddsToTheExtraTerm) {
  eparts.e(kSlotExtra) = 1.5;
  gparts.g(kGradExtra)(1, 1) = 0.25;
  gparts.g(kGradExtra)(2, 7) = -0.5;
  virtens.vir(1) = 3.0;
  mspring1();
  EXPECT_DOUBLE_EQ(eparts.e(kSlotExtra), 1.5 + 0.5 * kSpring * 17.0);
  EXPECT_DOUBLE_EQ(gparts.g(kGradExtra)(1, 1), 0.25 + kSpring / 3 * -4.0);
  EXPECT_EQ(gparts.g(kGradExtra)(2, 7), -0.5);
  EXPECT_DOUBLE_EQ(virtens.vir(1), 3.0 + kSpring * -4.0 * (1.25 - 59.0 / 14.0));
}

// An empty mutated-out range has its centres at the origin, so the spring
// pulls the mutated-in atoms towards the origin; no atom of the empty range
// is touched, whether it is written (first, first - 1) or (0, 0).
TEST_F(Mspring, EmptyMutatedOutRange) {
  for (int first : {4, 0}) {
    SCOPED_TRACE(first);
    ranges(1, 3, first, first == 0 ? 0 : first - 1);
    EXPECT_DOUBLE_EQ(evaluate(), 0.5 * kSpring * 2.0);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_DOUBLE_EQ(g_grad(j, 2), kSpring / 3 * (j == 3 ? 0.0 : 1.0));
      for (int i = 4; i <= 8; ++i) EXPECT_EQ(g_grad(j, i), 0.0);
      EXPECT_NEAR(virtens.vir(j),
                  kSpring *
                      (j == 1   ? 1.25
                       : j == 2 ? 1.5
                                : 0.0) *
                      (j == 3 ? 0.0 : 1.0),
                  1e-12);
    }
    fd::expectGradient(springEnergy, g_grad, 1, 8);
  }
  ranges(0, 0, 0, 0);  // both empty: nothing at all
  EXPECT_EQ(evaluate(), 0.0);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(g_grad(1, i), 0.0);
}

// With nearest images the centres' separations are imaged.
TEST_F(Mspring, NearestImageOfTheCentres) {
  Pbcbox& p = pbcbox;
  p.aaxis = p.baxis = p.caxis = 10.0;
  p.halfa = p.halfb = p.halfc = 5.0;
  p.orthogonal = 1;
  p.usebounds = p.use_image = 1;
  cellrep.xcell = cellrep.ycell = cellrep.zcell = 10.0;
  cellrep.xcell2 = cellrep.ycell2 = cellrep.zcell2 = 5.0;
  for (int i = 4; i <= 6; ++i) atomxyz.x(i) += 8.0;  // centre separation -12 in x: image -2
  EXPECT_DOUBLE_EQ(evaluate(), 0.5 * kSpring * 5.0);
  EXPECT_DOUBLE_EQ(g_grad(1, 1), kSpring / 3 * -2.0);
  const double dcx = 1.25 - (59.0 / 14.0 + 8.0) + 10.0;
  EXPECT_NEAR(virtens.vir(1), kSpring * -2.0 * dcx, 1e-12);
  fd::expectGradient(springEnergy, g_grad, 1, 8);
  // A replicated cell (cut-off beyond half the box) changes nothing: the
  // centres are imaged in the box itself.
  cellrep.xcell = cellrep.ycell = cellrep.zcell = 20.0;
  cellrep.xcell2 = cellrep.ycell2 = cellrep.zcell2 = 10.0;
  EXPECT_DOUBLE_EQ(evaluate(), 0.5 * kSpring * 5.0);
  EXPECT_NEAR(virtens.vir(1), kSpring * -2.0 * dcx, 1e-12);
}

}  // namespace
}  // namespace mdveltor
