// Instruction sets of the vector kernels, chosen at run time.
//
// The build targets one fixed baseline (QRV_ISA_BASELINE, x86-64 by default).
// A kernel source named *.isa.cpp is compiled once per instruction set with
// that set's flags (and -ffp-contract=off like everything else); each build
// defines its functions with the set's suffix (QRV_ISA_SUFFIX) and its vector
// width (QRV_ISA_LANES). At run time the widest set the processor supports
// is used, or a narrower one named by the environment variable QRV_SIMD
// ("baseline", "avx2", "avx512"; any other value is ignored with a warning
// on standard error); tests and benchmarks may switch with
// setSimdIsa(). The choice changes only how many lanes a sum is split into:
// results on two sets differ by the order of additions, never on one set.
#pragma once

namespace mdveltor {

enum class SimdIsa { Baseline = 0, Avx2 = 1, Avx512 = 2 };

// Whether this build holds kernels for the set and the processor runs them.
bool simdIsaSupported(SimdIsa isa);
// The set in use.
SimdIsa simdIsa();
// Selects a set; an unsupported one falls back to the widest supported below it.
void setSimdIsa(SimdIsa isa);
const char* simdIsaName(SimdIsa isa);

}  // namespace mdveltor
