// Text utilities used by every reader of the engine.
//
// Texts are fixed-length: a text argument is the whole text (its length
// travels with it), an output text is filled to its full length (blank-
// padded). Positions are 1-based; `next` is read and advanced. A character
// is "above blank" when its code is greater than 32: tabs and other control
// characters count as blanks, codes 128..255 as above blank.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mdveltor {

// Position of the last character above blank before the first NUL; 0 if none.
int trimtext(std::string_view text);
// Position of the first character above blank; 0 if none.
int nexttext(std::string_view text);
// Letters a-z to A-Z (upcase) or A-Z to a-z (lowcase), in place.
void upcase(std::span<char> text);
void lowcase(std::span<char> text);
void upcase(std::string& text);
void lowcase(std::string& text);
// Next token (a run of characters above blank) from `next`.
void gettext(std::string_view text, std::span<char> token, int& next);
// Next word beginning with a letter, ended by a blank or a comma; one comma
// after it is stepped over.
void getword(std::string_view text, std::span<char> word, int& next);
// The characters between the next pair of double quotes.
void getstring(std::string_view text, std::span<char> string, int& next);
// Next signed decimal integer; 0 (and `next` unchanged) when there is none.
void getnumb(std::string_view text, int& value, int& next);
// Integer value of an unsigned numeral of at most 10 characters; 0 if not one.
int number(std::string_view text);
// Writes the decimal digits of |value| into the text: size 0 right-aligned,
// size > 0 from column 1 zero-padded to size characters. The caller's value
// becomes its absolute value; size returns the characters written.
void numeral(int& value, std::span<char> text, int& size);
// The engine is given no arguments: the text comes back blank, found false.
void nextarg(std::span<char> text, bool& found);

// Convenience: the blank-trimmed token of a text cut to `width` characters.
inline std::string trimmedCopy(std::string_view text) {
  return std::string(text.substr(0, static_cast<std::size_t>(trimtext(text))));
}

}  // namespace mdveltor
