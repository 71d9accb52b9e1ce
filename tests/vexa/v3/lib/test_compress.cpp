#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "vexa/v3/lib/bzip2lib/bzipvexa.h"

namespace {

std::string take_all(v3Buffer* b) {
  std::string s(v3BufferLength(b), '\0');
  v3BufferGet(s.data(), s.size(), b);
  return s;
}

// Runs a whole stream over the input fed in the given pieces; returns the
// code of the first failing call (0 when all succeed) and the output.
int run(int mode, int level, const std::string& in, size_t piece, std::string* out, uint64_t limit = 0) {
  v3Buffer buf{};
  v3CompressStream s{};
  int rc = v3Bzip2Init(&buf, &s, mode, level, limit);
  if (rc != 0) return rc;
  for (size_t at = 0; at < in.size() && rc == 0; at += piece)
    rc = v3Compress(&buf, &s, in.data() + at, std::min(piece, in.size() - at));
  int end = v3CompressEnd(&buf, &s);
  if (end != 0 && s.state == V3_STREAM_ERROR) v3CompressEnd(&buf, &s);
  if (rc == 0) rc = end;
  *out = take_all(&buf);
  v3BufferFree(&buf);
  return rc;
}

std::string compress(const std::string& in, int level = 9) {
  std::string out;
  EXPECT_EQ(run(V3_MODE_COMPRESS, level, in, in.size() ? in.size() : 1, &out), 0);
  return out;
}

std::string decompress(const std::string& in, size_t piece) {
  std::string out;
  EXPECT_EQ(run(V3_MODE_DECOMPRESS, 0, in, piece, &out), 0);
  return out;
}

class CompressWithTool : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }
  std::string path(const char* name) { return dir_ + "/" + name; }
  static void write(const std::string& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
  }
  static std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  qrvtest::ScratchDir scratch_{"qrv_compress"};
  std::string dir_;
};

std::string sample(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  // Text-like: compressible, but not trivially.
  for (auto& c : s) c = "ACGT \nxyz0123"[rng() % 13];
  return s;
}

}  // namespace

TEST_F(CompressWithTool, OurStreamsAndTheToolAgree) {
  // More than one 900 kB block, so the stream holds several blocks.
  const std::string text = sample(2'000'000, 1);
  for (int level : {1, 5, 9}) {
    write(path("ours.bz2"), compress(text, level));
    ASSERT_EQ(std::system(("bzip2 -dc '" + path("ours.bz2") + "' > '" + path("ours.out") + "'").c_str()), 0);
    EXPECT_TRUE(read(path("ours.out")) == text) << "level " << level;
  }
  write(path("tool"), text);
  ASSERT_EQ(std::system(("bzip2 -kf '" + path("tool") + "'").c_str()), 0);
  EXPECT_TRUE(decompress(read(path("tool.bz2")), 1 << 20) == text);
}

TEST_F(CompressWithTool, EmptyInputGivesACompleteEmptyStream) {
  write(path("empty.bz2"), compress(""));
  EXPECT_EQ(std::system(("bzip2 -t '" + path("empty.bz2") + "'").c_str()), 0);
  EXPECT_EQ(decompress(read(path("empty.bz2")), 4), "");
}

TEST(Compress, FeedingInPiecesGivesTheSameBytes) {
  // Zeros expand to many full output chunks from little input: every chunk
  // that libbz2 holds back after taking the input must still come out.
  const std::string zeros(5'000'000, '\0');
  const std::string packed = compress(zeros);
  ASSERT_LT(packed.size(), 64u * 1024);
  EXPECT_TRUE(decompress(packed, packed.size()) == zeros);
  EXPECT_TRUE(decompress(packed, packed.size() / 2 + 1) == zeros);
  EXPECT_TRUE(decompress(packed, 7) == zeros);
}

TEST(Compress, StateAndLevelRefusals) {
  for (int level : {0, 10}) {
    v3Buffer buf{};
    v3CompressStream s{};
    EXPECT_EQ(v3Bzip2Init(&buf, &s, V3_MODE_COMPRESS, level, 0), -5);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.backend, nullptr);
  }
  v3Buffer buf{};
  v3CompressStream s{};
  EXPECT_EQ(v3Compress(&buf, &s, "x", 1), -2);  // before init
  EXPECT_EQ(v3Bzip2Init(&buf, &s, 123, 5, 0), -1);
  ASSERT_EQ(v3Bzip2Init(&buf, &s, V3_MODE_COMPRESS, 5, 0), 0);
  EXPECT_EQ(v3Bzip2Init(&buf, &s, V3_MODE_COMPRESS, 5, 0), -2);  // already has a back end
  ASSERT_EQ(v3Compress(&buf, &s, "x", 1), 0);
  ASSERT_EQ(v3CompressEnd(&buf, &s), 0);
  EXPECT_EQ(s.state, V3_STREAM_ENDED);
  EXPECT_EQ(v3Compress(&buf, &s, "x", 1), -2);  // after end
  EXPECT_EQ(v3CompressEnd(&buf, &s), -2);
  v3BufferFree(&buf);
}

TEST(Compress, DamagedOrOversizedStreamsFail) {
  const std::string text = sample(300'000, 2);
  const std::string packed = compress(text);
  std::string out;
  // Cut before its end marker: the stream never completes.
  EXPECT_EQ(run(V3_MODE_DECOMPRESS, 0, packed.substr(0, packed.size() - 10), 4096, &out), -4);
  std::string flipped = packed;
  flipped[packed.size() / 2] ^= 0x10;
  EXPECT_EQ(run(V3_MODE_DECOMPRESS, 0, flipped, 4096, &out), -4);
  EXPECT_EQ(run(V3_MODE_DECOMPRESS, 0, "not a bzip2 stream", 64, &out), -4);

  // A limit exactly at the size passes; one byte less stops, and a stream
  // that expands to far more stops early with memory bounded by the limit.
  EXPECT_EQ(run(V3_MODE_DECOMPRESS, 0, packed, packed.size(), &out, text.size()), 0);
  EXPECT_TRUE(out == text);
  EXPECT_NE(run(V3_MODE_DECOMPRESS, 0, packed, packed.size(), &out, text.size() - 1), 0);
  const std::string bomb = compress(std::string(50'000'000, 'a'));
  EXPECT_EQ(run(V3_MODE_DECOMPRESS, 0, bomb, bomb.size(), &out, 100'000), -4);
  EXPECT_LE(out.size(), 100'000u);
}
