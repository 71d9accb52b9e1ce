// Choice of the generalized-Born kernel table by what the processor runs.
#include "mdveltor/gbvec.h"

#include <initializer_list>

namespace mdveltor::gbvec {

extern const Kernels kKernels_sse2;
extern const Kernels kKernels_avx2;
extern const Kernels kKernels_avx512;

namespace {

bool runs(Isa isa) {
  switch (isa) {
    case Isa::Avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    case Isa::Avx2: return __builtin_cpu_supports("avx2");
    case Isa::Sse2: return true;
  }
  return false;
}

const Kernels* best() {
  __builtin_cpu_init();
  for (Isa isa : {Isa::Avx512, Isa::Avx2, Isa::Sse2})
    if (const Kernels* k = kernelsFor(isa)) return k;
  return &kKernels_sse2;
}

const Kernels* g_active = nullptr;

}  // namespace

const Kernels* kernelsFor(Isa isa) {
  __builtin_cpu_init();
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
