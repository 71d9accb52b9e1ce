/*
 * Checks the memory and string helpers at their limits: rounding of sizes, refusals, 32-bit
 * counts, null pointers and missing terminators. Plain allocation and resizing come first, then
 * the debug forms, which keep a table entry per live block that the tests look up by address and
 * count. That table is shared by the whole process, so the debug tests compare its count with the
 * value found at their start. The copy and string tests work on local arrays, mostly checking the
 * return code together with the bytes that must stay unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vexa/v3/lib/memory.h"
#include "vexa/v3/lib/strings.h"

namespace {

// Reads n bytes from p, so n must not exceed what is really owned. The callers pass the rounded
// size, which makes the padding part of the check.
bool allZero(const void* p, uint64_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

// Requests whose rounded size fits in 32 bits come back zero-filled over the
// whole rounded size (the sanitizer build catches a block that was not
// really rounded up); the others yield nothing.
TEST(MemAlloc, RoundsUpTo16AndRefusesWhatDoesNotFit32Bits) {
  struct Case {
    uint64_t size;
    uint64_t rounded;  // 0: expect nothing
  };
  // 0xFFFFFFF1 rounds up to 2^32 and so just fails to fit. For ~0 adding 15 would wrap around to
  // 14 in 64 bits, which must not pass for a small request.
  const Case cases[] = {
      {1, 16},    {15, 16}, {16, 16}, {17, 32}, {4095, 4096}, {0, 0}, {0xFFFFFFF1u, 0}, {0x100000000ull, 0},
      {~0ull, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* p = v3MemAlloc(c.size, v3MemKindOrdinary);
    if (c.rounded == 0) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, c.rounded));
    v3MemFree(p);
  }
}

TEST(MemAlloc, SecureKindWarnsAndOtherKindsYieldNothingSilently) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(v3MemAlloc(32, v3MemKindSecure), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Secure memory requested, but not available.\n");

  // These kinds are refused like the secure one, but without a message.
  for (int kind : {0, 40, 43, -1}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(v3MemAlloc(32, kind), nullptr) << kind;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << kind;
  }
  // Freeing null has to be accepted without effect.
  v3MemFree(nullptr);
}

TEST(MemRealloc, KeepsContentsAndLeavesTheBlockOnRefusal) {
  unsigned char* p = static_cast<unsigned char*>(v3MemAlloc(10, v3MemKindOrdinary));
  ASSERT_NE(p, nullptr);
  // Nonzero contents, so that kept bytes can be told apart from a zero-filled new block.
  for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(i + 1);

  // Refusals leave the old block valid and unchanged.
  testing::internal::CaptureStdout();
  EXPECT_EQ(v3MemRealloc(p, 100, v3MemKindSecure), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Secure memory requested, but not available.\n");
  EXPECT_EQ(v3MemRealloc(p, 0x100000000ull, v3MemKindOrdinary), nullptr);
  EXPECT_EQ(v3MemRealloc(p, 100, 7), nullptr);

  // On success the old block belongs to the resize call and p must no longer be used; from here on
  // q is the only valid pointer.
  unsigned char* q = static_cast<unsigned char*>(v3MemRealloc(p, 1000, v3MemKindOrdinary));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], i + 1);
  q[1007] = 0xAA;                                             // rounded up to 1008: the last byte is ours
  // Null has two meanings: for size 0 the block is gone, while after the refusals above it was
  // still held by the caller.
  EXPECT_EQ(v3MemRealloc(q, 0, v3MemKindOrdinary), nullptr);  // frees

  // A null block is allocated fresh, zero-filled.
  void* fresh = v3MemRealloc(nullptr, 20, v3MemKindOrdinary);
  ASSERT_NE(fresh, nullptr);
  // 20 rounds up to 32, and the padding is zeroed as well.
  EXPECT_TRUE(allZero(fresh, 32));
  v3MemFree(fresh);
}

TEST(MemDebug, TableFollowsAllocationsResizesAndFrees) {
  // Counts are taken relative to this value, since entries may already exist when the test starts.
  const uint64_t base = v3MemDebugCount();
  void* a = v3MemAllocDebug(5, v3MemKindOrdinary, "alpha.cpp", 11);
  ASSERT_NE(a, nullptr);
  v3MemDebugEntry e{};
  ASSERT_TRUE(v3MemDebugFind(a, &e));
  EXPECT_STREQ(e.allocFile, "alpha.cpp");
  EXPECT_EQ(e.allocLine, 11);
  // The entry holds the size asked for, not the 16 bytes it is rounded up to.
  EXPECT_EQ(e.size, 5u);
  EXPECT_STREQ(e.reallocFile, "");

  // The entry follows the block to its new address: the place of allocation stays, and size and
  // place of resizing are replaced. The count therefore stays at base + 1.
  void* b = v3MemReallocDebug(a, 5000, v3MemKindOrdinary, "beta.cpp", 22);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(v3MemDebugFind(b, &e));
  EXPECT_EQ(e.address, b);
  EXPECT_EQ(e.size, 5000u);
  EXPECT_STREQ(e.allocFile, "alpha.cpp");
  EXPECT_STREQ(e.reallocFile, "beta.cpp");
  EXPECT_EQ(e.reallocLine, 22);
  EXPECT_EQ(v3MemDebugCount(), base + 1);

  // A block allocated without an entry gets one when resized through the
  // debug form; a long source name is cut to 255 characters.
  const std::string longName(400, 'n');
  // The plain form adds no entry, so this block is counted only after the debug resize below.
  void* plain = v3MemAlloc(8, v3MemKindOrdinary);
  void* tracked = v3MemReallocDebug(plain, 64, v3MemKindOrdinary, longName.c_str(), 3);
  ASSERT_TRUE(v3MemDebugFind(tracked, &e));
  EXPECT_EQ(std::strlen(e.reallocFile), 255u);
  EXPECT_EQ(v3MemDebugCount(), base + 2);

  v3MemFreeDebug(b);
  // The freed address serves purely as a lookup key and is not dereferenced. The null second
  // argument asks just whether an entry exists.
  EXPECT_FALSE(v3MemDebugFind(b, nullptr));
  // Resizing to 0 through the debug form frees the block and removes its entry too, which brings
  // the count back to base.
  EXPECT_EQ(v3MemReallocDebug(tracked, 0, v3MemKindOrdinary, "x", 1), nullptr);
  EXPECT_EQ(v3MemDebugCount(), base);
  v3MemFreeDebug(nullptr);
}

// Many live blocks (the table grows several times) freed in random order:
// every remaining block keeps its own entry.
TEST(MemDebug, GrowsAndRemovesInAnyOrder) {
  const uint64_t base = v3MemDebugCount();
  std::vector<void*> blocks;
  for (int i = 0; i < 300; ++i) blocks.push_back(v3MemAllocDebug(i + 1, v3MemKindOrdinary, "grow", i));
  EXPECT_EQ(v3MemDebugCount(), base + 300);
  std::mt19937 rng(7);
  std::shuffle(blocks.begin(), blocks.end(), rng);
  while (!blocks.empty()) {
    v3MemFreeDebug(blocks.back());
    blocks.pop_back();
    // Looking up every survivor after each removal shows at once if removing one entry loses or
    // mixes up another.
    for (void* p : blocks) {
      v3MemDebugEntry e{};
      ASSERT_TRUE(v3MemDebugFind(p, &e));
      ASSERT_EQ(e.address, p);
    }
  }
  EXPECT_EQ(v3MemDebugCount(), base);
}

// The table is shared by the work, main and signal-watch threads.
TEST(MemDebug, ConcurrentUseKeepsTheTableConsistent) {
  const uint64_t base = v3MemDebugCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop variable changes while the thread is running. The
    // thread makes no assertions of its own; the result is judged from the count after the joins.
    threads.emplace_back([t] {
      std::vector<void*> mine;
      for (int i = 0; i < 2000; ++i) {
        mine.push_back(v3MemAllocDebug(16 + i % 50, v3MemKindOrdinary, "thread", t));
        if (i % 3 == 0) mine.back() = v3MemReallocDebug(mine.back(), 200, v3MemKindOrdinary, "re", i);
        // One block is freed for every two allocated, so the list is not empty here and 1000
        // blocks per thread remain for the loop below. Allocations, resizes and frees thus
        // interleave across the threads.
        if (i % 2 == 1) {
          v3MemFreeDebug(mine.front());
          mine.erase(mine.begin());
        }
      }
      for (void* p : mine) v3MemFreeDebug(p);
    });
  }
  // All threads must have finished before the count is read, or live blocks would still be
  // included.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(v3MemDebugCount(), base);
}

TEST(MemCopy, OverlapInBothDirectionsMatchesCopyThroughATemporary) {
  for (int shift : {-7, -1, 1, 7, 20}) {
    SCOPED_TRACE(shift);
    std::vector<unsigned char> area(80), expect;
    std::iota(area.begin(), area.end(), 1);
    // With shifts from -7 to 20 the target starts between 13 and 40 and ends at 70 at most, inside
    // the 80 bytes. Even a shift of 20 still overlaps by 10 bytes.
    const int from = 20, count = 30, to = from + shift;
    std::vector<unsigned char> temp(area.begin() + from, area.begin() + from + count);
    expect = area;
    std::copy(temp.begin(), temp.end(), expect.begin() + to);
    EXPECT_EQ(v3MemCopy(area.data() + to, area.data() + from, count), 0);
    // Comparing the whole area also shows writes before or after the target range.
    EXPECT_EQ(area, expect);
  }
}

TEST(MemCopySetOffset, RefuseNullsAndCountsBeyond32Bits) {
  unsigned char buf[32] = {};
  EXPECT_EQ(v3MemCopy(nullptr, buf, 1), -1);
  EXPECT_EQ(v3MemCopy(buf, nullptr, 1), -1);
  // The count is far larger than the buffer, so the refusal has to come before a byte is moved.
  EXPECT_EQ(v3MemCopy(buf, buf + 1, 0x100000000ull), -1);
  // Copying a block onto itself and copying nothing both count as success.
  EXPECT_EQ(v3MemCopy(buf, buf, 16), 0);
  EXPECT_EQ(v3MemCopy(buf, buf + 8, 0), 0);

  EXPECT_EQ(v3MemSet(nullptr, 4, 1), -1);
  EXPECT_EQ(v3MemSet(buf, 0x100000000ull, 1), -1);
  EXPECT_TRUE(allZero(buf, sizeof buf));
  EXPECT_EQ(v3MemSet(buf + 4, 8, 0x1AB), 0);  // the byte value is the low 8 bits
  // Bytes 4 to 11 are set; the neighbours on both sides must still be 0.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buf[i], (i >= 4 && i < 12) ? 0xAB : 0) << i;

  EXPECT_EQ(v3MemOffset(buf, 5), buf + 5);
  EXPECT_EQ(v3MemOffset(static_cast<const void*>(buf), 0), buf);
  EXPECT_EQ(v3MemOffset(static_cast<void*>(nullptr), 5), nullptr);
  EXPECT_EQ(v3MemOffset(buf, 0x100000000ull), nullptr);
  void* nearTop = reinterpret_cast<void*>(~uintptr_t{0} - 4);  // never dereferenced
  // Adding 16 would pass the top of the address space and wrap to a small address, so the result
  // is null.
  EXPECT_EQ(v3MemOffset(nearTop, 16), nullptr);
}

TEST(Strings, CopyNeedsRoomForTheTerminatorAndLeavesTheDestinationOnRefusal) {
  const char* fifteen = "abcdefghijklmno";
  char dst[32];
  std::memset(dst, '#', sizeof dst);
  // 15 characters need 16 bytes with the terminator; a bound of 15 is refused outright instead of
  // cutting the text.
  EXPECT_EQ(v3StrCopy(dst, fifteen, 15), -1);
  EXPECT_EQ(dst[0], '#');
  EXPECT_EQ(v3StrCopy(dst, fifteen, 16), 0);
  EXPECT_STREQ(dst, fifteen);
  // The terminator sits at index 15, and the rest of the destination is not padded.
  EXPECT_EQ(dst[16], '#');

  EXPECT_EQ(v3StrCopy(dst, "x", 0), -1);
  EXPECT_EQ(v3StrCopy(nullptr, "x", 4), -1);
  EXPECT_EQ(v3StrCopy(dst, nullptr, 4), -1);
  // The source is not read past the bound: an unterminated array is refused.
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(v3StrCopy(dst, unterminated, 4), -1);

  EXPECT_EQ(v3StrBytes(fifteen), 15u);
  EXPECT_EQ(v3StrBytes(""), 0u);
  EXPECT_EQ(v3StrBytes(nullptr), 0u);
}

TEST(Strings, CompareIsBoundedAndUnsigned) {
  const char* same = "abc";
  struct Case {
    const char* a;
    const char* b;
    uint64_t max;
    int expect;
  };
  // The first 16 characters of the long pair agree and index 16 holds 'X' against 'x', so a bound
  // of 17 is the first to see the difference. When one text ends early its terminator counts as 0,
  // giving 0 - 'c'. With a bound of 0 the result depends on the pointers: 0 for the same pointer,
  // -1 for different ones.
  const Case cases[] = {
      {"0123456789abcdefXYZ", "0123456789abcdefxyz", 16, 0},
      {"0123456789abcdefXYZ", "0123456789abcdefxyz", 17, 'X' - 'x'},
      {"abc", "abd", 3, 'c' - 'd'},
      {"abc", "abc", 100, 0},
      {"ab", "abc", 100, -'c'},
      {"\xff", "\x01", 1, 0xff - 1},  // unsigned characters
      {same, same, 0, 0},
      {"abc", "abd", 0, -1},
      {nullptr, nullptr, 5, 0},
      {nullptr, "a", 5, -1},
      {"a", nullptr, 5, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(v3StrCmp(c.a, c.b, c.max), c.expect) << (c.a ? c.a : "(null)") << " / " << c.max;
}

TEST(Strings, CharSearchStopsAtTheBoundAndTheTerminator) {
  char text[] = "key=value";
  EXPECT_EQ(v3StrChar(text, '=', 100), text + 3);
  EXPECT_EQ(v3StrChar(text, '=', 4), text + 3);
  // '=' is at index 3, so a bound of 4 still reaches it and a bound of 3 does not.
  EXPECT_EQ(v3StrChar(text, '=', 3), nullptr);
  EXPECT_EQ(v3StrChar(text, 'z', 100), nullptr);
  // The terminator ends the search and cannot itself be found.
  EXPECT_EQ(v3StrChar(text, '\0', 100), nullptr);
  const char bytes[] = "ab\0c";
  EXPECT_EQ(v3StrChar(bytes, 'c', 4), nullptr);  // beyond the terminator
  const char* accented = "t\xe9";
  EXPECT_EQ(v3StrChar(accented, 0xe9, 3), accented + 1);
  // Where char is signed this argument arrives as a negative number, yet it must match the same
  // byte as 0xe9.
  EXPECT_EQ(v3StrChar(accented, static_cast<char>(0xe9), 3), accented + 1);
  EXPECT_EQ(v3StrChar(static_cast<const char*>(nullptr), 'a', 5), nullptr);
}

}  // namespace
