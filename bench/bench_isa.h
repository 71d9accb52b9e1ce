// Instruction-set choice for the engine's kernel benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include "mdveltor/simdisa.h"

namespace benchisa {

// Picks the instruction set of the benchmark's first argument (2 AVX-512,
// 1 AVX2, 0 the baseline) for the run and keeps the one in use in `was`, to
// be put back with setSimdIsa after the run; false (the benchmark skipped)
// when the processor lacks it.
inline bool useIsa(benchmark::State& state, mdveltor::SimdIsa& was) {
  was = mdveltor::simdIsa();
  const auto isa = static_cast<mdveltor::SimdIsa>(state.range(0));
  if (!mdveltor::simdIsaSupported(isa)) {
    state.SkipWithError("instruction set not available");
    return false;
  }
  mdveltor::setSimdIsa(isa);
  return true;
}

}  // namespace benchisa
