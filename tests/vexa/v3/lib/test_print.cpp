/*
 * Checks the print functions from the text they produce, the count they return and the bytes they
 * leave alone. Most cases go through v3PrintString into a local buffer: a table covers the
 * conversions, and separate tests cover bounds, oversized reals and raw bytes. The 16-bit cases
 * call v3PrintEngine through a small variadic wrapper, since it takes a va_list. The file tests
 * open a v3File in a scratch directory and read it back through a separate stream, and the last
 * test captures standard output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "vexa/v3/lib/int128.h"
#include "vexa/v3/lib/print.h"
#include "vexa/v3/lib/vexafile.h"

namespace {

constexpr v3U128 kU128Max{~0ull, ~0ull};
// -2^127, whose magnitude does not fit the signed type, so its digits cannot be obtained by simply
// negating it.
constexpr v3S128 kS128Min{std::numeric_limits<int64_t>::min(), 0};
constexpr v3S128 kMinusOne{-1, ~0ull};
const double kInf = std::numeric_limits<double>::infinity();

// One row of the conversion table. The CASE macro turns the call into text and into a function
// that makes it, so rows with different argument types share one type.
struct Case {
  const char* call;  // the call as written, for failure messages
  const char* expect;
  // A plain function pointer, which a lambda converts to only if it captures nothing; the
  // arguments in a row must therefore be literals or names of this file's scope.
  uint64_t (*print)(char* buffer, uint64_t size);
};

// Each case formats into a roomy buffer through v3PrintString.
#define CASE(expect, ...)                                                                      \
  Case {                                                                                       \
#__VA_ARGS__, expect, [](char* b, uint64_t n) { return v3PrintString(b, n, __VA_ARGS__); } \
  }

// The letter sets the argument's size: u, v and w take 32, 64 and 128 bits unsigned, i, j and k
// the same signed, and X, Y and Z print hexadecimal. Some rows differ from standard printf. Zero
// padding goes before the sign, so -5 in "%05i" gives 000-5, and a text without precision prints
// nothing. In "%d%u" the unknown d prints nothing and takes no argument, so 7 goes to %u; in "%lu"
// the l is dropped and the u stays as a literal.
const Case kCases[] = {
    // Texts print only with a precision; width is ignored.
    CASE("0123456789", "%.99s", "0123456789"),
    CASE("", "%s", "0123456789"),
    CASE("abc", "%.*s", 3, "abcdef"),
    CASE("", "%.s", "abc"),
    CASE("", "%.5s", static_cast<const char*>(nullptr)),
    CASE("ab", "%10.2s", "abcdef"),
    CASE("", "%.*s", -1, "abc"),
    CASE("A|B", "%c|%5c", 'A', 'B'),
    // Integers, decimal and hexadecimal.
    CASE("0", "%u", 0u),
    CASE("4294967295", "%u", 0xFFFFFFFFu),
    CASE("18446744073709551615", "%v", ~0ull),
    CASE("-2147483648", "%i", std::numeric_limits<int32_t>::min()),
    CASE("-9223372036854775808", "%j", std::numeric_limits<int64_t>::min()),
    CASE("9223372036854775807", "%j", std::numeric_limits<int64_t>::max()),
    CASE("FF", "%X", 255u),
    CASE("0", "%X", 0u),
    CASE("FFFFFFFFFFFFFFFF", "%Y", ~0ull),
    CASE("000000000000001F", "%016Y", 0x1Full),
    CASE("00000000000001F4", "%016Y", 500ull),
    CASE("0000001F", "%p", reinterpret_cast<const void*>(0x1F)),
    CASE("123456789AB", "%p", reinterpret_cast<const void*>(0x123456789ABull)),
    // 128-bit values.
    CASE("340282366920938463463374607431768211455", "%w", kU128Max),
    CASE("18446744073709551616", "%w", (v3U128{1, 0})),
    CASE("0", "%w", (v3U128{0, 0})),
    CASE("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "%Z", kU128Max),
    CASE("10000000000000000", "%Z", (v3U128{1, 0})),
    CASE("0", "%Z", (v3U128{0, 0})),
    CASE("-1", "%k", kMinusOne),
    CASE("-170141183460469231731687303715884105728", "%k", kS128Min),
    CASE("170141183460469231731687303715884105727", "%k",
         (v3S128{std::numeric_limits<int64_t>::max(), ~0ull})),
    // Width, flags and the sign.
    CASE("  -42", "%5i", -42),
    CASE("-42  ", "%-5i", -42),
    CASE("42   ", "%-5u", 42u),
    CASE("000-5", "%05i", -5),
    CASE("0007|   499", "%04u|%6u", 7u, 499u),
    CASE("   42|42", "%*u|%*u", 5u, 42u, 0u, 42u),
    CASE("42|12345", "%-u|%3u", 42u, 12345u),
    CASE("  -12", "%5j", int64_t{-12}),
    // Reals: truncated, never rounded.
    CASE("2.53", "%.2f", 2.53003),
    CASE("2.53", "%.2f", (253 + 0.003) * 0.01),
    CASE("0.9", "%.1f", 0.96),
    CASE("2.99", "%.2f", 2.999),
    CASE("1.500000", "%f", 1.5),
    CASE("2", "%.0f", 2.9),
    CASE("300.149993", "%f", static_cast<double>(300.15f)),
    CASE("-0.500000", "%f", -0.5),
    CASE("   3.141", "%8.3f", 3.14159),
    CASE("-12.25   ", "%-9.2f", -12.25),
    CASE("0.000000", "%f", 0.0),
    CASE("NaN", "%f", std::nan("")),
    CASE("+Inf", "%f", kInf),
    CASE("-+Inf", "%.2f", -kInf),
    CASE("1.500000E3", "%F", 1500.0),
    CASE("5.000000E-1", "%F", 0.5),
    CASE("1.000000", "%F", 1.0),
    CASE("0.000000", "%F", 0.0),
    CASE("-1.23E4", "%.2F", -12345.0),
    CASE("9E-3", "%.0F", 0.009999),
    // Literals, unknown letters and argument order.
    CASE("100% done", "100%% done"),
    CASE("7", "%d%u", 7u),
    CASE("u", "%lu", 5u),
    CASE("[run-1F-FFFFFFFFFF:3]", "[%.*s-%X-%Y:%i]", 3, "run", 0x1Fu, 0xFFFFFFFFFFull, 3),
    CASE("ab", "ab%"),
};

TEST(PrintEngine, ConversionTable) {
  for (const Case& c : kCases) {
    char buffer[256];
    // The filler makes a missing terminator visible: the comparison would run on into '#'
    // characters.
    std::memset(buffer, '#', sizeof buffer);
    uint64_t n = c.print(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.expect) << c.call;
    // The returned count leaves out the terminator.
    EXPECT_EQ(n, std::strlen(c.expect)) << c.call;
  }
}

// Decimal 128-bit output agrees with the compiler's own 128-bit arithmetic.
TEST(PrintEngine, Decimal128AgreesWithCompilerArithmetic) {
  // The generator uses just shifts and exclusive or, so it must start from a nonzero state; zero
  // would stay zero. The fixed start makes the sequence repeatable.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 500; ++i) {
    // Shifting the high half by 0 to 63 bits varies the number of digits.
    v3U128 u{next() >> (i % 64), next()};
    unsigned __int128 x = (static_cast<unsigned __int128>(u.hi) << 64) | u.lo;
    std::string expect;
    // The loop body runs once before the test, so a value of 0 would still give the digit 0.
    do {
      expect.insert(expect.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
      x /= 10;
    } while (x != 0);
    char buffer[64];
    v3PrintString(buffer, sizeof buffer, "%w", u);
    ASSERT_EQ(buffer, expect);
    // The same bits are printed again as a signed value.
    v3S128 s{static_cast<int64_t>(u.hi), u.lo};
    v3PrintString(buffer, sizeof buffer, "%k", s);
    __int128 sx = static_cast<__int128>((static_cast<unsigned __int128>(u.hi) << 64) | u.lo);
    std::string sexpect = sx < 0 ? "-" : "";
    // The magnitude is formed in unsigned arithmetic because negating -2^127 as a signed value
    // would overflow.
    unsigned __int128 mag =
        sx < 0 ? 0 - static_cast<unsigned __int128>(sx) : static_cast<unsigned __int128>(sx);
    std::string digits;
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
      mag /= 10;
    } while (mag != 0);
    ASSERT_EQ(buffer, sexpect + digits);
  }
}

TEST(PrintString, StopsAtSizeMinusOneAndTerminates) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // A size of 8 leaves room for 7 characters and the terminator; index 8 is the first byte outside
  // and must keep its filler.
  EXPECT_EQ(v3PrintString(buffer, 8, "%.*s", 20, "abcdefghijklmnopqrst"), 7u);
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(buffer[8], '#');

  // Padding also stops at the bound, however wide the field.
  std::memset(buffer, '#', sizeof buffer);
  // The padding alone fills the 7 places, so the digit is cut off and the call must not go on for
  // four billion characters.
  EXPECT_EQ(v3PrintString(buffer, 8, "%*u", 4000000000u, 1u), 7u);
  EXPECT_STREQ(buffer, "       ");
  EXPECT_EQ(buffer[8], '#');

  std::memset(buffer, '#', sizeof buffer);
  // With a size of 1 there is room for the terminator alone, and with a size of 0 not even that is
  // written.
  EXPECT_EQ(v3PrintString(buffer, 1, "abc"), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '#');
  buffer[0] = '#';
  EXPECT_EQ(v3PrintString(buffer, 0, "abc"), 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(v3PrintString(nullptr, 8, "abc"), 0u);
  // A null format still ends the buffer: index 0 held '#' before the call.
  EXPECT_EQ(v3PrintString(buffer, 8, nullptr), 0u);
  EXPECT_EQ(buffer[0], '\0');
}

// Reals whose digits do not fit the conversion's scratch area are cut, never
// written past it: a huge integer part turns to exponent form, a huge
// precision is shortened.
TEST(PrintString, OversizedRealsAreCutSafely) {
  char buffer[512];
  uint64_t n = v3PrintString(buffer, sizeof buffer, "%f", 1.5e300);
  EXPECT_EQ(n, std::strlen(buffer));
  EXPECT_EQ(buffer[0], '1');
  EXPECT_EQ(buffer[1], '.');
  // The decimal point stands right after the first digit, so the exponent is the full 300.
  EXPECT_EQ(std::string(buffer).substr(std::strlen(buffer) - 4), "E300");

  v3PrintString(buffer, sizeof buffer, "%.400f", 0.25);
  std::string s = buffer;
  EXPECT_EQ(s.substr(0, 4), "0.25");
  // The requested 400 places are cut to what the scratch area holds; beyond "0.25" the remaining
  // places must be zeros.
  EXPECT_LE(s.size(), 52u);
  EXPECT_EQ(s.find_first_not_of('0', 4), std::string::npos);

  // The smallest positive double has the longest negative exponent, and it must survive although
  // the digits before it are shortened.
  v3PrintString(buffer, sizeof buffer, "%.400F", 5e-324);
  s = buffer;
  EXPECT_EQ(s.substr(s.size() - 5), "E-324");
  EXPECT_LE(s.size(), 52u);
}

TEST(PrintEngine, BytesConversionCopiesZerosToo) {
  const unsigned char raw[] = {'a', 0, 0xFF, 'z'};
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // The precision gives the number of bytes, so the zero does not end the copy: 4 bytes and the
  // two brackets make 6.
  EXPECT_EQ(v3PrintString(buffer, sizeof buffer, "<%.4b>", raw), 6u);
  // Seven bytes are compared to include the terminator; a string comparison would stop at the zero
  // inside.
  EXPECT_EQ(std::memcmp(buffer, "<a\0\xFFz>", 7), 0);
  // Without a precision the byte count is 0 and just the brackets are printed, as with a null
  // pointer.
  EXPECT_EQ(v3PrintString(buffer, sizeof buffer, "<%b>", raw), 2u);
  EXPECT_EQ(v3PrintString(buffer, sizeof buffer, "<%.4b>", static_cast<const void*>(nullptr)), 2u);
}

// Packs the variable arguments into the va_list that v3PrintEngine expects. The width is the size
// of a unit in bytes, 1 or 2, and applies to the format, the text arguments and the output alike.
uint64_t engine(v3File* file, void* string, int width, uint64_t maximum, const void* format, ...) {
  va_list args;
  va_start(args, format);
  uint64_t n = v3PrintEngine(file, string, width, maximum, format, args);
  va_end(args);
  return n;
}

TEST(PrintEngine, SixteenBitUnitsInFormatTextsAndString) {
  const char16_t format[] = u"%u:%.3s|%c%%";
  const char16_t text[] = u"\u00e9\u4e2dxyz";
  char16_t out[32] = {};
  uint64_t n = engine(nullptr, out, 2, 31, format, 42u, text, 0x263A);
  // Counted in units: "42:" is 3, the cut text 3, and '|', the character and '%' are 1 each,
  // together 9.
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(std::u16string(out), u"42:\u00e9\u4e2dx|\u263A%");

  // The maximum counts units, not bytes.
  char16_t small[8];
  std::fill(std::begin(small), std::end(small), u'#');
  EXPECT_EQ(engine(nullptr, small, 2, 3, format, 12345u, text, 'c'), 3u);
  // Index 3 keeps its filler, so the engine itself adds no terminator; the earlier comparison
  // works because out was zeroed first.
  EXPECT_EQ(std::u16string(small, 4), u"123#");

  // Any unit width other than 1 or 2 has no meaning here: 3 is refused with a count of 0, and so
  // is a maximum of 0.
  EXPECT_EQ(engine(nullptr, out, 3, 31, format, 1u), 0u);
  EXPECT_EQ(engine(nullptr, out, 1, 0, "abc"), 0u);
}

// Gives each test a freshly opened output file. TearDown runs before the members are destroyed, so
// the file is closed while scratch_ still exists.
class PrintFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    path_ = (dir_ / "out.txt").string();
    // The struct starts as all zero bytes before it is handed to the open call.
    std::memset(&file_, 0, sizeof file_);
    ASSERT_EQ(v3FileOpen(&file_, path_.c_str(), 4 | 0x10 | 0x20, 0), 0);
  }
  void TearDown() override { (void)v3FileClose(&file_); }
  // Reads through a stream of its own while file_ is still open, so it sees just what has already
  // reached the file. This is how the tests show that a print call leaves nothing waiting in a
  // buffer.
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  qrvtest::ScratchDir scratch_{"qrv_print"};
  std::filesystem::path dir_;
  std::string path_;
  v3File file_;
};

TEST_F(PrintFileTest, LinesAreInTheFileWhenTheCallReturns) {
  EXPECT_EQ(v3PrintFile(&file_, "frame %04u of %u\n", 3u, 10u), 17u);
  EXPECT_EQ(contents(), "frame 0003 of 10\n");
  // A text far longer than one write piece arrives whole and in order.
  std::string big;
  for (int i = 0; i < 10000; ++i) big += static_cast<char>('a' + i % 26);
  // The precision has to be passed, since a text without one prints nothing; the extra 1 in the
  // count is the '|'.
  EXPECT_EQ(v3PrintFile(&file_, "%.*s|", static_cast<int>(big.size()), big.c_str()), big.size() + 1);
  EXPECT_EQ(contents(), "frame 0003 of 10\n" + big + "|");
  EXPECT_EQ(v3PrintFile(nullptr, "x"), 0u);
}

TEST_F(PrintFileTest, SixteenBitUnitsGoOutBigEndian) {
  const char16_t format[] = u"A\u263A%u";
  // Three units are counted although six bytes reach the file, high byte first: 0x263A goes out as
  // 26 3A. The expected string needs its explicit length because it contains zero bytes.
  EXPECT_EQ(engine(&file_, nullptr, 2, 100, format, 7u), 3u);
  EXPECT_EQ(contents(), std::string("\x00"
                                    "A"
                                    "\x26\x3A"
                                    "\x00"
                                    "7",
                                    6));
  EXPECT_EQ(v3PrintChar(&file_, nullptr, 2, 0x0102), 0);
  EXPECT_EQ(contents().substr(6), std::string("\x01\x02", 2));
}

// A file that is not open loses the units; the engine still counts them and
// carries on.
TEST(PrintFile, WriteFailureLosesUnitsButTheEngineGoesOn) {
  v3File closed;
  std::memset(&closed, 0, sizeof closed);
  // "12 apples" is 9 units, counted even though none can be written. The engine's count is thus no
  // proof of success, while v3PrintChar below reports the failure as -1.
  EXPECT_EQ(v3PrintFile(&closed, "%u apples", 12u), 9u);
  EXPECT_EQ(v3PrintChar(&closed, nullptr, 1, 'x'), -1);
}

TEST(PrintStdout, WritesAndFlushes) {
  testing::internal::CaptureStdout();
  // 2.56 is cut to 2.5, not rounded to 2.6, and the line has 18 characters with its newline.
  EXPECT_EQ(v3PrintStdout("%u apples, %.1f kg\n", 12u, 2.56), 18u);
  EXPECT_EQ(v3PrintStdout(nullptr), 0u);
  // With neither a file nor a string the character goes to standard output; with a string, as
  // below, it is stored there instead.
  EXPECT_EQ(v3PrintChar(nullptr, nullptr, 1, '!'), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "12 apples, 2.5 kg\n!");

  char cell[2] = {'#', '#'};
  EXPECT_EQ(v3PrintChar(nullptr, cell, 1, 'q'), 0);
  EXPECT_EQ(cell[0], 'q');
}

}  // namespace
