// trimtext, nexttext, upcase, lowcase
#include "mdveltor/textutil.h"

namespace mdveltor {

namespace {
// Finds where the visible part of a text starts and ends and changes letter case in place, by
// character code without the locale. Positions count from 1, leaving 0 for nothing visible.
inline bool aboveBlank(char c) { return static_cast<unsigned char>(c) > ' '; }
}  // namespace

// A NUL ends the scan; "ab c  " gives 4.
int trimtext(std::string_view text) {
  int last = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i)
    if (aboveBlank(text[i])) last = static_cast<int>(i) + 1;
  return last;
}

// A NUL is passed over like a blank.
int nexttext(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (aboveBlank(text[i])) return static_cast<int>(i) + 1;
  return 0;
}

void upcase(std::span<char> text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void lowcase(std::span<char> text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

void upcase(std::string& text) { upcase(std::span<char>(text.data(), text.size())); }
void lowcase(std::string& text) { lowcase(std::span<char>(text.data(), text.size())); }

}  // namespace mdveltor
