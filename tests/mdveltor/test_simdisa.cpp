// The engine's choice of instruction set: the widest set that the build holds
// and the processor runs, capped by QRV_SIMD. QRV_EXPECT_SIMD, set by the
// runs under emulated processor models, names the set that processor must
// get.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mdveltor/simdisa.h"

namespace mdveltor {
namespace {

constexpr SimdIsa kAll[] = {SimdIsa::Baseline, SimdIsa::Avx2, SimdIsa::Avx512};

SimdIsa widestSupportedUpTo(SimdIsa cap) {
  SimdIsa best = SimdIsa::Baseline;
  for (SimdIsa k : kAll)
    if (static_cast<int>(k) <= static_cast<int>(cap) && simdIsaSupported(k)) best = k;
  return best;
}

TEST(SimdIsaChoice, WidestSupportedSetUnderTheCap) {
  SimdIsa cap = SimdIsa::Avx512;
  if (const char* env = std::getenv("QRV_SIMD"))
    for (SimdIsa k : kAll)
      if (std::strcmp(env, simdIsaName(k)) == 0) cap = k;
  EXPECT_EQ(simdIsa(), widestSupportedUpTo(cap)) << simdIsaName(simdIsa());
}

// A wider set needs the narrower ones; the baseline is always there; asking
// for a set the processor lacks gives the widest one below it.
TEST(SimdIsaChoice, UnsupportedSetsFallBack) {
  EXPECT_TRUE(simdIsaSupported(SimdIsa::Baseline));
  if (simdIsaSupported(SimdIsa::Avx512)) {
    EXPECT_TRUE(simdIsaSupported(SimdIsa::Avx2));
  }
  const SimdIsa was = simdIsa();
  for (SimdIsa k : kAll) {
    setSimdIsa(k);
    EXPECT_EQ(simdIsa(), widestSupportedUpTo(k)) << simdIsaName(k);
  }
  setSimdIsa(was);
}

TEST(SimdIsaChoice, TheProcessorGetsTheExpectedSet) {
  const char* expected = std::getenv("QRV_EXPECT_SIMD");
  if (expected == nullptr) GTEST_SKIP() << "QRV_EXPECT_SIMD not set";
  EXPECT_STREQ(simdIsaName(simdIsa()), expected);
}

}  // namespace
}  // namespace mdveltor
