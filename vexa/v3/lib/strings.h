// Bounded text helpers of the support library: lengths, copies, comparisons
// and searches with 64-bit limits that refuse null pointers instead of
// failing on them.
#pragma once

#include <cstdint>

// Length of a zero-terminated text; 0 for nullptr.
uint64_t v3StrBytes(const char* text);

// Copies `text` with its terminator into `destination`, which holds
// `maximum` characters. 0, or -1 (destination untouched) for a null pointer,
// a maximum of 0, or a text of `maximum` characters or more.
[[nodiscard]] int v3StrCopy(char* destination, const char* text, uint64_t maximum);

// Compares at most `maximum` characters, stopping at the first difference or
// terminator; returns the difference of the two unsigned characters there (0
// when equal). With a null text or a maximum of 0: 0 when both pointers are
// the same, else -1.
int v3StrCmp(const char* a, const char* b, uint64_t maximum);

// The first `character` within `maximum` characters and before the
// terminator, or nullptr.
const char* v3StrChar(const char* text, int character, uint64_t maximum);
char* v3StrChar(char* text, int character, uint64_t maximum);
