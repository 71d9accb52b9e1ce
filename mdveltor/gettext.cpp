// gettext, getword, getstring, nextarg
#include <algorithm>

#include "mdveltor/textutil.h"

namespace mdveltor {

namespace {

// The unsigned cast makes bytes above 127 count as text; as signed chars they would compare below
// a blank.
inline bool aboveBlank(char c) { return static_cast<unsigned char>(c) > ' '; }
inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Copies text positions [first, last] (1-based) into out, cut or blank-padded.
void fill(std::span<char> out, std::string_view text, int first, int last) {
  // An empty range, last < first, gives n = 0 and an all-blank result.
  std::size_t n = last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
  n = std::min(n, out.size());
  std::copy_n(text.data() + (first - 1), n, out.data());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), ' ');
}

void blank(std::span<char> out) { std::fill(out.begin(), out.end(), ' '); }

}  // namespace

// Positions are 1-based. For "  bond 12" with next = 1 the token is "bond" and next becomes 7, the
// blank after it. With no token left, next stays unchanged and the token is blank.
void gettext(std::string_view text, std::span<char> token, int& next) {
  const int len = static_cast<int>(text.size());
  int first = std::max(next, 1);
  while (first <= len && !aboveBlank(text[first - 1])) ++first;
  if (first > len) {
    blank(token);
    return;
  }
  int end = first;
  while (end <= len && aboveBlank(text[end - 1])) ++end;
  fill(token, text, first, end - 1);
  next = end;
}

// A word starts at a letter, so leading digits and signs are skipped: "2CA" yields "CA".
void getword(std::string_view text, std::span<char> word, int& next) {
  const int len = static_cast<int>(text.size());
  int first = std::max(next, 1);
  while (first <= len && !isLetter(text[first - 1])) ++first;
  if (first > len) {
    blank(word);
  } else {
    int end = first;
    while (end <= len && aboveBlank(text[end - 1]) && text[end - 1] != ',') ++end;
    fill(word, text, first, end - 1);
    next = end;
  }
  // Steps over one comma, so "a,b" leaves next at 3, on the b. This also runs when no word was
  // found.
  if (next >= 1 && next <= len && text[next - 1] == ',') ++next;
}

void getstring(std::string_view text, std::span<char> string, int& next) {
  const int len = static_cast<int>(text.size());
  int open = std::max(next, 1);
  while (open <= len && text[open - 1] != '"') ++open;
  // Without an opening quote, open is past the end and so is close, so the one test below covers
  // both missing quotes.
  int close = open + 1;
  while (close <= len && text[close - 1] != '"') ++close;
  if (close > len) {
    blank(string);
    return;
  }
  fill(string, text, open + 1, close - 1);
  next = close + 1;
}

// Always reports that no argument is left, with text blanked.
void nextarg(std::span<char> text, bool& found) {
  blank(text);
  found = false;
}

}  // namespace mdveltor
