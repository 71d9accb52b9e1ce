#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vexa/v3/lib/security.h"

namespace {

std::string hex(const v3Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d.bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The digest of a whole message fed in pieces of the given size.
v3Digest digest_in_pieces(const std::string& msg, size_t piece) {
  v3HashContext ctx{};
  EXPECT_EQ(v3HashInit(&ctx, v3Sha1Init, v3Sha1Update, v3Sha1Final), 0);
  for (size_t at = 0; at < msg.size(); at += piece)
    EXPECT_EQ(v3HashUpdate(&ctx, msg.data() + at, std::min(piece, msg.size() - at)), 0);
  v3Digest d{};
  EXPECT_EQ(v3HashFinal(&d, &ctx), 0);
  return d;
}

const std::string kZeroTail(24, '0');  // the 12 zero bytes after the SHA-1 result

}  // namespace

TEST(Sha1, StandardVectorsWithZeroTail) {
  struct Case {
    std::string msg;
    const char* sha1;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    v3Digest d{};
    ASSERT_EQ(v3Sha1Digest(&d, c.msg.data(), c.msg.size()), 0);
    EXPECT_EQ(hex(d), std::string(c.sha1) + kZeroTail) << c.msg.size() << " bytes";
  }
}

TEST(Sha1, PiecewiseFeedingGivesTheSameDigest) {
  std::string msg;
  for (int i = 0; i < 200; ++i) msg += char(i * 7 + 3);
  v3Digest whole = digest_in_pieces(msg, msg.size());
  for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 128}) {
    v3Digest d = digest_in_pieces(msg, piece);
    EXPECT_EQ(hex(d), hex(whole)) << "pieces of " << piece;
  }
  EXPECT_EQ(hex(digest_in_pieces("abc", 1)).substr(0, 40), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The block routine with the processor's SHA instructions against the
// plain one, over runs of random blocks from random chaining words (on a
// processor without them both are the plain routine).
TEST(Sha1, ProcessorInstructionsEqualPlainBlocks) {
  if (v3Sha1ExtAvailable() == 0) GTEST_SKIP() << "no SHA instructions on this processor";
  std::mt19937 rng(11);
  std::vector<uint8_t> data(64 * 37);
  for (int round = 0; round < 200; ++round) {
    for (uint8_t& b : data) b = uint8_t(rng());
    uint32_t plain[5], ext[5];
    for (int i = 0; i < 5; ++i) plain[i] = ext[i] = uint32_t(rng());
    const uint64_t blocks = 1 + uint64_t(round % 37);
    v3Sha1BlocksPlain(plain, data.data(), blocks);
    v3Sha1BlocksExt(ext, data.data(), blocks);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(ext[i], plain[i]) << "word " << i << ", " << blocks << " blocks";
  }
}

TEST(HashContext, StateWordGuardsTheCallingOrder) {
  v3HashContext ctx{};
  const char byte = 'x';
  v3Digest d{};
  // A cleared context is neither fed nor finished.
  EXPECT_EQ(v3HashUpdate(&ctx, &byte, 1), -1);
  EXPECT_EQ(v3HashFinal(&d, &ctx), -1);
  EXPECT_EQ(v3HashInit(nullptr, v3Sha1Init, v3Sha1Update, v3Sha1Final), -4);
  EXPECT_EQ(v3HashUpdate(nullptr, &byte, 1), -4);

  ASSERT_EQ(v3HashInit(&ctx, v3Sha1Init, v3Sha1Update, v3Sha1Final), 0);
  EXPECT_EQ(ctx.stateWord, V3_HASH_READY);
  EXPECT_EQ(v3HashUpdate(&ctx, nullptr, 1), -4);
  EXPECT_EQ(v3HashUpdate(&ctx, &byte, 1), 0);
  EXPECT_EQ(ctx.stateWord, V3_HASH_FED);
  EXPECT_EQ(v3HashFinal(&d, &ctx), 0);

  // Final clears the whole context, after which it refuses more bytes.
  v3HashContext zero{};
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
  EXPECT_EQ(v3HashUpdate(&ctx, &byte, 1), -1);
}

TEST(Digest, EqualityCoversEveryByte) {
  v3Digest a{}, b{};
  ASSERT_EQ(v3Sha1Digest(&a, "abc", 3), 0);
  b = a;
  EXPECT_EQ(v3DigestEqual(&a, &b), 1);
  for (int i = 0; i < 32; ++i) {
    v3Digest c = a;
    c.bytes[i] ^= 0x01;
    EXPECT_EQ(v3DigestEqual(&a, &c), 0) << "byte " << i;
  }
}
