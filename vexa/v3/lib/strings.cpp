/*
 * Bounded scans stop at the terminator or the limit, whichever comes first, so only the length
 * helper needs terminated text; null pointers are answered before any byte is read.
 */
#include "vexa/v3/lib/strings.h"

#include <cstring>

#include "vexa/v3/lib/v3codes.h"

uint64_t v3StrBytes(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

int v3StrCopy(char* destination, const char* text, uint64_t maximum) {
  if (destination == nullptr || text == nullptr || maximum == 0) return V3_ERR_OTHER;
  // Look no further than `maximum` characters: the text need not be
  // terminated inside the bound.
  uint64_t n = strnlen(text, maximum);
  if (n >= maximum) return V3_ERR_OTHER;
  // With maximum 4, "abc" gives n = 3 and moves 4 bytes, terminator included; memmove also allows
  // overlapping buffers.
  std::memmove(destination, text, n + 1);
  return V3_OK;
}

int v3StrCmp(const char* a, const char* b, uint64_t maximum) {
  if (a == nullptr || b == nullptr || maximum == 0) return a == b ? 0 : -1;
  for (uint64_t i = 0; i < maximum; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    // Both bytes are equal here, so one zero test ends both texts.
    if (ca == 0) break;
  }
  return 0;
}

const char* v3StrChar(const char* text, int character, uint64_t maximum) {
  if (text == nullptr) return nullptr;
  unsigned char c = static_cast<unsigned char>(character);
  // Searching for character 0 gives nullptr, unlike strchr.
  for (uint64_t i = 0; i < maximum && text[i] != '\0'; ++i)
    if (static_cast<unsigned char>(text[i]) == c) return text + i;
  return nullptr;
}

char* v3StrChar(char* text, int character, uint64_t maximum) {
  // The const cast selects the other overload; without it this would call itself endlessly.
  return const_cast<char*>(v3StrChar(static_cast<const char*>(text), character, maximum));
}
