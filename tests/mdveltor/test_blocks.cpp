/*
 * Checks what the engine relies on in its global blocks: a reset clears numbers and text up to the
 * last element, the entries of one atom are adjacent in memory, and fixed-length text is padded
 * with blanks or cut.
 */
#include <gtest/gtest.h>

#include "mdveltor/blocks/all.h"

namespace mdveltor {
namespace {

TEST(Blocks, StartZeroAndResetToZero) {
  resetEngineState();
  EXPECT_EQ(atomxyz.n, 0);
  atomxyz.n = 7;
  atomxyz.x(kMaxAtom) = 1.5;
  links.attached(kMaxVal, kMaxAtom) = 3;
  keytext.keylines(kMaxKey).set("LAST");
  fnames.basename = "some/where/base.xyz";
  fnames.baselen = 15;
  vdwpair.epsilon(kMaxClass, 1) = 2.0;
  resetEngineState();
  EXPECT_EQ(atomxyz.n, 0);
  EXPECT_EQ(atomxyz.x(kMaxAtom), 0.0);
  EXPECT_EQ(links.attached(kMaxVal, kMaxAtom), 0);
  EXPECT_EQ(keytext.keylines(kMaxKey).trimmed(), "");
  EXPECT_TRUE(fnames.basename.empty());
  EXPECT_EQ(fnames.baselen, 0);
  EXPECT_EQ(vdwpair.epsilon(kMaxClass, 1), 0.0);
}

TEST(Blocks, ColumnEntriesAreContiguous) {
  // attached(k, i): the five entries of one atom sit side by side.
  EXPECT_EQ(&links.attached(2, 10) - &links.attached(1, 10), 1);
  // The first index runs fastest, so neighbouring atoms lie kMaxVal entries apart.
  EXPECT_EQ(&links.attached(1, 11) - &links.attached(1, 10), kMaxVal);
}

TEST(Blocks, FixedTextPadsCutsAndCompares) {
  FText<5> t{};
  EXPECT_EQ(t.trimmed(), "");  // never set: NULs
  t.set("ab");
  EXPECT_EQ(t.view(), "ab   ");
  t.set("abcdefg");
  EXPECT_EQ(t.view(), "abcde");
  // Trailing blanks do not count in a comparison, but a mere prefix is not equal.
  EXPECT_TRUE(t == "abcde  ");
  EXPECT_FALSE(t == "abcd");
}

}  // namespace
}  // namespace mdveltor
