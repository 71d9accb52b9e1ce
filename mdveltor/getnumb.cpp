// getnumb, number, numeral
#include <algorithm>
#include <cstdint>

#include "mdveltor/blocks/control.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/textutil.h"

namespace mdveltor {

namespace {
inline bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void getnumb(std::string_view text, int& value, int& next) {
  value = 0;
  const int last = trimtext(text);
  bool negative = false;
  int first = 0;  // position of the first digit
  int i = std::max(next, 1);
  for (; i <= last; ++i) {
    char c = text[i - 1];
    if (isDigit(c)) {
      first = i;
      break;
    }
    // Separators before the number are stepped over, so that a scan can go
    // on from the comma that ended the previous number.
    if ((isBlank(c) || c == ',' || c == ';' || c == '_') && !negative) continue;
    if (c == '-' && !negative) {
      negative = true;
      continue;
    }
    return;  // anything else before the first digit: no number
  }
  if (first == 0) return;
  // The number ends at a blank, comma, semicolon or underscore, or at the
  // first other character that is not a digit.
  int end = first;
  while (end <= last && isDigit(text[end - 1])) ++end;
  // Built from its first ten digits, in 64 bits: a value outside the 32-bit
  // range counts as no number.
  std::int64_t v = 0;
  for (int k = first; k < end && k < first + 10; ++k) v = v * 10 + (text[k - 1] - '0');
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return;
  value = static_cast<int>(v);
  next = end;
}

int number(std::string_view text) {
  const int last = trimtext(text);
  if (last > 10) {
    logLine(" NUMBER  --  Input Text String is Too Long");
    return 0;
  }
  int i = 1;
  while (i <= last && isBlank(text[i - 1])) ++i;
  std::int64_t v = 0;
  for (; i <= last; ++i) {
    char c = text[i - 1];
    if (!isDigit(c)) {
      if (msgctl.debug != 0) logMessage(" NUMBER  --  Non-Numeric Characters Found in Numeral String");
      return 0;
    }
    v = v * 10 + (c - '0');
  }
  // Ten digits may exceed the 32-bit range: that is not a number either.
  return v > INT32_MAX ? 0 : static_cast<int>(v);
}

void numeral(int& value, std::span<char> text, int& size) {
  std::int64_t a = value < 0 ? -static_cast<std::int64_t>(value) : value;
  if (a <= INT32_MAX) value = static_cast<int>(a);  // |INT_MIN| is not representable
  char digits[16];
  int nd = 0;
  do {
    digits[nd++] = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a > 0);  // digits[0] is the lowest
  const int len = static_cast<int>(text.size());
  std::fill(text.begin(), text.end(), ' ');
  if (size <= 0) {
    int n = std::min(nd, len);
    for (int k = 0; k < n; ++k) text[static_cast<std::size_t>(len - 1 - k)] = digits[k];
    size = n;
    return;
  }
  int width = std::min(std::max(size, nd), len);
  for (int k = 0; k < width; ++k) text[static_cast<std::size_t>(width - 1 - k)] = k < nd ? digits[k] : '0';
  size = width;
}

}  // namespace mdveltor
