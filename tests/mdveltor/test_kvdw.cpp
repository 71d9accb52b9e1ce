// vdW set-up: combining rules, keyfile additions, special pairs, the vdW
// switch rule, the long-range corrections and the fixtures' combined tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/nonbondsetup.h"
#include "tests/mdveltor/engine_test.h"
#include "tests/support/scratch_dir.h"

namespace mdveltor {
namespace {

// The sixth root of 2, the ratio of the Lennard-Jones minimum distance to sigma; SIGMA input must
// be multiplied by it to give radmin.
constexpr double kRoot6of2 = 1.122462048309373;

// Tests fill the class tables and atoms directly, without reading a parameter file, then call
// kvdw() and inspect the tables it builds.
class Kvdw : public EngineTest {
 protected:
  // Loops over several cases call this again after resetEngineState(), since the reset discards
  // the rule names and the open log that kvdw() needs.
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
    vdwform.vdwtype.set("LENNARD-JONES");
    vdwform.radiustype.set("R-MIN");
    vdwform.radiussize.set("RADIUS");
    vdwform.radiusrule.set("ARITHMETIC");
    vdwform.epsilonrule.set("GEOMETRIC");
    vdwform.gausstype.set("NONE");
    termsw.use(kVdwTerm) = 1;
    // A blank key marks a free slot in the special-pair and hydrogen-bond lists, so both must be
    // blanked before kvdw() looks for room or reads entries back.
    for (auto& k : prmvdwpr.prkey) k.blank();
    for (auto& k : prmvdwpr.hbkey) k.blank();
  }
  // Atoms 1..n with the given classes and masses 12.
  void atoms(std::initializer_list<int> classes) {
    int i = 0;
    for (int c : classes) {
      ++i;
      atprops.atomclass(i) = c;
      // Mass 12 makes each atom count as heavy in the anti-taper sums; the long-range test lowers
      // it afterwards for its light atoms.
      atmass.mass(i) = 12.0;
    }
    atomxyz.n = i;
  }
  void keys(std::initializer_list<const char*> lines) {
    // Lines are numbered from 1, so the counter goes up before the line is stored; repeated calls
    // append.
    for (const char* l : lines) keytext.keylines(++keytext.nkeylines).set(l);
  }
  // A zero 1-4 radius or depth means the class has none of its own and falls back to its normal
  // value.
  void cls(int c, double r, double e, double r14 = 0.0, double e14 = 0.0) {
    prmvdw.radius(c) = r;
    prmvdw.epsilon(c) = e;
    prmvdw.radius14(c) = r14;
    prmvdw.epsilon14(c) = e14;
  }
};

TEST_F(Kvdw, CombiningRules) {
  struct Case {
    const char* radiusrule;
    const char* epsilonrule;
    const char* radiustype;
    const char* radiussize;
    double r1, r2, e1, e2;
    double rad, eps;
  } cases[] = {
      {"ARITHMETIC", "ARITHMETIC", "R-MIN", "RADIUS", 1.5, 2.0, 0.1, 0.3, 3.5, 0.2},
      {"GEOMETRIC", "GEOMETRIC", "R-MIN", "RADIUS", 1.5, 2.0, 0.1, 0.3, 2 * std::sqrt(3.0), std::sqrt(0.03)},
      {"CUBIC-MEAN", "HARMONIC", "R-MIN", "RADIUS", 1.5, 2.0, 0.1, 0.3, 22.75 / 6.25, 0.15},
      {"OTHER", "OTHER", "R-MIN", "RADIUS", 1.5, 2.0, 0.1, 0.3, 3.5, std::sqrt(0.03)},
      {"ARITHMETIC", "HHG", "R-MIN", "RADIUS", 1.5, 2.0, 0.04, 0.16, 3.5, 4 * 0.04 * 0.16 / 0.36},
      {"ARITHMETIC", "GEOMETRIC", "SIGMA", "RADIUS", 3.0, 3.0, 0.1, 0.1, 6.0 * kRoot6of2, 0.1},
      {"ARITHMETIC", "GEOMETRIC", "R-MIN", "DIAMETER", 4.0, 4.0, 0.1, 0.1, 4.0, 0.1},
      {"GEOMETRIC", "GEOMETRIC", "SIGMA", "DIAMETER", 4.0, 4.0, 0.1, 0.1, 4.0 * kRoot6of2, 0.1},
      // Both radii or both depths zero give zero, whatever the rule.
      {"CUBIC-MEAN", "HARMONIC", "R-MIN", "RADIUS", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      {"CUBIC-MEAN", "HHG", "R-MIN", "RADIUS", 0.0, 2.0, 0.0, 0.2, 4.0, 0.0},
      // Negative values act by their magnitude.
      {"GEOMETRIC", "GEOMETRIC", "R-MIN", "RADIUS", -1.5, 2.0, -0.1, 0.3, 2 * std::sqrt(3.0),
       std::sqrt(0.03)},
      {"ARITHMETIC", "ARITHMETIC", "R-MIN", "RADIUS", 1.5, -2.0, 0.1, -0.3, 3.5, 0.2},
  };
  for (const Case& c : cases) {
    resetEngineState();
    SetUp();
    vdwform.radiusrule.set(c.radiusrule);
    vdwform.epsilonrule.set(c.epsilonrule);
    vdwform.radiustype.set(c.radiustype);
    vdwform.radiussize.set(c.radiussize);
    atoms({1, 2});
    cls(1, c.r1, c.e1);
    cls(2, c.r2, c.e2);
    kvdw();
    const std::string what =
        std::string(c.radiusrule) + "/" + c.epsilonrule + "/" + c.radiustype + "/" + c.radiussize;
    EXPECT_NEAR(vdwpair.radmin(1, 2), c.rad, 1e-12) << what;
    EXPECT_NEAR(vdwpair.epsilon(1, 2), c.eps, 1e-12) << what;
    EXPECT_EQ(vdwpair.radmin(2, 1), vdwpair.radmin(1, 2)) << what;
    EXPECT_EQ(vdwpair.epsilon(2, 1), vdwpair.epsilon(1, 2)) << what;
    // Without 1-4 values of their own the classes use the normal ones.
    EXPECT_EQ(vdwpair.radmin14(1, 2), vdwpair.radmin(1, 2)) << what;
    EXPECT_EQ(vdwpair.epsilon14(1, 2), vdwpair.epsilon(1, 2)) << what;
    // The self pairs matter in the all-zero case, where the cubic-mean and harmonic formulas would
    // divide zero by zero and leave NaN.
    EXPECT_TRUE(std::isfinite(vdwpair.radmin(1, 1)) && std::isfinite(vdwpair.epsilon(2, 2)));
  }
}

TEST_F(Kvdw, OwnOneFourValuesBuildTheOneFourTables) {
  atoms({1, 2});
  cls(1, 1.5, 0.1, 1.2, 0.05);
  cls(2, 2.0, 0.3);
  kvdw();
  // Class 2 has no 1-4 values, so its normal ones join class 1's: 1.2 + 2.0 = 3.2, and the depth
  // is the root of 0.05 * 0.3. The normal table still uses 1.5 + 2.0.
  EXPECT_DOUBLE_EQ(vdwpair.radmin14(1, 2), 3.2);
  EXPECT_DOUBLE_EQ(vdwpair.epsilon14(1, 2), std::sqrt(0.05 * 0.3));
  EXPECT_DOUBLE_EQ(vdwpair.radmin14(1, 1), 2.4);
  EXPECT_DOUBLE_EQ(vdwpair.radmin(1, 2), 3.5);
}

TEST_F(Kvdw, KeyfileLines) {
  atoms({1, 2, 3, 4});
  cls(1, 1.5, 0.1);
  prmvdw.reduction(1) = 0.9;
  cls(2, 2.0, 0.0);
  // Set by hand to agree with the zero depth above; the keyfile line for class 2 must leave it
  // set.
  vdwpair.zerodepth(2) = 1;
  cls(3, 1.8, 0.2);
  keys({"VDW 1",                // radius 0.0 stored, depth and reduction kept
        "VDW 2 1.9 0.0",        // depth 0 keeps the class's 0: flag set
        "VDW 3 1.7 0.0 0.8",    // depth 0 keeps 0.2: flag clear
        "VDW 501 1.0 1.0",      // beyond the classes: message, abort
        "vdw14 3 1.6",          // 1-4 depth 0 keeps the current one (taken from the normal one)
        "VDWPR 4 3 3.9 -0.25",  // class 4 has no radius: it gets 0.001
        "VDWPR 4 2 3.0",        // a value missing: dropped
        "VDWPR 3 600 3.0 0.1",  // a class beyond the tables: message, dropped
        "HBOND 3 2 2.0 5.0"});  // stored, changes no table
  kvdw();
  EXPECT_EQ(prmvdw.radius(1), 0.0);
  EXPECT_EQ(prmvdw.epsilon(1), 0.1);
  EXPECT_EQ(prmvdw.reduction(1), 0.9);
  EXPECT_EQ(vdwpair.zerodepth(1), 0);
  EXPECT_EQ(vdwpair.zerodepth(2), 1);
  EXPECT_EQ(prmvdw.epsilon(3), 0.2);
  EXPECT_EQ(prmvdw.reduction(3), 0.8);
  EXPECT_EQ(vdwpair.zerodepth(3), 0);
  EXPECT_EQ(msgctl.abort, 1);
  EXPECT_EQ(prmvdw.radius14(3), 1.6);
  EXPECT_EQ(prmvdw.epsilon14(3), 0.2);

  // The special pair overrides both orders of both table sets; the rule-built
  // entries of class 4 with other classes stay as built.
  EXPECT_EQ(prmvdw.radius(4), 0.001);
  for (auto* t : {&vdwpair.radmin, &vdwpair.radmin14}) {
    EXPECT_EQ((*t)(3, 4), 3.9);
    EXPECT_EQ((*t)(4, 3), 3.9);
  }
  for (auto* t : {&vdwpair.epsilon, &vdwpair.epsilon14}) {
    EXPECT_EQ((*t)(3, 4), 0.25);
    EXPECT_EQ((*t)(4, 3), 0.25);
  }
  EXPECT_EQ(vdwpair.radmin(2, 4), 1.9);  // built before class 4 got its radius
  // Uses the radii from the VDW lines, not the initial 2.0 and 1.8, so keyfile changes must be
  // applied before the pair tables are built.
  EXPECT_EQ(vdwpair.radmin(2, 3), 1.9 + 1.7);
  // The key holds two three-digit class numbers with the lower one first, so "HBOND 3 2" becomes
  // 002003.
  EXPECT_EQ(prmvdwpr.hbkey(1).view(), "002003");
  // Only the first VDWPR line took a slot; the two dropped lines must leave the next one free.
  EXPECT_EQ(prmvdwpr.prkey(2).view(), "      ");

  const std::string log = logText();
  // VDW lines are logged with the values finally stored, so class 1 shows the kept 0.1000 and
  // 0.900. The 1-4 and pair lines are logged as typed: 0.0000 although 0.2 is kept, and -0.2500
  // although the tables take its magnitude.
  const char* want =
      "\n"
      " Additional van der Waals Parameters :\n"
      "\n"
      "      Class      Radius     Epsilon    Reduction\n"
      "\n"
      "         1       0.0000      0.1000      0.900\n"
      "         2       1.9000      0.0000      0.000\n"
      "         3       1.7000      0.2000      0.800\n"
      "\n"
      " KVDW  --  Only Atom Classes through 500 are Allowed\n"
      "\n"
      " Additional 1-4 van der Waals Parameters :\n"
      "\n"
      "      Class      Radius     Epsilon\n"
      "\n"
      "         3       1.6000      0.0000\n"
      "\n"
      " Additional van der Waals Parameters for Specific Pairs :\n"
      "\n"
      "      Classes     Radii Sum   Epsilon\n"
      "\n"
      "      4   3        3.9000     -0.2500\n"
      "\n"
      " KVDW  --  Only Atom Classes through 500 are Allowed\n"
      "\n"
      " Additional van der Waals Hydrogen Bonding Parameters :\n"
      "\n"
      "      Classes     Radii Sum   Epsilon\n"
      "\n"
      "      3   2        2.0000      5.0000\n";
  EXPECT_EQ(log, want);
}

// Special pairs of the parameter file are read back from their keys; a key
// naming a class beyond the tables is passed over with the class message.
TEST_F(Kvdw, SpecialPairsFromTheParameterFile) {
  atoms({1, 2});
  cls(1, 1.5, 0.1);
  cls(2, 2.0, 0.3);
  vdwform.radiustype.set("SIGMA");
  prmvdwpr.prkey(1).set("001002");
  prmvdwpr.prradius(1) = 3.0;
  prmvdwpr.prepsilon(1) = 0.5;
  // Class 700 exceeds the 500 classes of the tables, so using this key as an index would reach
  // outside them.
  prmvdwpr.prkey(2).set("002700");
  prmvdwpr.prradius(2) = 3.0;
  kvdw();
  // Only the distance is converted from sigma; the depth of 0.5 passes through unchanged.
  EXPECT_DOUBLE_EQ(prmvdwpr.prradius(1), 3.0 * kRoot6of2);  // scaled in the table itself
  EXPECT_DOUBLE_EQ(vdwpair.radmin(2, 1), 3.0 * kRoot6of2);
  EXPECT_EQ(vdwpair.epsilon(1, 2), 0.5);
  EXPECT_NE(logText().find("\n KVDW  --  Only Atom Classes through 500 are Allowed\n"), std::string::npos);
  // Unlike a VDW keyfile line for class 501, an out-of-range pair from the parameter file gives
  // only the message.
  EXPECT_EQ(msgctl.abort, 0);
}

TEST_F(Kvdw, FullSpecialPairTableRaisesTheAbortFlag) {
  atoms({1});
  cls(1, 1.5, 0.1);
  // With no blank key left, the new pair 1-3 finds neither a match nor a free slot. The
  // hydrogen-bond list is still blank, so the HBOND line fits and must give no message.
  for (int e = 1; e <= kMaxVdwPr; ++e) prmvdwpr.prkey(e).set("001001");
  prmvdwpr.prkey(kMaxVdwPr).set("001002");
  keys({"VDWPR 1 3 3.0 0.1", "HBOND 1 1 3.0 0.1"});
  kvdw();
  EXPECT_EQ(msgctl.abort, 1);
  const std::string log = logText();
  EXPECT_NE(log.find("\n KVDW  --  Too many Special VDW Pair Parameters\n"), std::string::npos);
  EXPECT_EQ(log.find("Too many Hydrogen"), std::string::npos);
}

TEST_F(Kvdw, NoAtomWithARadiusSwitchesTheTermOff) {
  // Class 700 lies beyond the tables and must not count as having a radius. Class 1 has a depth
  // but no radius, which is not enough to keep the term on.
  atoms({1, 2, 700});
  cls(1, 0.0, 0.1);
  cls(2, 0.0, 0.0);
  kvdw();
  EXPECT_EQ(termsw.use(kVdwTerm), 0);

  resetEngineState();
  SetUp();
  atoms({1, 2});
  cls(1, 0.0, 0.1);
  keys({"VDWPR 1 2 3.0 0.1"});  // the special pair gives both classes a radius
  kvdw();
  EXPECT_EQ(termsw.use(kVdwTerm), 1);
}

// No atoms are needed, since the fit depends only on the two names. It is filled in only for the
// GAUSSIAN type, and an unknown fit name leaves zero Gaussians.
TEST_F(Kvdw, GaussianFits) {
  struct Case {
    const char* vdwtype;
    const char* gausstype;
    int n;
    double c1, e1;
  } cases[] = {
      {"GAUSSIAN", "LJ-4", 4, 846706.7, 19.483929383599527},
      {"GAUSSIAN", "LJ-2", 2, 14487.1, 11.404150184702447},
      {"GAUSSIAN", "MM3-2", 2, 2438.886, 9.342616},
      {"GAUSSIAN", "MM2-2", 2, 3423.562, 9.692821},
      {"GAUSSIAN", "IN-PLACE", 2, 500.0, 6.143},
      {"GAUSSIAN", "OTHER", 0, 0.0, 0.0},
      {"LENNARD-JONES", "LJ-4", 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    resetEngineState();
    SetUp();
    vdwform.vdwtype.set(c.vdwtype);
    vdwform.gausstype.set(c.gausstype);
    kvdw();
    EXPECT_EQ(vdwform.ngauss, c.n) << c.gausstype;
    EXPECT_EQ(vdwform.gaussfit(1, 1), c.c1) << c.gausstype;
    EXPECT_EQ(vdwform.gaussfit(2, 1), c.e1) << c.gausstype;
  }
}

// Simpson's rule with fine steps over the window, switch written out.
double reference(double rc, double ro, double shift, double x, bool virial) {
  const double ro2 = ro * ro, rc2 = rc * rc, d = std::pow(ro2 - rc2, 3);
  // The switch falls from 1 at rc to 0 at ro: at r = rc both factors reduce to powers of ro2 - rc2
  // whose product equals d.
  auto sw = [&](double r) { return std::pow(ro2 - r * r, 2) * (ro2 + 2 * r * r - 3 * rc2) / d; };
  auto rdsw = [&](double r) {  // r dS/dr
    // A central difference with a step relative to r. At the window's ends it samples slightly
    // outside, which is harmless because the switch is a polynomial there too.
    const double h = 1e-6 * r;
    return r * (sw(r + h) - sw(r - h)) / (2 * h);
  };
  // With shift 0 and x = 2 / rmin^6, g * (g - 1) is a quarter of the Lennard-Jones form with its
  // minimum at rmin; the shift keeps g finite at r = 0. The virial integrand is r * r times r d/dr
  // of the switched product, where r dg/dr = -6 * x * r6 * g * g gives the first part and the
  // switch's slope the second.
  auto f = [&](double r) {
    const double r6 = std::pow(r, 6), g = 1.0 / (x * r6 + shift);
    if (!virial) return r * r * sw(r) * g * (g - 1.0);
    return r * r * (6 * x * r6 * g * g * (1 - 2 * g) * sw(r) + rdsw(r) * g * (g - 1.0));
  };
  // Simpson's rule needs an even number of intervals; interior points then alternate between
  // weights 4 and 2, and the end points count once.
  const int n = 20000;
  const double h = (ro - rc) / n;
  double sum = f(rc) + f(ro);
  for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(rc + i * h);
  return sum * h / 3.0;
}

TEST_F(Kvdw, SoftCoreWindowIntegralsMatchQuadrature) {
  cutset.chgcutoff = 9.0;
  cutset.chgtaper = 7.5;
  for (double shift : {0.05, 0.4}) {
    fepset.aomlam2(1) = shift;
    // Must run again for each shift, because vdwlrint() and vdwlrvir() depend on the state it
    // prepares.
    kvdw();  // sets the window
    for (double rmin : {3.0, 3.6}) {
      // For rmin = 3.0 this is 2 / 729, about 0.00274.
      const double x = 2.0 / std::pow(rmin, 6);
      const double i = vdwlrint(1, x), v = vdwlrvir(1, x);
      EXPECT_NEAR(i, reference(7.5, 9.0, shift, x, false), 1e-6 * std::fabs(i)) << shift;
      // The looser tolerance leaves room for the numerical derivative inside the virial reference.
      EXPECT_NEAR(v, reference(7.5, 9.0, shift, x, true), 1e-5 * std::fabs(v)) << shift;
    }
  }
  // With equal taper and cutoff the switch's denominator is zero, so the results must be exactly 0
  // rather than NaN.
  cutset.chgtaper = 9.0;  // an empty window integrates to nothing
  kvdw();
  EXPECT_EQ(vdwlrint(1, 0.01), 0.0);
  EXPECT_EQ(vdwlrvir(1, 0.01), 0.0);
}

// Long-range coefficients of a two-class system, summed by hand from the
// window integrals left by the window set-up.
TEST_F(Kvdw, LongRangeCoefficients) {
  atoms({1, 2, 2, 1});
  // Leaves atoms 1 and 4, both of class 1, as the heavy ones.
  atmass.mass(2) = atmass.mass(3) = 1.008;  // light atoms: not counted
  cls(1, 1.7, 0.15);
  cls(2, 1.0, 0.04);
  cutset.chgcutoff = 9.0;
  cutset.chgtaper = 8.0;
  cutset.watercutoff = 9.0;
  cutset.watertaper = 7.0;
  cutset.longrangevdw = 1;
  cutset.longrangeclass = 1;
  cutset.antitapervdw = 1;
  cutset.antitaperclass = 2;
  kvdw();
  const Cutset& s = cutset;
  // Energy of one pair type over a window: i12 and i6 are the integrals belonging to the twelfth
  // and sixth powers, and r is the combined minimum distance.
  auto term = [](double r, double e, double i12, double i6) {
    return e * (i12 * std::pow(r, 12) - 2 * i6 * std::pow(r, 6));
  };
  // The virial counterpart. Taking r d/dr of the energy and dividing by -12 turns the 1 and 2 of
  // the energy form into 1 and 1; the d12 and d6 part keeps the energy form, divided by 12.
  auto pterm = [](double r, double e, double i12, double i6, double d12, double d6) {
    return e * (i12 * std::pow(r, 12) - i6 * std::pow(r, 6)) -
           e / 12 * (d12 * std::pow(r, 12) - 2 * d6 * std::pow(r, 6));
  };
  // Water window against class 1: pairs (1,1) twice and (2,1) twice, N = 2.
  const double r11 = 3.4, e11 = 0.15, r21 = 2.7, e21 = std::sqrt(0.15 * 0.04);
  // All four atoms enter this sum, including the light ones of class 2, so the mass limit does not
  // apply to the water window.
  const double ce = -2 * (term(r11, e11, s.wint12, s.wint6) + term(r21, e21, s.wint12, s.wint6));
  const double cp = -2 * (pterm(r11, e11, s.wint12, s.wint6, s.wdint12, s.wdint6) +
                          pterm(r21, e21, s.wint12, s.wint6, s.wdint12, s.wdint6));
  EXPECT_NEAR(s.ce, 2 * M_PI * 2 * ce, 1e-12 * std::fabs(s.ce));
  // The factor 8 * pi is 2 * pi / 3 times the 12 that pterm divides out.
  EXPECT_NEAR(s.cp, 8 * M_PI * 2 * cp, 1e-12 * std::fabs(s.cp));
  // Anti-taper against class 2: heavy atoms only, both of class 1, N = 2.
  const double r12 = 2.7, e12 = e21;
  EXPECT_NEAR(s.ae, 2 * M_PI * 2 * (-2 * term(r12, e12, s.tint12, s.tint6)), 1e-12 * std::fabs(s.ae));
  EXPECT_NEAR(s.ap, 8 * M_PI * 2 * (-2 * pterm(r12, e12, s.tint12, s.tint6, s.tdint12, s.tdint6)),
              1e-12 * std::fabs(s.ap));
  // If every window integral were zero, the comparisons above would pass as 0 against 0; these two
  // checks rule that out.
  EXPECT_NE(s.ce, 0.0);
  EXPECT_NE(s.ae, 0.0);

  // A mutated atom in the first range takes the soft-core part instead.
  const double aeBefore = s.ae;
  resetEngineState();
  SetUp();
  atoms({1, 2, 2, 1});
  atmass.mass(2) = atmass.mass(3) = 1.008;
  cls(1, 1.7, 0.15);
  cls(2, 1.0, 0.04);
  cutset.chgcutoff = 9.0;
  cutset.chgtaper = 8.0;
  cutset.antitapervdw = 1;
  cutset.antitaperclass = 2;
  // The first range holds atom 1 alone, and the third covers atoms 2 to 4 as ordinary ones.
  mutrange.rangefirst(1) = mutrange.rangelast(1) = 1;
  mutrange.rangefirst(3) = 2;
  mutrange.rangelast(3) = 4;
  fepset.lam4(1) = 0.5;
  fepset.aomlam2(1) = 0.1;
  kvdw();
  const double x = 2.0 / std::pow(r12, 6);
  const double sc = -0.5 * 0.25 * e12 * vdwlrint(1, x);
  // Atom 4 keeps its plain term while atom 1 contributes sc, so one plain term remains where the
  // first run had two.
  EXPECT_NEAR(cutset.ae, 2 * M_PI * 2 * (-term(r12, e12, s.tint12, s.tint6) + sc),
              1e-12 * std::fabs(aeBefore));
}

// The fixtures through the whole set-up: every combined entry follows the
// rules of the fixture's parameter file.
class KvdwProbe : public ::testing::Test {
 protected:
  // Runs setup_probe on a scratch copy of the fixture and returns its key=value output. If the
  // program cannot start, the map stays empty and the callers' comparison of "exit" with "normal"
  // fails.
  std::map<std::string, std::string> probe(const std::string& base) {
    const std::string dir = std::string(QRV_TEST_DATA) + "/md";
    const qrvtest::ScratchDir scratch("kvdw");
    const std::string work = scratch.path();
    for (const char* ext : {".xyz", ".key", ".prm"})
      std::filesystem::copy_file(dir + "/" + base + ext, work + "/" + base + ext);
    // Input comes from /dev/null, so a prompt meets end of file instead of waiting for the
    // terminal.
    const std::string cmd = "cd " + work + " && " + std::string(QRV_TOOLS_DIR) + "/setup_probe " + base +
                            " </dev/null 2>/dev/null";
    std::map<std::string, std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    char line[512];
    while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      const auto eq = s.find('=');
      // Splits at the first equals sign, so a value may contain further ones; lines without one
      // are skipped, and a repeated key keeps its last value.
      if (eq != std::string::npos) out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    if (p != nullptr) pclose(p);
    std::filesystem::remove_all(work);
    return out;
  }
};

TEST_F(KvdwProbe, WaterBoxTables) {
  auto k = probe("wbox");
  EXPECT_EQ(k["exit"], "normal");
  // The four numbers are minimum distance and depth, first normal, then 1-4. Class 2 adds neither
  // radius nor depth, so the mixed pair shows 1.7000 and 0.0000.
  EXPECT_EQ(k["vdw.1.1"], "3.4000 0.1500 3.4000 0.1500");
  EXPECT_EQ(k["vdw.1.2"], "1.7000 0.0000 1.7000 0.0000");
  EXPECT_EQ(k["vdw.2.2"], "0.0000 0.0000 0.0000 0.0000");
  EXPECT_EQ(k["zerodepth.1"], "0");
  EXPECT_EQ(k["zerodepth.2"], "1");
  EXPECT_EQ(k["term.VDW"], "1");
  EXPECT_EQ(k["window"], "4.5000 4.0000");
  EXPECT_EQ(k["replicaneeded"], "0");
}

TEST_F(KvdwProbe, RingTables) {
  auto k = probe("rings");
  EXPECT_EQ(k["exit"], "normal");
  // The VDW records of rings.prm, combined by the default rules (radii
  // added, depths by their geometric mean).
  const std::map<int, std::pair<double, double>> cls = {{3, {1.95, 0.110}}, {4, {1.45, 0.020}},
                                                        {5, {1.90, 0.085}}, {6, {1.40, 0.025}},
                                                        {7, {1.88, 0.090}}, {8, {1.68, 0.200}}};
  for (const auto& [i, a] : cls) {
    for (const auto& [j, b] : cls) {
      // The loop checks each unordered pair once, under the key with the lower class first.
      if (j < i) continue;
      char want[128];
      const double r = a.first + b.first, e = std::sqrt(a.second * b.second);
      // Compared as text, so the format must match the probe's four decimals. Classes 3 and 4 give
      // 1.95 + 1.45 and the root of 0.0022: "3.4000 0.0469 3.4000 0.0469". The repeated half
      // expects the 1-4 entries to equal the normal ones.
      std::snprintf(want, sizeof want, "%.4f %.4f %.4f %.4f", r, e, r, e);
      EXPECT_EQ(k["vdw." + std::to_string(i) + "." + std::to_string(j)], want) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace mdveltor
