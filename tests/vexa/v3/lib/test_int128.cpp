// The 128-bit operations are checked against the compiler's own 128-bit
// integers over edge values (carries, signs, the extremes) and a large set of
// random values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vexa/v3/lib/int128.h"

namespace {

using u128 = unsigned __int128;
using s128 = __int128;

u128 Native(v3U128 a) { return (static_cast<u128>(a.hi) << 64) | a.lo; }
// Joins the halves in unsigned arithmetic and reinterprets the bits as signed at the end: a high
// half of -1 with all low bits set gives -1.
s128 Native(v3S128 a) {
  return static_cast<s128>((static_cast<u128>(static_cast<uint64_t>(a.hi)) << 64) | a.lo);
}
v3U128 U(u128 v) { return v3U128{static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)}; }
// Takes the bit pattern, not the value, so kMax becomes -1. This lets CheckPair use one pair of
// patterns for both the unsigned and the signed operations.
v3S128 S(u128 v) {
  return v3S128{static_cast<int64_t>(static_cast<uint64_t>(v >> 64)), static_cast<uint64_t>(v)};
}
v3S128 S(s128 v) { return S(static_cast<u128>(v)); }

const u128 kOne = 1;
const u128 kMax = ~u128{0};
// -2^127, which has no positive counterpart in 128 bits, so negating it or dividing it by -1 as a
// signed value would overflow.
const s128 kSMin = static_cast<s128>(kOne << 127);

// Values on both sides of the 32, 64, 96 and 127 bit borders, where carries, borrows and sign
// changes happen. AgreesWithNativeOnEdgeValues pairs every value with every other and with itself.
std::vector<u128> EdgeValues() {
  std::vector<u128> v = {0,
                         1,
                         2,
                         3,
                         5,
                         7,
                         10,
                         0xFFFFFFFFu,
                         kOne << 32,
                         (kOne << 63) - 1,
                         kOne << 63,
                         (kOne << 64) - 1,
                         kOne << 64,
                         (kOne << 64) + 1,
                         ((kOne << 64) - 1) << 32,
                         (kOne << 96) - 1,
                         (kOne << 127) - 1,
                         kOne << 127,
                         (kOne << 127) + 5,
                         kMax - 1,
                         kMax};
  // Negated small values: -1, -2, -7, -10 ...
  for (u128 x : {u128{2}, u128{7}, u128{10}, kOne << 64, (kOne << 64) + 1}) v.push_back(0 - x);
  return v;
}

// Random values of different shapes: full width, one half only, few bits set,
// and values near a power of two, so carries and short divisions both occur.
std::vector<u128> RandomValues(size_t count) {
  // The fixed seed gives the same values in every run, so a failure can be repeated.
  std::mt19937_64 rng(20261221);
  std::vector<u128> v;
  v.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint64_t hi = rng(), lo = rng();
    u128 x = (static_cast<u128>(hi) << 64) | lo;
    // The shape follows the index modulo 6. Because consecutive values have different shapes, the
    // neighbouring pairs formed by the random test mix them, for example full width with low half
    // only.
    switch (i % 6) {
      case 0: break;
      case 1: x = lo; break;
      case 2: x = static_cast<u128>(hi) << 64; break;
      case 3: x >>= (rng() % 128); break;
      // One below, equal to or one above a power of two: with exponent 64 this gives 2^64 - 1,
      // 2^64 or 2^64 + 1.
      case 4: x = (kOne << (rng() % 128)) + (rng() % 3) - 1; break;
      // The unsigned subtraction yields the two's complement negative, so small shifted values
      // become small negative numbers in the signed checks.
      case 5: x = 0 - (x >> (rng() % 128)); break;
    }
    v.push_back(x);
  }
  return v;
}

// The remainder rule of the library: |a| mod |b|, replaced by |b| - r when
// exactly one operand is negative and r is not 0.
u128 Mag(s128 x) { return x < 0 ? 0 - static_cast<u128>(x) : static_cast<u128>(x); }

std::string Hex(u128 v) {
  // Two groups of 16 digits, the colon and the terminator take 34 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%016llx:%016llx", static_cast<unsigned long long>(v >> 64),
                static_cast<unsigned long long>(v));
  return text;
}

// The failure message is only built when an assertion fails.
#define PAIR_EQ(x, y) ASSERT_EQ(x, y) << "a=" << Hex(a) << " b=" << Hex(b)

// Runs the two-operand operations on one pair and compares them with native results. A failed
// assertion returns from this function but not from its caller, so callers test HasFatalFailure
// before going on. PAIR_EQ relies on the parameters being named a and b.
void CheckPair(u128 a, u128 b) {
  v3U128 ua = U(a), ub = U(b);
  PAIR_EQ(Native(v3U128Add(ua, ub)), a + b);
  PAIR_EQ(Native(v3U128Sub(ua, ub)), a - b);
  PAIR_EQ(Native(v3U128And(ua, ub)), a & b);
  PAIR_EQ(v3U128Eq(ua, ub), a == b ? 1 : 0);
  PAIR_EQ(v3U128Gt(ua, ub), a > b ? 1 : 0);

  // Preset to a nonzero value, so that a division by zero that left its outputs unwritten would
  // fail the comparison with 0 below.
  v3U128 q{7, 7}, r{7, 7};
  v3U128DivMod(ua, ub, &q, &r);
  // The condition keeps the native division from running with a zero divisor, which is undefined;
  // the library defines both results as 0 there.
  PAIR_EQ(Native(q), b == 0 ? 0 : a / b);
  PAIR_EQ(Native(r), b == 0 ? 0 : a % b);
  // q and r have just been checked, so the single-result forms can be compared with them.
  PAIR_EQ(Native(v3U128Div(ua, ub)), Native(q));
  PAIR_EQ(Native(v3U128Mod(ua, ub)), Native(r));

  s128 sa = static_cast<s128>(a), sb = static_cast<s128>(b);
  v3S128 xa = S(a), xb = S(b);
  PAIR_EQ(v3S128Gt(xa, xb), sa > sb ? 1 : 0);
  PAIR_EQ(v3S128Lt(xa, xb), sa < sb ? 1 : 0);
  // The expected value is computed unsigned and then cast, since signed overflow is undefined in
  // C++ while unsigned subtraction wraps.
  PAIR_EQ(Native(v3S128Sub(xa, xb)), static_cast<s128>(a - b));

  s128 wantDiv, wantMod;
  // Zero and -1 are handled apart because the native operators are undefined for a zero divisor
  // and for kSMin / -1.
  if (sb == 0) {
    wantDiv = 0;
    wantMod = 0;
  } else if (sb == -1) {
    wantDiv = static_cast<s128>(0 - a);  // the most negative value wraps to itself
    wantMod = 0;
  } else {
    wantDiv = sa / sb;
    // For -7 and 10 the native remainder is -7, its magnitude 7, and because the signs differ the
    // result is 10 - 7 = 3. For -7 and -10 the signs agree and 7 stays. A remainder of 0 is left
    // alone, otherwise the result would be |b| itself.
    u128 rr = Mag(sa % sb);
    if ((sa < 0) != (sb < 0) && rr != 0) rr = Mag(sb) - rr;
    // The cast cannot turn negative: even for b = kSMin the result is at most 2^127 - 1.
    wantMod = static_cast<s128>(rr);
  }
  PAIR_EQ(Native(v3S128Div(xa, xb)), wantDiv);
  v3S128 m = v3S128Mod(xa, xb);
  PAIR_EQ(Native(m), wantMod);
  ASSERT_GE(Native(m), 0) << "a=" << Hex(a) << " b=" << Hex(b);
}

// Checks the one-operand operations. The shift counts surround the 32 and 64 bit borders and go
// past the full width.
void CheckOne(u128 a) {
  v3U128 ua = U(a);
  ASSERT_EQ(Native(v3U128Not(ua)), ~a);
  for (unsigned n : {0u, 1u, 4u, 31u, 32u, 33u, 63u, 64u, 65u, 96u, 127u, 128u, 129u, 255u, 4096u}) {
    // Native shifts by 128 or more are undefined, so the expected value is set to 0 for those
    // counts.
    ASSERT_EQ(Native(v3U128Shl(ua, n)), n >= 128 ? 0 : a << n) << Hex(a) << " shl " << n;
    ASSERT_EQ(Native(v3U128Shr(ua, n)), n >= 128 ? 0 : a >> n) << Hex(a) << " shr " << n;
  }
  v3U128 x = ua;
  v3U128 old = v3U128Inc(&x);
  ASSERT_EQ(Native(old), a);
  // For kMax the unsigned a + 1 wraps to 0, and the increment has to do the same.
  ASSERT_EQ(Native(x), a + 1);
}

TEST(Int128, LayoutIsHighHalfThenLowHalf) {
  static_assert(sizeof(v3U128) == 16 && sizeof(v3S128) == 16);
  v3U128 a{0x1111111111111111u, 0x2222222222222222u};
  uint64_t words[2];
  // Copying the bytes shows the order in memory, which reading the named members could not.
  std::memcpy(words, &a, sizeof a);
  EXPECT_EQ(words[0], a.hi);
  EXPECT_EQ(words[1], a.lo);
  EXPECT_EQ(offsetof(v3S128, hi), 0u);
  EXPECT_EQ(offsetof(v3S128, lo), 8u);
}

TEST(Int128, ConversionsFromSmallIntegers) {
  for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    EXPECT_EQ(Native(v3U128FromU32(v)), u128{v});
  for (int32_t v : {0, 1, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
    EXPECT_EQ(Native(v3S128FromS32(v)), s128{v});
  for (int64_t v :
       {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})
    EXPECT_EQ(Native(v3S128FromS64(v)), s128{v});
  EXPECT_EQ(Native(v3U128FromU64(~uint64_t{0})), u128{~uint64_t{0}});
  v3U128 u{0x8000000000000000u, 5};
  // The top bit is set, so the value is negative while it is held as signed; the way back must
  // restore the same bits.
  EXPECT_EQ(Native(v3U128FromS128(v3S128FromU128(u))), Native(u));
}

TEST(Int128, AgreesWithNativeOnEdgeValues) {
  std::vector<u128> edges = EdgeValues();
  for (u128 a : edges) {
    CheckOne(a);
    // The assertion inside the helper ends only the helper, so without this test the loops would
    // run on and repeat the failure for many pairs.
    if (HasFatalFailure()) return;
    for (u128 b : edges) {
      CheckPair(a, b);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Int128, AgreesWithNativeOnRandomValues) {
  std::vector<u128> v = RandomValues(100000);
  std::vector<u128> edges = EdgeValues();
  for (size_t i = 0; i + 1 < v.size(); i += 2) {
    CheckOne(v[i]);
    CheckPair(v[i], v[i + 1]);
    // Swapping the operands covers both the larger and the smaller value as divisor.
    CheckPair(v[i + 1], v[i]);
    CheckPair(v[i], edges[i % edges.size()]);
    if (HasFatalFailure()) return;
  }
}

TEST(Int128, DocumentedCases) {
  // Carry out of the low half.
  v3U128 s = v3U128Add(v3U128{0, ~uint64_t{0}}, v3U128FromU32(1));
  // 2^64 - 1 plus 1 leaves the low half at 0 and moves 1 into the high half.
  EXPECT_EQ(s.hi, 1u);
  EXPECT_EQ(s.lo, 0u);
  // Shifts around the halves.
  v3U128 top = v3U128Shl(v3U128FromU32(1), 127);
  EXPECT_EQ(top.hi, uint64_t{1} << 63);
  EXPECT_EQ(top.lo, 0u);
  EXPECT_EQ(Native(v3U128Shl(v3U128FromU32(1), 128)), 0);
  v3U128 moved = v3U128Shl(v3U128{0, 0xABCDu}, 64);
  EXPECT_EQ(moved.hi, 0xABCDu);
  EXPECT_EQ(moved.lo, 0u);
  // 2^127 + 5 divided by 10.
  v3U128 q, r;
  v3U128DivMod(U((kOne << 127) + 5), v3U128FromU32(10), &q, &r);
  EXPECT_EQ(Native(q), ((kOne << 127) + 5) / 10);
  // 2^127 ends in the digit 8, so 2^127 + 5 ends in 3.
  EXPECT_EQ(Native(r), 3);
  // Division by zero and of zero.
  v3U128DivMod(U(kMax), v3U128FromU32(0), &q, &r);
  EXPECT_EQ(Native(q), 0);
  EXPECT_EQ(Native(r), 0);
  v3U128DivMod(v3U128FromU32(0), v3U128FromU32(3), &q, &r);
  EXPECT_EQ(Native(q), 0);
  EXPECT_EQ(Native(r), 0);
  // Signed against unsigned order of 1 and all bits set.
  EXPECT_EQ(v3U128Gt(v3U128FromU32(1), U(kMax)), 0);
  EXPECT_EQ(v3S128Gt(v3S128FromS32(1), v3S128FromS32(-1)), 1);
  EXPECT_EQ(v3U128Gt(U(kMax), U(kMax)), 0);
  // Signed division truncates toward zero; the remainder is never negative.
  EXPECT_EQ(Native(v3S128Div(v3S128FromS32(-7), v3S128FromS32(2))), -3);
  EXPECT_EQ(Native(v3S128Mod(v3S128FromS32(-7), v3S128FromS32(10))), 3);
  EXPECT_EQ(Native(v3S128Mod(v3S128FromS32(7), v3S128FromS32(-10))), 3);
  EXPECT_EQ(Native(v3S128Mod(v3S128FromS32(-7), v3S128FromS32(-10))), 7);
  EXPECT_EQ(Native(v3S128Mod(S(kSMin), v3S128FromS32(10))), 2);  // |min| mod 10 = 8
  // Increment wraps at the top.
  v3U128 x = U(kMax);
  EXPECT_EQ(Native(v3U128Inc(&x)), kMax);
  EXPECT_EQ(Native(x), 0);
  EXPECT_EQ(Native(v3U128Inc(nullptr)), 0);
}

TEST(Int128, SignedSixtyFourBitRemainder) {
  struct Case {
    int64_t a, b, want;
  };
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMaxS = std::numeric_limits<int64_t>::max();
  // The results follow the same rule as v3S128Mod. For kMin and 10 the remainder of the magnitudes
  // is 8 and the signs differ, giving 2; for 1 and kMin it is 2^63 - 1, which is kMaxS.
  for (Case c : {Case{-7, 10, 3}, Case{7, -10, 3}, Case{-7, -10, 7}, Case{7, 10, 7}, Case{7, 0, 0},
                 Case{0, 5, 0}, Case{-10, 10, 0}, Case{kMin, -1, 0}, Case{kMin, kMin, 0}, Case{kMin, 10, 2},
                 Case{kMaxS, kMin, 1}, Case{-1, kMin, 1}, Case{1, kMin, kMaxS}})
    EXPECT_EQ(v3S64Mod(c.a, c.b), c.want) << c.a << " mod " << c.b;

  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    // Shifting by 0 to 63 bits spreads the magnitudes from full width down to a few bits, while
    // the sign is kept.
    int64_t a = static_cast<int64_t>(rng()) >> (rng() % 64);
    int64_t b = static_cast<int64_t>(rng()) >> (rng() % 64);
    // Zero and -1 would need their own expected results; the table above holds a case for each.
    if (b == 0 || b == -1) continue;
    // Working in 128 bits lets b be negated below even when it is kMin, whose magnitude does not
    // fit in 64 signed bits.
    s128 r = static_cast<s128>(a) % b;
    if (r != 0 && ((a < 0) != (b < 0)))
      r = (b < 0 ? -s128{b} : s128{b}) - (r < 0 ? -r : r);
    else if (r < 0)
      r = -r;
    ASSERT_EQ(v3S64Mod(a, b), static_cast<int64_t>(r)) << a << " mod " << b;
  }
}

TEST(Int128, NaNAndInfinity) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(v3IsInf(inf), 1);
  // The result carries the sign of the infinity, so callers cannot compare it with 1 alone.
  EXPECT_EQ(v3IsInf(-inf), -1);
  EXPECT_EQ(v3IsInf(DBL_MAX), 0);
  EXPECT_EQ(v3IsInf(-DBL_MAX), 0);
  EXPECT_EQ(v3IsInf(nan), 0);
  EXPECT_EQ(v3IsInf(0.0), 0);
  EXPECT_EQ(v3IsNaN(nan), 1);
  EXPECT_EQ(v3IsNaN(-nan), 1);
  EXPECT_EQ(v3IsNaN(std::numeric_limits<double>::signaling_NaN()), 1);
  EXPECT_EQ(v3IsNaN(inf), 0);
  EXPECT_EQ(v3IsNaN(DBL_MAX), 0);
  EXPECT_EQ(v3IsNaN(std::numeric_limits<double>::denorm_min()), 0);
}

}  // namespace
