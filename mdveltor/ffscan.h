// Record scanning for the force-field set-up: the keyword of a parameter
// record or keyfile line, its values, class keys of the parameter tables, and
// the engine log.
#pragma once

#include <string>
#include <string_view>

#include "mdveltor/enginelog.h"
#include "platform/recordfmt.h"

namespace mdveltor {

// One 80-column record being scanned: the text, the keyword (first token,
// upper case, 20 columns) and the position after the keyword.
struct ScanRecord {
  std::string text;     // exactly 80 columns
  std::string keyword;  // blank-padded to 20 columns
  int next = 1;         // 1-based position after the keyword

  explicit ScanRecord(std::string_view record);
  // True when the first word is `name` exactly (any case); `name` is given
  // without its trailing blank.
  bool is(std::string_view name) const;
  // The text from position `next` to column 80.
  std::string_view rest() const { return restAt(next); }
  std::string_view restAt(int pos) const;
};

// Keyfile line i (1-based) as an 80-column record.
std::string keyRecord(int i);

// Token tools on a record, positions 1-based, `next` read and advanced.
std::string tokenAt(std::string_view text, int& next, int width);   // a run above blank
std::string wordAt(std::string_view text, int& next, int width);    // a word starting with a letter
std::string quotedAt(std::string_view text, int& next, int width);  // text between double quotes
int numberAt(std::string_view text, int& next);                     // signed integer, 0 if none

// Class numbers usable in the text keys of the parameter tables: 0..999 (a
// negative class is keyed by its digits). Larger ones would need four digits
// and could collide with other keys.
inline bool keyableClass(int c) { return c >= -999 && c <= 999; }

// The three-digit key piece of a class ("007"); "***" for a class that cannot
// be keyed, which matches no stored key.
std::string classKey(int c);

// Key rules of the class-keyed tables.
std::string pairKey(int c1, int c2);            // smaller class first
std::string tripleKey(int c1, int c2, int c3);  // outer classes ordered, centre in the middle
std::string torsionKey(int c1, int c2, int c3, int c4);
std::string orderKey(int c1, int c2, int c3);  // as given
std::string orderKey(int c1, int c2, int c3, int c4);

// True when the key field holds no key (all blank, or never set).
template <class Text>
bool emptyKey(const Text& key) {
  for (char ch : key.c) {
    if (ch == '\0') return true;
    if (static_cast<unsigned char>(ch) > ' ') return false;
  }
  return true;
}

// The integer nearest to x, halves away from zero.
long long nint(double x);

}  // namespace mdveltor
