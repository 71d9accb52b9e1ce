/*
 * Cuts keyfile and parameter lines into fixed-width records and builds the text keys of the
 * parameter tables. ScanRecord finds the keyword once; callers then walk the values with tokenAt,
 * wordAt, quotedAt or numberAt, each of which moves the caller's own position. The key builders
 * join three-column pieces from classKey, choosing one direction so that a bonded group gives the
 * same key whichever end it is read from.
 */
#include "mdveltor/ffscan.h"

#include <cmath>
#include <cstdlib>

#include "mdveltor/blocks/control.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/textutil.h"

namespace mdveltor {

// NULs become blanks before parsing, so a line that was never set scans as blank instead of ending
// early.
ScanRecord::ScanRecord(std::string_view record) : text(record.substr(0, kKeyWidth)) {
  text.resize(kKeyWidth, ' ');
  for (char& ch : text)
    if (ch == '\0') ch = ' ';
  KeyLine k = parseKeyLine(text);
  keyword = k.keyword;
  next = k.next;
}

// The blank after the name is required, so BONDUNIT does not match a longer word that starts with
// it. A name as long as the keyword field cannot match, having no room for that blank.
bool ScanRecord::is(std::string_view name) const {
  return name.size() < keyword.size() && keyword.compare(0, name.size(), name) == 0 &&
         keyword[name.size()] == ' ';
}

// The view points into this record's text and must not outlive it; a position past the end gives
// an empty view.
std::string_view ScanRecord::restAt(int pos) const {
  std::string_view t(text);
  if (pos < 1) pos = 1;
  if (static_cast<std::size_t>(pos) > t.size()) return {};
  return t.substr(static_cast<std::size_t>(pos - 1));
}

std::string keyRecord(int i) {
  std::string s(keytext.keylines(i).view());
  for (char& ch : s)
    if (ch == '\0') ch = ' ';
  return s;
}

std::string tokenAt(std::string_view text, int& next, int width) {
  std::string out(static_cast<std::size_t>(width), ' ');
  gettext(text, std::span<char>(out.data(), out.size()), next);
  return out;
}

std::string wordAt(std::string_view text, int& next, int width) {
  std::string out(static_cast<std::size_t>(width), ' ');
  getword(text, std::span<char>(out.data(), out.size()), next);
  return out;
}

std::string quotedAt(std::string_view text, int& next, int width) {
  std::string out(static_cast<std::size_t>(width), ' ');
  getstring(text, std::span<char>(out.data(), out.size()), next);
  return out;
}

int numberAt(std::string_view text, int& next) {
  int v = 0;
  getnumb(text, v, next);
  return v;
}

std::string classKey(int c) {
  if (!keyableClass(c)) return "***";
  std::string out(3, ' ');
  int size = 3;
  numeral(c, std::span<char>(out.data(), out.size()), size);
  return out;
}

// Classes are compared as numbers, so (12, 7) and (7, 12) both give "007012".
std::string pairKey(int c1, int c2) {
  return c1 <= c2 ? classKey(c1) + classKey(c2) : classKey(c2) + classKey(c1);
}

std::string tripleKey(int c1, int c2, int c3) {
  return c1 <= c3 ? classKey(c1) + classKey(c2) + classKey(c3) : classKey(c3) + classKey(c2) + classKey(c1);
}

// The two middle classes decide the direction, and the outer ones only when those are equal: (5,
// 3, 2, 1) is reversed to "001002003005".
std::string torsionKey(int c1, int c2, int c3, int c4) {
  bool forward = c2 < c3 || (c2 == c3 && c1 <= c4);
  return forward ? classKey(c1) + classKey(c2) + classKey(c3) + classKey(c4)
                 : classKey(c4) + classKey(c3) + classKey(c2) + classKey(c1);
}

std::string orderKey(int c1, int c2, int c3) { return classKey(c1) + classKey(c2) + classKey(c3); }

std::string orderKey(int c1, int c2, int c3, int c4) {
  return classKey(c1) + classKey(c2) + classKey(c3) + classKey(c4);
}

long long nint(double x) { return static_cast<long long>(std::llround(x)); }

}  // namespace mdveltor
