/*
 * Scans text records with plain loops, picks unit numbers and file names, and ends the run. The
 * scanners take a 1-based position, return blank-padded text or a number, and advance the position
 * only on success, so a caller can try another reading from the same place. The unit search and
 * the fatal exit both depend on the log unit held in iochan.
 */
#include "mdveltor/ffshim.h"

#include <cstdlib>
#include <stdexcept>

#include "mdveltor/blocks/control.h"
#include "mdveltor/border.h"
#include "platform/recordfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {
// The cast keeps bytes above 127 from turning negative, and so counting as blank, where char is
// signed.
bool above(char c) { return static_cast<unsigned char>(c) > ' '; }
// Also cuts: a text longer than the width loses its tail.
std::string pad(std::string s, int width) {
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}
}  // namespace

// In "  ab cd" from position 1 the token is "ab" and next becomes 5, the blank after it. A token
// wider than the field is cut, but next still passes all of it.
std::string shimGettext(std::string_view text, int& next, int width) {
  int n = static_cast<int>(text.size());
  int i = next;
  while (i <= n && !above(text[i - 1])) ++i;
  if (i > n) return pad("", width);
  int j = i;
  while (j <= n && above(text[j - 1])) ++j;
  next = j;
  return pad(std::string(text.substr(i - 1, j - i)), width);
}

// Everything before the first letter is skipped, digits included. One comma directly after the
// word is consumed: "12 CA,CB" gives "CA" and leaves next at 7, on the second word.
std::string shimGetword(std::string_view text, int& next, int width) {
  int n = static_cast<int>(text.size());
  int i = next;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  while (i <= n && !letter(text[i - 1])) ++i;
  if (i > n) return pad("", width);
  int j = i;
  while (j <= n && above(text[j - 1]) && text[j - 1] != ',') ++j;
  next = j;
  if (next <= n && text[next - 1] == ',') ++next;
  return pad(std::string(text.substr(i - 1, j - i)), width);
}

std::string shimGetstring(std::string_view text, int& next, int width) {
  std::size_t a = text.find('"', static_cast<std::size_t>(next - 1));
  if (a == std::string_view::npos) return pad("", width);
  std::size_t b = text.find('"', a + 1);
  if (b == std::string_view::npos) return pad("", width);
  // b is 0-based, so b + 2 is the 1-based column just after the closing quote.
  next = static_cast<int>(b) + 2;
  return pad(std::string(text.substr(a + 1, b - a - 1)), width);
}

// A result of 0 may mean a real zero or no number; only an advanced next tells them apart. A plus
// sign, a letter, or a blank after the minus ends the search with 0.
int shimGetnumb(std::string_view text, int& next) {
  int n = static_cast<int>(text.size());
  while (n > 0 && !above(text[n - 1])) --n;
  int i = next;
  bool neg = false;
  while (i <= n) {
    char c = text[i - 1];
    if (c >= '0' && c <= '9') break;
    if (c == '-' && !neg) { neg = true; ++i; continue; }
    if (!above(c) && !neg) { ++i; continue; }
    return 0;
  }
  if (i > n) return 0;
  long long v = 0;
  int j = i;
  while (j <= n && text[j - 1] >= '0' && text[j - 1] <= '9' && j - i < 10) {
    v = v * 10 + (text[j - 1] - '0');
    ++j;
  }
  // The magnitude is tested before the sign is applied, so 2147483648 gives 0 with either sign and
  // next stays put.
  if (v > 2147483647LL) return 0;
  next = j;
  return static_cast<int>(neg ? -v : v);
}

// The sign is dropped, so -7 and 7 both give "007"; four digits or more are not cut.
std::string shimNumeral3(int c) {
  int a = std::abs(c);
  std::string s = std::to_string(a);
  while (s.size() < 3) s.insert(s.begin(), '0');
  return s;
}

void fatal() {
  rec::writeEmpty(iochan.logunit);
  rec::writeRecord(iochan.logunit, " VELTOR is Unable to Continue; Terminating the Current Calculation");
  rec::writeEmpty(iochan.logunit);
  rec::close(iochan.logunit);
  // The log is closed before the callback takes over. Should the callback return, the abort keeps
  // the promise not to.
  if (shellCallbacks().ReportFaultyWorkUnit) shellCallbacks().ReportFaultyWorkUnit();
  std::abort();
}

}  // namespace mdveltor

namespace mdveltor {
// Nothing is reserved: the same number comes back until the caller opens it. The log unit is
// skipped even while closed.
int freeunit() {
  for (int u = 1; u <= 99; ++u) {
    if (u == 5 || u == iochan.logunit) continue;
    if (!rec::isOpen(u)) return u;
  }
  fatal();
}

std::string shimSuffixVersionOld(std::string name, std::string_view ext) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Only a dot after the last path mark counts as a suffix, so one in a directory name does not
  // stop ext from being added.
  std::size_t mark = name.find_last_of("/:~\\]");
  std::size_t dot = name.find('.', mark == std::string::npos ? 0 : mark + 1);
  if (dot == std::string::npos && !rec::exists(name)) name += "." + std::string(ext);
  if (!rec::exists(name)) return name;
  std::string last = name;
  // The search stops at the first gap: with name, name_2, name_3 and name_5 on disk the result is
  // name_3.
  for (int v = 2; v <= 9999; ++v) {
    std::string t = name + "_" + std::to_string(v);
    if (!rec::exists(t)) break;
    last = t;
  }
  return last;
}
}  // namespace mdveltor
