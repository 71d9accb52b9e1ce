/*
 * Pins down the two lookups that lead from an atom name to a radius: the first two characters of a
 * name give a one-byte element code, and such a code gives a radius. The two are tested apart,
 * each with its own codes.
 */
#include <gtest/gtest.h>

#include "pbq/molecule/elements.h"

namespace {

TEST(Elements, CodesFromNames) {
  const struct {
    const char* name;
    char code;
  } cases[] = {
      {"CL1", 'L'}, {"CU", 'u'}, {"FE", 'E'}, {"fe", 'E'}, {"SE", 'N'}, {"1HB", 'H'}, {"XX", 'U'},
      {"CA", 'C'},  {"cl", 'L'}, {"BR", 'R'}, {"B", 'B'},  {"SI", 'I'}, {"SG", 'S'},  {"MN", 'A'},
      {"MG", 'M'},  {"LI", 'T'}, {"ZN", 'Z'}, {"K", 'K'},  {"F", 'F'},  {"OXT", 'O'}, {"ND1", 'N'},
  };
  // A one-letter name such as K passes its closing NUL as the second character.
  for (const auto& c : cases) EXPECT_EQ(pbq::element_code_of_name(c.name[0], c.name[1]), c.code) << c.name;
}

TEST(Elements, RadiusTableCoversEveryByte) {
  EXPECT_FLOAT_EQ(pbq::element_radius('Z'), 0.0f);
  EXPECT_FLOAT_EQ(pbq::element_radius('L'), 1.9f);
  EXPECT_FLOAT_EQ(pbq::element_radius('C'), 1.7f);
  EXPECT_FLOAT_EQ(pbq::element_radius('3'), 1.0f);
  EXPECT_FLOAT_EQ(pbq::element_radius('N'), 1.65f);
  EXPECT_FLOAT_EQ(pbq::element_radius('O'), 1.6f);
  EXPECT_FLOAT_EQ(pbq::element_radius('F'), 1.2f);
  EXPECT_FLOAT_EQ(pbq::element_radius('U'), 1.9f);
  // Bytes above 127 are codes like any other, not negative indices.
  EXPECT_FLOAT_EQ(pbq::element_radius(static_cast<char>(0xE9)), 1.9f);
  EXPECT_FLOAT_EQ(pbq::element_radius(static_cast<char>(0x80)), 1.9f);
}

}  // namespace
