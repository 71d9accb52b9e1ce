/*
 * Exercises the v3Buffer calls with small hand-checked cases and one randomized run. A buffer
 * starts zeroed, is created with a starting size, a kind, a growth step and optional initial
 * bytes, is then filled and drained, and is freed at the end of its test. The randomized case
 * mirrors the traffic in a std::deque and compares contents and length after every get.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "vexa/v3/lib/buffer.h"

TEST(Buffer, GrowsInWholeSteps) {
  std::vector<uint8_t> data(100000, 0x5A);
  v3Buffer a{};
  ASSERT_EQ(v3BufferCreate(&a, 86016, V3_BUFFER_FIFO, 20480, nullptr, 0), 0);
  ASSERT_EQ(v3BufferPut(&a, data.data(), data.size()), 0);
  // The data needs 100000 bytes, so one step is added: 86016 + 20480 = 106496, not the exact need.
  EXPECT_EQ(a.size, 106496u);
  EXPECT_EQ(v3BufferLength(&a), 100000u);
  v3BufferFree(&a);

  v3Buffer b{};
  ASSERT_EQ(v3BufferCreate(&b, 86016, V3_BUFFER_FIFO, 20480, data.data(), 86016), 0);
  EXPECT_EQ(b.size, 86016u);
  v3BufferFree(&b);
}

TEST(Buffer, RefusalsChangeNothing) {
  v3Buffer b{};
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(v3BufferCreate(&b, 16, V3_BUFFER_FIFO, 0, bytes, 4), 0);
  v3Buffer before = b;
  // 4 held plus 13 new bytes is 17, one more than the capacity of 16.
  EXPECT_EQ(v3BufferPut(&b, bytes, 13), -2);  // step 0: never grows
  // Compares the raw struct, so a changed pointer, size or position would show up here.
  EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);

  // A second creation is refused and leaves the first one intact.
  EXPECT_EQ(v3BufferCreate(&b, 64, V3_BUFFER_FIFO, 8, nullptr, 0), -2);
  EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
  EXPECT_EQ(v3BufferCreate(nullptr, 64, V3_BUFFER_FIFO, 8, nullptr, 0), -4);
  v3Buffer c{};
  EXPECT_EQ(v3BufferCreate(&c, 64, 3, 8, nullptr, 0), -3);

  // Asking for more than is held moves what is there.
  uint8_t out[10] = {};
  EXPECT_EQ(v3BufferGet(out, 10, &b), 4u);
  EXPECT_EQ(v3BufferLength(&b), 0u);
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(v3BufferGet(out, 10, &b), 0u);
  v3BufferFree(&b);
  EXPECT_EQ(b.storage, nullptr);
}

// Random puts and gets, also across the end of the storage and through
// growth while the held bytes wrap, keep first-in first-out order.
TEST(Buffer, FifoOrderSurvivesWrapAndGrowth) {
  v3Buffer b{};
  ASSERT_EQ(v3BufferCreate(&b, 32, V3_BUFFER_FIFO, 24, nullptr, 0), 0);
  std::deque<uint8_t> model;
  std::mt19937 rng(7);
  uint8_t next = 0;
  for (int round = 0; round < 2000; ++round) {
    // Puts bring 0 to 39 bytes and gets ask for 0 to 44, so the buffer both grows and often runs
    // empty.
    std::vector<uint8_t> chunk(rng() % 40);
    for (auto& c : chunk) c = next++;
    ASSERT_EQ(v3BufferPut(&b, chunk.data(), chunk.size()), 0);
    model.insert(model.end(), chunk.begin(), chunk.end());
    std::vector<uint8_t> got(rng() % 45);
    uint64_t n = v3BufferGet(got.data(), got.size(), &b);
    ASSERT_EQ(n, std::min<uint64_t>(got.size(), model.size()));
    for (uint64_t i = 0; i < n; ++i) {
      ASSERT_EQ(got[i], model.front()) << "round " << round;
      model.pop_front();
    }
    ASSERT_EQ(v3BufferLength(&b), model.size());
  }
  v3BufferFree(&b);
}

TEST(Buffer, SecondKindGivesBackTheNewestBytes) {
  v3Buffer b{};
  // Six initial bytes exceed the size of 4, so creation itself has to make room.
  ASSERT_EQ(v3BufferCreate(&b, 4, V3_BUFFER_STACK, 4, "abcdef", 6), 0);
  char out[4] = {};
  EXPECT_EQ(v3BufferGet(out, 2, &b), 2u);
  // The newest two bytes come back in the order they were put, "ef" and not "fe".
  EXPECT_EQ(std::string(out, 2), "ef");
  EXPECT_EQ(v3BufferGet(out, 4, &b), 4u);
  EXPECT_EQ(std::string(out, 4), "abcd");
  v3BufferFree(&b);
}
