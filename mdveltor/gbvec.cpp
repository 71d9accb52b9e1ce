// Choice of the generalized-Born kernel table: the engine's instruction-set
// choice (simdisa.h: what the processor runs, capped by QRV_SIMD) decides, as
// it does for the other vector kernels.
#include "mdveltor/gbvec.h"

#include <initializer_list>

#include "mdveltor/simdisa.h"

namespace mdveltor::gbvec {

extern const Kernels kKernels_sse2;
extern const Kernels kKernels_avx2;
extern const Kernels kKernels_avx512;

namespace {

bool runs(Isa isa) {
  switch (isa) {
    case Isa::Avx512: return simdIsaSupported(SimdIsa::Avx512);
    case Isa::Avx2: return simdIsaSupported(SimdIsa::Avx2);
    case Isa::Sse2: return true;
  }
  return false;
}

const Kernels* best() {
  switch (simdIsa()) {
    case SimdIsa::Avx512: return &kKernels_avx512;
    case SimdIsa::Avx2: return &kKernels_avx2;
    case SimdIsa::Baseline: break;
  }
  return &kKernels_sse2;
}

const Kernels* g_active = nullptr;

}  // namespace

const Kernels* kernelsFor(Isa isa) {
  if (!runs(isa)) return nullptr;
  switch (isa) {
    case Isa::Avx512: return &kKernels_avx512;
    case Isa::Avx2: return &kKernels_avx2;
    case Isa::Sse2: return &kKernels_sse2;
  }
  return nullptr;
}

const Kernels& kernels() {
  if (g_active == nullptr) g_active = best();
  return *g_active;
}

void useBestIsa() { g_active = best(); }

bool useIsa(Isa isa) {
  const Kernels* k = kernelsFor(isa);
  if (k == nullptr) return false;
  g_active = k;
  return true;
}

}  // namespace mdveltor::gbvec
