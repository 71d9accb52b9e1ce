// Radius searches of the k-d tree over a random cloud, as the bond finder
// makes them: one search of radius 2 around every point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "pbq/foundation/kdtree.h"

namespace {

std::vector<float> cloud(int n) {
  std::mt19937 gen(3);
  // About one atom per 10 cubic angstrom, like a protein.
  const float side = std::cbrt(10.0f * float(n));
  std::uniform_real_distribution<float> u(0.0f, side);
  std::vector<float> p(3 * static_cast<std::size_t>(n));
  for (float& v : p) v = u(gen);
  return p;
}

void BM_KdTreeBuildAndSearchAll(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> p = cloud(n);
  long found = 0;
  for (auto _ : state) {
    pbq::kdtree t;
    pbq::kdtree_create(t, n, 3);
    pbq::kdtree_insert(p.data(), 0, n, t);
    for (int i = 0; i < n; ++i) found += pbq::kdtree_ball_search(p.data() + 3 * i, 2.0f, t, n);
    pbq::kdtree_free(t);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KdTreeBuildAndSearchAll)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
