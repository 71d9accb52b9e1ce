/*
 * Checks the numeric routines against exact answers, standard library results or simple reference
 * loops. A refused input must throw EngineFatal, and where its message is checked, the message
 * must stand at the very start of t.log, so the log is opened before the call. The geometry cases
 * write into the shared atom coordinates, and later cases reuse the atoms that earlier ones
 * placed. Exact comparison is used where the result is representable or copied, a tolerance where
 * rounding enters.
 */
#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

#include "engine_test.h"
#include "mdveltor/numeric.h"

namespace mdveltor {
namespace {

class Numeric : public EngineTest {};

TEST_F(Numeric, InvertKnownAnswersAndARandomMatrix) {
  double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  invert(3, 3, id);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(id[k], (k % 4 == 0) ? 1.0 : 0.0);
  // Powers of two have exact reciprocals, so these entries can be compared without a tolerance.
  double dg[9] = {2, 0, 0, 0, 4, 0, 0, 0, 8};
  invert(3, 3, dg);
  EXPECT_EQ(dg[0], 0.5);
  EXPECT_EQ(dg[4], 0.25);
  EXPECT_EQ(dg[8], 0.125);

  // 5 x 5 in a 7-row array: A times its inverse is the identity, and the
  // rows beyond n are left alone.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 5, np = 7;
  // Storage is column by column: element (i, j) sits at i + np * j, so each column has two spare
  // rows here.
  std::vector<double> a(np * n), inv;
  for (double& v : a) v = u(gen);
  // The shift puts the diagonal between 2 and 4 while other entries stay within 1, which favours
  // the good conditioning that the 1e-13 tolerance needs.
  for (int i = 0; i < n; ++i) a[i + np * i] += 3.0;
  inv = a;
  invert(n, np, inv.data());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += a[i + np * k] * inv[k + np * j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13);
    }
  for (int j = 0; j < n; ++j)
    for (int i = n; i < np; ++i) EXPECT_EQ(inv[i + np * j], a[i + np * j]);
}

TEST_F(Numeric, InvertFailures) {
  openLog();
  double zeroRow[9] = {1, 0, 4, 2, 0, 5, 3, 0, 6};  // row 2 is zero
  EXPECT_THROW(invert(3, 3, zeroRow), EngineFatal);
  EXPECT_EQ(get("t.log").substr(0, 46), "\n INVERT  --  Cannot Invert a Singular Matrix\n");
  // Resetting and reopening gives the next refusal a log of its own, since messages are compared
  // from position 0.
  resetEngineState();
  openLog();
  double nan[4] = {std::nan(""), std::nan(""), std::nan(""), std::nan("")};
  EXPECT_THROW(invert(2, 2, nan), EngineFatal);
  resetEngineState();
  openLog();
  // These values are all zero, so the matrix is singular as well; the message expected below shows
  // that the size is refused first.
  std::vector<double> big(101 * 101);
  EXPECT_THROW(invert(101, 101, big.data()), EngineFatal);
  EXPECT_EQ(get("t.log").substr(0, 48), "\n INVERT  --  Matrix Too Large; Increase MAXINV\n");
}

TEST_F(Numeric, Heapsorts) {
  double r[3] = {3.0, 1.0, 2.0};
  int key[3];
  sortrkey(3, r, key);
  EXPECT_EQ((std::vector<double>(r, r + 3)), (std::vector<double>{1.0, 2.0, 3.0}));
  // Keys count from 1: the value 1.0 came from position 2, 2.0 from position 3 and 3.0 from
  // position 1.
  EXPECT_EQ((std::vector<int>(key, key + 3)), (std::vector<int>{2, 3, 1}));

  int m[4] = {23, 11, 13, 3};
  sortmod(4, m, 10);
  // Ordered by remainder modulo 10, then by value: 11 leaves 1, while 3, 13 and 23 all leave 3.
  EXPECT_EQ((std::vector<int>(m, m + 4)), (std::vector<int>{11, 3, 13, 23}));

  int a[5] = {-5, 3, -1, 4, 2};
  sortabs(5, a);
  EXPECT_EQ((std::vector<int>(a, a + 5)), (std::vector<int>{-1, 2, 3, 4, -5}));

  std::string t[4] = {"b", "ab", "a ", "a"};
  int tk[4];
  sorttkey(4, t, tk);
  // The two strings that differ by a trailing blank come first; their mutual order is left open.
  EXPECT_EQ(t[2], "ab");
  EXPECT_EQ(t[3], "b");
  EXPECT_EQ(tk[3], 1);

  // Against a reference sort, with many equal values; keys name the
  // original positions of the sorted values.
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> u(0, 20);
  for (int n : {0, 1, 2, 3, 17, 1000}) {
    std::vector<int> v(n), w, k(n), orig;
    for (int& x : v) x = u(gen);
    orig = v;
    w = v;
    std::sort(w.begin(), w.end());
    sortikey(n, v.data(), k.data());
    EXPECT_EQ(v, w);
    // Among equal values any original position holding that value is accepted.
    for (int i = 0; i < n; ++i) EXPECT_EQ(orig[k[i] - 1], v[i]);
    std::vector<int> p = orig;
    sort(n, p.data());
    EXPECT_EQ(p, w);
  }
}

TEST_F(Numeric, HeapsortOrderOfEqualValuesIsTheHeapsorts) {
  // Equal values end where the classic heapsort leaves them.
  double v[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
  int key[5];
  sortrkey(5, v, key);
  // Each extraction moves the root behind the shrinking heap and the last leaf to the root: 1 2 3
  // 4 5 becomes 5 2 3 4 1, then 4 2 3 5 1, 3 2 4 5 1 and 2 3 4 5 1. A stable sort would fail here.
  EXPECT_EQ((std::vector<int>(key, key + 5)), (std::vector<int>{2, 3, 4, 5, 1}));
}

TEST_F(Numeric, Geometry) {
  auto at = [](int i, double x, double y, double z) {
    atomxyz.x(i) = x;
    atomxyz.y(i) = y;
    atomxyz.z(i) = z;
  };
  at(1, 0, 0, 0);
  at(2, 3, 4, 0);
  // Trailing zeros select the quantity: two atoms give a distance, three the angle at the middle
  // one, four a dihedral.
  EXPECT_EQ(geometry(1, 2, 0, 0), 5.0);
  at(1, -1, 0, 0);
  at(2, 0, 0, 0);
  at(3, 2, 0, 0);
  EXPECT_NEAR(geometry(1, 2, 3, 0), 180.0, 1e-12);
  at(3, 0, 1, 0);
  EXPECT_NEAR(geometry(1, 2, 3, 0), 90.0, 1e-12);
  at(4, 0, 0, 0);  // coincident with atom 2
  EXPECT_EQ(geometry(1, 2, 4, 0), 0.0);
  // Dihedral a-b-c-d: cis 0, trans 180, and the sign of a quarter turn.
  at(1, 1, 1, 0);
  at(2, 0, 0, 0);
  at(3, 0, 0, 1);
  at(4, 1, 1, 1);
  EXPECT_NEAR(geometry(1, 2, 3, 4), 0.0, 1e-12);
  at(4, -1, -1, 1);
  EXPECT_NEAR(geometry(1, 2, 3, 4), 180.0, 1e-12);
  at(1, 1, 0, 0);
  at(4, 0, 1, 1);
  // The sign convention is not fixed here, but the mirrored turn must give the opposite sign.
  double q = geometry(1, 2, 3, 4);
  EXPECT_NEAR(std::fabs(q), 90.0, 1e-12);
  at(4, 0, -1, 1);
  EXPECT_NEAR(geometry(1, 2, 3, 4), -q, 1e-12);
}

TEST_F(Numeric, ErrorFunction) {
  // The step is 1/64, exact in binary, so the loop lands exactly on points such as 0 and 0.46875.
  for (double x = -6.0; x <= 6.0; x += 0.0625 / 4) {
    EXPECT_NEAR(erf(x), std::erf(x), 2e-16) << x;
    EXPECT_EQ(erf(-x), -erf(x));
    // Near x = 6 erfc is about 2e-17, where an absolute tolerance would accept even zero.
    double rel = std::fabs(erfc(x) - std::erfc(x)) / std::erfc(x);
    EXPECT_LT(rel, 1e-14) << x;
  }
  for (double x : {0.46875, 0.5, 4.0, 4.5, 26.6, 1e-17}) {
    EXPECT_NEAR(erf(x), std::erf(x), 2e-16) << x;
  }
  // The true value is far below the smallest double, so it underflows to exactly zero.
  EXPECT_EQ(erfc(30.0), 0.0);
  EXPECT_EQ(erfc(-30.0), 2.0);
  double r = 0;
  erfeval(0.3, r, 1);
  EXPECT_NEAR(r, std::erfc(0.3), 1e-16);
}

TEST_F(Numeric, InverseErrorFunction) {
  EXPECT_EQ(erfinv(0.0), 0.0);
  for (double y : {0.5, -0.5, 0.69, 0.71, -0.9, 0.999, -0.999999}) {
    EXPECT_NEAR(erf(erfinv(y)), y, 4e-16) << y;
  }
  openLog();
  EXPECT_THROW(erfinv(1.0), EngineFatal);
  EXPECT_EQ(get("t.log").substr(0, 57), "\n ERFINV  --  Illegal Argument to Inverse Error Function\n");
  EXPECT_THROW(erfinv(-1.0), EngineFatal);
  EXPECT_THROW(erfinv(std::nan("")), EngineFatal);
}

// The one-step wrap lands where stepping by 360 would, at any size.
TEST_F(Numeric, PhaseWrapTakesOneStep) {
  // Strict comparisons leave both ends in place: 540 goes to 180 and -540 to -180.
  auto stepped = [](double x) {
    while (x < -180.0) x += 360.0;
    while (x > 180.0) x -= 360.0;
    return x;
  };
  for (double x : {0.0, 180.0, -180.0, 180.5, -180.5, 540.0, -540.0, 900.0, -900.0, 359.0, 720.0, -720.0,
                   1234.5678, -98765.4321, 1e6 + 0.25})
    EXPECT_EQ(wrapPhase(x), stepped(x)) << x;
  // Stepping is no reference here: at 1e20 and beyond, subtracting 360 no longer changes the
  // double. The exact fmod and a cosine serve instead.
  for (double x : {1e308, -1e308, 1e20, -3.7e15, 5e-324}) {
    const double w = wrapPhase(x);
    EXPECT_GE(w, -180.0) << x;
    EXPECT_LE(w, 180.0) << x;
    const double deg = std::numbers::pi / 180.0;
    EXPECT_NEAR(std::cos(w * deg), std::cos(std::fmod(x, 360.0) * deg), 1e-12) << x;
  }
  EXPECT_TRUE(std::isnan(wrapPhase(INFINITY)));
  EXPECT_TRUE(std::isnan(wrapPhase(-INFINITY)));
  EXPECT_TRUE(std::isnan(wrapPhase(NAN)));
}

TEST_F(Numeric, Calendar) {
  int year, month, day, hour, minute, second;
  calendar(year, month, day, hour, minute, second);
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The year has two digits: 2024 would be reported as 24.
  EXPECT_EQ(year, (t.tm_year + 1900) % 100);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_GE(day, 1);
  EXPECT_LE(hour, 23);
}

}  // namespace
}  // namespace mdveltor
