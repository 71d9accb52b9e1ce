/*
 * Checks on local values how the fixed-width atom fields are cut and terminated, how a TER
 * boundary is recognised, how wildcard entries are scored and how a read mode carries its TER
 * request.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pbq/foundation/atom_record.h"

namespace {

TEST(AtomRecord, TerRecordAndBoundaryTest) {
  const pbq::atom_record t = pbq::make_ter_record();
  EXPECT_STREQ(t.name, "TER");
  EXPECT_STREQ(t.residue, "TER");
  EXPECT_EQ(t.chain, 'T');
  EXPECT_EQ(t.chain_end, '\0');
  EXPECT_EQ(t.x, 0.0f);
  EXPECT_EQ(t.residue_number, 0);
  EXPECT_EQ(t.serial, 0);
  EXPECT_TRUE(pbq::is_ter_record(t));

  pbq::atom_record a{};
  pbq::set_atom_name(a, "TERM");  // boundaries go by the first three characters
  EXPECT_TRUE(pbq::is_ter_record(a));
  pbq::set_atom_name(a, "CA  ");
  EXPECT_FALSE(pbq::is_ter_record(a));
}

TEST(AtomRecord, FieldSettersCutAndTerminate) {
  pbq::atom_record a;
  // Leaves no zero byte in the record, so each terminator found below was written by a setter.
  std::memset(&a, 'x', sizeof a);
  pbq::set_atom_name(a, "HG212");
  pbq::set_atom_residue(a, "ALAX");
  EXPECT_EQ(std::string(a.name, 4), "HG21");
  EXPECT_EQ(a.name_end, '\0');
  EXPECT_EQ(pbq::atom_name_length(a), 4u);
  EXPECT_STREQ(a.residue, "ALA");
  pbq::set_atom_residue(a, "K");
  EXPECT_EQ(pbq::atom_residue_length(a), 1u);
  EXPECT_EQ(a.residue[1], '\0');
}

TEST(AtomRecord, SpecificityAndReadMode) {
  pbq::assignment_entry e{{'C', 'A', '?', '?'}, {'?', '?', '?', '?'}, '?', 1.7f, 0};
  // Scores here are 2^k - 1 for k literal characters: two give 3, four name plus three residue
  // characters give 127, and the chain makes it 255. A blank in the name counts, a '?' does not.
  EXPECT_EQ(pbq::assignment_specificity(e), 3);
  pbq::assignment_entry f{{'C', 'A', ' ', ' '}, {'A', 'L', 'A', ' '}, '?', 1.5f, 0};
  EXPECT_EQ(pbq::assignment_specificity(f), 127);
  f.chain = 'A';
  EXPECT_EQ(pbq::assignment_specificity(f), 255);

  for (int m = 0; m <= 2; ++m) {
    EXPECT_EQ(pbq::read_mode_base(m), m);
    // The complement turns 0, 1, 2 into -1, -2, -3, so mode 0 can carry the flag too, which a
    // minus sign could not do.
    EXPECT_EQ(pbq::read_mode_base(~m), m);
    EXPECT_FALSE(pbq::read_mode_wants_ter(m));
    EXPECT_TRUE(pbq::read_mode_wants_ter(~m));
  }
}

}  // namespace
