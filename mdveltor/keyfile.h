// The keyfile and the keyword-scanning convention of every reader.
//
// Each reader visits the keyfile lines in file order, takes the first token
// (20 characters, upper-cased) as the keyword and compares it with its
// keyword followed by one blank, so the first word must equal the keyword
// in any mix of case. Values come from the rest of the line. A later line
// overrides an earlier one; unknown keywords are passed over.
//
//   forEachKeyLine([](const KeyLine& k) {
//     if (k.is("DIGITS")) rec::freeRead(k.rest(), msgctl.digits);
//   });
#pragma once

#include <string>
#include <string_view>

#include "mdveltor/blocks/control.h"

namespace mdveltor {

struct KeyLine {
  std::string record;   // the whole record (80 columns for keyfile lines)
  std::string keyword;  // first token, cut or blank-padded to the keyword width, upper case
  int next = 1;         // position after the keyword

  // The first word equals kw (compared with kw followed by a blank).
  bool is(std::string_view kw) const;
  // The first word begins with kw.
  bool startsWith(std::string_view kw) const;
  // The record from `next` to its end.
  std::string_view rest() const;
};

// Splits a record by the convention. width: 20, or 25 for the
// Poisson-Boltzmann term's reader.
KeyLine parseKeyLine(std::string_view record, int width = 20);

// Calls f(const KeyLine&) for every keyfile line in order.
template <class F>
void forEachKeyLine(F&& f, int width = 20) {
  for (int i = 1; i <= keytext.nkeylines; ++i) f(parseKeyLine(keytext.keylines(i).view(), width));
}

// Writes an ECHO record's text to the engine log; `first` is true until the
// first echo of a file, which is preceded by an empty line.
void echoLine(const KeyLine& line, bool& first);

// Finds and loads the keyfile into keytext and echoes its ECHO lines.
void getkey();
// Output-control keywords into msgctl and outctl.
void control();

}  // namespace mdveltor
