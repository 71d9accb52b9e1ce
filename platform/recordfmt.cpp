#include "platform/recordfmt.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/recordfile.h"

namespace rec {

namespace {

void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// Right-aligns s in w columns; asterisks when it does not fit. w <= 0: as is.
void fit(std::string& out, std::string_view s, int w) {
  if (w <= 0) {
    out.append(s);
    return;
  }
  if (s.size() > static_cast<std::size_t>(w)) {
    stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w) - s.size(), ' ');
  out.append(s);
}

// Drops the optional zero before the decimal point when only that makes the
// number fit ("0.5" -> ".5", "-0.5" -> "-.5").
void fitNumber(std::string& out, std::string& s, int w) {
  if (w > 0 && s.size() > static_cast<std::size_t>(w)) {
    if (s.size() >= 2 && s[0] == '0' && s[1] == '.') {
      s.erase(0, 1);
    } else if (s.size() >= 3 && s[0] == '-' && s[1] == '0' && s[2] == '.') {
      s.erase(1, 1);
    }
  }
  fit(out, s, w);
}

bool putNonFinite(std::string& out, double v, int w) {
  if (std::isnan(v)) {
    if (w > 0 && w < 3)
      stars(out, w);
    else
      fit(out, "NaN", w);
    return true;
  }
  if (std::isinf(v)) {
    bool neg = v < 0;
    int room = w - (neg ? 1 : 0);
    const char* word = nullptr;
    if (w <= 0 || room >= 8)
      word = "Infinity";
    else if (room >= 3)
      word = "Inf";
    if (word == nullptr) {
      stars(out, w);
    } else {
      std::string s(neg ? "-" : "");
      s += word;
      fit(out, s, w);
    }
    return true;
  }
  return false;
}

// Exact decimal digits by integer arithmetic. A positive finite double is
// m * 2^e with a 53-bit m; scaled by 10^p it is m * 5^p * 2^(e+p), which
// 128 bits hold exactly for the magnitudes of coordinates, velocities and
// energies, so the digits and their rounding (to nearest, ties to even, as
// printf's exact conversions) come from a multiply and a shift. Outside that
// range these return false and the caller takes the general conversion.
__extension__ typedef unsigned __int128 U128;

constexpr int kMaxPow5 = 31;      // 2^53 * 5^31 < 2^126
constexpr int kMaxPow5In64 = 27;  // 5^27 < 2^64: one 64 x 64 -> 128 multiply
constexpr int kMaxPow10 = 38;

struct PowerTables {
  U128 p5[kMaxPow5 + 1];
  U128 p10[kMaxPow10 + 1];
  std::uint64_t p5w[kMaxPow5In64 + 1];
  constexpr PowerTables() : p5(), p10(), p5w() {
    p5[0] = 1;
    for (int k = 1; k <= kMaxPow5; ++k) p5[k] = p5[k - 1] * 5;
    p10[0] = 1;
    for (int k = 1; k <= kMaxPow10; ++k) p10[k] = p10[k - 1] * 10;
    for (int k = 0; k <= kMaxPow5In64; ++k) p5w[k] = static_cast<std::uint64_t>(p5[k]);
  }
};
constexpr PowerTables kPow{};

// 5^p (p <= 26) shifted up to fill 62 bits, and the shift.
constexpr int kMaxNormPow5 = 26;
struct NormPowers {
  std::uint64_t value[kMaxNormPow5 + 1];
  int shift[kMaxNormPow5 + 1];
  constexpr NormPowers() : value(), shift() {
    for (int p = 0; p <= kMaxNormPow5; ++p) {
      const auto v = static_cast<std::uint64_t>(kPow.p5[p]);
      shift[p] = std::countl_zero(v) - 2;
      value[p] = v << shift[p];
    }
  }
};
constexpr NormPowers kNormPow{};

// v (finite, not zero, not subnormal) as m * 2^e.
bool splitDouble(double v, std::uint64_t& m, int& e) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  if (field == 0 || field == 0x7FF) return false;
  m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  e = field - 1075;
  return true;
}

// floor(|v| * 10^p), and where the dropped fraction lies: below one half,
// exactly one half or above it, and whether it is zero.
struct Scaled {
  U128 floor;
  int half;  // -1, 0, +1: the fraction against 1/2
  bool exact;
  bool roundsUp() const { return half > 0 || (half == 0 && (floor & 1) != 0); }
};

bool scaledFloor(std::uint64_t m, int e, int p, Scaled& s) {
  if (p >= 0) {
    if (p > kMaxPow5) return false;
    const U128 n = p <= kMaxPow5In64 ? U128(m) * kPow.p5w[p] : U128(m) * kPow.p5[p];
    const int q = e + p;
    if (q >= 0) {
      if (q > 63 || (n >> (127 - q)) != 0) return false;
      s = Scaled{n << q, -1, true};
      return true;
    }
    const int r = -q;
    if (r >= 127) {  // below 2^-1: rounds to 0
      s = Scaled{0, -1, false};
      return true;
    }
    const U128 rem = n & ((U128(1) << r) - 1);
    const U128 half = U128(1) << (r - 1);
    s = Scaled{n >> r, rem > half ? 1 : (rem == half ? 0 : -1), rem == 0};
    return true;
  }
  const int q10 = -p;
  if (q10 > kMaxPow10 || e < 0 || e > 73) return false;
  const U128 n = U128(m) << e;
  const U128 div = kPow.p10[q10];
  const U128 f = n / div;
  const U128 rem = n - f * div;
  s = Scaled{f, 2 * rem > div ? 1 : (2 * rem == div ? 0 : -1), rem == 0};
  return true;
}

// The common case of scaledFloor, small enough to inline: one 64 x 64 ->
// 128 multiply, fewer than 64 bits to drop and a quotient that 64 bits
// hold, all in 64-bit halves. False where it does not apply.
inline bool scaledFloorSmall(std::uint64_t m, int e, int p, Scaled& s) {
  if (p < 0 || p > kMaxPow5In64 || e + p >= 0 || e + p <= -64) return false;
  const U128 n = U128(m) * kPow.p5w[p];
  const auto hi = static_cast<std::uint64_t>(n >> 64);
  const auto lo = static_cast<std::uint64_t>(n);
  const int r = -(e + p);
  if ((hi >> r) != 0) return false;
  const std::uint64_t rem = lo & ((std::uint64_t{1} << r) - 1);
  const std::uint64_t half = std::uint64_t{1} << (r - 1);
  s = Scaled{(hi << (64 - r)) | (lo >> r), rem > half ? 1 : (rem == half ? 0 : -1), rem == 0};
  return true;
}

constexpr char kPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Writes the d digits of x (x < 10^d) to out, two at a time; the last
// eight in 32-bit arithmetic, then the rest.
void putDigitPairs(char* out, std::uint64_t x, int d) {
  auto pairs = [&](std::uint32_t v, int k, int stop) {
    while (k >= stop + 2) {
      const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
      v /= 100;
      k -= 2;
      out[k] = kPairs[pair];
      out[k + 1] = kPairs[pair + 1];
    }
    if (k > stop) out[stop] = static_cast<char>('0' + v);
  };
  if (d > 8) {
    pairs(static_cast<std::uint32_t>(x % 100000000), d, d - 8);
    pairs(static_cast<std::uint32_t>(x / 100000000), d - 8, 0);
  } else {
    pairs(static_cast<std::uint32_t>(x), d, 0);
  }
}

// The eight digits of v (v < 10^8), leading zeros included, in one store:
// the two halves of ten thousand, the four pairs and then the eight digits
// are split in the lanes of one 64-bit word, the first digit in the lowest
// byte. Each division by 100 or 10 is a multiply and a shift that is exact
// for the lane's range (below 10^4, below 100), and no lane's product
// reaches the next lane.
inline void put8(char* out, std::uint32_t v) {
  const std::uint64_t halves = (v / 10000) | (std::uint64_t{v % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t pairs = hundreds | ((halves - 100 * hundreds) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
  std::uint64_t digits = tens | ((pairs - 10 * tens) << 8);
  digits |= 0x3030303030303030ull;
  if constexpr (std::endian::native == std::endian::big) digits = __builtin_bswap64(digits);
  std::memcpy(out, &digits, 8);
}

// The 17 digits of x (x < 10^17), leading zeros included.
inline void put17(char* out, std::uint64_t x) {
  const std::uint64_t high = x / 100000000;  // < 10^9
  const auto top = static_cast<std::uint32_t>(high / 100000000);
  out[0] = static_cast<char>('0' + top);
  put8(out + 1, static_cast<std::uint32_t>(high - std::uint64_t{top} * 100000000));
  put8(out + 9, static_cast<std::uint32_t>(x - high * 100000000));
}

// The 17 digits of x (x < 10^17) as put17 gives them. With SSE2 the last
// sixteen come from one register: two halves of eight digits in its 64-bit
// lanes, four groups of four in its 32-bit lanes, eight pairs in its 16-bit
// lanes and the sixteen digits in its bytes, each step a multiply by a
// reciprocal that is exact for the lane's range (the same steps as put8).
inline void put17Wide(char* out, std::uint64_t x) {
#if defined(__SSE2__)
  const std::uint64_t top = x / 10000000000000000ull;
  const std::uint64_t rest = x - top * 10000000000000000ull;
  const std::uint64_t first = rest / 100000000;  // the first eight of the sixteen
  out[0] = static_cast<char>('0' + top);
  const __m128i halves =
      _mm_set_epi64x(static_cast<long long>(rest - first * 100000000), static_cast<long long>(first));
  // v / 10^4 = (v * 3518437209) >> 45 for every 32-bit v.
  const __m128i q4 = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi64x(3518437209)), 45);
  const __m128i r4 = _mm_sub_epi32(halves, _mm_mul_epu32(q4, _mm_set1_epi64x(10000)));
  const __m128i fours = _mm_or_si128(q4, _mm_slli_epi64(r4, 32));  // below 10^4 each
  // n / 100 = ((n >> 2) * 2622) >> 16 for n < 10^4 (the upper 16 bits of
  // each 32-bit lane are zero and stay so).
  const __m128i q2 = _mm_mulhi_epu16(_mm_srli_epi16(fours, 2), _mm_set1_epi16(2622));
  const __m128i r2 = _mm_sub_epi16(fours, _mm_mullo_epi16(q2, _mm_set1_epi16(100)));
  const __m128i pairs = _mm_or_si128(q2, _mm_slli_epi32(r2, 16));  // below 100 each
  // p / 10 = (p * 6554) >> 16 for p < 100.
  const __m128i q1 = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i r1 = _mm_sub_epi16(pairs, _mm_mullo_epi16(q1, _mm_set1_epi16(10)));
  const __m128i digits = _mm_or_si128(_mm_or_si128(q1, _mm_slli_epi16(r1, 8)), _mm_set1_epi8('0'));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1), digits);
#else
  put17(out, x);
#endif
}

// Writes the d (0..17) digits of x (x < 10^d) to out.
[[gnu::noinline]] void putFewerDigits(char* out, std::uint64_t x, int d) {
  char all[17];
  put17(all, x);
  std::memcpy(out, all + 17 - d, static_cast<std::size_t>(d));
}
inline void putDigits(char* out, std::uint64_t x, int d) {
  if (d == 17)
    put17(out, x);
  else
    putFewerDigits(out, x, d);
}

// The 17-digit exponent field of a value between about 1e-10 and 2e15 in
// magnitude (every position, velocity and acceleration of the restart
// file) in w >= 24 columns, where the whole text fits with the zero before
// the point and the exponent takes two digits. The same digits as
// exactSignificant, but without a branch on the value: for the values of a
// frame the digit count, the rounding and the signs are close to random, and
// mispredicted branches on them cost more than the arithmetic. False, with
// nothing written, outside that range.
[[gnu::always_inline]] inline bool putE17(char* p, double v, int w, char letter) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  const int e = field - 1075;
  // |v| in [10^k, 10^(k+2)) (see exactSignificant); scaled by 10^(16-k) it
  // has 17 or 18 digits before the point and r bits below it.
  const int k = ((e + 52) * 78913) >> 18;
  const int pow5 = 16 - k;
  const int r = k - 16 - e;
  if (field == 0 || w < 24 || pow5 < 1 || pow5 > kMaxNormPow5 || r < 1 || r > 62) return false;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  constexpr std::uint64_t low = 10000000000000000ull;  // 10^16
  constexpr std::uint64_t high = 10 * low;
  // m 5^p 2^-r split at bit 64 of a product: the integer part in its upper
  // half, the bits below the point in its lower half. With 5^p shifted up by
  // s(p) the significand goes up by 64 - r - s(p), which is 0 to 7 for every
  // binary exponent the range above lets through (with r + 1 and p - 1 too).
  const auto scaled = [m](int p, int below) {
    return U128(m << (64 - below - kNormPow.shift[p])) * kNormPow.value[p];
  };
  const U128 wide = scaled(pow5, r);
  const auto f = static_cast<std::uint64_t>(wide >> 64);
  if (f < low || f >= 10 * high) return false;
  // 18 digits: scaled by one power of ten less, one more bit below the
  // point. (f < 2^63: the sign bit of the difference is the comparison.)
  const int over = static_cast<int>((high - 1 - f) >> 63);
  const U128 n = scaled(pow5 - over, r + over);
  // Rounded to nearest, ties to even: the bits below the point and a half
  // less one, plus the last kept bit, carry into the integer part.
  const auto kept = static_cast<std::uint64_t>(n >> 64);
  const auto bitsBelow = static_cast<std::uint64_t>(n);
  std::uint64_t x = kept + static_cast<std::uint64_t>(
                               (U128(bitsBelow) + ((std::uint64_t{1} << 63) - 1) + (kept & 1)) >> 64);
  const int carry = x == high ? 1 : 0;  // 9.99..95 rounds to 10.00..0
  x -= static_cast<std::uint64_t>(carry) * (high - low);
  const int exp10 = k + 1 + over + carry;
  const int a = exp10 < 0 ? -exp10 : exp10;
  // Blanks, the sign or a blank, "0.", the digits, the exponent.
  const int pad = w - 24;
  if (pad <= 8)
    std::memcpy(p, "        ", 8);  // w >= 24: room for eight
  else
    std::memset(p, ' ', static_cast<std::size_t>(pad));
  char* t = p + pad;
  t[0] = static_cast<char>(' ' + ('-' - ' ') * static_cast<int>(bits >> 63));
  t[1] = '0';
  t[2] = '.';
  put17Wide(t + 3, x);
  t[20] = letter;
  t[21] = static_cast<char>('+' + ('-' - '+') * (exp10 < 0 ? 1 : 0));
  std::memcpy(t + 22, kPairs + 2 * a, 2);
  return true;
}

// d (1..17) significant digits of |v| as an integer and the exponent of
// the 0.DDD form (zero: digits 0, exponent 0).
[[gnu::always_inline]] inline bool exactSignificant(double v, int d, std::uint64_t& digits, int& exp10) {
  if (v == 0.0) {
    digits = 0;
    exp10 = 0;
    return d >= 1 && d <= 17;
  }
  std::uint64_t m;
  int e;
  if (d < 1 || d > 17 || !splitDouble(v, m, e)) return false;
  // |v| lies in [2^(e+52), 2^(e+53)), so in [10^k, 10^(k+2)): scaled to
  // keep d digits of 10^k, it has d or d + 1 digits.
  int k = ((e + 52) * 78913) >> 18;
  const std::uint64_t low = static_cast<std::uint64_t>(kPow.p10[d - 1]);
  const std::uint64_t high = static_cast<std::uint64_t>(kPow.p10[d]);
  Scaled s;
  if (!scaledFloorSmall(m, e, d - 1 - k, s) && !scaledFloor(m, e, d - 1 - k, s)) return false;
  if (s.floor < low || s.floor >= 10 * U128(high)) return false;
  std::uint64_t f = static_cast<std::uint64_t>(s.floor);
  bool up = s.roundsUp();
  if (f >= high) {
    // One digit too many: drop it, rounding on it and the fraction below.
    const std::uint64_t last = f % 10;
    f /= 10;
    ++k;
    up = last > 5 || (last == 5 && (!s.exact || (f & 1) != 0));
  }
  std::uint64_t x = f + (up ? 1 : 0);
  if (x == high) {  // 9.99..95 rounds to 10.00..0
    x = low;
    ++k;
  }
  digits = x;
  exp10 = k + 1;
  return true;
}

// |v| with d (0..9) decimals: the integer part as text and the decimals.
[[gnu::always_inline]] inline bool exactFixed(double v, int d, char* buf, std::size_t& n) {
  std::uint64_t m;
  int e;
  if (d < 0 || d > 9 || !splitDouble(v, m, e)) return false;
  Scaled s;
  if (!scaledFloorSmall(m, e, d, s) && !scaledFloor(m, e, d, s)) return false;
  const U128 x = s.floor + (s.roundsUp() ? 1 : 0);
  if ((x >> 64) != 0) return false;
  const std::uint64_t scale = static_cast<std::uint64_t>(kPow.p10[d]);
  const std::uint64_t whole = static_cast<std::uint64_t>(x) / scale;
  const std::uint64_t frac = static_cast<std::uint64_t>(x) % scale;
  n = 0;
  if (std::signbit(v)) buf[n++] = '-';
  const auto r = std::to_chars(buf + n, buf + n + 24, whole);
  n = static_cast<std::size_t>(r.ptr - buf);
  buf[n++] = '.';
  putDigitPairs(buf + n, frac, d);
  n += static_cast<std::size_t>(d);
  return true;
}

// The fixed field with six decimals of a value below 10^4 in magnitude
// (every coordinate of a frame) in 12 to 20 columns, where the whole text
// fits, written over the field's blanks at p. The same digits as
// exactFixed, without a branch on the value: the sign, the rounding and the
// number of digits before the point are close to random from one coordinate
// to the next. False, with nothing written, outside that range (zero and
// magnitudes below 2^-17 included).
[[gnu::always_inline]] inline bool putF6(char* p, double v, int w) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  // |v| 10^6 = m 5^6 2^(e + 6), with r = -(e + 6) bits below the point.
  const int r = 1075 - field - 6;
  if (w < 12 || w > 20 || r < 1 || r > 63) return false;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const U128 n = U128(m) * kPow.p5w[6];
  const std::uint64_t half = std::uint64_t{1} << (r - 1);
  const auto shifted = [](U128 a, int s) {
    return (static_cast<std::uint64_t>(a >> 64) << (64 - s)) | (static_cast<std::uint64_t>(a) >> s);
  };
  // Rounded to nearest, ties to even (see putE17).
  const std::uint64_t x = shifted(n + (half - 1) + (shifted(n, r) & 1), r);
  if (x >= 10000000000ull) return false;
  const auto whole = static_cast<std::uint32_t>(x / 1000000);
  const auto frac = static_cast<std::uint32_t>(x - std::uint64_t{whole} * 1000000);
  // "WWWW.FFFFFF" in the last eleven columns: the eight digits of the
  // decimals written from one column before the point (its two leading
  // zeros then overwritten), the four of the whole part before them.
  char* dot = p + w - 7;
  put8(dot - 1, frac);
  // The whole part's four digits in the lanes of one word, the first digit
  // in the lowest byte (as put8), leading zeros but the last one as blanks.
  const std::uint32_t hundreds = (whole * 5243) >> 19;  // whole / 100, exact below 10^4
  const std::uint32_t pairs = hundreds | ((whole - 100 * hundreds) << 16);
  const std::uint32_t tens = ((pairs * 103) >> 10) & 0x000F000Fu;
  std::uint32_t digits = (tens | ((pairs - 10 * tens) << 8)) | 0x30303030u;
  const int count = 1 + (whole >= 10 ? 1 : 0) + (whole >= 100 ? 1 : 0) + (whole >= 1000 ? 1 : 0);
  const std::uint32_t keep = ~std::uint32_t{0} << (8 * (4 - count));
  digits = (digits & keep) | (0x20202020u & ~keep);
  if constexpr (std::endian::native == std::endian::big) digits = __builtin_bswap32(digits);
  std::memcpy(dot - 4, &digits, 4);
  *dot = '.';
  // The sign (or a blank) in the column before the first digit.
  dot[-5 + (4 - count)] = static_cast<char>(' ' + ('-' - ' ') * static_cast<int>(bits >> 63));
  return true;
}

// Exponent fields the integer path does not take (more than 17 digits,
// subnormals, magnitudes past its range): the exact conversion of the
// standard library.
[[gnu::noinline]] void putEGeneral(std::string& out, double v, int w, int d, char letter) {
  // Sign, "0.", d digits, exponent (at most 1 + 2 + 100 + 4 characters).
  char s[128];
  std::size_t n = 0;
  if (std::signbit(v)) s[n++] = '-';
  s[n++] = '0';
  s[n++] = '.';
  int exp10 = 0;
  if (v == 0.0) {
    for (int k = 0; k < d; ++k) s[n++] = '0';
  } else {
    // d significant digits, correctly rounded as printf's "%.*e" would:
    // "D.DDDe+XX".
    char buf[160];
    const auto r =
        std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, d - 1);
    *r.ptr = '\0';
    const char* e = buf;
    while (*e != 'e') {
      if (*e >= '0' && *e <= '9') s[n++] = *e;
      ++e;
    }
    exp10 = std::atoi(e + 1) + 1;  // 0.DDDD form
  }
  int a = exp10 < 0 ? -exp10 : exp10;
  const char sign = exp10 < 0 ? '-' : '+';
  if (a <= 99) {  // letter, sign, two digits
    s[n++] = letter;
    s[n++] = sign;
  } else if (a <= 999) {  // sign, three digits
    s[n++] = sign;
    s[n++] = static_cast<char>('0' + a / 100);
  } else {
    stars(out, w);
    return;
  }
  s[n++] = static_cast<char>('0' + a / 10 % 10);
  s[n++] = static_cast<char>('0' + a % 10);
  // As fitNumber: the zero before the point goes when only that makes it fit.
  std::string_view text(s, n);
  if (w > 0 && n > static_cast<std::size_t>(w)) {
    if (s[0] == '0') {
      text.remove_prefix(1);
    } else {
      s[1] = '-';
      text = std::string_view(s + 1, n - 1);
    }
  }
  fit(out, text, w);
}

}  // namespace

void putI(std::string& out, long long v, int w) {
  // Indices, atom types and counts (below 10^8, in at most eight columns)
  // from the eight digits of one word, its leading zeros made blanks.
  if (v >= 0 && v < 100000000 && w >= 1 && w <= 8) {
    const int count = 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) +
                      (v >= 1000000) + (v >= 10000000);
    if (count <= w) {
      char digits[8];
      put8(digits, static_cast<std::uint32_t>(v));
      std::uint64_t word;
      std::memcpy(&word, digits, 8);
      // The first digit is in the lowest byte (see put8) on this byte order.
      const int blanks = 8 * (8 - count);
      const std::uint64_t keep = std::endian::native == std::endian::little ? ~std::uint64_t{0} << blanks
                                                                            : ~std::uint64_t{0} >> blanks;
      word = (word & keep) | (0x2020202020202020ull & ~keep);
      std::memcpy(digits, &word, 8);
      out.append(digits + (8 - w), static_cast<std::size_t>(w));
      return;
    }
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  fit(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), w);
}

void putF(std::string& out, double v, int w, int d) {
  if (!std::isfinite(v)) {
    putNonFinite(out, v, w);
    return;
  }
  if (d < 0) d = 0;
  if (d > 100) d = 100;
  // The frames' coordinate columns.
  if (d == 6 && w >= 12 && w <= 20) {
    const std::size_t at = out.size();
    out.append(static_cast<std::size_t>(w), ' ');
    if (putF6(out.data() + at, v, w)) return;
    out.resize(at);
  }
  // Enough for the largest double in fixed form. Correctly rounded as
  // printf's "%#.*f": by integer arithmetic where it is exact, else the
  // exact conversion of the standard library; the point stays when d is 0.
  char buf[320 + 104];
  std::size_t n = 0;
  // Six decimals (the coordinates of every frame) with the divisions by
  // powers of ten known at compile time.
  const bool exact = d == 6 ? exactFixed(v, 6, buf, n) : exactFixed(v, d, buf, n);
  if (exact && w > 0 && n <= static_cast<std::size_t>(w)) {  // the common case: it fits as it is
    out.append(static_cast<std::size_t>(w) - n, ' ');
    out.append(buf, n);
    return;
  }
  if (!exact) {
    const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, d);
    n = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
    if (n > 0 && d == 0) buf[n++] = '.';
  }
  std::string s(buf, n);
  fitNumber(out, s, w);
}

namespace {

// The exact exponent field of finite v with d (1..100) digits, written
// over the blanks of the field that take(width) hands out. False when the
// integer path does not apply (nothing taken then).
template <class Take>
[[gnu::always_inline]] inline bool putExact(double v, int w, int d, char letter, Take take) {
  const bool neg = std::signbit(v);
  std::uint64_t digits = 0;
  int exp10 = 0;
  if (!exactSignificant(v, d, digits, exp10)) return false;
  // Sign, "0.", d digits and four exponent characters.
  const int a = exp10 < 0 ? -exp10 : exp10;
  std::size_t len = (neg ? 1 : 0) + 2 + static_cast<std::size_t>(d) + 4;
  bool lead = true;  // the zero before the point
  if (w > 0 && len > static_cast<std::size_t>(w)) {
    lead = false;
    --len;
  }
  if (a > 999 || (w > 0 && len > static_cast<std::size_t>(w))) {
    char* p = take(static_cast<std::size_t>(w > 0 ? w : 0));
    if (w > 0) std::memset(p, '*', static_cast<std::size_t>(w));
    return true;
  }
  const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : len;
  char* p = take(width) + (width - len);
  if (neg) *p++ = '-';
  if (lead) *p++ = '0';
  *p++ = '.';
  putDigits(p, digits, d);
  p += d;
  const char sign = exp10 < 0 ? '-' : '+';
  if (a <= 99) {  // letter, sign, two digits
    p[0] = letter;
    p[1] = sign;
    std::memcpy(p + 2, kPairs + 2 * a, 2);
  } else {  // sign, three digits
    p[0] = sign;
    p[1] = static_cast<char>('0' + a / 100);
    std::memcpy(p + 2, kPairs + 2 * (a % 100), 2);
  }
  return true;
}

}  // namespace

void putE(std::string& out, double v, int w, int d, char letter) {
  if (!std::isfinite(v)) {
    putNonFinite(out, v, w);
    return;
  }
  if (d < 1) d = 1;
  if (d > 100) d = 100;
  if (d == 17 && w >= 24) {  // the restart file's columns
    const std::size_t at = out.size();
    out.append(static_cast<std::size_t>(w), ' ');
    if (putE17(out.data() + at, v, w, letter)) return;
    out.resize(at);
  }
  const auto take = [&out](std::size_t width) {
    const std::size_t at = out.size();
    out.append(width, ' ');
    return out.data() + at;
  };
  // 17 digits (every value of the restart file) with the digit count known
  // at compile time.
  if (d == 17 ? putExact(v, w, 17, letter, take) : putExact(v, w, d, letter, take)) return;
  putEGeneral(out, v, w, d, letter);
}

namespace {

// The fields putE17 does not take, at a pointer.
[[gnu::noinline]] char* putEOther(char* p, double v, int w, int d, char letter) {
  const auto take = [p](std::size_t width) {
    std::memset(p, ' ', width);
    return p;
  };
  if (w >= 1 && std::isfinite(v) && d >= 1 && d <= 17 &&
      (d == 17 ? putExact(v, w, 17, letter, take) : putExact(v, w, d, letter, take)))
    return p + w;
  // Every other field as the record builder gives it: w characters.
  std::string field;
  putE(field, v, w, d, letter);
  std::memcpy(p, field.data(), field.size());
  return p + field.size();
}

}  // namespace

char* putE(char* p, double v, int w, int d, char letter) {
  // The restart file's columns without the set-up the other fields need.
  if (d == 17 && putE17(p, v, w, letter)) return p + w;
  return putEOther(p, v, w, d, letter);
}

char* putF(char* p, double v, int w, int d) {
  if (d == 6 && w >= 12 && w <= 20) {
    std::memset(p, ' ', static_cast<std::size_t>(w));
    if (putF6(p, v, w)) return p + w;
  }
  std::string field;
  putF(field, v, w, d);
  std::memcpy(p, field.data(), field.size());
  return p + field.size();
}

void putA(std::string& out, std::string_view s, int w) {
  std::size_t n = s.size();
  if (w > 0 && n > static_cast<std::size_t>(w)) n = static_cast<std::size_t>(w);
  if (w > 0 && n < static_cast<std::size_t>(w)) out.append(static_cast<std::size_t>(w) - n, ' ');
  // A fixed text that was never set holds NULs: they print as blanks.
  for (std::size_t i = 0; i < n; ++i) out.push_back(s[i] == '\0' ? ' ' : s[i]);
}

bool write(int unit, const Record& r) {
  bool ok = true;
  for (const std::string& line : r.lines()) ok = writeRecord(unit, line) && ok;
  return ok;
}

bool writeEmpty(int unit) { return writeRecord(unit, std::string_view()); }

// ---- layouts -----------------------------------------------------------------

namespace lay {
Item I(int w, int repeat) { return Item{Item::Int, w, 0, repeat, {}, {}}; }
Item F(int w, int d, int repeat) { return Item{Item::Fix, w, d, repeat, {}, {}}; }
Item E(int w, int d, int repeat) { return Item{Item::Exp, w, d, repeat, {}, {}}; }
Item D(int w, int d, int repeat) { return Item{Item::Dbl, w, d, repeat, {}, {}}; }
Item A(int w, int repeat) { return Item{Item::Text, w, 0, repeat, {}, {}}; }
Item X(int n) { return Item{Item::Blank, n, 0, 1, {}, {}}; }
Item L(std::string text) { return Item{Item::Lit, 0, 0, 1, std::move(text), {}}; }
Item slash(int repeat) { return Item{Item::Slash, 0, 0, repeat, {}, {}}; }
Item group(int repeat, std::vector<Item> items) {
  return Item{Item::Group, 0, 0, repeat, {}, std::move(items)};
}
}  // namespace lay

namespace {

struct Formatter {
  std::span<const Value> values;
  std::size_t next = 0;
  Record out;

  template <class T>
  const T& take() {
    const T* p = std::get_if<T>(&values[next]);
    if (p == nullptr) throw std::invalid_argument("record layout: value of the wrong kind");
    ++next;
    return *p;
  }

  // False when a data field found no value left (output ends there).
  bool run(const std::vector<Item>& items, std::size_t from) {
    for (std::size_t k = from; k < items.size(); ++k) {
      const Item& it = items[k];
      for (int r = 0; r < it.repeat; ++r) {
        switch (it.kind) {
          case Item::Int:
          case Item::Fix:
          case Item::Exp:
          case Item::Dbl:
          case Item::Text:
            if (next >= values.size()) return false;
            if (it.kind == Item::Int)
              putI(out.cur(), take<long long>(), it.w);
            else if (it.kind == Item::Fix)
              putF(out.cur(), take<double>(), it.w, it.d);
            else if (it.kind == Item::Exp)
              putE(out.cur(), take<double>(), it.w, it.d, 'E');
            else if (it.kind == Item::Dbl)
              putE(out.cur(), take<double>(), it.w, it.d, 'D');
            else
              putA(out.cur(), take<std::string_view>(), it.w);
            break;
          case Item::Blank: out.X(it.w); break;
          case Item::Lit: out.L(it.lit); break;
          case Item::Slash: out.br(); break;
          case Item::Group:
            if (!run(it.items, 0)) return false;
            break;
        }
      }
    }
    return true;
  }
};

}  // namespace

Record format(const Layout& layout, std::span<const Value> values) {
  Formatter f{values, 0, Record()};
  // Reversion point: the last top-level group, else the start.
  std::size_t again = 0;
  for (std::size_t k = 0; k < layout.size(); ++k)
    if (layout[k].kind == Item::Group) again = k;
  std::size_t from = 0;
  for (;;) {
    std::size_t before = f.next;
    if (!f.run(layout, from)) break;
    if (f.next >= values.size() || f.next == before) break;
    f.out.br();
    from = again;
  }
  return std::move(f.out);
}

// ---- free-format reads -------------------------------------------------------

namespace {
inline bool isSep(char c) { return static_cast<unsigned char>(c) <= ' ' || c == ','; }
inline bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool parseInt(std::string_view t, long long& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return false;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!isDigit(t[k])) return false;
  unsigned long long u = 0;
  auto r = std::from_chars(t.data() + i, t.data() + t.size(), u);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  if (neg) {
    if (u > 9223372036854775808ull) return false;
    v = u == 9223372036854775808ull ? (-9223372036854775807ll - 1) : -static_cast<long long>(u);
  } else {
    if (u > 9223372036854775807ull) return false;
    v = static_cast<long long>(u);
  }
  return true;
}

bool parseReal(std::string_view t, double& v) {
  std::string s;
  std::size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') s.push_back('-');
    ++i;
  }
  int mant = 0;
  while (i < n && isDigit(t[i])) s.push_back(t[i++]), ++mant;
  if (i < n && t[i] == '.') {
    s.push_back(t[i++]);
    while (i < n && isDigit(t[i])) s.push_back(t[i++]), ++mant;
  }
  if (mant == 0) return false;
  if (i < n) {
    char c = t[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    s.push_back('e');
    if (i < n && (t[i] == '+' || t[i] == '-')) s.push_back(t[i++]);
    int ed = 0;
    while (i < n && isDigit(t[i])) s.push_back(t[i++]), ++ed;
    if (ed == 0 || i != n) return false;
  }
  double x = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(x)) return false;
  v = x;
  return true;
}

bool FreeReader::next(std::string_view& token, bool& null) {
  if (status_ != FreeStatus::Complete) return false;
  std::size_t p = pos_, n = text_.size();
  while (p < n && isBlank(text_[p])) ++p;
  if (p == n) {
    status_ = FreeStatus::End;
    return false;
  }
  first_ = false;
  if (text_[p] == ',') {  // nothing between two separators: a null value
    pos_ = p + 1;
    null = true;
    token = {};
    return true;
  }
  std::size_t s = p;
  if (text_[p] == '\'' || text_[p] == '"') {
    char q = text_[p++];
    for (;;) {
      if (p >= n) break;
      if (text_[p] == q) {
        if (p + 1 < n && text_[p + 1] == q) {
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      ++p;
    }
  } else {
    while (p < n && !isSep(text_[p])) ++p;
  }
  token = text_.substr(s, p - s);
  // The separator after the token: blanks with at most one comma.
  while (p < n && isBlank(text_[p])) ++p;
  if (p < n && text_[p] == ',') ++p;
  pos_ = p;
  null = false;
  return true;
}

FreeStatus FreeReader::read(long long& v) {
  std::string_view t;
  bool null = false;
  if (!next(t, null)) return status_;
  if (!null) {
    long long x;
    if (!parseInt(t, x)) return status_ = FreeStatus::Error;
    v = x;
  }
  ++count_;
  return status_;
}

FreeStatus FreeReader::read(int& v) {
  std::string_view t;
  bool null = false;
  if (!next(t, null)) return status_;
  if (!null) {
    long long x;
    if (!parseInt(t, x) || x < -2147483648ll || x > 2147483647ll) return status_ = FreeStatus::Error;
    v = static_cast<int>(x);
  }
  ++count_;
  return status_;
}

FreeStatus FreeReader::read(double& v) {
  std::string_view t;
  bool null = false;
  if (!next(t, null)) return status_;
  if (!null) {
    double x;
    if (!parseReal(t, x)) return status_ = FreeStatus::Error;
    v = x;
  }
  ++count_;
  return status_;
}

FreeStatus FreeReader::read(std::string& v) {
  std::string_view t;
  bool null = false;
  if (!next(t, null)) return status_;
  if (!null) {
    if (!t.empty() && (t[0] == '\'' || t[0] == '"')) {
      char q = t[0];
      if (t.size() < 2 || t.back() != q) return status_ = FreeStatus::Error;
      std::string s;
      for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        s.push_back(t[i]);
        if (t[i] == q) ++i;  // a doubled quote
      }
      v = std::move(s);
    } else {
      v.assign(t);
    }
  }
  ++count_;
  return status_;
}

}  // namespace rec
