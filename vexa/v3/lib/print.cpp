#include "vexa/v3/lib/print.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vexa/v3/lib/int128.h"
#include "vexa/v3/lib/vexafile.h"

namespace {

// Room for the text of one numeric conversion: 39 decimal digits of a 128-bit
// value, or a real's digits, point and exponent.
constexpr int kScratch = 52;
const char kHexDigits[] = "0123456789ABCDEF";

// Collects the emitted units and delivers them to the target. File and
// standard-output units are gathered in a small block and written in pieces,
// so a long text costs a few system calls rather than one per unit (a log
// line usually goes out in one write); everything is delivered before the
// engine returns. The block stays small: the engine also runs on the
// signal-watch thread, whose stack is small.
class Output {
 public:
  Output(v3File* file, void* string, int width, uint64_t maximum)
      : file_(file), string_(static_cast<unsigned char*>(string)), width_(width), maximum_(maximum) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  bool full() const { return count_ >= maximum_; }
  uint64_t count() const { return count_; }

  void put(uint32_t unit) {
    if (full()) return;
    if (width_ == 1)
      unit &= 0xFF;
    else
      unit &= 0xFFFF;
    if (file_ == nullptr && string_ != nullptr) {
      unsigned char* at = string_ + count_ * width_;
      if (width_ == 1) {
        *at = static_cast<unsigned char>(unit);
      } else {
        uint16_t u16 = static_cast<uint16_t>(unit);
        std::memcpy(at, &u16, 2);
      }
    } else {
      if (fill_ + 2 > sizeof block_) flush();
      if (file_ != nullptr && width_ == 2) {
        block_[fill_++] = static_cast<unsigned char>(unit >> 8);
        block_[fill_++] = static_cast<unsigned char>(unit);
      } else {
        // Standard output takes one character per unit.
        block_[fill_++] = static_cast<unsigned char>(unit);
      }
    }
    ++count_;
  }

  void repeat(uint32_t unit, uint64_t n) {
    for (uint64_t i = 0; i < n && !full(); ++i) put(unit);
  }

  void flush() {
    if (fill_ == 0) return;
    if (file_ != nullptr) {
      uint64_t written = 0;
      (void)v3FileWrite(file_, &written, block_, fill_);
    } else {
      std::fwrite(block_, 1, fill_, stdout);
    }
    fill_ = 0;
  }

 private:
  v3File* file_;
  unsigned char* string_;
  int width_;
  uint64_t maximum_;
  uint64_t count_ = 0;
  unsigned char block_[1024];
  std::size_t fill_ = 0;
};

// Reads the format (or a %s text) unit by unit.
uint32_t unitAt(const void* text, int width, uint64_t index) {
  if (width == 1) return static_cast<const unsigned char*>(text)[index];
  uint16_t u;
  std::memcpy(&u, static_cast<const unsigned char*>(text) + index * 2, 2);
  return u;
}

struct Conversion {
  bool left = false;
  bool zero = false;
  bool widthGiven = false;
  uint64_t width = 0;
  bool precisionGiven = false;
  uint64_t precision = 6;
};

// The text of one number or real, most significant unit first, with the
// negative mark kept apart.
struct Digits {
  char text[kScratch];
  int length = 0;
  bool negative = false;

  bool room() const { return length < kScratch; }
  void push(char c) {
    if (room()) text[length++] = c;
  }
  void reverseFrom(int start) {
    for (int a = start, b = length - 1; a < b; ++a, --b) {
      char t = text[a];
      text[a] = text[b];
      text[b] = t;
    }
  }
};

// Padding, sign and digits of a number.
void emitNumber(Output& out, const Conversion& c, const Digits& d) {
  uint64_t width = c.width;
  if (d.negative && c.widthGiven && width > 0) --width;
  const uint64_t n = static_cast<uint64_t>(d.length);
  if (c.widthGiven && n < width && !c.left) out.repeat(c.zero ? '0' : ' ', width - n);
  if (d.negative) out.put('-');
  for (int i = 0; i < d.length; ++i) out.put(static_cast<unsigned char>(d.text[i]));
  if (c.widthGiven && n < width && c.left) out.repeat(' ', width - n);
}

void decimal64(Digits& d, uint64_t v) {
  int start = d.length;
  do {
    d.push(static_cast<char>('0' + v % 10));
    v /= 10;
  } while (v != 0);
  d.reverseFrom(start);
}

void hex64(Digits& d, uint64_t v, int minimum) {
  int start = d.length;
  int n = 0;
  do {
    d.push(kHexDigits[v & 0xF]);
    v >>= 4;
    ++n;
  } while (v != 0 || n < minimum);
  d.reverseFrom(start);
}

void decimal128(Digits& d, v3U128 v) {
  const v3U128 zero = v3U128FromU32(0);
  const v3U128 ten = v3U128FromU32(10);
  int start = d.length;
  do {
    v3U128 q, r;
    v3U128DivMod(v, ten, &q, &r);
    d.push(static_cast<char>('0' + r.lo));
    v = q;
  } while (v3U128Gt(v, zero));
  d.reverseFrom(start);
}

void hex128(Digits& d, v3U128 v) {
  const v3U128 zero = v3U128FromU32(0);
  int start = d.length;
  do {
    d.push(kHexDigits[v.lo & 0xF]);
    v = v3U128Shr(v, 4);
  } while (!v3U128Eq(v, zero));
  d.reverseFrom(start);
}

// Fraction digits of 0 <= fraction < 1, truncated: each digit is the floor of
// the remaining fraction times 10.
void fractionDigits(Digits& d, double fraction, uint64_t count) {
  for (uint64_t k = 0; k < count && d.room(); ++k) {
    fraction *= 10.0;
    double digit = std::floor(fraction);
    if (digit > 9.0) digit = 9.0;
    fraction -= digit;
    d.push(static_cast<char>('0' + static_cast<int>(digit)));
  }
}

// Units a precision may still use after `used` units and `reserve` more.
uint64_t fractionRoom(int used, int reserve) {
  int room = kScratch - used - reserve - 1;  // one for the point
  return room > 0 ? static_cast<uint64_t>(room) : 0;
}

void exponentForm(Digits& d, double v, uint64_t precision);

// Fixed notation of v >= 0. An integer part too long for the scratch area is
// written in exponent form instead; a precision beyond the room left is cut.
void fixedForm(Digits& d, double v, uint64_t precision) {
  double integer = std::floor(v);
  double fraction = v - integer;
  char reversed[320];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + static_cast<int>(std::fmod(integer, 10.0)));
    integer = std::floor(integer / 10.0);
  } while (integer > 0.0 && n < static_cast<int>(sizeof reversed));
  if (n > kScratch - 2) {
    exponentForm(d, v, precision);
    return;
  }
  for (int i = n - 1; i >= 0; --i) d.push(reversed[i]);
  uint64_t p = precision;
  uint64_t room = fractionRoom(d.length, 0);
  if (p > room) p = room;
  if (p == 0) return;
  d.push('.');
  fractionDigits(d, fraction, p);
}

// Exponent notation of v >= 0: one digit, the fraction digits, then "E" and
// the exponent when it is not 0. Zero has no scale and prints as 0.000000.
void exponentForm(Digits& d, double v, uint64_t precision) {
  int exponent = 0;
  if (v != 0.0) {
    while (v < 1.0) {
      v *= 10.0;
      --exponent;
    }
    while (v >= 10.0) {
      v /= 10.0;
      ++exponent;
    }
  }
  double lead = std::floor(v);
  if (lead > 9.0) lead = 9.0;
  d.push(static_cast<char>('0' + static_cast<int>(lead)));
  uint64_t p = precision;
  uint64_t room = fractionRoom(d.length, 5);  // "E-324"
  if (p > room) p = room;
  if (p > 0) {
    d.push('.');
    fractionDigits(d, v - lead, p);
  }
  if (exponent != 0) {
    d.push('E');
    if (exponent < 0) d.push('-');
    decimal64(d, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent));
  }
}

void real(Digits& d, double v, bool exponent, uint64_t precision) {
  if (v3IsNaN(v)) {
    d.push('N');
    d.push('a');
    d.push('N');
    return;
  }
  if (v < 0.0) {
    d.negative = true;
    v = -v;
  }
  if (v3IsInf(v)) {
    d.push('+');
    d.push('I');
    d.push('n');
    d.push('f');
    return;
  }
  if (exponent)
    exponentForm(d, v, precision);
  else
    fixedForm(d, v, precision);
}

// 32-bit slots read as unsigned, for widths and precisions.
uint64_t appendDigit(uint64_t value, uint32_t unit) {
  value = value * 10 + (unit - '0');
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value;
}

bool isDigit(uint32_t u) { return u >= '0' && u <= '9'; }

}  // namespace

int v3PrintChar(v3File* file, void* position, int unitWidth, uint32_t unit) {
  unsigned char bytes[2];
  std::size_t n = 1;
  if (unitWidth == 2) {
    bytes[0] = static_cast<unsigned char>(unit >> 8);
    bytes[1] = static_cast<unsigned char>(unit);
    n = 2;
  } else {
    bytes[0] = static_cast<unsigned char>(unit);
  }
  if (file != nullptr) {
    uint64_t written = 0;
    return v3FileWrite(file, &written, bytes, n) == 0 && written == n ? 0 : -1;
  }
  if (position != nullptr) {
    if (unitWidth == 2) {
      uint16_t u16 = static_cast<uint16_t>(unit);
      std::memcpy(position, &u16, 2);
    } else {
      *static_cast<unsigned char*>(position) = bytes[0];
    }
    return 0;
  }
  return std::fputc(static_cast<unsigned char>(unit), stdout) == EOF ? -1 : 0;
}

uint64_t v3PrintEngine(v3File* file, void* string, int unitWidth, uint64_t maximum, const void* format,
                       va_list args) {
  if (maximum == 0 || format == nullptr || (unitWidth != 1 && unitWidth != 2)) return 0;
  va_list ap;
  va_copy(ap, args);
  Output out(file, string, unitWidth, maximum);
  uint64_t at = 0;
  auto next = [&]() { return unitAt(format, unitWidth, at++); };

  while (!out.full()) {
    uint32_t u = next();
    if (u == 0) break;
    if (u != '%') {
      out.put(u);
      continue;
    }
    u = next();
    if (u == '%') {
      out.put('%');
      continue;
    }
    Conversion c;
    for (; u == '-' || u == '0'; u = next()) {
      if (u == '-')
        c.left = true;
      else
        c.zero = true;
      c.widthGiven = true;
    }
    if (u == '*') {
      uint32_t w = va_arg(ap, uint32_t);
      if (w != 0) {
        c.width = w;
        c.widthGiven = true;
      }
      u = next();
    } else {
      for (; isDigit(u); u = next()) {
        c.width = appendDigit(c.width, u);
        c.widthGiven = true;
      }
    }
    if (u == '.') {
      c.precisionGiven = true;
      c.precision = 0;
      u = next();
      if (u == '*') {
        int32_t p = va_arg(ap, int32_t);
        if (p < 0) {
          c.precisionGiven = false;
          c.precision = 6;
        } else {
          c.precision = static_cast<uint64_t>(p);
        }
        u = next();
      } else {
        for (; isDigit(u); u = next()) c.precision = appendDigit(c.precision, u);
      }
    }
    if (u == 0) break;

    Digits d;
    switch (u) {
      case 'c': out.put(static_cast<uint32_t>(va_arg(ap, int))); continue;
      case 's': {
        const void* text = va_arg(ap, const void*);
        if (text == nullptr || !c.precisionGiven) continue;
        for (uint64_t k = 0; k < c.precision && !out.full(); ++k) {
          uint32_t t = unitAt(text, unitWidth, k);
          if (t == 0) break;
          out.put(t);
        }
        continue;
      }
      case 'b': {
        const unsigned char* bytes = va_arg(ap, const unsigned char*);
        if (bytes == nullptr || !c.precisionGiven) continue;
        for (uint64_t k = 0; k < c.precision && !out.full(); ++k) out.put(bytes[k]);
        continue;
      }
      case 'u': decimal64(d, va_arg(ap, uint32_t)); break;
      case 'v': decimal64(d, va_arg(ap, uint64_t)); break;
      case 'w': decimal128(d, va_arg(ap, v3U128)); break;
      case 'i': {
        int32_t v = va_arg(ap, int32_t);
        d.negative = v < 0;
        // The magnitude in unsigned arithmetic also holds that of the most
        // negative value.
        decimal64(d, v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
        break;
      }
      case 'j': {
        int64_t v = va_arg(ap, int64_t);
        d.negative = v < 0;
        decimal64(d, v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
        break;
      }
      case 'k': {
        v3S128 v = va_arg(ap, v3S128);
        const v3S128 zero = v3S128FromS32(0);
        d.negative = v3S128Lt(v, zero) != 0;
        if (d.negative) v = v3S128Sub(zero, v);
        decimal128(d, v3U128FromS128(v));
        break;
      }
      case 'X': hex64(d, va_arg(ap, uint32_t), 1); break;
      case 'Y': hex64(d, va_arg(ap, uint64_t), 1); break;
      case 'Z': hex128(d, va_arg(ap, v3U128)); break;
      case 'p': hex64(d, reinterpret_cast<uintptr_t>(va_arg(ap, const void*)), 8); break;
      case 'f':
      case 'F': real(d, va_arg(ap, double), u == 'F', c.precision); break;
      default:
        // Unknown letter: the conversion ends here, using no argument.
        continue;
    }
    emitNumber(out, c, d);
  }
  va_end(ap);
  out.flush();
  return out.count();
}

uint64_t v3PrintStdout(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  uint64_t n = v3PrintEngine(nullptr, nullptr, 1, ~0ull, format, args);
  va_end(args);
  std::fflush(stdout);
  return n;
}

uint64_t v3PrintStringV(char* string, uint64_t size, const char* format, va_list args) {
  if (string == nullptr || size == 0) return 0;
  uint64_t n = v3PrintEngine(nullptr, string, 1, size - 1, format, args);
  string[n] = '\0';
  return n;
}

uint64_t v3PrintString(char* string, uint64_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  uint64_t n = v3PrintStringV(string, size, format, args);
  va_end(args);
  return n;
}

uint64_t v3PrintFile(v3File* file, const char* format, ...) {
  if (file == nullptr) return 0;
  va_list args;
  va_start(args, format);
  uint64_t n = v3PrintEngine(file, nullptr, 1, ~0ull, format, args);
  va_end(args);
  return n;
}
