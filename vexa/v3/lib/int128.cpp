/*
 * Does 128-bit arithmetic on pairs of 64-bit halves and classifies doubles by their bit patterns.
 * The unsigned routines do the real work: subtraction is built on addition, and division on
 * comparing, shifting and subtracting. Signed subtraction reuses the unsigned one on the same
 * bits, while signed division and remainder run on magnitudes and then adjust the result for the
 * signs. Nothing is shared between calls.
 */
#include "vexa/v3/lib/int128.h"

#include <cstring>

namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;

v3U128 Make(uint64_t hi, uint64_t lo) { return v3U128{hi, lo}; }

bool IsZero(v3U128 a) { return a.hi == 0 && a.lo == 0; }

bool IsNegative(v3S128 a) { return (static_cast<uint64_t>(a.hi) & kTopBit) != 0; }

// Magnitude of a signed value as an unsigned one (the most negative value
// keeps its bits, which read as 2^127).
v3U128 Magnitude(v3S128 a) {
  v3U128 u = v3U128FromS128(a);
  if (!IsNegative(a)) return u;
  return v3U128Sub(Make(0, 0), u);
}

v3S128 Negate(v3U128 a) { return v3S128FromU128(v3U128Sub(Make(0, 0), a)); }

}  // namespace

v3U128 v3U128FromU32(uint32_t v) { return Make(0, v); }

v3U128 v3U128FromU64(uint64_t v) { return Make(0, v); }

v3S128 v3S128FromS32(int32_t v) { return v3S128FromS64(v); }

// Sign extension: a negative value fills the high half with ones, so -1 becomes all ones in both
// halves.
v3S128 v3S128FromS64(int64_t v) { return v3S128{v < 0 ? int64_t{-1} : int64_t{0}, static_cast<uint64_t>(v)}; }

v3S128 v3S128FromU128(v3U128 a) { return v3S128{static_cast<int64_t>(a.hi), a.lo}; }

v3U128 v3U128FromS128(v3S128 a) { return Make(static_cast<uint64_t>(a.hi), a.lo); }

v3U128 v3U128Add(v3U128 a, v3U128 b) {
  uint64_t lo = a.lo + b.lo;
  // An unsigned sum that wrapped is smaller than either operand, which reveals the carry.
  uint64_t carry = lo < a.lo ? 1 : 0;
  return Make(a.hi + b.hi + carry, lo);
}

// Two's-complement subtraction: a + ~b + 1.
v3U128 v3U128Sub(v3U128 a, v3U128 b) { return v3U128Add(v3U128Add(a, v3U128Not(b)), Make(0, 1)); }

v3U128 v3U128Inc(v3U128* a) {
  if (a == nullptr) return Make(0, 0);
  v3U128 old = *a;
  *a = v3U128Add(old, Make(0, 1));
  return old;
}

v3U128 v3U128And(v3U128 a, v3U128 b) { return Make(a.hi & b.hi, a.lo & b.lo); }

v3U128 v3U128Not(v3U128 a) { return Make(~a.hi, ~a.lo); }

v3U128 v3U128Shl(v3U128 a, unsigned n) {
  if (n >= 128) return Make(0, 0);
  // Must return early, since the last line would otherwise shift a.lo right by 64, which is
  // undefined.
  if (n == 0) return a;
  if (n >= 64) return Make(a.lo << (n - 64), 0);
  return Make((a.hi << n) | (a.lo >> (64 - n)), a.lo << n);
}

v3U128 v3U128Shr(v3U128 a, unsigned n) {
  if (n >= 128) return Make(0, 0);
  if (n == 0) return a;
  if (n >= 64) return Make(0, a.hi >> (n - 64));
  return Make(a.hi >> n, (a.lo >> n) | (a.hi << (64 - n)));
}

int v3U128Eq(v3U128 a, v3U128 b) { return (a.hi == b.hi && a.lo == b.lo) ? 1 : 0; }

int v3U128Gt(v3U128 a, v3U128 b) {
  if (a.hi != b.hi) return a.hi > b.hi ? 1 : 0;
  return a.lo > b.lo ? 1 : 0;
}

int v3S128Gt(v3S128 a, v3S128 b) {
  if (a.hi != b.hi) return a.hi > b.hi ? 1 : 0;
  // With equal high halves the low halves compare unsigned, for negative values too: -1 has the
  // larger low half than -2.
  return a.lo > b.lo ? 1 : 0;
}

int v3S128Lt(v3S128 a, v3S128 b) { return v3S128Gt(b, a); }

void v3U128DivMod(v3U128 a, v3U128 b, v3U128* quotient, v3U128* remainder) {
  v3U128 q = Make(0, 0);
  v3U128 r = Make(0, 0);
  if (!IsZero(a) && !IsZero(b)) {
    // Align the divisor under the dividend's top bit, then subtract it back
    // down one bit at a time.
    r = a;
    v3U128 d = b;
    unsigned k = 0;
    // Stops at the top bit because another shift would lose it. For 13 / 3, d goes 3, 6, 12, 24
    // and k ends at 3.
    while (v3U128Gt(a, d) && (d.hi & kTopBit) == 0) {
      d = v3U128Shl(d, 1);
      ++k;
    }
    // Runs k + 1 rounds, one quotient bit each. For 13 / 3, d = 24, 12, 6, 3 gives bits 0100, so q
    // = 4 and r = 1.
    for (unsigned i = 0; i <= k; ++i) {
      q = v3U128Shl(q, 1);
      if (!v3U128Gt(d, r)) {
        r = v3U128Sub(r, d);
        q.lo |= 1;
      }
      d = v3U128Shr(d, 1);
    }
  }
  if (quotient != nullptr) *quotient = q;
  if (remainder != nullptr) *remainder = r;
}

v3U128 v3U128Div(v3U128 a, v3U128 b) {
  v3U128 q;
  v3U128DivMod(a, b, &q, nullptr);
  return q;
}

v3U128 v3U128Mod(v3U128 a, v3U128 b) {
  v3U128 r;
  v3U128DivMod(a, b, nullptr, &r);
  return r;
}

v3S128 v3S128Sub(v3S128 a, v3S128 b) {
  return v3S128FromU128(v3U128Sub(v3U128FromS128(a), v3U128FromS128(b)));
}

v3S128 v3S128Div(v3S128 a, v3S128 b) {
  v3U128 q = v3U128Div(Magnitude(a), Magnitude(b));
  // -7 / 2 divides 7 by 2 and negates the 3, giving -3.
  if (IsNegative(a) != IsNegative(b)) return Negate(q);
  return v3S128FromU128(q);
}

v3S128 v3S128Mod(v3S128 a, v3S128 b) {
  v3U128 mb = Magnitude(b);
  v3U128 r = v3U128Mod(Magnitude(a), mb);
  // -7 mod 3 has r = 1 and becomes 2. A zero r is left alone, or the result would equal |b|.
  if (IsNegative(a) != IsNegative(b) && !IsZero(r)) r = v3U128Sub(mb, r);
  return v3S128FromU128(r);
}

int64_t v3S64Mod(int64_t a, int64_t b) {
  // The % below is undefined for a zero divisor.
  if (b == 0) return 0;
  // Magnitudes in unsigned arithmetic so the most negative value is safe.
  uint64_t ma = a < 0 ? uint64_t{0} - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  uint64_t mb = b < 0 ? uint64_t{0} - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  uint64_t r = ma % mb;
  if ((a < 0) != (b < 0) && r != 0) r = mb - r;
  // r < |b| <= 2^63; the value 2^63 itself cannot occur since r < mb.
  return static_cast<int64_t>(r);
}

namespace {

uint64_t Bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

constexpr uint64_t kExponent = uint64_t{0x7FF} << 52;
constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;

}  // namespace

int v3IsNaN(double x) {
  uint64_t u = Bits(x);
  // An exponent of all ones marks NaN or infinity; a nonzero fraction makes it NaN.
  return ((u & kExponent) == kExponent && (u & kFraction) != 0) ? 1 : 0;
}

int v3IsInf(double x) {
  uint64_t u = Bits(x);
  if ((u & kExponent) != kExponent || (u & kFraction) != 0) return 0;
  return (u & kTopBit) ? -1 : 1;
}
