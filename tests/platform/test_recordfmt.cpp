#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/recordfmt.h"

namespace rec {
namespace {

std::string fieldI(long long v, int w) {
  std::string s;
  putI(s, v, w);
  return s;
}
std::string fieldF(double v, int w, int d) {
  std::string s;
  putF(s, v, w, d);
  return s;
}
std::string fieldE(double v, int w, int d, char letter = 'E') {
  std::string s;
  putE(s, v, w, d, letter);
  return s;
}

TEST(RecordFields, KnownAnswers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string got, want;
  } cases[] = {
      {fieldI(42, 6), "    42"},
      {fieldI(-12, 3), "-12"},
      {fieldI(-12, 2), "**"},
      {fieldI(1234567, 6), "******"},
      {fieldI(0, 1), "0"},
      {fieldF(1.5, 12, 6), "    1.500000"},
      {fieldF(-0.25, 12, 6), "   -0.250000"},
      {fieldF(0.5, 5, 3), "0.500"},
      {fieldF(0.5, 4, 3), ".500"},  // leading zero dropped only when needed
      {fieldF(-0.5, 5, 3), "-.500"},
      {fieldF(-0.5, 4, 3), "****"},
      {fieldF(-0.001, 6, 2), " -0.00"},
      {fieldF(3.0, 5, 0), "   3."},
      {fieldF(99.96, 4, 1), "****"},  // rounds up to 100.0
      {fieldF(99.96, 5, 1), "100.0"},
      {fieldF(1e10, 6, 2), "******"},
      {fieldE(1.5, 12, 4), "  0.1500E+01"},
      {fieldE(-1234.56, 12, 4), " -0.1235E+04"},
      {fieldE(1.5, 10, 4), "0.1500E+01"},
      {fieldE(1.5, 9, 4), ".1500E+01"},
      {fieldE(1.5, 8, 4), "********"},
      {fieldE(0.0, 12, 4), "  0.0000E+00"},
      {fieldE(9.99996, 12, 4), "  0.1000E+02"},  // rounding carries into the exponent
      {fieldE(1e100, 13, 6, 'D'), " 0.100000+101"},
      {fieldE(1e-100, 13, 6, 'D'), " 0.100000D-99"},
      {fieldE(-2.5e-150, 13, 6, 'D'), "-0.250000-149"},
      {fieldE(0.0, 12, 2, 'D'), "    0.00D+00"},
      {fieldE(1e300, 15, 6), "   0.100000+301"},
      {fieldE(0.5, 26, 16, 'D'), "    0.5000000000000000D+00"},
      {fieldF(std::nan(""), 8, 3), "     NaN"},
      {fieldF(inf, 8, 3), "Infinity"},
      {fieldF(-inf, 8, 3), "    -Inf"},
      {fieldF(-inf, 12, 3), "   -Infinity"},
      {fieldF(-inf, 9, 3), "-Infinity"},
      {fieldF(-inf, 4, 1), "-Inf"},
      {fieldF(-inf, 3, 1), "***"},
      {fieldE(-inf, 12, 4), "   -Infinity"},
      {fieldE(inf, 2, 1), "**"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The digits of the fixed and exponent fields come from printf's exact
// conversions, "%#.*f" and "%.*e"; the fields give the same characters for
// values of every size, exact decimal ties, zeros of both signs and
// subnormals.
TEST(RecordFields, DigitsAreThoseOfPrintf) {
  auto printfF = [](double v, int d) {
    char buf[600];
    std::snprintf(buf, sizeof buf, "%#.*f", d, v);
    return std::string(buf);
  };
  auto printfE = [](double v, int d) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(v));
    return std::string(buf);
  };
  // The fixed field without a width is printf's text; the exponent field in
  // a wide column holds printf's digits and exponent.
  auto expectSame = [&](double v, int d) {
    ASSERT_EQ(fieldF(v, 0, d), printfF(v, d)) << v << " F d=" << d;
    const std::string e = printfE(v, d);
    std::string digits;
    std::size_t k = 0;
    for (; e[k] != 'e'; ++k)
      if (e[k] != '.') digits.push_back(e[k]);
    const int exp10 = v == 0.0 ? 0 : std::atoi(e.c_str() + k + 1) + 1;
    char tail[16];
    const int a = exp10 < 0 ? -exp10 : exp10;
    if (a <= 99) {
      std::snprintf(tail, sizeof tail, "D%c%02d", exp10 < 0 ? '-' : '+', a);
    } else {
      std::snprintf(tail, sizeof tail, "%c%03d", exp10 < 0 ? '-' : '+', a);  // no room for the letter
    }
    const std::string want = std::string(std::signbit(v) ? "-" : "") + "0." +
                             (v == 0.0 ? std::string(static_cast<std::size_t>(d), '0') : digits) + tail;
    ASSERT_EQ(fieldE(v, 0, d, 'D'), want) << v << " D d=" << d;
  };
  const double special[] = {0.0,    -0.0,  0.5,   -0.5,   2.5,    0.125, 1.0 / 3.0, 1e-300,
                            5e-324, 1e300, -1e22, 123.45, 0.0625, 9.5,   99.95,     1.7976931348623157e308};
  for (double v : special) {
    for (int d : {1, 2, 3, 6, 16, 17}) expectSame(v, d);
    ASSERT_EQ(fieldF(v, 0, 0), printfF(v, 0)) << v;  // the point stays
  }
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> ex(-30, 30), dig(1, 17), sgn(0, 1);
  for (int i = 0; i < 20000; ++i) {
    const double v = (sgn(rng) != 0 ? -1.0 : 1.0) * mant(rng) * std::pow(10.0, ex(rng));
    expectSame(v, dig(rng));
  }
  // Decimal ties of the fixed field: k / 2^m with few decimals.
  for (int k = -40; k <= 40; ++k)
    for (int m = 1; m <= 6; ++m) {
      const double v = std::ldexp(static_cast<double>(k), -m);
      for (int d = 0; d <= 4; ++d) ASSERT_EQ(fieldF(v, 0, d), printfF(v, d)) << v << " d=" << d;
    }
  // Around the edges of the integer-arithmetic path: decimal ties at the
  // last digit (of 17 significant digits, of 6 decimals), powers of ten and
  // their neighbours, powers of two over the magnitudes where the path hands
  // over to the general conversion, and random significands at the sizes of
  // coordinates, velocities and accelerations.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> edges = {
      1000000000000000.25, 1000000000000000.75, -1000000000000001.25, 4503599627370495.5,
      9007199254740991.0,  9007199254740993.0,  99999999999999984.0,  1e17,
      123456789012345678.0};
  for (int p = -45; p <= 45; ++p) {
    const double t = std::pow(10.0, p);
    edges.insert(edges.end(), {t, std::nextafter(t, 0.0), std::nextafter(t, inf), -t});
  }
  for (int b = -160; b <= 160; ++b) edges.insert(edges.end(), {std::ldexp(1.0, b), std::ldexp(-3.0, b)});
  for (double v : edges)
    for (int d : {1, 6, 9, 14, 16, 17}) expectSame(v, d);
  for (int j = -301; j <= 301; j += 2) {  // j / 128: an exact tie at the 6th decimal
    const double v = std::ldexp(static_cast<double>(j), -7);
    for (int d : {5, 6, 7}) ASSERT_EQ(fieldF(v, 0, d), printfF(v, d)) << v << " d=" << d;
  }
  std::uniform_int_distribution<int> bex(-60, 70);
  std::uniform_real_distribution<double> coord(-60.0, 60.0);
  for (int i = 0; i < 20000; ++i) {
    expectSame((sgn(rng) != 0 ? -1.0 : 1.0) * std::ldexp(mant(rng), bex(rng)), 17);
    const double x = coord(rng);
    for (int d : {6, 8, 10}) ASSERT_EQ(fieldF(x, 0, d), printfF(x, d)) << x << " d=" << d;
  }
  // A field one column short drops the zero before the point, and only it.
  EXPECT_EQ(fieldE(0.5, 9, 3, 'D'), "0.500D+00");
  EXPECT_EQ(fieldE(0.5, 8, 3, 'D'), ".500D+00");
  EXPECT_EQ(fieldE(-0.5, 9, 3, 'D'), "-.500D+00");
  EXPECT_EQ(fieldE(-0.5, 8, 3, 'D'), "********");
  EXPECT_EQ(fieldE(-2.5e-300, 8, 2, 'D'), "-.25-299");
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 5000; ++i) {
    std::uint64_t b = bits(rng);
    double v;
    std::memcpy(&v, &b, sizeof v);
    if (!std::isfinite(v)) continue;
    expectSame(v, 17);
  }
}

// printf's text placed in a field by the rules of the header.
std::string place(std::string s, int w) {
  if (w <= 0) return s;
  const std::size_t cols = static_cast<std::size_t>(w);
  if (s.size() > cols && s.compare(0, 2, "0.") == 0) s.erase(0, 1);
  if (s.size() > cols && s.compare(0, 3, "-0.") == 0) s.erase(1, 1);
  if (s.size() > cols) return std::string(cols, '*');
  return std::string(cols - s.size(), ' ') + s;
}
std::string wantE(double v, int w, int d, char letter) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(v));
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  const int exp10 = v == 0.0 ? 0 : std::atoi(p + 1) + 1;
  const int a = exp10 < 0 ? -exp10 : exp10;
  char tail[16];
  if (a <= 99)
    std::snprintf(tail, sizeof tail, "%c%c%02d", letter, exp10 < 0 ? '-' : '+', a);
  else
    std::snprintf(tail, sizeof tail, "%c%03d", exp10 < 0 ? '-' : '+', a);
  return place(std::string(std::signbit(v) ? "-" : "") + "0." + digits + tail, w);
}
std::string wantF(double v, int w, int d) {
  char buf[600];
  std::snprintf(buf, sizeof buf, "%#.*f", d, v);
  return place(buf, w);
}

// Whole fields at the widths the engine writes (the restart file's 17-digit
// columns, the statistics' and logs' shorter ones, and columns one or two
// short so the zero before the point goes or asterisks come), against a
// field built from printf's text by the rules of the header: right-aligned,
// the zero before the point dropped only when that makes it fit, else
// asterisks.
TEST(RecordFields, WholeFieldsMatchPrintfAtEngineWidths) {
  struct Exp {
    int w, d;
    char letter;
  } exps[] = {{26, 17, 'D'}, {25, 17, 'D'}, {24, 17, 'D'}, {23, 17, 'D'}, {22, 17, 'D'},
              {15, 6, 'E'},  {15, 5, 'E'},  {12, 5, 'E'},  {13, 7, 'D'},  {13, 6, 'D'},
              {12, 2, 'D'},  {9, 3, 'E'},   {0, 17, 'D'},  {0, 9, 'E'}};
  struct Fix {
    int w, d;
  } fixes[] = {{12, 6}, {11, 4}, {7, 1}, {10, 5}, {8, 3}, {12, 8}, {5, 0}, {0, 6}};
  auto check = [&](double v) {
    for (const Exp& f : exps) {
      const std::string want = wantE(v, f.w, f.d, f.letter);
      ASSERT_EQ(fieldE(v, f.w, f.d, f.letter), want) << v << " w=" << f.w << " d=" << f.d;
      if (f.w > 0) {  // the same field written at a pointer, and not a byte beyond it
        char at[40];
        std::memset(at, '#', sizeof at);
        const char* end = putE(at, v, f.w, f.d, f.letter);
        ASSERT_EQ(std::string(at, static_cast<std::size_t>(end - at)), want) << v << " w=" << f.w << " at";
        ASSERT_EQ(end[0], '#');
      }
    }
    for (const Fix& f : fixes)
      ASSERT_EQ(fieldF(v, f.w, f.d), wantF(v, f.w, f.d)) << v << " w=" << f.w << " d=" << f.d;
  };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {
      0.0,   -0.0,  5e-324, -5e-324, 2.2250738585072014e-308, 1e-310,
      0.5,   -0.5,  9.5,    99.95,   -0.999999999999999999,   1.7976931348623157e308,
      1e100, 1e-99, 1e-100, 1e300};
  for (int p = -20; p <= 20; ++p) {
    const double t = std::pow(10.0, p);
    values.insert(values.end(), {t, -t, std::nextafter(t, 0.0), std::nextafter(t, inf)});
  }
  std::mt19937_64 rng(33);
  // Exact ties at the 17th significant digit: odd multiples of 1/128 with
  // eleven digits before the point and of 1/4 with sixteen.
  std::uniform_int_distribution<std::int64_t> tie128(12800000000000ll, 127999999999999ll);
  std::uniform_int_distribution<std::int64_t> tie4(4000000000000000ll, 8999999999999999ll);
  for (int i = 0; i < 500; ++i) {
    values.push_back(std::ldexp(static_cast<double>(tie128(rng) | 1), -7));
    values.push_back(-std::ldexp(static_cast<double>(tie4(rng) | 1), -2));
  }
  // The sizes of positions, velocities, accelerations and energies.
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> ex(-8, 8), sgn(0, 1);
  for (int i = 0; i < 20000; ++i)
    values.push_back((sgn(rng) != 0 ? -1.0 : 1.0) * mant(rng) * std::pow(10.0, ex(rng)));
  // Any finite double.
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 5000; ++i) {
    const std::uint64_t b = bits(rng);
    double v;
    std::memcpy(&v, &b, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  for (double v : values) check(v);
  // Non-finite values and digit counts beyond the integer path, written at
  // a pointer, are the record builder's fields.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : {inf, -inf, nan, 1.0 / 3.0, -2.5e-300})
    for (const Exp& f :
         {Exp{26, 17, 'D'}, Exp{9, 3, 'E'}, Exp{2, 1, 'E'}, Exp{30, 20, 'D'}, Exp{12, 0, 'E'}}) {
      char at[40];
      std::memset(at, '#', sizeof at);
      const char* end = putE(at, v, f.w, f.d, f.letter);
      EXPECT_EQ(std::string(at, static_cast<std::size_t>(end - at)), fieldE(v, f.w, f.d, f.letter))
          << v << " w=" << f.w << " d=" << f.d;
      EXPECT_EQ(end[0], '#');
    }
  // Fields appended to a record keep what is already there.
  std::string line = "ab";
  putE(line, -1.25, 26, 17, 'D');
  putE(line, 3.0, 9, 3, 'E');
  EXPECT_EQ(line, "ab  -0.12500000000000000D+010.300E+01");
}

// The restart file's D26.16 and D25.16 columns (17 digits) and the frames'
// F12.6 columns take a path of their own for the magnitudes of positions,
// velocities and accelerations. Each field, in the record builder and at a
// pointer, equals printf's over the edges of that path (its range, a digit
// more or less, a carry into the next power of ten), exact ties and the
// doubles either side of them, and a few million random values.
TEST(RecordFields, RestartAndFrameColumnsMatchPrintf) {
  const auto checkE = [](double v, int w) {
    const std::string want = wantE(v, w, 17, 'D');
    ASSERT_EQ(fieldE(v, w, 17, 'D'), want) << v << " w=" << w;
    char at[32];
    std::memset(at, '#', sizeof at);
    const char* end = putE(at, v, w, 17, 'D');
    ASSERT_EQ(std::string(at, static_cast<std::size_t>(end - at)), want) << v << " w=" << w << " at";
    ASSERT_EQ(end[0], '#');
  };
  // At a pointer the field replaces what the columns held.
  const auto checkF = [](double v, int w, int d) {
    const std::string want = wantF(v, w, d);
    ASSERT_EQ(fieldF(v, w, d), want) << v << " w=" << w << " d=" << d;
    char at[32];
    std::memset(at, '-', sizeof at);
    const char* end = putF(at, v, w, d);
    ASSERT_EQ(std::string(at, static_cast<std::size_t>(end - at)), want)
        << v << " w=" << w << " d=" << d << " at";
    ASSERT_EQ(end[0], '-');
  };
  const auto check = [&](double x) {
    for (double v : {x, -x, std::nextafter(x, 0.0), std::nextafter(x, 2 * x + 1)}) {
      if (!std::isfinite(v)) continue;
      checkE(v, 26);
      checkE(v, 25);
      checkE(v, 24);
      checkF(v, 12, 6);
      checkF(v, 14, 6);
      checkF(v, 14, 8);
      checkF(v, 16, 10);
    }
  };
  std::vector<double> values = {0.0,
                                5e-324,
                                2.2250738585072014e-308,
                                1e-11,
                                9.9999999999999e-12,
                                1e15,
                                9.9e14,
                                1e16,
                                0.99999999999999999,
                                9999.9999995,
                                9999.9999994999999,
                                999.9999995,
                                9.9999995,
                                0.0000005,
                                0.0000015,
                                0.0000004999999999,
                                7.62939453125e-06,
                                1.52587890625e-05,
                                0.00001,
                                1.7976931348623157e308};
  for (int p = -14; p <= 17; ++p) {
    const double t = std::pow(10.0, p);
    values.insert(values.end(), {t, 9.99999999999999999 * t, 9.9999999999999995 * t, 5 * t, 2 * t});
  }
  std::mt19937_64 rng(35);
  // Exact ties at the 17th digit: |v| 10^p is an odd number of halves when
  // v is an odd multiple of 2^-(p+1) (any scale with 17 digits before the
  // point), and ties at the sixth decimal: odd multiples of 1/128.
  for (int p = 1; p <= 27; ++p) {
    const double lowest = std::ldexp(std::pow(10.0, 16 - p), p + 1);
    if (lowest >= 0x1p52) continue;
    std::uniform_real_distribution<double> j(lowest, std::min(10 * lowest, 0x1p53));
    for (int i = 0; i < 40; ++i) values.push_back(std::ldexp(std::floor(j(rng) / 2) * 2 + 1, -(p + 1)));
  }
  std::uniform_int_distribution<std::int64_t> tie6(1, 1280000);
  for (int i = 0; i < 2000; ++i) values.push_back(std::ldexp(static_cast<double>(tie6(rng) | 1), -7));
  for (double v : values) check(v);
  // Random significands at the magnitudes of the path and either side of
  // it, and any double.
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> ex(-13, 17);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 1000000; ++i) {
    const double v = mant(rng) * std::pow(10.0, ex(rng));
    checkE(i % 2 == 0 ? v : -v, 26);
    const std::uint64_t b = bits(rng);
    double any;
    std::memcpy(&any, &b, sizeof any);
    if (std::isfinite(any)) checkE(any, 25);
  }
  std::uniform_real_distribution<double> coordinate(-12000.0, 12000.0);
  for (int i = 0; i < 1000000; ++i) {
    checkF(coordinate(rng) * std::pow(10.0, -(i % 6)), 12, 6);
  }
}

// Integer fields of every width an index, a type or a count takes, against
// printf's digits placed by the rules of the header.
TEST(RecordFields, IntegersMatchPrintf) {
  std::vector<long long> values = {
      0, -1, 99999999, 100000000, -99999999, 9223372036854775807ll, -9223372036854775807ll - 1};
  for (long long v = 0; v <= 1100; ++v) values.push_back(v);
  for (long long t = 10; t <= 1000000000; t *= 10) values.insert(values.end(), {t - 1, t, t + 1, -t, 5 * t});
  std::mt19937_64 rng(36);
  std::uniform_int_distribution<long long> any(-2000000000ll, 2000000000ll);
  for (int i = 0; i < 20000; ++i) values.push_back(any(rng) >> (i % 31));
  for (long long v : values)
    for (int w = 0; w <= 10; ++w) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%lld", v);
      const std::string digits = buf;
      const std::string want = w == 0 ? digits
                               : digits.size() > static_cast<std::size_t>(w)
                                   ? std::string(static_cast<std::size_t>(w), '*')
                                   : std::string(static_cast<std::size_t>(w) - digits.size(), ' ') + digits;
      std::string got = "ab";
      putI(got, v, w);
      ASSERT_EQ(got, "ab" + want) << v << " w=" << w;
    }
}

TEST(RecordFields, TextAndBlanks) {
  Record r;
  r.A("CA1X", 3).X(2).A("ab", 5).L("|").A("hello").X();
  EXPECT_EQ(r.line(), "CA1     ab|hello ");
  Record u;
  u.A(std::string_view("\0\0\0", 3), 3).A(std::string_view("a\0", 2));
  EXPECT_EQ(u.line(), "   a ");
}

TEST(RecordBuilder, AtomLineAndBreaks) {
  // (I6,2X,A3,3F12.6,9I6) with three attached atoms
  Record r;
  r.I(1, 6).X(2).A("O  ", 3).F(1.5, 12, 6).F(-0.25, 12, 6).F(0.0, 12, 6).I(22, 6).I(2, 6).I(3, 6);
  EXPECT_EQ(r.line(), "     1  O      1.500000   -0.250000    0.000000    22     2     3");
  // (/," INVERT  --  Cannot Invert"," a Singular Matrix")
  Record m;
  m.br().L(" INVERT  --  Cannot Invert").L(" a Singular Matrix");
  ASSERT_EQ(m.lines().size(), 2u);
  EXPECT_EQ(m.lines()[0], "");
  EXPECT_EQ(m.lines()[1], " INVERT  --  Cannot Invert a Singular Matrix");
}

using Lines = std::vector<std::string>;

TEST(RecordLayouts, GroupsRepeatsExhaustionReversion) {
  using namespace lay;
  struct Case {
    const char* name;
    Layout layout;
    std::vector<Value> values;
    Lines want;
  } cases[] = {
      {"atom line stops after last value",
       {I(6), X(2), A(3), F(12, 6, 3), I(6, 9)},
       {1ll, "O  ", 1.5, -0.25, 0.0, 22ll, 2ll},
       {"     1  O      1.500000   -0.250000    0.000000    22     2"}},
      {"slash then literal", {slash(), L("X")}, {}, {"", "X"}},
      {"double slash", {L("A"), slash(2), L("B")}, {}, {"A", "", "B"}},
      {"trailing slash", {L("A"), slash()}, {}, {"A", ""}},
      {"literal after the last value", {I(6), L(" end")}, {1ll}, {"     1 end"}},
      {"group stops at data field",
       {group(3, {I(6), L("-"), A(3)})},
       {1ll, "ab", 2ll, "cd"},
       {"     1- ab     2- cd"}},
      {"reversion to the start",
       {X(3), I(7, 10)},
       {1ll, 2ll, 3ll, 4ll, 5ll, 6ll, 7ll, 8ll, 9ll, 10ll, 11ll, 12ll},
       {"         1      2      3      4      5      6      7      8      9     10", "        11     12"}},
      {"reversion to the last group",
       {L("T"), group(2, {I(3)})},
       {1ll, 2ll, 3ll, 4ll, 5ll},
       {"T  1  2", "  3  4", "  5"}},
      {"repeated group of two kinds",
       {group(3, {F(11, 4), F(7, 1)})},
       {1.0, 2.0, -3.25, 4.04},
       {"     1.0000    2.0    -3.2500    4.0"}},
      {"exponent forms",
       {E(15, 6), D(13, 6, 2)},
       {1.0, 1e100, 2.5e-3},
       {"   0.100000E+01 0.100000+101 0.250000D-02"}},
  };
  for (const Case& c : cases) {
    Record r = format(c.layout, std::span<const Value>(c.values));
    EXPECT_EQ(r.lines(), c.want) << c.name;
  }
  EXPECT_THROW(format({I(6)}, {1.5}), std::invalid_argument);
}

TEST(FreeRead, ThreeOutcomes) {
  double x = -1;
  int a = -1, b = -1;
  FreeResult r = freeRead("1.5 2 3", x, a, b);
  EXPECT_EQ(r.status, FreeStatus::Complete);
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(b, 3);

  x = -1, a = -1, b = -1;
  r = freeRead("  1.5   ", x, a, b);
  EXPECT_EQ(r.status, FreeStatus::End);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(a, -1);

  x = -1, a = -1, b = -1;
  r = freeRead("1.5 x 3", x, a, b);
  EXPECT_EQ(r.status, FreeStatus::Error);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);

  r = freeRead("", a);
  EXPECT_EQ(r.status, FreeStatus::End);
  EXPECT_EQ(r.count, 0);
}

TEST(FreeRead, SeparatorsAndNullValues) {
  int a = -1, b = -1, c = -1;
  FreeResult r = freeRead("1,,3", a, b, c);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);  // null value: unchanged
  EXPECT_EQ(c, 3);
  a = b = c = -1;
  r = freeRead(" , 5\t6", a, b, c);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(c, 6);
  a = b = -1;
  r = freeRead("7 , 8", a, b);  // blanks around one comma: one separator
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(b, 8);
  std::string s, t;
  r = freeRead("'it''s' next", s, t);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(s, "it's");
  EXPECT_EQ(t, "next");
}

TEST(FreeRead, NumberSyntax) {
  struct RealCase {
    const char* text;
    bool ok;
    double want;
  } reals[] = {
      {"1.0D+02", true, 100.0},
      {"2.5d-1", true, 0.25},
      {"0.12345+100", true, 0.12345e100},
      {"-0.5-101", true, -0.5e-101},
      {"1e3", true, 1000.0},
      {".5", true, 0.5},
      {"5.", true, 5.0},
      {"+7", true, 7.0},
      {"1.008", true, 1.008},
      {"1Q2", true, 100.0},
      {"12abc", false, 0},
      {"-", false, 0},
      {"1e", false, 0},
      {".", false, 0},
      {"1e400", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"1.0/", false, 0},
      {"3*1.0", false, 0},
      {"1.5.2", false, 0},
  };
  for (const RealCase& c : reals) {
    double v = -99;
    FreeResult r = freeRead(c.text, v);
    EXPECT_EQ(r.complete(), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.want : -99) << c.text;
  }
  struct IntCase {
    const char* text;
    bool ok;
    int want;
  } ints[] = {
      {"42", true, 42},         {"-42", true, -42},
      {"+7", true, 7},          {"3.0", false, 0},
      {"1e3", false, 0},        {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1},
      {"0x10", false, 0},
  };
  for (const IntCase& c : ints) {
    int v = -99;
    FreeResult r = freeRead(c.text, v);
    EXPECT_EQ(r.complete(), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.want : -99) << c.text;
  }
}

TEST(FreeRead, EndedReadStaysEnded) {
  FreeReader r("5 x 6");
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(r.read(a), FreeStatus::Complete);
  EXPECT_EQ(r.read(b), FreeStatus::Error);
  EXPECT_EQ(r.read(c), FreeStatus::Error);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(r.count(), 1);
}

// Every number the layouts write reads back as the value the field shows.
TEST(RecordRoundTrip, WrittenNumbersReadBack) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> expo(-320, 307);
  std::uniform_int_distribution<int> digits(1, 16);
  for (int k = 0; k < 20000; ++k) {
    double v = mant(gen) * std::pow(10.0, expo(gen));
    int d = digits(gen);
    char letter = (k % 2) ? 'D' : 'E';
    std::string s = fieldE(v, d + 8, d, letter);
    ASSERT_EQ(s.find('*'), std::string::npos) << v;
    double back = 0;
    ASSERT_TRUE(freeRead(s, back).complete()) << s;
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.*e", d - 1, v);
    ASSERT_EQ(back, std::strtod(ref, nullptr)) << s;
  }
  for (int k = 0; k < 5000; ++k) {
    double v = mant(gen) * std::pow(10.0, expo(gen) % 8);
    int d = digits(gen) % 10;
    std::string s = fieldF(v, 30, d);
    double back = 0;
    ASSERT_TRUE(freeRead(s, back).complete()) << s;
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.*f", d, v);
    ASSERT_EQ(back, std::strtod(ref, nullptr)) << s;
  }
}

}  // namespace
}  // namespace rec
