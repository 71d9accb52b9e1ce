// Cut-off windows: the smoothing polynomials meet their end conditions, the
// mode words pick their windows, and the window integrals match quadrature.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/switch.h"
#include "tests/mdveltor/engine_test.h"

namespace mdveltor {
namespace {

// A polynomial in r by its coefficients, lowest power first.
struct Poly {
  std::vector<double> c;
  double d(double r, int order) const {  // order-th derivative at r
    double sum = 0.0;
    for (std::size_t k = static_cast<std::size_t>(order); k < c.size(); ++k) {
      double f = 1.0;
      for (int j = 0; j < order; ++j) f *= static_cast<double>(k - static_cast<std::size_t>(j));
      sum += c[k] * f * std::pow(r, static_cast<double>(k) - order);
    }
    return sum;
  }
};

Poly taper() {
  const Tapcof& t = tapcof;
  return {{t.c0, t.c1, t.c2, t.c3, t.c4, t.c5}};
}
Poly charge() {
  const Tapcof& t = tapcof;
  return {{t.f0, t.f1, t.f2, t.f3, t.f4, t.f5, t.f6, t.f7}};
}
Poly mainSwitch() {
  const Tapcof& t = tapcof;
  return {{t.s0, 0, t.s1, 0, t.s2, 0, t.s3}};
}
Poly waterSwitch() {
  const Tapcof& t = tapcof;
  return {{t.w0, 0, t.w1, 0, t.w2, 0, t.w3}};
}

void setWindow(double rc, double ro, double wc, double wo) {
  Cutset& s = cutset;
  s.vdwcutoff = s.chgcutoff = s.dplcutoff = s.mpolecutoff = s.ewaldcutoff = ro;
  s.vdwtaper = s.chgtaper = s.dpltaper = s.mpoletaper = rc;
  s.watercutoff = wo;
  s.watertaper = wc;
}

using SwitchTest = EngineTest;

// Every polynomial against its conditions at both ends of its window: the
// taper T is 1 at the smoothing start and 0 at the cut-off with first and
// second derivatives zero at both; the charge smoothing P vanishes at both
// ends with its first and second derivatives; the r^2 switches S and W go
// from 1 to 0 with zero slope at both ends.
TEST_F(SwitchTest, PolynomialsMeetTheirEndConditions) {
  struct Window {
    double rc, ro, wc, wo;
  } windows[] = {{1.0, 2.0, 1.0, 2.0},
                 {8.0, 9.0, 7.5, 9.5},
                 {4.0, 4.5, 3.0, 6.0},
                 {0.5, 12.0, 9.9, 10.0},
                 {10.0, 10.001, 2.0, 20.0}};
  struct Condition {
    const char* poly;
    std::function<Poly()> get;
    bool water;  // window of the water switch
    int order;   // derivative
    double atStart, atEnd;
  } conditions[] = {
      {"T", taper, false, 0, 1.0, 0.0},      {"T", taper, false, 1, 0.0, 0.0},
      {"T", taper, false, 2, 0.0, 0.0},      {"P", charge, false, 0, 0.0, 0.0},
      {"P", charge, false, 1, 0.0, 0.0},     {"P", charge, false, 2, 0.0, 0.0},
      {"S", mainSwitch, false, 0, 1.0, 0.0}, {"S", mainSwitch, false, 1, 0.0, 0.0},
      {"W", waterSwitch, true, 0, 1.0, 0.0}, {"W", waterSwitch, true, 1, 0.0, 0.0},
  };
  for (const Window& w : windows) {
    setWindow(w.rc, w.ro, w.wc, w.wo);
    switch_("CHARGE");
    for (const Condition& c : conditions) {
      const Poly p = c.get();
      const double a = c.water ? w.wc : w.rc, b = c.water ? w.wo : w.ro;
      // Tolerance relative to the size of the terms that cancel.
      Poly mag{p.c};
      for (double& x : mag.c) x = std::fabs(x);
      for (int end = 0; end < 2; ++end) {
        const double r = end == 0 ? a : b;
        const double want = end == 0 ? c.atStart : c.atEnd;
        const double scale = mag.d(r, c.order) + 1.0;
        EXPECT_NEAR(p.d(r, c.order), want, 1e-9 * scale)
            << c.poly << " d" << c.order << " at " << (end == 0 ? "start " : "end ") << r << " (window "
            << w.rc << ".." << w.ro << ")";
      }
    }
  }
}

TEST_F(SwitchTest, UnitWindowCoefficients) {
  setWindow(1.0, 2.0, 1.0, 2.0);
  switch_("CHARGE");
  const Tapcof& t = tapcof;
  const double want[6] = {32, -120, 180, -130, 45, -6};
  const double got[6] = {t.c0, t.c1, t.c2, t.c3, t.c4, t.c5};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(got[k], want[k]) << "c" << k;
  EXPECT_EQ(t.off, 2.0);
  EXPECT_EQ(t.off2, 4.0);
  EXPECT_EQ(t.cut2, 1.0);
}

TEST_F(SwitchTest, ModeWordsPickTheirWindows) {
  Cutset& s = cutset;
  s.vdwcutoff = 9, s.vdwtaper = 8;
  s.chgcutoff = 12, s.chgtaper = 10;
  s.dplcutoff = 3, s.dpltaper = 2.5;
  s.mpolecutoff = 7, s.mpoletaper = 6.5;
  s.ewaldcutoff = 11;
  s.watercutoff = 9.5, s.watertaper = 8.5;
  struct Case {
    const char* mode;
    double off, cut;
    bool smoothing;  // charge polynomial set
  } cases[] = {
      {"VDW", 9, 8, false},     {"VDWX", 9, 8, false},     {"CHARGE", 12, 10, true},
      {"CHGDPL", 6, 5, false},  {"DIPOLE", 3, 2.5, false}, {"MPOLE", 7, 6.5, false},
      {"EWALD", 11, 11, false}, {"CHG", 3, 2.5, false},    {"OTHER", 3, 2.5, false},
  };
  for (const Case& c : cases) {
    switch_(c.mode);
    EXPECT_DOUBLE_EQ(tapcof.off, c.off) << c.mode;
    EXPECT_DOUBLE_EQ(tapcof.cut, c.cut) << c.mode;
    EXPECT_EQ(tapcof.woff, 9.5);
    EXPECT_EQ(tapcof.wcut, 8.5);
    EXPECT_EQ(tapcof.f7 != 0.0, c.smoothing) << c.mode;
    EXPECT_EQ(tapcof.c5 != 0.0, c.cut < c.off) << c.mode;
  }
}

// Numerical reference for the window integrals: Simpson's rule, fine steps.
double quad(const std::function<double(double)>& f, double a, double b) {
  const int n = 20000;
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(a + i * h);
  return sum * h / 3.0;
}

TEST_F(SwitchTest, WindowIntegralsMatchQuadrature) {
  setWindow(7.0, 9.0, 8.0, 10.0);
  cutset.longrangevdw = 1;
  cutset.antitapervdw = 1;
  switch_("CHARGE");
  struct Case {
    const char* name;
    Poly sw;
    double a, b;
    double got, tail;
    bool derivative;
    int power;
  };
  const Poly w = waterSwitch(), s = mainSwitch();
  const Case cases[] = {
      {"wint12", w, 8, 10, cutset.wint12, -std::pow(8.0, -9) / 9, false, -10},
      {"wint6", w, 8, 10, cutset.wint6, -std::pow(8.0, -3) / 3, false, -4},
      {"wdint12", w, 8, 10, cutset.wdint12, 0, true, -10},
      {"wdint6", w, 8, 10, cutset.wdint6, 0, true, -4},
      {"tint12", s, 7, 9, cutset.tint12, 0, false, -10},
      {"tint6", s, 7, 9, cutset.tint6, 0, false, -4},
      {"tdint12", s, 7, 9, cutset.tdint12, 0, true, -10},
      {"tdint6", s, 7, 9, cutset.tdint6, 0, true, -4},
  };
  for (const Case& c : cases) {
    const double ref = quad(
                           [&](double r) {
                             const double v = c.derivative ? r * c.sw.d(r, 1) : c.sw.d(r, 0);
                             return v * std::pow(r, c.power);
                           },
                           c.a, c.b) +
                       c.tail;
    EXPECT_NEAR(c.got, ref, 1e-10 * std::fabs(ref)) << c.name;
  }
}

// An empty main window (cut-off not beyond the smoothing start) leaves every
// coefficient zero and the integrals as they were, even with a valid water
// window.
TEST_F(SwitchTest, EmptyWindowSetsNothing) {
  setWindow(9.0, 9.0, 8.0, 10.0);
  cutset.longrangevdw = 1;
  cutset.antitapervdw = 1;
  cutset.wint12 = cutset.tint6 = 123.0;
  tapcof.c0 = tapcof.f0 = tapcof.s0 = tapcof.w0 = 5.0;
  switch_("CHARGE");
  EXPECT_EQ(tapcof.c0, 0.0);
  EXPECT_EQ(tapcof.f0, 0.0);
  EXPECT_EQ(tapcof.s0, 0.0);
  EXPECT_EQ(tapcof.w0, 0.0);
  EXPECT_EQ(cutset.wint12, 123.0);
  EXPECT_EQ(cutset.tint6, 123.0);
}

// Degenerate windows give finite results: a water window of no width has no
// switch and the sharp-cut tail for its integrals; a smoothing start at zero
// gives no charge polynomial and leaves the main integrals alone.
TEST_F(SwitchTest, DegenerateWindowsStayFinite) {
  setWindow(8.0, 9.0, 9.0, 9.0);
  cutset.longrangevdw = 1;
  switch_("CHARGE");
  EXPECT_EQ(tapcof.w0, 0.0);
  EXPECT_EQ(tapcof.w3, 0.0);
  EXPECT_DOUBLE_EQ(cutset.wint12, -std::pow(9.0, -9) / 9.0);
  EXPECT_DOUBLE_EQ(cutset.wint6, -std::pow(9.0, -3) / 3.0);
  EXPECT_EQ(cutset.wdint6, 0.0);

  setWindow(0.0, 9.0, 8.0, 9.0);
  cutset.antitapervdw = 1;
  cutset.tint12 = 7.0;
  switch_("CHARGE");
  EXPECT_EQ(tapcof.f7, 0.0);
  EXPECT_TRUE(std::isfinite(tapcof.c0));
  EXPECT_EQ(cutset.tint12, 7.0);
}

TEST_F(SwitchTest, SwitchSetsTheReplicatedCell) {
  pbcbox.orthogonal = 1;
  pbcbox.use_image = 1;
  pbcbox.aaxis = pbcbox.baxis = pbcbox.caxis = 30.0;
  pbcbox.halfa = pbcbox.halfb = pbcbox.halfc = 15.0;
  setWindow(14.0, 16.0, 14.0, 16.0);
  switch_("CHARGE");
  EXPECT_EQ(pbcbox.replicaneeded, 1);
  EXPECT_EQ(cellrep.replicas, 7);
  setWindow(8.0, 9.0, 8.0, 9.0);
  switch_("CHARGE");
  EXPECT_EQ(pbcbox.replicaneeded, 0);
  EXPECT_EQ(cellrep.xcell, 30.0);
}

}  // namespace
}  // namespace mdveltor
