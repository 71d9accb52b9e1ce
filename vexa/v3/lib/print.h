// The support library's print engine: its own formatter with its own
// conversion letters, writing 8-bit or 16-bit character units into a string,
// an open v3File or standard output, never more than a given number of units.
//
// A conversion is "%", optional flags "-" (left-justify) and "0" (zero
// padding), a width (digits or "*": the next argument, 32-bit unsigned, 0
// meaning none), a precision ("." then digits or "*": the next argument,
// 32-bit; a negative one counts as none) and one letter:
//
//   c  character (int)             s  text of units, printed only with a precision
//   b  exactly precision bytes     u  uint32_t    v  uint64_t    w  v3U128
//   i  int32_t   j  int64_t        k  v3S128      X  uint32_t in hex
//   Y  uint64_t in hex             Z  v3U128 in hex
//   f  double, fixed               F  double, exponent form ("1.500000E3")
//   p  pointer, at least 8 hex digits                "%%" a literal "%"
//
// Reals are truncated, not rounded ("%.2f" of 2.999 prints 2.99); a NaN prints
// "NaN", infinities "+Inf" and "-+Inf". A real's text holds at most 52 units:
// an "f" whose integer part needs more is printed in exponent form, and a
// precision beyond the room left is shortened. Any other letter ends the
// conversion silently and uses no argument; a zero unit in the format ends
// the call. Width pads numbers and reals only; zero padding
// goes before the sign ("%05i" of -5 prints 000-5).
#pragma once

#include <cstdarg>
#include <cstdint>

struct v3File;

// Emits one unit to the target: `file` when given (16-bit units as two
// big-endian bytes), else the unit is stored at `position` when given, else
// it goes to standard output. -1 when the file or standard-output write
// fails, else 0.
int v3PrintChar(v3File* file, void* position, int unitWidth, uint32_t unit);

// Formats `format` (units of `unitWidth` bytes, 1 or 2) with `args` into
// `file`, else `string`, else standard output, emitting at most `maximum`
// units. Returns the number of units emitted. A maximum of 0, a null format
// or another unit width returns 0 at once. A string target gets no
// terminator. Output to a file is written before the call returns; a failed
// write loses its units and the engine goes on.
uint64_t v3PrintEngine(v3File* file, void* string, int unitWidth, uint64_t maximum, const void* format,
                       va_list args);

// 8-bit units to standard output without limit, then flushes it.
uint64_t v3PrintStdout(const char* format, ...);

// 8-bit units into `string` of `size` bytes: at most size - 1 units and a
// terminating zero after them. Returns the number of units; a null string or
// size 0 writes nothing.
uint64_t v3PrintString(char* string, uint64_t size, const char* format, ...);
uint64_t v3PrintStringV(char* string, uint64_t size, const char* format, va_list args);

// 8-bit units into an open v3File without limit; a null file does nothing.
uint64_t v3PrintFile(v3File* file, const char* format, ...);
