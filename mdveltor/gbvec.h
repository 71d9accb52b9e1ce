// Vectorised pair loops of the generalized-Born terms: the STILL, HCT and
// ACE descreening sums of `born`, the GB/Coulomb/Lennard-Jones pair loop of
// `esolv1gb` and the Born-radius chain rule. Each loop runs over
// structure-of-arrays copies of the atoms (padded by kPad entries so that a
// vector may read past the last atom) and takes the same terms as the plain
// loops, in another order of the sums and with arithmetic arranged for the
// vector units (shared reciprocals, reciprocal tables, the HCT terms of far
// pairs by their power series, the kernels' own exp and log); results agree
// with the plain loops to rounding (1e-12 relative on a protein).
//
// One kernel table per instruction set (SSE2, the baseline; AVX2; AVX-512),
// built from one template (gbvec_kernels.h) in gbvec.isa.cpp, which is
// compiled once per set like the engine's other vector kernels (simdisa.h);
// `kernels()` takes the set of simdIsa().
#pragma once

namespace mdveltor::gbvec {

inline constexpr int kPad = 16;  // entries past the last atom in every array

enum class Isa { Sse2, Avx2, Avx512 };

// STILL: sum(i) += p4 c vol(k) / r^4 over every k but i's own partners
// (partner lists part(pstart(i)) .. part(pstart(i+1)-1), 0-based atoms, i
// itself included; symmetric, as bonds and 1-3 pairs are); c is 1 unless
// r^2 / contact^2 <= p5inv, then (0.5 (1 - cos(ratio pip5)))^2. Coincident
// atoms add nothing.
struct StillSums {
  int n;
  const double *x, *y, *z, *rs, *vol;
  const int *pstart, *part;
  double p4, p5inv, pip5;
  double* sum;  // in: the self terms; out: the sums
};

// HCT: for every unordered pair, each atom's sum loses 0.5 term(r, its
// radius, the other's scaled radius) when its radius is below r plus that
// scaled radius. Coincident atoms add nothing.
struct HctSums {
  int n;
  const double *x, *y, *z, *rad, *srad;  // radius and scaled radius
  double* sum;                           // in: 1/radius; out: the sums
};

// ACE: for every unordered pair, each atom's sum loses 2 T(r) with the class
// pair's tables; tables are column-major kMaxClass x kMaxClass, cls the
// 0-based class of each atom.
struct AceSums {
  int n;
  const double *x, *y, *z, *vol;
  const int* cls;
  int nclass;  // leading dimension of the tables
  const double *w, *s2, *u;
  double* sum;
};

// The pair loop of esolv1gb over i < k. Partners of
// i: 1-2 and 1-3 (kind +1, excluded from Coulomb and Lennard-Jones) and 1-4
// (kind -1, scaled), stamped in list order so that a later entry wins.
struct GbPairs {
  int n;
  const double *x, *y, *z, *q, *a, *act, *mol;
  const int* cls;
  int nclass;
  const double *radmin, *eps, *radmin14, *eps14;  // class-pair tables
  const int *pstart, *part, *kind;
  // Window: cut2 (taper start squared), off2, the taper and smoothing
  // coefficients c0..c5 and f0..f7, m2 = ((off + cut)/2)^2, rm = 1/m.
  double cut2, off2, c[6], f[8], m2, rm;
  double fc, chgscale, vdwscale;
  // The minimum image of a displacement under periodic boundaries, or
  // nullptr; with an image every pair goes through the plain code.
  void (*image)(double& dx, double& dy, double& dz);
  // Outputs, added to.
  double *gx, *gy, *gz, *bd;
  double esolv, echg, evdw, evdw14, einter, vxx, vyy, vzz;
};

// The chain rule over i < k: dE/dr of each pair from the weights wt
// (borndrv times the chain factor), its force (dE/dr)(p_i - p_k)/r on i and
// the opposite on k, and dE/dr d^2/r on the virial diagonal. STILL skips
// i's partners (as in StillSums); HCT and ACE take every pair.
struct Chain {
  int n;
  const double *x, *y, *z, *wt;
  // STILL
  const double *rs, *vol;
  const int *pstart, *part;
  double p4, p5inv, pip5;
  // HCT
  const double *rad, *srad;
  // ACE
  const int* cls;
  int nclass;
  const double *w, *s2, *u;
  // Outputs, added to.
  double *gx, *gy, *gz;
  double vxx, vyy, vzz;
};

struct Kernels {
  Isa isa;
  void (*still)(StillSums&);
  void (*hct)(HctSums&);
  void (*ace)(AceSums&);
  void (*pairs)(GbPairs&);
  void (*chainStill)(Chain&);
  void (*chainHct)(Chain&);
  void (*chainAce)(Chain&);
  // exp(x) for x <= 709 (0 below -708.39) and log(x) for positive normal x,
  // lane by lane as the kernels take them, over n values.
  void (*exp)(const double* x, double* y, int n);
  void (*log)(const double* x, double* y, int n);
  // 1/sqrt(x) for positive normal x by multiplications alone, as the AVX2
  // pair loop takes it; nullptr for the sets that use the divider instead.
  void (*rsqrt)(const double* x, double* y, int n);
};

// Fills k with the kernels of one build of gbvec.isa.cpp (declared for every
// set; only those the build compiled are defined, see simdisa.h). Only for
// a set the processor runs.
void fillKernelsBaseline(Kernels& k);
void fillKernelsAvx2(Kernels& k);
void fillKernelsAvx512(Kernels& k);

// The HCT and ACE descreening passes keep, per pair, the chain-rule factors
// (d term/dr)/r of both directions, so that the chain rule of the same
// evaluation reads them instead of computing each pair a second time. The
// store holds kPairStoreValues values (two per pair: systems up to about
// 2800 atoms); a larger system, or a chain rule whose coordinates and radii
// (HCT) or volumes, classes and class tables (ACE) differ from those of the
// last pass, computes its pairs itself, with the same arithmetic and so the
// same bits.
inline constexpr long kPairStoreValues = 1L << 23;
// Tests and benchmarks: false makes every chain rule compute its pairs
// itself; true (the default) lets the passes keep their factors.
void usePairStore(bool on);

// The kernels of the engine's instruction set (simdIsa()).
const Kernels& kernels();
// The kernels of one instruction set, or nullptr when the processor lacks it.
const Kernels* kernelsFor(Isa isa);
// Makes kernels() return those of isa from now on (tests and benchmarks);
// false, and no change, when the processor lacks it.
bool useIsa(Isa isa);
// Back to the engine's instruction set.
void useBestIsa();

}  // namespace mdveltor::gbvec
