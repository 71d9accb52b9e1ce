// Choice of the generalized-Born kernel table: the engine's instruction-set
// choice (simdisa.h: what the processor runs, capped by QRV_SIMD) decides, as
// it does for the other vector kernels.
#include "mdveltor/gbvec.h"

#include "mdveltor/simdisa.h"
#include "mdveltor/sizes.h"

namespace mdveltor::gbvec {

// The kernels' scratch rows (gbvec_kernels.h), here in the baseline so that
// the builds for the wider sets define no data.
double g_flag[kMaxAtom + kPad];
int g_clsScaled[kMaxAtom + kPad];
int g_mark[kMaxAtom + kPad];
double g_recip[kMaxAtom + kPad];
int g_denseOf[kMaxClass];
int g_denseClass[kMaxClass];
int g_clsDense[kMaxAtom + kPad];
double g_aceW[kMaxClass * kMaxClass];
double g_aceRs2[kMaxClass * kMaxClass];
double g_aceU4[kMaxClass * kMaxClass];
double g_aceRec[4 * kMaxClass * kMaxClass];
double g_ljRv2[kMaxClass * kMaxClass];
double g_ljEps[kMaxClass * kMaxClass];
double g_ljRec[2 * kMaxClass * kMaxClass];
// The pair store of the descreening passes and what it was computed from.
alignas(64) double g_pairStore[kPairStoreValues];
double g_storeKey[5][kMaxAtom + kPad];
int g_storeCls[kMaxAtom + kPad];
double g_storeAce[4 * kMaxClass * kMaxClass];
int g_storeModel = 0;
int g_storeWidth = 0;
int g_storeN = 0;
int g_storeM = 0;
bool g_storeOn = true;
double g_hctFar2[kMaxAtom + kPad];
int g_nearAt[kMaxAtom + kPad];
double g_aceVol[kMaxAtom + kPad];

void usePairStore(bool on) {
  g_storeOn = on;
  g_storeModel = 0;
}

namespace {

bool runs(Isa isa) {
  switch (isa) {
    case Isa::Avx512: return simdIsaSupported(SimdIsa::Avx512);
    case Isa::Avx2: return simdIsaSupported(SimdIsa::Avx2);
    case Isa::Sse2: return true;
  }
  return false;
}

// The table of a set the processor runs, filled by that set's build on the
// first request (so no wider-set code runs before this choice).
const Kernels* table(Isa isa) {
  switch (isa) {
#if defined(QRV_HAVE_ISA_AVX512)
    case Isa::Avx512: {
      static const Kernels k = [] {
        Kernels t{};
        fillKernelsAvx512(t);
        return t;
      }();
      return &k;
    }
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case Isa::Avx2: {
      static const Kernels k = [] {
        Kernels t{};
        fillKernelsAvx2(t);
        return t;
      }();
      return &k;
    }
#endif
    default: break;
  }
  static const Kernels k = [] {
    Kernels t{};
    fillKernelsBaseline(t);
    return t;
  }();
  return &k;
}

Isa engineIsa() {
  switch (simdIsa()) {
    case SimdIsa::Avx512: return Isa::Avx512;
    case SimdIsa::Avx2: return Isa::Avx2;
    case SimdIsa::Baseline: break;
  }
  return Isa::Sse2;
}

const Kernels* g_active = nullptr;

}  // namespace

const Kernels* kernelsFor(Isa isa) {
  if (!runs(isa)) return nullptr;
  return table(isa);
}

const Kernels& kernels() {
  if (g_active == nullptr) g_active = table(engineIsa());
  return *g_active;
}

void useBestIsa() { g_active = table(engineIsa()); }

bool useIsa(Isa isa) {
  const Kernels* k = kernelsFor(isa);
  if (k == nullptr) return false;
  g_active = k;
  return true;
}

}  // namespace mdveltor::gbvec
