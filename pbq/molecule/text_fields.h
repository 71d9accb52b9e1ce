// Bounded line and field reading shared by the structure-file readers.
//
// Every reader takes its fields from a line held as a std::string: columns
// beyond the end of a short line read as blanks, numbers are parsed without
// locale and without reading past the field, and a field that does not hold
// a number leaves the target as it was.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pbq::text {

// Reads one line ended by LF (or the end of the file) into `line`, keeping
// at most `keep` characters; a CR directly before the LF belongs to the line
// end and is dropped. A last line without LF is returned like any other.
// Returns false only when the stream held no more characters.
inline bool read_bounded_line(std::FILE* stream, std::string& line, std::size_t keep) {
  line.clear();
  bool any = false;
  for (;;) {
    const int ch = std::fgetc(stream);
    if (ch == EOF) break;
    any = true;
    if (ch == '\n') break;
    // One character beyond `keep` is held so that a CR there can be told
    // from a line that is really longer.
    if (line.size() <= keep) line.push_back(static_cast<char>(ch));
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > keep) line.resize(keep);
  return true;
}

// The character in 1-based column `c`, blank beyond the end of the line.
inline char column(std::string_view line, std::size_t c) {
  return c >= 1 && c <= line.size() ? line[c - 1] : ' ';
}

// Columns first..last (1-based, inclusive), cut at the end of the line.
inline std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
  if (first < 1 || first > line.size() || last < first) return {};
  const std::size_t end = last < line.size() ? last : line.size();
  return line.substr(first - 1, end - first + 1);
}

// Columns from `first` to the end of the line.
inline std::string_view columns_from(std::string_view line, std::size_t first) {
  if (first < 1 || first > line.size()) return {};
  return line.substr(first - 1);
}

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline bool all_blank(std::string_view s) {
  for (const char c : s)
    if (c != ' ') return false;
  return true;
}

inline std::string_view skip_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return s.substr(i);
}

namespace detail {
// White space, then an optional "+" that no other sign follows: what is
// left for from_chars, which takes "-" itself.
inline bool number_start(std::string_view s, std::string_view& t) {
  t = skip_space(s);
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) return false;
  }
  return true;
}
}  // namespace detail

// Reads a number at the start of `s` after white space (an optional sign,
// then the digits). On success stores it, moves `s` past it and returns
// true; text that is no number, or a value out of the type's range, is not
// read and leaves `out` alone.
inline bool take_int(std::string_view& s, int& out) {
  std::string_view t;
  if (!detail::number_start(s, t)) return false;
  int v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{}) return false;
  out = v;
  s = t.substr(static_cast<std::size_t>(p - t.data()));
  return true;
}

template <class F>
inline bool take_real(std::string_view& s, F& out) {
  std::string_view t;
  if (!detail::number_start(s, t)) return false;
  F v{};
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (ec != std::errc{}) return false;
  out = v;
  s = t.substr(static_cast<std::size_t>(p - t.data()));
  return true;
}

inline bool take_float(std::string_view& s, float& out) { return take_real(s, out); }
inline bool take_double(std::string_view& s, double& out) { return take_real(s, out); }

// The white-space separated tokens of a line.
inline std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t b = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace pbq::text
