// Throughput of the keyed digests' SHA-1 core: every archived frame is
// digested once and the whole archive again at each restart and at the end.
#include <benchmark/benchmark.h>

#include <vector>

#include "vexa/v3/lib/security.h"

static void BM_Sha1(benchmark::State& state) {
  std::vector<uint8_t> data(size_t(state.range(0)), 0xA5);
  v3Digest d{};
  for (auto _ : state) {
    (void)v3Sha1Digest(&d, data.data(), data.size());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha1)->Arg(64 << 10)->Arg(4 << 20);

// The plain block routine alone, beside the one the digests use (the
// processor's SHA instructions where it has them).
static void BM_Sha1Blocks(benchmark::State& state) {
  std::vector<uint8_t> data(1 << 20, 0xA5);
  uint32_t h[5] = {1, 2, 3, 4, 5};
  const bool ext = state.range(0) != 0;
  if (ext && v3Sha1ExtAvailable() == 0) {
    state.SkipWithError("no SHA instructions on this processor");
    return;
  }
  for (auto _ : state) {
    if (ext)
      v3Sha1BlocksExt(h, data.data(), data.size() / 64);
    else
      v3Sha1BlocksPlain(h, data.data(), data.size() / 64);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.SetLabel(ext ? "SHA instructions" : "plain");
}
BENCHMARK(BM_Sha1Blocks)->Arg(0)->Arg(1);
