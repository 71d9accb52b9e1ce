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
