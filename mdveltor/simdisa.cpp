/*
 * Picks the widest SIMD level that both the build and the processor support, and keeps it as one
 * process-wide setting. The first request for the level reads QRV_SIMD as an upper bound and steps
 * down from there to a supported level. Later changes go through the same stepping down, so the
 * stored level can always run.
 */
#include "mdveltor/simdisa.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace mdveltor {

namespace {

bool builtWith(SimdIsa isa) {
  switch (isa) {
    case SimdIsa::Baseline: return true;
    case SimdIsa::Avx2:
#if defined(QRV_HAVE_ISA_AVX2)
      return true;
#else
      return false;
#endif
    case SimdIsa::Avx512:
#if defined(QRV_HAVE_ISA_AVX512)
      return true;
#else
      return false;
#endif
  }
  return false;
}

bool cpuRuns(SimdIsa isa) {
#if defined(__x86_64__) && defined(__GNUC__)
  // GCC's feature tests read data that this call fills in; it matters if a static constructor asks
  // before the runtime has done so, and repeating it is harmless.
  __builtin_cpu_init();
  switch (isa) {
    case SimdIsa::Baseline: return true;
#if defined(__clang__)
    // This clang knows the single features, not the level names: the
    // levels' vector and bit-manipulation features, which the kernels built
    // for them use.
    case SimdIsa::Avx2:
      return __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    case SimdIsa::Avx512:
      // The wider level includes everything the narrower one needs, so stepping down from it stays
      // valid.
      return cpuRuns(SimdIsa::Avx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    case SimdIsa::Avx2: return __builtin_cpu_supports("x86-64-v3");
    case SimdIsa::Avx512: return __builtin_cpu_supports("x86-64-v4");
#endif
  }
  return false;
#else
  return isa == SimdIsa::Baseline;
#endif
}

SimdIsa widestBelow(SimdIsa isa) {
  // Tries isa itself first, then each lower value, so the enumerators must ascend from Baseline at
  // 0. Asking for Avx512 where only Avx2 is supported returns Avx2.
  for (int k = static_cast<int>(isa); k > 0; --k)
    if (simdIsaSupported(static_cast<SimdIsa>(k))) return static_cast<SimdIsa>(k);
  return SimdIsa::Baseline;
}

SimdIsa initialIsa() {
  SimdIsa want = SimdIsa::Avx512;
  const char* env = std::getenv("QRV_SIMD");
  if (env && *env) {  // set and not empty
    bool known = false;
    // The match is exact and case-sensitive; "AVX2" is reported as unknown and the widest
    // supported level is used.
    for (SimdIsa k : {SimdIsa::Baseline, SimdIsa::Avx2, SimdIsa::Avx512})
      if (std::strcmp(env, simdIsaName(k)) == 0) {
        want = k;
        known = true;
      }
    if (!known)
      std::fprintf(stderr, "warning: QRV_SIMD=%.40s is not baseline, avx2 or avx512; ignored (using %s)\n",
                   env, simdIsaName(widestBelow(want)));
  }
  return widestBelow(want);
}

SimdIsa& current() {
  // Initialised on first use, so QRV_SIMD is read once and later changes to it have no effect.
  static SimdIsa isa = initialIsa();
  return isa;
}

}  // namespace

bool simdIsaSupported(SimdIsa isa) { return builtWith(isa) && cpuRuns(isa); }

SimdIsa simdIsa() { return current(); }

// An unsupported request is lowered silently; simdIsa() tells what was actually set.
void setSimdIsa(SimdIsa isa) { current() = widestBelow(isa); }

const char* simdIsaName(SimdIsa isa) {
  switch (isa) {
    case SimdIsa::Baseline: return "baseline";
    case SimdIsa::Avx2: return "avx2";
    case SimdIsa::Avx512: return "avx512";
  }
  return "baseline";
}

}  // namespace mdveltor
