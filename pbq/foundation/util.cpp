/*
 * Small helpers for sorting, rounding, index and rotation arithmetic, and text, with no changing
 * state shared between calls. Variants lean on one worker: both sorts run quicksort_pair, both
 * case conversions run map_string, and both insertions build their text with number_text. The
 * buffer form of read_line wraps the string form.
 */
#include "pbq/foundation/util.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/tracked_alloc.h"

namespace pbq {

namespace {

// Middle element as pivot, keys equal to it go left. After each partition the
// smaller part is sorted by recursion and the larger one by the loop, so the
// stack stays shallow even for many equal keys.
template <class Key>
void quicksort_pair(Key* keys, int* comp, int lo, int hi) {
  // lo and hi are both inclusive, and an empty or one-element range is left alone. Each swap of
  // keys is repeated in comp to keep the pairs together; pairs with equal keys may change order.
  while (lo < hi) {
    int m = lo + (hi - lo) / 2;
    std::swap(keys[lo], keys[m]);
    std::swap(comp[lo], comp[m]);
    Key p = keys[lo];
    int i = lo;
    int j = hi + 1;
    for (;;) {
      // i needs the bound because all remaining keys may be <= p; j needs none because the pivot
      // in keys[lo] stops it.
      do {
        ++i;
      } while (i <= hi && keys[i] <= p);
      do {
        --j;
      } while (keys[j] > p);
      if (i >= j) break;
      std::swap(keys[i], keys[j]);
      std::swap(comp[i], comp[j]);
    }
    // j now marks the last key not above the pivot, so this swap puts the pivot in its final place
    // and both parts can leave it out.
    std::swap(keys[lo], keys[j]);
    std::swap(comp[lo], comp[j]);
    if (j - lo < hi - j) {
      quicksort_pair(keys, comp, lo, j - 1);
      lo = j + 1;
    } else {
      quicksort_pair(keys, comp, j + 1, hi);
      hi = j - 1;
    }
  }
}

using ByteMap = std::array<unsigned char, 256>;

// Bytes other than A-Z map to themselves, whatever the locale.
const ByteMap& lower_map() {
  static const ByteMap map = [] {
    ByteMap m{};
    for (int i = 0; i < 256; ++i)
      m[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return m;
  }();
  return map;
}

const ByteMap& upper_map() {
  static const ByteMap map = [] {
    ByteMap m{};
    for (int i = 0; i < 256; ++i)
      m[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - ('a' - 'A') : i);
    return m;
  }();
  return map;
}

void map_string(char* text, const ByteMap& map) {
  if (!text) return;
  // Without the cast to unsigned char, bytes above 127 would be negative indices where char is
  // signed.
  for (; *text; ++text) *text = static_cast<char>(map[static_cast<unsigned char>(*text)]);
}

// Digits of |number| after the prefix.
std::string number_text(const char* prefix, int number) {
  // Widened first, so INT_MIN gives 2147483648 instead of overflowing. The sign is dropped: prefix
  // "x" and -5 give "x5".
  long long magnitude = std::llabs(static_cast<long long>(number));
  std::string out = prefix ? prefix : "";
  out += std::to_string(magnitude);
  return out;
}

}  // namespace

void quicksort_int_pair(int* keys, int* companions, int lo, int hi) {
  quicksort_pair(keys, companions, lo, hi);
}

void quicksort_float_pair(float* keys, int* companions, int lo, int hi) {
  quicksort_pair(keys, companions, lo, hi);
}

// Inverts n = i + nx * (j + ny * k), with i running fastest. For nx 4 and ny 3, n = 27 gives i =
// 3, t = 6, j = 0, k = 2. nx and ny must be nonzero.
void grid_index_to_ijk(int n, int nx, int ny, int* i, int* j, int* k, int print_flag) {
  int ii = n % nx;
  int t = (n - ii) / nx;
  int jj = t % ny;
  int kk = (t - jj) / ny;
  *i = ii;
  *j = jj;
  *k = kk;
  if (print_flag == 1) object_log(0, "grid position= %d %d %d\n", ii, jj, kk);
}

int round_nearest(float x) {
  double twice = 2.0 * static_cast<double>(x);
  if (std::isnan(twice)) return 0;
  if (twice >= 4294967294.0) return INT32_MAX;
  if (twice <= -4294967296.0) return INT32_MIN;
  long long a = static_cast<long long>(twice);  // truncates toward zero
  long long r = a > 0 ? (a >> 1) + (a & 1) : (a >> 1);
  return static_cast<int>(r);
}

// Tabulates integer square roots for 0 to n * n inclusive. With an owner the table is allocated
// through that object under the name "isqrt"; with owner 0 it is a tracked block to be released
// with km_free.
int* make_isqrt_table(std::int32_t owner, int n, int mode) {
  if (n < 0) n = 0;
  std::int64_t entries = static_cast<std::int64_t>(n) * n + 1;
  int* table = owner != 0 ? malloc_Z_of<int>(owner, malloc_plain, entries, nullptr, "isqrt")
                          : static_cast<int*>(km_malloc(entries * static_cast<std::int64_t>(sizeof(int))));
  std::int64_t nn = static_cast<std::int64_t>(n) * n;
  // Mode 0 rounds the root down: n = 3 gives 0 1 1 1 2 2 2 2 2 3.
  if (mode == 0) {
    for (int j = 0; j < n; ++j)
      for (std::int64_t m = static_cast<std::int64_t>(j) * j; m < static_cast<std::int64_t>(j + 1) * (j + 1);
           ++m)
        table[m] = j;
    table[nn] = n;
  } else if (mode == 1) {
    table[0] = 0;
    // Mode 1 rounds the root to the nearest integer: i = 2 covers 3 to 6, and 7 already belongs to
    // 3.
    for (int i = 1; i < n; ++i) {
      std::int64_t ii = static_cast<std::int64_t>(i) * i;
      for (std::int64_t m = ii - i + 1; m <= ii + i; ++m) table[m] = i;
    }
    // The range for n stops at n * n, the last entry; its full width would run past the table.
    for (std::int64_t m = nn - n + 1; m <= nn; ++m)
      if (m >= 1) table[m] = n;
  }
  return table;
}

int is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0; }

void to_lower_string(char* text) { map_string(text, lower_map()); }

void to_upper_string(char* text) { map_string(text, upper_map()); }

float exp_float(float x) { return std::exp(x); }

// NaN counts as near zero; the comparison alone would be false for it.
int is_near_zero(float x) { return std::isnan(x) || std::fabs(x) <= 1e-20f ? 1 : 0; }

// Returns the 1-based position of the first match, 0 for none: "bc" in "abcd" gives 2. An empty
// pattern matches only an empty text.
int find_substring(const char* pattern, const char* text) {
  std::size_t pl = std::strlen(pattern);
  std::size_t tl = std::strlen(text);
  if (pl == 0) return tl == 0 ? 1 : 0;
  if (pl > tl) return 0;
  const char* at = std::strstr(text, pattern);
  return at ? static_cast<int>(at - text) + 1 : 0;
}

void fill_ints(int* array, int value, int count) {
  for (int i = 0; i < count; ++i) array[i] = value;
}

// Rows suit row vectors multiplied from the left: a quarter turn about z (q0 = q3 = 0.7071) gives
// row0 = 0 1 0, taking x to y.
int quaternion_to_matrix(int normalise, float q0, float q1, float q2, float q3, float* row0, float* row1,
                         float* row2) {
  float a = q0 * q0, b = q1 * q1, c = q2 * q2, d = q3 * q3;
  row0[0] = a + b - c - d;
  row0[1] = 2.0f * (q1 * q2 + q0 * q3);
  row0[2] = 2.0f * (q1 * q3 - q0 * q2);
  row1[0] = 2.0f * (q1 * q2 - q0 * q3);
  row1[1] = a + c - b - d;
  row1[2] = 2.0f * (q2 * q3 + q0 * q1);
  row2[0] = 2.0f * (q1 * q3 + q0 * q2);
  row2[1] = 2.0f * (q2 * q3 - q0 * q1);
  row2[2] = a + d - b - c;
  if (normalise == 1) {
    // This is the squared length, by which every entry is scaled: (2, 0, 0, 0) gives 4 on the
    // diagonal, then 1. The quaternion must not be zero.
    float norm = a + b + c + d;
    for (float* row : {row0, row1, row2})
      for (int k = 0; k < 3; ++k) row[k] /= norm;
  }
  return 1;
}

void zero_bytes(void* pointer, std::size_t n) {
  if (n > 0) std::memset(pointer, 0, n);
}

// Ends a line at LF, CR or CR LF and leaves the ending out. A blank line returns 1 with empty
// text; 0 means nothing was left to read.
int read_line(std::string& line, std::FILE* stream) {
  line.clear();
  if (std::feof(stream)) return 0;
  bool any = false;
  for (;;) {
    int ch = std::fgetc(stream);
    if (ch == EOF) return any ? 1 : 0;  // a last line ended only by the end of the file counts
    any = true;
    if (ch == '\n') return 1;
    if (ch == '\r') {
      int next = std::fgetc(stream);
      if (next != '\n' && next != EOF) std::ungetc(next, stream);
      return 1;
    }
    // Characters past the limit are read but dropped, so the next call still starts on the next
    // line.
    if (line.size() < static_cast<std::size_t>(read_line_limit)) line.push_back(static_cast<char>(ch));
  }
}

// buffer must hold read_line_limit + 1 bytes; it becomes an empty string when 0 is returned.
int read_line(char* buffer, std::FILE* stream) {
  std::string line;
  int r = read_line(line, stream);
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  return r;
}

void insert_number_in_string(int position, const char* prefix, int number, char* text) {
  std::string insert = number_text(prefix, number);
  std::size_t length = std::strlen(text);
  std::size_t at = position < 0 ? 0 : std::min(static_cast<std::size_t>(position), length);
  // The tail moves first, with its NUL, and may overlap its old place. "ab.c" with position 2,
  // prefix "_" and 7 becomes "ab_7.c"; text must have room for the added characters.
  std::memmove(text + at + insert.size(), text + at, length - at + 1);
  std::memcpy(text + at, insert.data(), insert.size());
}

void insert_number_in_string(std::size_t position, const char* prefix, int number, std::string& text) {
  text.insert(std::min(position, text.size()), number_text(prefix, number));
}

}  // namespace pbq
