// 128-bit integers built from two 64-bit halves, for the print engine's
// 128-bit conversions and for file times. Every operation takes its operands
// by value and returns a new value; results wrap modulo 2^128 and nothing
// reports overflow. Also: a signed 64-bit remainder that is never negative
// and the NaN / infinity tests for 64-bit reals.
#pragma once

#include <cstdint>

// Unsigned 128-bit integer: high half first in memory, then the low half.
struct v3U128 {
  uint64_t hi;
  uint64_t lo;
};

// Two's-complement signed 128-bit integer in the same layout; the sign is the
// top bit of the high half.
struct v3S128 {
  int64_t hi;
  uint64_t lo;
};

v3U128 v3U128FromU32(uint32_t v);
v3U128 v3U128FromU64(uint64_t v);
v3S128 v3S128FromS32(int32_t v);
v3S128 v3S128FromS64(int64_t v);

// Same bits, other type.
v3S128 v3S128FromU128(v3U128 a);
v3U128 v3U128FromS128(v3S128 a);

v3U128 v3U128Add(v3U128 a, v3U128 b);
v3U128 v3U128Sub(v3U128 a, v3U128 b);
// Adds 1 to *a in place and returns the old value (a null pointer gives 0).
v3U128 v3U128Inc(v3U128* a);
v3U128 v3U128And(v3U128 a, v3U128 b);
v3U128 v3U128Not(v3U128 a);
// Shifts by n bits; n of 128 or more gives 0. Shr is a logical shift.
v3U128 v3U128Shl(v3U128 a, unsigned n);
v3U128 v3U128Shr(v3U128 a, unsigned n);

// Comparisons give 1 or 0.
int v3U128Eq(v3U128 a, v3U128 b);
int v3U128Gt(v3U128 a, v3U128 b);
int v3S128Gt(v3S128 a, v3S128 b);
int v3S128Lt(v3S128 a, v3S128 b);

// Unsigned long division. A divisor of 0 (or a dividend of 0) gives quotient 0
// and remainder 0. Either out pointer may be null.
void v3U128DivMod(v3U128 a, v3U128 b, v3U128* quotient, v3U128* remainder);
v3U128 v3U128Div(v3U128 a, v3U128 b);
v3U128 v3U128Mod(v3U128 a, v3U128 b);

v3S128 v3S128Sub(v3S128 a, v3S128 b);
// Quotient of the magnitudes, negated when exactly one operand is negative
// (truncation toward zero); a divisor of 0 gives 0.
v3S128 v3S128Div(v3S128 a, v3S128 b);
// r = |a| mod |b|; when exactly one operand is negative and r is not 0 the
// result is |b| - r, otherwise r. Never negative; a divisor of 0 gives 0.
v3S128 v3S128Mod(v3S128 a, v3S128 b);
// The same remainder rule for signed 64-bit values.
int64_t v3S64Mod(int64_t a, int64_t b);

// 1 when x is a NaN, else 0.
int v3IsNaN(double x);
// +1 for positive infinity, -1 for negative infinity, else 0.
int v3IsInf(double x);
