/*
 * Sorts atoms into one-character element codes by the first two characters of their names and
 * gives each code a radius. The radii sit in a 256-entry table shared by the whole process, which
 * element_radius fills on its first call unless init_element_radii ran before.
 */
#include "pbq/molecule/elements.h"

#include <initializer_list>

namespace pbq {
namespace {

float g_element_radius[256];
bool g_element_radii_filled = false;

}  // namespace

// Only ASCII letters are upper-cased, so "cl" and "CL" both give 'L'. A leading digit 1 to 4 means
// hydrogen ("1HB" gives 'H'), while a leading blank gives 'U'.
char element_code_of_name(char first, char second) {
  const auto up = [](char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch; };
  const char c = up(first), d = up(second);
  switch (c) {
    case 'H':
    case '1':
    case '2':
    case '3':
    case '4': return 'H';
    case 'C': return d == 'L' ? 'L' : d == 'U' ? 'u' : 'C';
    case 'N': return 'N';
    case 'O': return 'O';
    case 'P': return 'P';
    case 'Z': return 'Z';
    case 'L': return 'T';
    case 'K': return 'K';
    case 'B': return d == 'R' ? 'R' : 'B';
    case 'F': return d == 'E' ? 'E' : 'F';
    case 'S': return d == 'I' ? 'I' : d == 'E' ? 'N' : 'S';
    case 'M': return d == 'N' ? 'A' : 'M';
    default: return 'U';
  }
}

void init_element_radii() {
  // Codes without a line of their own below, such as 'S' or 'P', keep this 1.9.
  for (float& r : g_element_radius) r = 1.9f;
  g_element_radius[static_cast<unsigned char>('C')] = 1.7f;
  for (char h : {'H', '1', '2', '3', '4'}) g_element_radius[static_cast<unsigned char>(h)] = 1.0f;
  g_element_radius[static_cast<unsigned char>('N')] = 1.65f;
  g_element_radius[static_cast<unsigned char>('O')] = 1.6f;
  g_element_radius[static_cast<unsigned char>('F')] = 1.2f;
  g_element_radius[static_cast<unsigned char>('Z')] = 0.0f;
  g_element_radii_filled = true;
}

float element_radius(char code) {
  if (!g_element_radii_filled) init_element_radii();
  // Codes are bytes: a byte above 127 must not index below the table.
  return g_element_radius[static_cast<unsigned char>(code)];
}

}  // namespace pbq
