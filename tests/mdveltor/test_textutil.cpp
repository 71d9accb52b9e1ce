/*
 * Checks the text scanners and number converters on fixed-width text. Columns count from 1, and a
 * scanner takes next as its starting column and moves it past what it read, or leaves it alone
 * when it finds nothing. Outputs are spans whose width the caller sets, so results are padded with
 * blanks or cut to fit.
 */
#include <string>

#include "engine_test.h"
#include "mdveltor/textutil.h"

namespace mdveltor {
namespace {

// The span views the string's own storage: the string must already have its full width and must
// outlive the call.
std::span<char> sp(std::string& s) { return std::span<char>(s.data(), s.size()); }

TEST(TextUtil, TrimAndNext) {
  EXPECT_EQ(trimtext("ab  "), 2);
  EXPECT_EQ(trimtext("    "), 0);
  EXPECT_EQ(trimtext(std::string("ab\0cd", 5)), 2);  // nothing after a NUL counts
  EXPECT_EQ(trimtext("a\t"), 1);
  EXPECT_EQ(trimtext("\xe9 "), 1);  // codes above 127 are above blank
  EXPECT_EQ(nexttext("  \tx"), 4);
  EXPECT_EQ(nexttext("   "), 0);
  std::string s = "aZ-1q";
  upcase(s);
  EXPECT_EQ(s, "AZ-1Q");
  lowcase(s);
  EXPECT_EQ(s, "az-1q");
}

TEST(TextUtil, Tokens) {
  // The word keyword fills columns 3 to 9, so next becomes 10. A token wider than the output is
  // cut, but next still passes all of it: 14 after thirteen letters.
  struct Case {
    std::string text;
    int next;
    int width;
    std::string want;
    int wantNext;
  } cases[] = {
      {"  keyword value", 1, 8, "keyword ", 10},
      {"  keyword value", 10, 8, "value   ", 16},  // ends in the last column
      {"a,\"b\"", 1, 4, "a,\"b", 6},               // punctuation is ordinary
      {"verylongtoken", 1, 4, "very", 14},
      {"     ", 2, 3, "   ", 2},  // none: next unchanged
  };
  for (const Case& c : cases) {
    // Question marks reveal any column the routine fails to write.
    std::string out(static_cast<std::size_t>(c.width), '?');
    int next = c.next;
    gettext(c.text, sp(out), next);
    EXPECT_EQ(out, c.want) << c.text;
    EXPECT_EQ(next, c.wantNext) << c.text;
  }
}

TEST(TextUtil, Words) {
  std::string w(5, '?');
  int next = 1;
  getword("C1', 2.0", sp(w), next);
  EXPECT_EQ(w, "C1'  ");
  EXPECT_EQ(next, 5);  // after the comma
  next = 1;
  // A word must begin with a letter, so 12 is skipped and ab9x is taken from columns 4 to 7.
  getword("12 ab9x", sp(w), next);
  EXPECT_EQ(w, "ab9x ");
  EXPECT_EQ(next, 8);
  next = 1;
  getword("1 2 3", sp(w), next);
  EXPECT_EQ(w, "     ");
  EXPECT_EQ(next, 1);

  std::string s(6, '?');
  next = 1;
  // The closing quote is in column 19, so next is 20 although only six characters fit.
  getstring("atom \"water oxygen\" 8", sp(s), next);
  EXPECT_EQ(s, "water ");
  EXPECT_EQ(next, 20);
  next = 1;
  getstring("only \"one quote", sp(s), next);
  EXPECT_EQ(s, "      ");
  EXPECT_EQ(next, 1);

  std::string a(4, '?');
  bool found = true;
  nextarg(sp(a), found);
  EXPECT_FALSE(found);
  EXPECT_EQ(a, "    ");
}

TEST(TextUtil, Getnumb) {
  // A minus counts only directly before a digit, and a plus is not accepted. Failure gives 0 with
  // next unchanged.
  struct Case {
    std::string text;
    int next;
    int want;
    int wantNext;
  } cases[] = {
      {"  -12, 7", 1, -12, 6},
      {"  -12, 7", 6, 7, 9},
      {"abc", 1, 0, 1},
      {"- 5", 1, 0, 1},
      {"+5", 1, 0, 1},
      {"--5", 1, 0, 1},
      {"42", 1, 42, 3},
      {"7;8", 1, 7, 2},
      {"7_8", 1, 7, 2},
      {"12abc", 1, 12, 3},  // stops at the first non-digit
      {"2147483647", 1, 2147483647, 11},
      {"-2147483648", 1, -2147483647 - 1, 12},
      {"2147483648", 1, 0, 1},  // outside 32 bits: no number
      {"9999999999", 1, 0, 1},
      {"   ", 1, 0, 1},
  };
  for (const Case& c : cases) {
    // Starting from -99 shows that the zero results were really written.
    int value = -99, next = c.next;
    getnumb(c.text, value, next);
    EXPECT_EQ(value, c.want) << c.text << " from " << c.next;
    EXPECT_EQ(next, c.wantNext) << c.text << " from " << c.next;
  }
}

TEST(TextUtil, Numeral) {
  // A nonzero size asks for at least that many digits, zero-filled and left-aligned; size 0
  // right-aligns. On return size holds the digits written, so 123456 in three columns gives 456
  // and 3.
  struct Case {
    int value;
    int length;
    int size;
    std::string want;
    int wantSize;
  } cases[] = {
      {7, 3, 3, "007", 3},       {31, 3, 3, "031", 3},      {0, 3, 3, "000", 3},
      {12, 4, 4, "0012", 4},     {12345, 5, 4, "12345", 5}, {12345, 8, 4, "12345   ", 5},
      {-12, 6, 0, "    12", 2},  {123456, 3, 0, "456", 3},  {2147483647, 12, 0, "  2147483647", 10},
      {123456, 4, 2, "3456", 4},
  };
  for (const Case& c : cases) {
    int value = c.value, size = c.size;
    std::string text(static_cast<std::size_t>(c.length), '?');
    numeral(value, sp(text), size);
    EXPECT_EQ(text, c.want) << c.value;
    EXPECT_EQ(size, c.wantSize) << c.value;
    EXPECT_EQ(value, c.value < 0 ? -c.value : c.value);
  }
  // Kept out of the table because negating this value overflows an int.
  int most = -2147483647 - 1, size = 0;  // never writes past the text
  std::string text(4, '?');
  numeral(most, sp(text), size);
  EXPECT_EQ(text, "3648");
}

class Number : public EngineTest {};

TEST_F(Number, ValuesAndMessages) {
  openLog();
  EXPECT_EQ(number("  42"), 42);
  EXPECT_EQ(number("4a"), 0);
  EXPECT_EQ(number(""), 0);
  EXPECT_EQ(logText(), "");  // no message unless debug is on
  // The too-long message comes from the calls made before debug is set; the non-numeric one waits
  // for debug.
  EXPECT_EQ(number("12345678901"), 0);
  EXPECT_EQ(number("4294967296"), 0);  // ten digits beyond 32 bits
  msgctl.debug = 1;
  EXPECT_EQ(number("-4"), 0);
  EXPECT_EQ(logText(),
            " NUMBER  --  Input Text String is Too Long\n"
            "\n NUMBER  --  Non-Numeric Characters Found in Numeral String\n");
}

}  // namespace
}  // namespace mdveltor
