// The generalized-Born pair loops of gbvec.h as one template over the
// vector width, included by gbvec.isa.cpp, which is compiled once per
// instruction set (GBVEC_W = QRV_ISA_LANES: 2, 4 or 8 lanes). Everything
// here has internal linkage but the one function named with the set's suffix
// (QRV_ISA_SUFFIX) that hands out the kernels, so that code built for one
// instruction set is never shared with the others or run before the engine
// has chosen that set; it uses compiler builtins rather than library
// templates for the same reason, and keeps its scratch rows in gbvec.cpp
// (an object of the baseline) rather than defining data of its own.
//
// The vectors are GCC vector types: one lane per atom k of a row, masks as
// integer vectors of -1/0. Lanes that need a branch the vector code does
// not take (close STILL pairs with their cosine, partners, taper zone) are
// handed one by one to the plain code of that pair. The rows with square
// roots, divisions, exponentials or logarithms take their vectors in
// batches, stage by stage, so that these long-latency chains overlap.
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 warns about the deliberately undefined pass-through operand inside
// its own AVX2 and AVX-512 gather and sqrt intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "mdveltor/gbvec.h"
#include "mdveltor/sizes.h"

#ifndef GBVEC_W
#error "GBVEC_W must be set by the including file"
#endif
#ifndef QRV_CAT
#error "the including file must include mdveltor/isabuild.h"
#endif

namespace mdveltor::gbvec {

// Scratch of the kernels, defined in gbvec.cpp and shared by the builds of
// every set (one evaluation runs at a time): a per-atom partner flag (always
// zero between rows), dense class numbers (times their count in
// g_clsScaled), the partner marks and reciprocal Born radii of the pair
// loop, and the dense class-pair tables.
extern double g_flag[kMaxAtom + kPad];
extern int g_clsScaled[kMaxAtom + kPad];
extern int g_mark[kMaxAtom + kPad];
extern double g_recip[kMaxAtom + kPad];
// Dense ACE tables of the classes present (denseAceTables).
extern int g_denseOf[kMaxClass];
extern int g_denseClass[kMaxClass];
extern int g_clsDense[kMaxAtom + kPad];
extern double g_aceW[kMaxClass * kMaxClass];
extern double g_aceRs2[kMaxClass * kMaxClass];
extern double g_aceU4[kMaxClass * kMaxClass];
extern double g_aceRec[4 * kMaxClass * kMaxClass];
extern double g_ljRv2[kMaxClass * kMaxClass];
extern double g_ljEps[kMaxClass * kMaxClass];
extern double g_ljRec[2 * kMaxClass * kMaxClass];
// The pair store of the HCT and ACE passes (gbvec.h): the factors, the
// inputs they were computed from (coordinates, then radii or volumes), the
// classes and dense ACE records, the model that filled it (0: none), the
// vector width of that build, the atom count and the dense class count.
alignas(64) extern double g_pairStore[kPairStoreValues];
extern double g_storeKey[5][kMaxAtom + kPad];
extern int g_storeCls[kMaxAtom + kPad];
extern double g_storeAce[4 * kMaxClass * kMaxClass];
extern int g_storeModel;
extern int g_storeWidth;
extern int g_storeN;
extern int g_storeM;
extern bool g_storeOn;
// The squared far-pair bounds of the HCT atoms (hctFarBounds).
extern double g_hctFar2[kMaxAtom + kPad];
// The vectors of a STILL row that hold close pairs (still, chainStill).
extern int g_nearAt[kMaxAtom + kPad];
// The ACE volumes times 1/(8 pi), zero past the last atom (aceVolumes).
extern double g_aceVol[kMaxAtom + kPad];

namespace {

constexpr int W = GBVEC_W;
typedef double vd __attribute__((vector_size(8 * W)));
typedef long vi __attribute__((vector_size(8 * W)));
typedef unsigned long vu __attribute__((vector_size(8 * W)));

// Unaligned vector access typed as doubles, so that a store into an array
// is not taken to change the kernels' pointers.
typedef double vdu __attribute__((vector_size(8 * W), aligned(8)));
inline vd load(const double* p) { return *reinterpret_cast<const vdu*>(p); }
inline void store(double* p, vd v) { *reinterpret_cast<vdu*>(p) = v; }
inline vd splat(double s) {
  vd v = {};
  return v + s;
}
inline vd iota() {
  vd v;
  for (int l = 0; l < W; ++l) v[l] = l;
  return v;
}
// Lane selection by a mask of whole lanes (-1 or 0, as comparisons give),
// as bit operations.
inline vd pick(vi m, vd a) { return (vd)((vi)a & m); }
inline vd pick(vi m, vd a, vd b) { return (vd)(((vi)a & m) | ((vi)b & ~m)); }
// The same for the baseline set's hot loops, kept as bit operations: GCC
// takes a comparison's mask for a vector of truth values and, without a
// 64-bit integer compare in SSE2, combines such masks and selects by them
// lane by lane through general registers. asMask hides the comparison from
// it, pickBits selects by an AND of the bits.
#if GBVEC_W == 2
inline vi asMask(vi m) {
  __asm__("" : "+x"(m));
  return m;
}
inline vd pickBits(vi m, vd a) { return (vd)_mm_and_pd((__m128d)m, (__m128d)a); }
inline vd pickBits(vi m, vd a, vd b) {
  return (vd)_mm_or_pd(_mm_and_pd((__m128d)m, (__m128d)a), _mm_andnot_pd((__m128d)m, (__m128d)b));
}
#else
inline vi asMask(vi m) { return m; }
inline vd pickBits(vi m, vd a) { return pick(m, a); }
inline vd pickBits(vi m, vd a, vd b) { return pick(m, a, b); }
#endif
inline double hsum(vd v) {
  double s = v[0];
  for (int l = 1; l < W; ++l) s += v[l];
  return s;
}

#if GBVEC_W == 8
inline vd vsqrt(vd x) { return (vd)_mm512_sqrt_pd((__m512d)x); }
inline void keep(double* p, vd v) { _mm512_stream_pd(p, (__m512d)v); }
inline unsigned bits(vi m) { return _mm512_movepi64_mask((__m512i)m); }
inline vd gather(const double* base, const int* idx) {
  return (vd)_mm512_i32gather_pd(_mm256_loadu_si256((const __m256i*)idx), base, 8);
}
#elif GBVEC_W == 4
inline vd vsqrt(vd x) { return (vd)_mm256_sqrt_pd((__m256d)x); }
inline vd fma(vd a, vd b, vd c) { return (vd)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c); }
inline void keep(double* p, vd v) { _mm256_stream_pd(p, (__m256d)v); }
inline unsigned bits(vi m) { return static_cast<unsigned>(_mm256_movemask_pd((__m256d)m)); }
inline vd gather(const double* base, const int* idx) {
  return (vd)_mm256_i32gather_pd(base, _mm_loadu_si128((const __m128i*)idx), 8);
}
#elif GBVEC_W == 2
inline vd vsqrt(vd x) { return (vd)_mm_sqrt_pd((__m128d)x); }
inline void keep(double* p, vd v) { _mm_stream_pd(p, (__m128d)v); }
inline unsigned bits(vi m) { return static_cast<unsigned>(_mm_movemask_pd((__m128d)m)); }
inline vd gather(const double* base, const int* idx) {
  vd v;
  for (int l = 0; l < W; ++l) v[l] = base[idx[l]];
  return v;
}
#else
#error "GBVEC_W must be 2, 4 or 8"
#endif

#if GBVEC_W == 4
// 1/sqrt(x) of a positive normal x by multiplications alone, for loops that
// would otherwise wait for the divider with their square roots and
// divisions: an estimate from the exponent and mantissa bits (within 3.5 %
// of the root), then two steps that take y to y (1 - e)^(-1/2) by its
// series to e^3, e = 1 - x y^2, each leaving 35/128 e^4 of the last: 7e-6,
// then below 1e-20, so that only rounding remains (within one unit in the
// last place). The fused multiply-adds are IEEE operations that round once,
// with the same bits on every processor with AVX2. (On the baseline set,
// without them, the divider's own square root is as fast.)
inline vd vrsqrt(vd x) {
  vu magic = {};
  magic += 0x5fe6eb50c7b537a9UL;
  vd y = (vd)(magic - ((vu)x >> 1));
  for (int it = 0; it < 2; ++it) {
    const vd e = fma(-(x * y), y, splat(1.0));
    const vd p = fma(fma(e, splat(0.3125), splat(0.375)), e, splat(0.5));
    y = fma(y, e * p, y);
  }
  return y;
}
#endif

constexpr double kMagic = 6755399441055744.0;  // 1.5 x 2^52: rounds to integers
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

// a b + c: one fused multiply-add where the set has it (an IEEE operation
// that rounds once, with the same bits on every processor of the set), a
// product and a sum on the baseline.
inline vd madd(vd a, vd b, vd c) {
#if GBVEC_W == 8
  return (vd)_mm512_fmadd_pd((__m512d)a, (__m512d)b, (__m512d)c);
#elif GBVEC_W == 4
  return fma(a, b, c);
#else
  return a * b + c;
#endif
}

// The squared length of (dx, dy, dz), with fused multiply-adds where the
// set has them.
inline vd dist2(vd dx, vd dy, vd dz) {
#if GBVEC_W == 2
  return dx * dx + dy * dy + dz * dz;
#else
  return madd(dx, dx, madd(dy, dy, dz * dz));
#endif
}

// exp(r) y times 2^k through the exponent bits, in unsigned (wrapping)
// arithmetic, with tk = k + 1.5 x 2^52 (k integral, |k| < 2^51, so that the
// low bits of tk hold k); 0 where x < -708, below the normal range.
inline vd expScaled(vd x, vd tk, vd y) {
  const vu k = (vu)tk - (vu)splat(kMagic);
  const vd scaled = (vd)((vu)y + (k << 52));
  return pickBits(asMask(x >= -708.0), scaled);
}

// The reduction of exp's argument: k = x / ln2 rounded to an integer, held
// in tk = k + 1.5 x 2^52 (see expScaled), and r = x - k ln2 = hi - lo with
// ln2 in two parts (|r| <= ln2/2).
struct ExpArg {
  vd tk, hi, lo, r;
};
inline ExpArg expReduce(vd x) {
  const vd tk = x * 1.44269504088896338700e+00 + kMagic;
  const vd kd = tk - kMagic;
  const vd hi = x - kd * kLn2Hi;
  const vd lo = kd * kLn2Lo;
  return {tk, hi, lo, hi - lo};
}

#if GBVEC_W == 2
// exp(x) by reduction to r = x - k ln2 (|r| <= ln2/2, ln2 in two parts) and
// a rational form of exp(r) with a degree-10 polynomial, scaled by 2^k
// through the exponent bits; within one unit in the last place. Results
// below the normal range (x < -708) are returned as 0; x <= 709. (Without
// fused multiply-adds the division costs no more than the longer
// polynomial of the wider sets below.)
inline vd vexp(vd x) {
  const auto [tk, hi, lo, r] = expReduce(x);
  const vd t = r * r;
  const vd c = r - t * (1.66666666666666019037e-01 +
                        t * (-2.77777777770155933842e-03 +
                             t * (6.61375632143793436117e-05 +
                                  t * (-1.65339022054652515390e-06 + t * 4.13813679705723846039e-08))));
  const vd y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
  return expScaled(x, tk, y);
}
#else
// Taylor coefficients 1/(j+2)! of (exp(r) - 1 - r)/r^2, j = 0..11: for
// |r| <= ln2/2 the first left out, r^12/14!, is below 5e-18 of exp(r).
constexpr double kExpC[12] = {1.0 / 2,       1.0 / 6,        1.0 / 24,        1.0 / 120,
                              1.0 / 720,     1.0 / 5040,     1.0 / 40320,     1.0 / 362880,
                              1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800.0};

// exp(x) by reduction to r = x - k ln2 (|r| <= ln2/2, ln2 in two parts,
// hi - lo) and exp(r) = 1 + r + r^2 P(r) with P the Taylor polynomial of
// degree 11 in Estrin's form (short chains of dependent operations, no
// division), 1 + hi summed with its rounding error kept, scaled by 2^k
// through the exponent bits; within 0.72 units in the last place of the
// true value over 10^7 arguments of the whole range. Results below the
// normal range (x < -708) are returned as 0; x <= 709.
inline vd vexp(vd x) {
  const auto [tk, hi, lo, r] = expReduce(x);
  const vd r2 = r * r, r4 = r2 * r2;
  const double* c = kExpC;
  const vd p01 = madd(splat(c[1]), r, splat(c[0])), p23 = madd(splat(c[3]), r, splat(c[2]));
  const vd p45 = madd(splat(c[5]), r, splat(c[4])), p67 = madd(splat(c[7]), r, splat(c[6]));
  const vd p89 = madd(splat(c[9]), r, splat(c[8])), p1011 = madd(splat(c[11]), r, splat(c[10]));
  const vd p0_3 = madd(r2, p23, p01), p4_7 = madd(r2, p67, p45), p8_11 = madd(r2, p1011, p89);
  const vd poly = madd(r4 * r4, p8_11, madd(r4, p4_7, p0_3));
  const vd q = r2 * poly;
  // 1 + hi and its rounding error (exact: |hi| < 1), then the small parts.
  const vd t = 1.0 + hi;
  const vd err = (1.0 - t) + hi;
  const vd y = t + (err + (q - lo));
  return expScaled(x, tk, y);
}
#endif

// log(x) of a positive normal x: x = 2^k (1 + f) with 1 + f in
// [sqrt(2)/2, sqrt(2)), log(1 + f) from s = f / (2 + f) and a degree-14
// polynomial in s, with the two forms for small and large f; within one
// unit in the last place. The bit work uses logical shifts only (x is
// positive), which every set has for 64-bit lanes, and the form is chosen by
// comparing f, which selects exactly the mantissa ranges of the classic
// integer tests.
inline vd vlog(vd x) {
  const vu bx = (vu)x;
  const vu hx = (bx >> 32) & 0x000fffff;   // leading 20 bits of the mantissa
  const vu i = (hx + 0x95f64) & 0x100000;  // mantissa at or above sqrt(2): halve it
  const vd xn = (vd)((bx & 0x000fffffffffffffUL) | ((i ^ 0x3ff00000) << 32));
  const vu e = (bx >> 52) + (i >> 20);  // biased exponent of 2^k
  const vd dk = (vd)(e + (vu)splat(kMagic)) - (kMagic + 1023.0);
  const vd f = xn - 1.0;
  const vd s = f / (2.0 + f);
  const vd z = s * s;
  const vd w = z * z;
  const vd t1 =
      w * (3.999999999940941908e-01 + w * (2.222219843214978396e-01 + w * 1.531383769920937332e-01));
  const vd t2 =
      z * (6.666666666666735130e-01 +
           w * (2.857142874366239149e-01 + w * (1.818357216161805012e-01 + w * 1.479819860511658591e-01)));
  const vd rr = t2 + t1;
  // Mantissas 1.38 .. 1.42 (leading bits 0x6147a .. 0x6b851), that is f
  // from 0x6147a / 2^20 up, or below (1 + 0x6b852 / 2^20) / 2 - 1 after
  // the halving: the form through f^2 / 2.
  constexpr double kLargeUp = 0x6147a / 1048576.0;
  constexpr double kLargeDown = (1.0 + 0x6b852 / 1048576.0) * 0.5 - 1.0;
  const vi large = asMask(asMask(f >= kLargeUp) | asMask(f < kLargeDown));
  const vd hfsq = 0.5 * f * f;
  const vd viaHfsq = dk * kLn2Hi - ((hfsq - (s * (hfsq + rr) + dk * kLn2Lo)) - f);
  const vd plain = dk * kLn2Hi - ((s * (f - rr) - dk * kLn2Lo) - f);
  vd y = pickBits(large, viaHfsq, plain);
  // -2^-20 <= f < 2^-20 (leading bits 0xffffe, 0xfffff or 0): the short form.
  const vi tiny = asMask(asMask(f >= -0x1p-20) & asMask(f < 0x1p-20));
  if (bits(tiny) != 0) {
    const vd rt = f * f * (0.5 - 0.33333333333333333 * f);
    y = pickBits(tiny, dk * kLn2Hi - ((rt - dk * kLn2Lo) - f), y);
  }
  return y;
}

// Lanes k .. k+W-1 that are atoms (k + lane < n).
inline vi inRange(int k, int n) {
  if (k + W <= n) return (vi)(splat(0.0) == 0.0);
  return (iota() + static_cast<double>(k)) < static_cast<double>(n);
}

inline void flagPartners(const int* pstart, const int* part, int i, double v) {
  for (int p = pstart[i]; p < pstart[i + 1]; ++p) g_flag[part[p]] = v;
}

// ------------------------------------------------------------ pair store

enum StoreModel { kStoreNone = 0, kStoreHct = 1, kStoreAce = 2 };

// What a pass keeps: its inputs per atom (up to five arrays of n values),
// the classes of each atom, and for ACE the m x m dense records of
// g_aceRec.
struct StoreInputs {
  const double* arr[5];
  int narr;
  const int* cls;
  int m;
};

// Values a pass over n atoms keeps: two vectors per vector of partners of
// every row i (atoms i+1 .. n-1).
inline long storeValues(int n) {
  long v = 0;
  for (int i = 0; i + 1 < n; ++i) v += 2L * W * ((n - 1 - i + W - 1) / W);
  return v;
}

// Starts a pass that keeps its factors: records its inputs and returns the
// store, or nullptr when the store is off or too small for n atoms. The
// store counts as filled only after storeFilled.
inline double* storeOpen(int n, const StoreInputs& in) {
  g_storeModel = kStoreNone;
  if (!g_storeOn || storeValues(n) > kPairStoreValues) return nullptr;
  for (int j = 0; j < in.narr; ++j) __builtin_memcpy(g_storeKey[j], in.arr[j], sizeof(double) * n);
  if (in.cls != nullptr) {
    __builtin_memcpy(g_storeCls, in.cls, sizeof(int) * n);
    __builtin_memcpy(g_storeAce, g_aceRec, sizeof(double) * 4 * in.m * in.m);
  }
  g_storeWidth = W;
  g_storeN = n;
  g_storeM = in.m;
  return g_pairStore;
}

inline void storeFilled(double* st, StoreModel model) {
  if (st == nullptr) return;
  _mm_sfence();  // the streaming stores of keep() before any later access
  g_storeModel = model;
}

// The factors of the last pass of this model, width and atom count when its
// inputs were bit for bit these; nullptr otherwise.
inline const double* storeFind(StoreModel model, int n, const StoreInputs& in) {
  if (!g_storeOn || g_storeModel != model || g_storeWidth != W || g_storeN != n || g_storeM != in.m)
    return nullptr;
  for (int j = 0; j < in.narr; ++j)
    if (__builtin_memcmp(g_storeKey[j], in.arr[j], sizeof(double) * n) != 0) return nullptr;
  if (in.cls != nullptr) {
    if (__builtin_memcmp(g_storeCls, in.cls, sizeof(int) * n) != 0) return nullptr;
    if (__builtin_memcmp(g_storeAce, g_aceRec, sizeof(double) * 4 * in.m * in.m) != 0) return nullptr;
  }
  return g_pairStore;
}

// ---------------------------------------------------------------- radii

void still(StillSums& a) {
  // Each unordered pair once, for both atoms: contact distance, close-contact
  // factor and r^4 are the same both ways, and the partner lists are
  // symmetric (bonds and 1-3 pairs), as the chain rule takes them too.
  const int n = a.n;
  const double p4 = a.p4, p5inv = a.p5inv;
  // The lanes past the last atom count as partners, so that no range mask
  // is needed.
  for (int l = 0; l < W; ++l) g_flag[n + l] = 1.0;
  for (int i = 0; i < n; ++i) {
    flagPartners(a.pstart, a.part, i, 1.0);
    const double xi = a.x[i], yi = a.y[i], zi = a.z[i], ri = a.rs[i], voli = a.vol[i];
    vd acc = {};
    int nnear = 0;  // vectors with close pairs, in g_nearAt
    for (int k = i + 1; k < n; k += W) {
      const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
      const vd r2 = dist2(dx, dy, dz);
      const vd contact = ri + load(a.rs + k);
      const vi ok = asMask(load(g_flag + k) == 0.0) & asMask(r2 != 0.0);
      // Close contact (r^2 / contact^2 <= p5inv) without a division.
      const vi near = ok & asMask(r2 <= p5inv * (contact * contact));
      const vd w = pickBits(asMask(ok & ~near), p4 / (r2 * r2));
      acc += w * load(a.vol + k);
      store(a.sum + k, load(a.sum + k) + w * voli);
      if (bits(near) != 0) g_nearAt[nnear++] = k;
    }
    // The close pairs after the row, so that the loop above calls nothing
    // and keeps its sums in registers; their lanes added nothing there.
    double close = 0.0;
    for (int t = 0; t < nnear; ++t) {
      const int k = g_nearAt[t];
      const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
      const vd r2 = dist2(dx, dy, dz);
      const vd r4 = r2 * r2;
      const vd contact = ri + load(a.rs + k);
      const vd c2 = contact * contact;
      const vd vol = load(a.vol + k);
      const vi ok = (load(g_flag + k) == 0.0) & (r2 != 0.0);
      const vi near = ok & (r2 <= p5inv * c2);
      for (unsigned m = bits(near); m != 0; m &= m - 1) {
        const int l = __builtin_ctz(m);
        const double h = 0.5 * (1.0 - __builtin_cos(r2[l] / c2[l] * a.pip5));
        const double wl = p4 * (h * h) / r4[l];
        close += wl * vol[l];
        a.sum[k + l] += wl * voli;
      }
    }
    a.sum[i] += hsum(acc) + close;
    flagPartners(a.pstart, a.part, i, 0.0);
  }
  for (int l = 0; l < W; ++l) g_flag[n + l] = 0.0;
}

// The HCT descreening term of a sphere of radius ri by a scaled sphere sk
// at distance r (rinv = 1/r): with the limits U = r + sk and L = max(ri,
// r - sk), l = 1/L and u = 1/U (p = 1/(L U)),
//   l - u + (r/4)(u^2 - l^2) + (1/(2r)) ln(L u) + (sk^2/(4r))(l^2 - u^2).
inline vd hctTerm(vd r, vd rinv, vd sk, vd lower, vd upper, vd p, vd logLu) {
  const vd l = upper * p, u = lower * p;
  const vd l2 = l * l, u2 = u * u;
  return l - u + 0.25 * r * (u2 - l2) + (0.5 * rinv) * logLu + (0.25 * sk * sk * rinv) * (l2 - u2);
}

// The limits of both HCT terms of a pair (i descreened by k's scaled sphere
// sk, k by i's si) and one reciprocal for all of them and 1/r: after the
// call pi = 1/(Li Ui), pk = 1/(Lk Uk), rinv = 1/r. A far vector (see
// hctBatch) has instead rinv2 = 1/r^2 and ei, ek = 1/(1 - z) of i's and k's
// term (z = sk^2/r^2 and si^2/r^2).
struct HctLimits {
  vd li, ui, lk, uk, pi, pk, rinv;
  vd rinv2, ei, ek;
};
inline HctLimits hctLimits(vd r, vd ri, vd si, vd rk, vd sk) {
  HctLimits h;
  h.ui = r + sk;
  h.uk = r + si;
  const vd rmsk = r - sk, rmsi = r - si;
  h.li = pickBits(asMask(ri < rmsk), rmsk, ri);
  h.lk = pickBits(asMask(rk < rmsi), rmsi, rk);
  const vd qi = h.li * h.ui, qk = h.lk * h.uk;
  const vd qq = qi * qk;
  const vd inv = 1.0 / (qq * r);
  h.rinv = qq * inv;
  h.pi = (qk * r) * inv;
  h.pk = (qi * r) * inv;
  return h;
}

// The pair loops take a row's partners in batches of kBatch vectors, stage
// by stage (geometry and reciprocals, then the logarithms, then the terms),
// so that the long chain of square root, division and logarithm of one
// vector overlaps with those of the others.
constexpr int kBatch = 8;

inline int batchVectors(int k0, int n) {
  const int left = (n - k0 + W - 1) / W;
  return left < kBatch ? left : kBatch;
}

// Far pairs, where both scaled spheres lie wholly beyond the other atom
// (L = r - sk for both terms) and s = sk/r is small: with z = s^2 the term
// is r^-1 (s/(1 - z) - atanh s) = r^-1 s^3 T(z) = sk^3 r^-4 T(z) and its
// derivative -r^-2 s^3 D(z), so that the chain-rule factor (d term/dr)/r is
// -sk^3 r^-6 D(z): even powers of r only, no square root. Here T(z) = 2/3 + 4/5 z + 6/7 z^2 + ... and
// D(z) = 8/3 + 24/5 z + 48/7 z^2 + ... (j-th coefficients 2j/(2j+1) and
// 4j(j+1)/(2j+1)). Both share A(z) = 1/3 + z/5 + z^2/7 + ... (coefficients
// 1/(2j+1)): T = 1/(1 - z) - A and D = (3 - z)/(1 - z)^2 - A. A pair is far
// for z <= 0.09 (r >= 10/3 sk). There A is taken as the degree-9 Chebyshev
// fit of A over [0, 0.09] (fitted in 50-digit arithmetic, its coefficients
// then rounded): it stays within 4.9e-18 of A over the interval, under 1e-17
// of T (>= 2/3) and D (>= 8/3), where sixteen terms of A's own series would
// be needed for as much at z = 0.09 (remainder z^16 / (33 (1 - z))). Its
// coefficients are positive and close to 1/(2j+1) (within 3e-11 for the
// first three), so the sum keeps the rounding of the series. The polynomial
// carries none of the cancellation of the closed form and no logarithm. The
// wide bound leaves the closed form to about 2 percent of a protein's vectors,
// so the branch between the two rarely changes direction, and the ten terms
// cost less than the twelve of a Taylor series limited to z <= 0.04. Every
// far vector takes all ten: shorter sums for vectors of smaller z saved
// operations but cost more in the mispredicted branch that chose them.
constexpr double kHctA[10] = {
    0.3333333333333333,  0.20000000000000986, 0.14285714285353665, 0.11111111162196165,  0.09090905424531916,
    0.07692458351815545, 0.06662915697122629, 0.05939688448611953, 0.047418568133941144, 0.07283496074780077};

// c[0] + c[1] z + ... + c[9] z^9 in Estrin's form (pairs of terms, then
// pairs of pairs with z^2, then z^4 and z^8): the terms are positive and
// fall by about z <= 0.09 each, and the short chains of dependent
// operations let the vectors of a batch overlap.
inline vd series10(const double* c, vd z) {
  const vd z2 = z * z, z4 = z2 * z2;
  const vd p0 = madd(splat(c[1]), z, splat(c[0])), p1 = madd(splat(c[3]), z, splat(c[2]));
  const vd p2 = madd(splat(c[5]), z, splat(c[4])), p3 = madd(splat(c[7]), z, splat(c[6]));
  const vd p4 = madd(splat(c[9]), z, splat(c[8]));
  const vd p0_7 = madd(z4, madd(z2, p3, p2), madd(z2, p1, p0));
  return madd(z4 * z4, p4, p0_7);
}

// T and D of both terms of a far vector (z1 of i's term, z2 of k's, with
// u1 = 1/(1 - z1) and u2 = 1/(1 - z2)).
struct HctSeries {
  vd t1, t2, d1, d2;
};
__attribute__((always_inline)) inline HctSeries hctFarSeries(vd z1, vd z2, vd u1, vd u2) {
  const vd a1 = series10(kHctA, z1), a2 = series10(kHctA, z2);
  return {u1 - a1, u2 - a2, madd(3.0 - z1, u1 * u1, -a1), madd(3.0 - z2, u2 * u2, -a2)};
}

// Far pairs by bounds: a pair is far when r exceeds 10/3 si (a row
// constant) and the atom bound of k, max(rmax + sk, rk + smax, 10/3 sk), which is at
// least ri + sk and rk + si (rmax, smax the largest radius and scaled
// radius). The squared atom bounds go to g_hctFar2.
inline void hctFarBounds(const double* rad, const double* srad, int n) {
  double rmax = 0.0, smax = 0.0;
  for (int k = 0; k < n; ++k) {
    rmax = rad[k] > rmax ? rad[k] : rmax;
    smax = srad[k] > smax ? srad[k] : smax;
  }
  for (int k = 0; k < n + W; ++k) {
    if (k >= n) {
      g_hctFar2[k] = 0.0;
      continue;
    }
    double b = rmax + srad[k];
    b = rad[k] + smax > b ? rad[k] + smax : b;
    const double c = (10.0 / 3.0) * srad[k];
    b = c > b ? c : b;
    g_hctFar2[k] = b * b;
  }
}

// Row constants of the HCT pair loops: i's radius and scaled radius, si^2,
// si^3 and (10/3 si)^2.
struct HctRow {
  vd ri, si, si2, si3, far2;
};
inline HctRow hctRow(double ri, double si) {
  HctRow h;
  h.ri = splat(ri);
  h.si = splat(si);
  h.si2 = splat(si * si);
  h.si3 = splat(si * (si * si));
  h.far2 = splat((100.0 / 9.0) * si * si);
  return h;
}

// The first two stages of an HCT batch of row i from k0 (nb vectors): the
// squared distances r2, the valid lanes ok, and per vector either the far
// pair's 1/r^2 and 1/(1 - z) of both terms from one division, without the
// distance itself (its bit set in the answer), or r, the limits and the
// logarithms of both terms' L u at 2b and 2b + 1 (needs hctFarBounds).
template <class A>
inline unsigned hctBatch(const A& a, int i, int k0, int nb, const HctRow& row, HctLimits* h, vd* r, vd* r2,
                         vd* lg, vi* ok) {
  const double xi = a.x[i], yi = a.y[i], zi = a.z[i];
  const int n = a.n;
  unsigned far = 0;
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
    r2[b] = dist2(dx, dy, dz);
    ok[b] = asMask(asMask(inRange(k, n)) & asMask(r2[b] != 0.0));
    if (bits(ok[b] & ~(asMask(r2[b] > row.far2) & asMask(r2[b] > load(g_hctFar2 + k)))) == 0) {
      far |= 1u << b;
      // With a1 = r^2 - sk^2 and a2 = r^2 - si^2: 1/r^2 = a1 a2 / (r^2 a1 a2),
      // 1/(1 - sk^2/r^2) = r^2/a1 and 1/(1 - si^2/r^2) = r^2/a2.
      const vd sk = load(a.srad + k);
      const vd a1 = r2[b] - sk * sk, a2 = r2[b] - row.si2;
      const vd aa = a1 * a2;
      const vd inv = 1.0 / (r2[b] * aa);
      const vd q = (r2[b] * r2[b]) * inv;
      h[b].rinv2 = aa * inv;
      h[b].ei = q * a2;
      h[b].ek = q * a1;
      continue;
    }
    r[b] = vsqrt(r2[b]);
    const vd rk = load(a.rad + k), sk = load(a.srad + k);
    h[b] = hctLimits(r[b], row.ri, row.si, rk, sk);
    lg[2 * b] = h[b].li * (h[b].li * h[b].pi);      // L u of i's term
    lg[2 * b + 1] = h[b].lk * (h[b].lk * h[b].pk);  // and of k's
  }
  for (int b = 0; b < nb; ++b) {
    if (far & (1u << b)) continue;
    lg[2 * b] = vlog(lg[2 * b]);
    lg[2 * b + 1] = vlog(lg[2 * b + 1]);
  }
  return far;
}

// d(term)/dr of the HCT descreening term (hctTerm): with the lower limit L
// following r (L = r - sk) or fixed (L = ri) alike,
//   (1/r^2) ((r^2 + sk^2)/4 (u^2 - l^2) - ln(L u) / 2).
inline vd hctDerivative(vd r2, vd rinv, vd sk, vd lower, vd upper, vd p, vd logLu) {
  const vd l = upper * p, u = lower * p;
  return (rinv * rinv) * (0.25 * (r2 + sk * sk) * (u * u - l * l) - 0.5 * logLu);
}

// The chain-rule factors (d term/dr)/r of both terms of a vector of pairs
// (hctBatch's limits t and logarithms lgi, lgk; far: the power series): di
// of i's term (descreened by k's scaled sphere), dk of k's; 0 where that
// sphere does not reach the other atom or the lane is unused.
inline void hctFactors(bool far, vi ok, vd r2, const HctLimits& t, const HctRow& row, vd rk, vd sk, vd lgi,
                       vd lgk, const HctSeries& f, vd& di, vd& dk) {
  if (far) {
    const vd rinv6 = t.rinv2 * t.rinv2 * t.rinv2;
    di = pickBits(ok, -rinv6 * (sk * (sk * sk)) * f.d1);
    dk = pickBits(ok, -rinv6 * row.si3 * f.d2);
  } else {
    di = pickBits(asMask(ok & asMask(row.ri < t.ui)),
                  hctDerivative(r2, t.rinv, sk, t.li, t.ui, t.pi, lgi) * t.rinv);
    dk = pickBits(asMask(ok & asMask(rk < t.uk)),
                  hctDerivative(r2, t.rinv, row.si, t.lk, t.uk, t.pk, lgk) * t.rinv);
  }
}

inline StoreInputs hctInputs(const double* x, const double* y, const double* z, const double* rad,
                             const double* srad) {
  return {{x, y, z, rad, srad}, 5, nullptr, 0};
}

// The sums, keeping the chain-rule factors of every pair in the store when
// it is on and large enough.
void hct(HctSums& a) {
  const int n = a.n;
  double* st = storeOpen(n, hctInputs(a.x, a.y, a.z, a.rad, a.srad));
  double* const st0 = st;
  hctFarBounds(a.rad, a.srad, n);
  for (int i = 0; i < n; ++i) {
    const HctRow row = hctRow(a.rad[i], a.srad[i]);
    const vd ri = row.ri, si = row.si;
    vd own = {};
    for (int k0 = i + 1; k0 < n; k0 += kBatch * W) {
      const int nb = batchVectors(k0, n);
      HctLimits h[kBatch];
      vd r[kBatch], r2[kBatch], lg[2 * kBatch];
      vi ok[kBatch];
      const unsigned far = hctBatch(a, i, k0, nb, row, h, r, r2, lg, ok);
      for (int b = 0; b < nb; ++b) {
        const int k = k0 + b * W;
        const vd rk = load(a.rad + k), sk = load(a.srad + k);
        const HctLimits& t = h[b];
        const bool isFar = (far & (1u << b)) != 0;
        HctSeries f = {};
        vd mine;
        if (isFar) {
          const vd z1 = (sk * sk) * t.rinv2, z2 = row.si2 * t.rinv2;
          f = hctFarSeries(z1, z2, t.ei, t.ek);
          const vd rinv4 = t.rinv2 * t.rinv2;
          own += pickBits(ok[b], (0.5 * rinv4) * (sk * (sk * sk)) * f.t1);
          mine = pickBits(ok[b], (0.5 * rinv4) * row.si3 * f.t2);
        } else {
          own += pickBits(asMask(ok[b] & asMask(ri < t.ui)),
                          0.5 * hctTerm(r[b], t.rinv, sk, t.li, t.ui, t.pi, lg[2 * b]));
          mine = pickBits(asMask(ok[b] & asMask(rk < t.uk)),
                          0.5 * hctTerm(r[b], t.rinv, si, t.lk, t.uk, t.pk, lg[2 * b + 1]));
        }
        store(a.sum + k, load(a.sum + k) - mine);
        if (st != nullptr) {
          vd di, dk;
          hctFactors(isFar, ok[b], r2[b], t, row, rk, sk, lg[2 * b], lg[2 * b + 1], f, di, dk);
          keep(st, di);
          keep(st + W, dk);
          st += 2 * W;
        }
      }
    }
    a.sum[i] -= hsum(own);
  }
  storeFilled(st0, kStoreHct);
}

// w exp(arg), taken as 0 without the exponential when every lane has arg
// below -64: each such term is below 1.7e-28 of its weight, far below the
// rounding of the radius sums it would join. Beyond a few widths nearly
// every vector is so, and the branch that tests it is well predicted; with
// the bound at the end of exp's range (-708) it was not.
inline vd gaussian(vd w, vd arg) {
  if (bits(asMask(arg >= -64.0)) == 0) return splat(0.0);
  return w * vexp(arg);
}

// Dense class numbers of the classes present (in order of first
// appearance) in g_clsDense, times m in g_clsScaled (padding: class 0);
// returns their count m.
int denseClasses(const int* cls, int n) {
  int m = 0;
  for (int k = 0; k < n; ++k) g_denseOf[cls[k]] = -1;
  for (int k = 0; k < n; ++k) {
    if (g_denseOf[cls[k]] < 0) {
      g_denseClass[m] = cls[k];
      g_denseOf[cls[k]] = m++;
    }
    g_clsDense[k] = g_denseOf[cls[k]];
  }
  for (int k = 0; k < n + W; ++k) {
    if (k >= n) g_clsDense[k] = 0;
    g_clsScaled[k] = g_clsDense[k] * m;
  }
  return m;
}

// The ACE tables of the classes present, as dense m x m tables (entry
// (i, k) at i m + k, for the dense class numbers of g_clsDense): the weight,
// the reciprocal squared width (a huge one where the weight is 0, so that
// the gaussian vanishes without 0/0) and u^4, and the same as records of
// four (w, 1/s^2, u^4, 0) in g_aceRec. Returns m.
int denseAceTables(const int* cls, int n, int lead, const double* w, const double* s2, const double* u) {
  const int m = denseClasses(cls, n);
  for (int di = 0; di < m; ++di) {
    for (int dk = 0; dk < m; ++dk) {
      const int t = g_denseClass[di] + g_denseClass[dk] * lead;  // table (class i, class k)
      const double wt = w[t], ut = u[t];
      g_aceW[di * m + dk] = wt;
      g_aceRs2[di * m + dk] = wt != 0.0 ? 1.0 / s2[t] : 1e300;
      g_aceU4[di * m + dk] = ut * ut * ut * ut;
      double* rec = g_aceRec + 4 * (di * m + dk);
      rec[0] = g_aceW[di * m + dk];
      rec[1] = g_aceRs2[di * m + dk];
      rec[2] = g_aceU4[di * m + dk];
      rec[3] = 0.0;
    }
  }
  return m;
}

// The Lennard-Jones tables of the classes present, dense as above: the
// squared combined radius and the well depth, and the two as records in
// g_ljRec. Returns m.
int denseLjTables(const int* cls, int n, int lead, const double* radmin, const double* eps) {
  const int m = denseClasses(cls, n);
  for (int di = 0; di < m; ++di) {
    for (int dk = 0; dk < m; ++dk) {
      const int t = g_denseClass[di] + g_denseClass[dk] * lead;
      g_ljRv2[di * m + dk] = radmin[t] * radmin[t];
      g_ljEps[di * m + dk] = eps[t];
      g_ljRec[2 * (di * m + dk)] = g_ljRv2[di * m + dk];
      g_ljRec[2 * (di * m + dk) + 1] = eps[t];
    }
  }
  return m;
}

#if GBVEC_W == 4
// The records {rv^2, eps} at base + 2 idx[l] of lanes l = 0..3, as two
// vectors.
inline void ljRecords(const double* base, const int* idx, vd& rv2, vd& eps) {
  const __m256d ac = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(base + 2 * idx[0])),
                                          _mm_loadu_pd(base + 2 * idx[2]), 1);  // a0 a1 c0 c1
  const __m256d bd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(base + 2 * idx[1])),
                                          _mm_loadu_pd(base + 2 * idx[3]), 1);  // b0 b1 d0 d1
  rv2 = (vd)_mm256_unpacklo_pd(ac, bd);
  eps = (vd)_mm256_unpackhi_pd(ac, bd);
}

// The records {w, 1/s^2, u^4, 0} at base + 4 idx[l] of lanes l = 0..3, as
// the three vectors of their first three fields.
inline void aceRecords(const double* base, const int* idx, vd& w, vd& rs2, vd& u4) {
  const __m256d a = _mm256_loadu_pd(base + 4 * idx[0]), b = _mm256_loadu_pd(base + 4 * idx[1]);
  const __m256d c = _mm256_loadu_pd(base + 4 * idx[2]), d = _mm256_loadu_pd(base + 4 * idx[3]);
  const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);  // a0 b0 a2 b2, a1 b1 a3 b3
  const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
  w = (vd)_mm256_permute2f128_pd(ab0, cd0, 0x20);
  rs2 = (vd)_mm256_permute2f128_pd(ab1, cd1, 0x20);
  u4 = (vd)_mm256_permute2f128_pd(ab0, cd0, 0x31);
}
#elif GBVEC_W == 2
// The records {rv^2, eps} at base + 2 idx[l] of lanes l = 0, 1, as two
// vectors.
inline void ljRecords(const double* base, const int* idx, vd& rv2, vd& eps) {
  const __m128d r0 = _mm_loadu_pd(base + 2 * idx[0]), r1 = _mm_loadu_pd(base + 2 * idx[1]);
  rv2 = (vd)_mm_unpacklo_pd(r0, r1);
  eps = (vd)_mm_unpackhi_pd(r0, r1);
}
#endif

// The volumes of the ACE terms' second part, vol/(8 pi), in g_aceVol.
inline void aceVolumes(const double* vol, int n) {
  for (int k = 0; k < n + W; ++k) g_aceVol[k] = k < n ? vol[k] * 0.039788735772973836 : 0.0;
}

// The table entries of atom i's row against atoms k.. (both directions),
// the volumes over 8 pi and den = r^4 + u^4 of each direction.
struct AcePair {
  vd wik, sik, uik, wki, ski, uki, voli, volk, dik, dki;
};
inline AcePair acePair(int i, int k, int m, vd r2, double voli, vd volk) {
  AcePair t;
  const int di = g_clsDense[i];
  const int* byK = g_clsDense + k;
  const int* scaled = g_clsScaled + k;
#if GBVEC_W == 4
  // Four class-pair records per direction, loaded whole and transposed:
  // cheaper than three gathers on processors whose gathers are slow.
  aceRecords(g_aceRec + 4 * di * m, byK, t.wik, t.sik, t.uik);
  aceRecords(g_aceRec + 4 * di, scaled, t.wki, t.ski, t.uki);
#else
  t.wik = gather(g_aceW + di * m, byK);
  t.sik = gather(g_aceRs2 + di * m, byK);
  t.uik = gather(g_aceU4 + di * m, byK);
  t.wki = gather(g_aceW + di, scaled);
  t.ski = gather(g_aceRs2 + di, scaled);
  t.uki = gather(g_aceU4 + di, scaled);
#endif
  t.voli = splat(voli);
  t.volk = volk;
  const vd r4 = r2 * r2;
  t.dik = r4 + t.uik;
  t.dki = r4 + t.uki;
  return t;
}

// The ACE descreening term at distance r (r2 = r^2) with the gaussian part
// gauss = w exp(-r^2 / s^2) given, the neighbour's volume over 8 pi vol
// (g_aceVol) and rden = 1/(r^4 + u^4): gauss + vol q^4 with q = r^3 rden, here
// through q^2 = r^6 rden^2, so that neither the term nor its chain-rule
// factor needs r itself.
inline vd aceQ2(vd r2, vd rden) { return (r2 * r2 * r2) * (rden * rden); }
inline vd aceTerm(vd r2, vd gauss, vd vol, vd rden) {
  const vd q2 = aceQ2(r2, rden);
  return gauss + vol * q2 * q2;
}

// The gaussians w exp(-r^2 rs2) of both directions of a batch of vectors
// (in: the arguments -r^2 rs2 at 2b and 2b + 1; out: the gaussians).
inline void aceGaussians(const AcePair* t, vd* g, int nb) {
  for (int b = 0; b < nb; ++b) {
    g[2 * b] = gaussian(t[b].wik, g[2 * b]);
    g[2 * b + 1] = gaussian(t[b].wki, g[2 * b + 1]);
  }
}

// The first stages of an ACE batch of row i from k0 (nb vectors): the
// squared distances r2, the class-pair constants t, the gaussians of both
// directions at 2b and 2b + 1, and inv = 1/(dik dki), from which come
// 1/dik = dki inv and 1/dki = dik inv.
template <class A>
inline void aceBatch(const A& a, int i, int k0, int nb, int m, AcePair* t, vd* r2, vd* inv, vd* g) {
  const double xi = a.x[i], yi = a.y[i], zi = a.z[i];
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
    r2[b] = dist2(dx, dy, dz);
    t[b] = acePair(i, k, m, r2[b], g_aceVol[i], load(g_aceVol + k));
    inv[b] = 1.0 / (t[b].dik * t[b].dki);
    g[2 * b] = -r2[b] * t[b].sik;
    g[2 * b + 1] = -r2[b] * t[b].ski;
  }
  aceGaussians(t, g, nb);
}

// (dT/dr)/r of one direction of the ACE descreening term of a pair: with
// the gaussian part gauss = w exp(-r^2 rs2) given (rs2 the reciprocal
// squared width), the neighbour's volume over 8 pi, u^4 and
// rden = 1/(r^4 + u^4).
// With q = r^3 rden, dq/dr = r^2 (3 u^4 - r^4) rden^2, so that
// (4 q^3 dq/dr)/r = 4 q^2 r^4 (3 u^4 - r^4) rden^3, and the gaussian's
// derivative over r is -2 rs2 gauss.
inline vd aceFactor(vd r2, vd w, vd gauss, vd rs2, vd vol, vd u4, vd rden) {
  const vd r4 = r2 * r2;
  const vd q2 = aceQ2(r2, rden);
  const vd dq = r4 * (3.0 * u4 - r4) * (rden * rden * rden);
  const vd dg = pickBits(asMask(w != 0.0), gauss * (-2.0 * rs2));
  return dg + vol * 4.0 * q2 * dq;
}

// The chain-rule factors (dT/dr)/r of both directions of a vector of pairs
// of aceBatch (di: i descreened by k), 0 for unused lanes and coincident
// atoms.
inline void aceFactors(vi ok, vd r2, const AcePair& p, vd inv, vd gik, vd gki, vd& di, vd& dk) {
  const vi use = asMask(ok & asMask(r2 != 0.0));
  const vd rik = p.dki * inv, rki = p.dik * inv;
  di = pickBits(use, aceFactor(r2, p.wik, gik, p.sik, p.volk, p.uik, rik));
  dk = pickBits(use, aceFactor(r2, p.wki, gki, p.ski, p.voli, p.uki, rki));
}

inline StoreInputs aceInputs(const double* x, const double* y, const double* z, const double* vol,
                             const int* cls, int m) {
  return {{x, y, z, vol, nullptr}, 4, cls, m};
}

// The sums, keeping the chain-rule factors of every pair in the store when
// it is on and large enough.
void ace(AceSums& a) {
  const int n = a.n;
  const int m = denseAceTables(a.cls, n, a.nclass, a.w, a.s2, a.u);
  aceVolumes(a.vol, n);
  double* st = storeOpen(n, aceInputs(a.x, a.y, a.z, a.vol, a.cls, m));
  double* const st0 = st;
  for (int i = 0; i < n; ++i) {
    vd own = {};
    for (int k0 = i + 1; k0 < n; k0 += kBatch * W) {
      const int nb = batchVectors(k0, n);
      AcePair t[kBatch];
      vd r2[kBatch], inv[kBatch], g[2 * kBatch];
      aceBatch(a, i, k0, nb, m, t, r2, inv, g);
      for (int b = 0; b < nb; ++b) {
        const int k = k0 + b * W;
        const vi ok = asMask(inRange(k, n));
        const vd tik = aceTerm(r2[b], g[2 * b], t[b].volk, t[b].dki * inv[b]);
        const vd tki = aceTerm(r2[b], g[2 * b + 1], t[b].voli, t[b].dik * inv[b]);
        own += pickBits(ok, 2.0 * tik);
        store(a.sum + k, load(a.sum + k) - pickBits(ok, 2.0 * tki));
        if (st != nullptr) {
          vd di, dk;
          aceFactors(ok, r2[b], t[b], inv[b], g[2 * b], g[2 * b + 1], di, dk);
          keep(st, di);
          keep(st + W, dk);
          st += 2 * W;
        }
      }
    }
    a.sum[i] -= hsum(own);
  }
  storeFilled(st0, kStoreAce);
}

// ------------------------------------------------------------ pair loop

// Partner marks of the pair loop (g_mark): +i (self, 1-2, 1-3) or -i (1-4)
// for the row of atom i (1-based numbers, never cleared: a stale mark can
// never equal +-i).

// The taper T(r) and the smoothing S(r) with their derivatives.
inline void taperAt(const GbPairs& a, double r, double& t, double& dt) {
  const double* c = a.c;
  const double r2 = r * r, r3 = r2 * r, r4 = r2 * r2, r5 = r4 * r;
  t = c[0] + c[1] * r + c[2] * r2 + c[3] * r3 + c[4] * r4 + c[5] * r5;
  dt = c[1] + 2.0 * c[2] * r + 3.0 * c[3] * r2 + 4.0 * c[4] * r3 + 5.0 * c[5] * r4;
}
inline void smoothAt(const GbPairs& a, double r, double& s, double& ds) {
  const double* f = a.f;
  const double r2 = r * r, r3 = r2 * r, r4 = r2 * r2, r5 = r4 * r, r6 = r3 * r3, r7 = r6 * r;
  s = f[0] + f[1] * r + f[2] * r2 + f[3] * r3 + f[4] * r4 + f[5] * r5 + f[6] * r6 + f[7] * r7;
  ds = f[1] + 2.0 * f[2] * r + 3.0 * f[3] * r2 + 4.0 * f[4] * r3 + 5.0 * f[5] * r4 + 6.0 * f[6] * r5 +
       7.0 * f[7] * r6;
}

struct RowSums {
  double gx, gy, gz, bd;
};

// One pair (i, k) as the plain loop takes it: partners, taper zone and
// everything else; i and k 0-based.
void pairOne(GbPairs& a, int i, int k, RowSums& row) {
  double dx = a.x[i] - a.x[k], dy = a.y[i] - a.y[k], dz = a.z[i] - a.z[k];
  if (a.image != nullptr) a.image(dx, dy, dz);
  const double r2 = dx * dx + dy * dy + dz * dz;
  if (r2 > a.off2) return;
  const double r = __builtin_sqrt(r2);
  const double rr = 1.0 / r;
  const int mk = g_mark[k];
  const bool one4 = mk == -(i + 1);
  const bool excluded = mk == i + 1;
  const double qq = a.q[i] * a.q[k];
  const bool taper = r2 > a.cut2;
  double etot = 0.0, dedr = 0.0;
  if (qq != 0.0) {
    const double egb = -327.81303047254147 * qq;
    const double egbs = one4 ? egb / a.chgscale : egb;
    const double aa = a.a[i] * a.a[k];
    const double ra = 1.0 / aa;
    const double x = __builtin_exp(-0.25 * r2 * ra);
    const double f2 = r2 + aa * x;
    const double rf = 1.0 / __builtin_sqrt(f2);
    const double inv = egb * rf;
    const double rf2 = rf * rf;
    const double arg = a.m2 / (4.0 * aa);
    const double xm = arg > 745.2 ? 0.0 : __builtin_exp(-arg);
    double pe, pdedr = -inv * r * (1.0 - 0.25 * x) * rf2;
    double pdeda = -inv * x * (0.5 + 0.125 * r2 * ra) * rf2;
    if (xm != 0.0) {
      const double fm2 = a.m2 + aa * xm;
      const double invm = egb / __builtin_sqrt(fm2);
      pe = inv - invm;
      pdeda += invm * xm * (0.5 + 0.125 * a.m2 * ra) / fm2;
    } else {
      pe = inv - egb / __builtin_sqrt(a.m2);
    }
    if (taper) {
      double tv, dt, sv, ds;
      taperAt(a, r, tv, dt);
      smoothAt(a, r, sv, ds);
      pdedr = pdedr * tv + pe * dt + egbs * ds;
      pe = pe * tv + egbs * sv;
      pdeda *= tv;
    }
    a.esolv += pe;
    etot += pe;
    dedr += pdedr;
    row.bd += a.a[k] * pdeda;
    a.bd[k] += a.a[i] * pdeda;
  }
  if (!excluded) {
    double ec = 0.0, dec = 0.0;
    if (qq != 0.0) {
      double e = a.fc * qq;
      if (one4) e /= a.chgscale;
      ec = e * (rr - a.rm);
      dec = -e * rr * rr;
      if (taper) {
        double tv, dt, sv, ds;
        taperAt(a, r, tv, dt);
        smoothAt(a, r, sv, ds);
        dec = dec * tv + ec * dt + e * ds;
        ec = ec * tv + e * sv;
      }
    }
    const int t = a.cls[k] * a.nclass + a.cls[i];
    double rv, eps;
    if (one4) {
      rv = a.radmin14[t];
      eps = a.eps14[t] / a.vdwscale;
    } else {
      rv = a.radmin[t];
      eps = a.eps[t];
    }
    double elj = 0.0, delj = 0.0;
    if (eps != 0.0) {
      const double p2 = rv * rv * rr * rr;
      const double p = p2 * p2 * p2;
      elj = eps * (p * p - 2.0 * p);
      delj = -12.0 * eps * (p * p - p) * rr;
      if (taper) {
        double tv, dt;
        taperAt(a, r, tv, dt);
        delj = delj * tv + elj * dt;
        elj *= tv;
      }
    }
    a.echg += ec;
    if (one4) {
      a.evdw14 += elj;
    } else {
      a.evdw += elj;
    }
    etot += ec + elj;
    dedr += dec + delj;
  }
  const double g = dedr * rr;
  row.gx += g * dx;
  row.gy += g * dy;
  row.gz += g * dz;
  a.gx[k] -= g * dx;
  a.gy[k] -= g * dy;
  a.gz[k] -= g * dz;
  a.vxx += g * dx * dx;
  a.vyy += g * dy * dy;
  a.vzz += g * dz * dz;
  if (a.mol[i] != a.mol[k]) a.einter += etot;
}

// The vector sums of a pair-loop row.
struct RowVectors {
  vd gxi, gyi, gzi, bdi, vxx, vyy, vzz, vsolv, vchg, vvdw, vinter;
};

// The force (dE/dr)/r d = g d of a vector of pairs of row i with partners
// k..: added to i's sums, subtracted from the partners' gradients gx, gy, gz,
// and its virial terms d g d summed.
inline void pairForce(double* gx, double* gy, double* gz, int k, vd dx, vd dy, vd dz, vd g, vd& gxi, vd& gyi,
                      vd& gzi, vd& vxx, vd& vyy, vd& vzz) {
  const vd fx = g * dx, fy = g * dy, fz = g * dz;
  gxi += fx;
  gyi += fy;
  gzi += fz;
  store(gx + k, load(gx + k) - fx);
  store(gy + k, load(gy + k) - fy);
  store(gz + k, load(gz + k) - fz);
  vxx = madd(fx, dx, vxx);
  vyy = madd(fy, dy, vyy);
  vzz = madd(fz, dz, vzz);
}

// What a row of the pair loop shares with pairBatchPlain: atom i's
// coordinates, charge, radius and its reciprocal, its dense class row and
// the shift's reciprocal distance.
struct PairRow {
  double xi, yi, zi, qi, ai, rai, rfm0, moli;
  int ci, plainFrom;
  bool iActive, shifted, oneMol;
  vi imaged;
};

// A batch of nb vectors of row i from k0 whose lanes are all plain pairs
// (atoms past the row's last partner, none in the taper zone, no image),
// of one molecule, with the GB energy's shift constant: the stages without
// masks (the pair terms are 0 by themselves for uncharged pairs and zero
// well depths). Out of line, to keep the row loop small.
__attribute__((noinline)) void pairBatchPlain(GbPairs& a, const PairRow& p, int k0, int nb, RowVectors& v) {
  const double xi = p.xi, yi = p.yi, zi = p.zi, ai = p.ai, rfm0 = p.rfm0;
  // Row constants: -1/(4 ai) for the gaussian's argument, and i's charge
  // times the GB and the Coulomb constant.
  const double nra = -0.25 * p.rai, qgb = -327.81303047254147 * p.qi, qc = a.fc * p.qi;
  const int ci = p.ci;
  // The sums one by one: a copy of the whole record goes through memory.
  vd gxi = v.gxi, gyi = v.gyi, gzi = v.gzi, bdi = v.bdi, vxx = v.vxx, vyy = v.vyy, vzz = v.vzz;
  vd vsolv = v.vsolv, vchg = v.vchg, vvdw = v.vvdw;
  vd qsum = {};  // the partners' charges, for the energies' shifts
  vd r2B[kBatch], xB[kBatch], argB[kBatch], rrB[kBatch], rfB[kBatch];
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
    r2B[b] = dist2(dx, dy, dz);
    argB[b] = r2B[b] * (nra * load(g_recip + k));  // -r^2 / (4 ai ak)
    xB[b] = vexp(argB[b]);
  }
  // 1/r and 1/F.
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    const vd f2 = madd(ai * load(a.a + k), xB[b], r2B[b]);
#if GBVEC_W == 4
    // The divider for 1/r, multiplications for 1/F: both kinds of unit busy.
    rrB[b] = 1.0 / vsqrt(r2B[b]);
    rfB[b] = vrsqrt(f2);
#else
    const vd r = vsqrt(r2B[b]), sf = vsqrt(f2);
    const vd both = 1.0 / (r * sf);
    rrB[b] = sf * both;
    rfB[b] = r * both;
#endif
  }
  // The GB and Coulomb terms, then Lennard-Jones and the forces: two passes
  // with fewer sums each. gB: the force factor (dE/dr)/r without
  // Lennard-Jones.
  vd gB[kBatch];
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    const vd x = xB[b];
    const vd qk = load(a.q + k);
    const vd egb = qgb * qk;
    const vd rr = rrB[b];
    const vd rf = rfB[b];
    const vd inv = egb * rf;
    // With w = egb/F^3 and h = w x: the Born-radius factor of the GB term
    // (added to bd times the other atom's radius), -h (1 - arg)/2, and its
    // (dE/dr)/r, -w (1 - x/4) (r (1/r) taken as 1).
    const vd w = inv * (rf * rf);
    const vd h = w * x;
    const vd pdeda = h * madd(splat(0.5), argB[b], splat(-0.5));
    const vd gbg = madd(splat(0.25), h, -w);
    vsolv += inv;  // the shift -egb/m after the loop
    qsum += qk;
    bdi = madd(load(a.a + k), pdeda, bdi);
    store(a.bd + k, madd(splat(ai), pdeda, load(a.bd + k)));
    const vd er = (qc * qk) * rr;  // the shift -e rm after the loop
    vchg += er;
    // Coulomb's (dE/dr)/r, -e/r^3.
    gB[b] = madd(-(rr * rr), er, gbg);
  }
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
    const vd rr = rrB[b];
    const vd rr2 = rr * rr;
    const int* byK = g_clsDense + k;
#if GBVEC_W == 8
    const vd rv2 = gather(g_ljRv2 + ci, byK);
    const vd eps = gather(g_ljEps + ci, byK);
#else
    vd rv2, eps;
    ljRecords(g_ljRec + 2 * ci, byK, rv2, eps);
#endif
    const vd p2 = rv2 * rr2;
    const vd pp = p2 * p2 * p2;
    const vd d = madd(pp, pp, -pp);  // pp^2 - pp
    vvdw = madd(eps, d - pp, vvdw);
    // Lennard-Jones' (dE/dr)/r, -12 eps (pp^2 - pp)/r^2, from 1/r^2.
    const vd g = madd(-rr2, (12.0 * eps) * d, gB[b]);
    pairForce(a.gx, a.gy, a.gz, k, dx, dy, dz, g, gxi, gyi, gzi, vxx, vyy, vzz);
  }
  // The shifts of the GB and Coulomb energies, -egb/m and -e rm per pair,
  // once for the batch: each is i's charge times a constant times q_k.
  vsolv -= (qgb * rfm0) * qsum;
  vchg -= (qc * a.rm) * qsum;
  v.gxi = gxi, v.gyi = gyi, v.gzi = gzi, v.bdi = bdi, v.vxx = vxx, v.vyy = vyy, v.vzz = vzz;
  v.vsolv = vsolv, v.vchg = vchg, v.vvdw = vvdw;
}

// A batch of nb vectors of row i from k0 with its masks: partners, held
// atoms, the taper zone and images taken lane by lane by the plain code.
__attribute__((noinline)) void pairBatchMasked(GbPairs& a, const PairRow& p, int i, int k0, int nb,
                                               RowVectors& v, RowSums& row) {
  const double xi = p.xi, yi = p.yi, zi = p.zi, qi = p.qi, ai = p.ai, rai = p.rai, rfm0 = p.rfm0,
               moli = p.moli;
  const int ci = p.ci, n = a.n, plainFrom = p.plainFrom;
  const bool iActive = p.iActive, shifted = p.shifted, oneMol = p.oneMol;
  const vi imaged = p.imaged;
  RowVectors s = v;
  // Stage 1: masks, distances and the gaussian of the GB distance.
  vi plainB[kBatch], specialB[kBatch];
  vd r2B[kBatch], xB[kBatch], raB[kBatch];
  unsigned any = 0;
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
    const vd r2 = dx * dx + dy * dy + dz * dz;
    if (k >= plainFrom && k + W <= n) {
      plainB[b] = (vi)(splat(0.0) == 0.0);
      specialB[b] = vi{};
      any |= 1u << b;
    } else {
      vi ok = inRange(k, n);
      if (!iActive) ok &= load(a.act + k) != 0.0;
      // Partners and the taper zone one by one (pairs beyond the cut-off
      // add nothing there), every pair so when it needs an image.
      const vi aside = (load(g_flag + k) != 0.0) | (r2 > a.cut2);
      const vi special = ok & (imaged | (aside & (r2 <= a.off2)));
      plainB[b] = ok & ~(aside | imaged);
      specialB[b] = special;
      any |= (bits(plainB[b]) != 0 ? 1u : 0u) << b;
    }
    r2B[b] = r2;
    raB[b] = rai * load(g_recip + k);
    xB[b] = vexp(-0.25 * r2 * raB[b]);
  }
  // Stage 2: 1/r and 1/F from one reciprocal.
  vd rB[kBatch], sfB[kBatch], bothB[kBatch];
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    rB[b] = vsqrt(r2B[b]);
    sfB[b] = vsqrt(r2B[b] + (ai * load(a.a + k)) * xB[b]);
    bothB[b] = 1.0 / (rB[b] * sfB[b]);
  }
  // Stage 3: the terms, then the lanes taken one by one.
  for (int b = 0; b < nb; ++b) {
    const int k = k0 + b * W;
    if (any & (1u << b)) {
      const vi plain = plainB[b];
      const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
      const vd r2 = r2B[b], r = rB[b], x = xB[b], ra = raB[b];
      const vd qq = qi * load(a.q + k);
      const vi charged = plain & (qq != 0.0);
      // GB term.
      const vd ak = load(a.a + k);
      const vd egb = -327.81303047254147 * qq;
      const vd aa = ai * ak;
      const vd rr = sfB[b] * bothB[b];
      const vd rf = r * bothB[b];
      const vd inv = egb * rf;
      const vd rf2 = rf * rf;
      vd pdeda = -inv * x * (0.5 + 0.125 * r2 * ra) * rf2;
      const vd pdedr = -inv * r * (1.0 - 0.25 * x) * rf2;
      vd pe = inv - egb * rfm0;
      if (shifted) {
        const vd arg = a.m2 / (4.0 * aa);
        const vd xm = pick(arg > 745.2, splat(0.0), vexp(-arg));
        const vi withShift = xm != 0.0;
        const vd fm2 = a.m2 + aa * xm;
        const vd invm = egb / vsqrt(fm2);
        pe = pick(withShift, inv - invm, pe);
        pdeda = pick(withShift, pdeda + invm * xm * (0.5 + 0.125 * a.m2 * ra) / fm2, pdeda);
      }
      const vd gbE = pick(charged, pe);
      s.vsolv += gbE;
      s.bdi += pick(charged, ak * pdeda);
      store(a.bd + k, load(a.bd + k) + pick(charged, ai * pdeda));
      // Coulomb.
      const vd e = a.fc * qq;
      const vd ec = pick(charged, e * (rr - a.rm));
      const vd dec = pick(charged, -e * rr * rr);
      // Lennard-Jones.
      const int* byK = g_clsDense + k;
#if GBVEC_W == 4
      vd rv2, eps;
      ljRecords(g_ljRec + 2 * ci, byK, rv2, eps);
#else
      const vd rv2 = gather(g_ljRv2 + ci, byK);
      const vd eps = gather(g_ljEps + ci, byK);
#endif
      const vd p2 = rv2 * rr * rr;
      const vd p = p2 * p2 * p2;
      const vi withLj = plain & (eps != 0.0);
      const vd elj = pick(withLj, eps * (p * p - 2.0 * p));
      const vd delj = pick(withLj, -12.0 * eps * (p * p - p) * rr);
      s.vchg += ec;
      s.vvdw += elj;
      const vd etot = gbE + (ec + elj);
      const vd dedr = pick(charged, pdedr) + (dec + delj);
      const vd g = pick(plain, dedr * rr);
      s.gxi += g * dx;
      s.gyi += g * dy;
      s.gzi += g * dz;
      store(a.gx + k, load(a.gx + k) - g * dx);
      store(a.gy + k, load(a.gy + k) - g * dy);
      store(a.gz + k, load(a.gz + k) - g * dz);
      s.vxx += g * dx * dx;
      s.vyy += g * dy * dy;
      s.vzz += g * dz * dz;
      if (!oneMol) s.vinter += pick(plain & (load(a.mol + k) != moli), etot);
    }
    for (unsigned m = bits(specialB[b]); m != 0; m &= m - 1) pairOne(a, i, k + __builtin_ctz(m), row);
  }
  v = s;
}

void pairs(GbPairs& a) {
  const int n = a.n;
  const int m = denseLjTables(a.cls, n, a.nclass, a.radmin, a.eps);
  // Is the shift's exponential ever non-zero? Only for radii products
  // above m^2 / (4 x 745.2).
  double amax = 0.0;
  for (int k = 0; k < n; ++k) amax = a.a[k] > amax ? a.a[k] : amax;
  const bool shifted = !(a.m2 / (4.0 * amax * amax) > 745.2);
  const double rfm0 = 1.0 / __builtin_sqrt(a.m2);
  for (int k = 0; k < n; ++k) g_mark[k] = 0;
  // Reciprocal Born radii: 1/(a_i a_k) as a product.
  for (int k = 0; k < n + W; ++k) g_recip[k] = k < n ? 1.0 / a.a[k] : 0.0;
  vd vxx = {}, vyy = {}, vzz = {}, vsolv = {}, vchg = {}, vvdw = {}, vinter = {};
  const vi imaged = splat(0.0) == (a.image != nullptr ? 0.0 : 1.0);
  // Without an image, no pair reaches the taper zone when the diagonal of
  // the atoms' bounding box does not (rounding is monotone, so no pair's
  // r^2 exceeds the diagonal's as computed here); then every vector of a
  // row past its last partner is plain in all its lanes. With all atoms in
  // one molecule no pair adds to the intermolecular energy.
  double lo[3] = {a.x[0], a.y[0], a.z[0]}, hi[3] = {a.x[0], a.y[0], a.z[0]};
  bool oneMol = true;
  for (int k = 0; k < n; ++k) {
    const double c[3] = {a.x[k], a.y[k], a.z[k]};
    for (int j = 0; j < 3; ++j) {
      lo[j] = c[j] < lo[j] ? c[j] : lo[j];
      hi[j] = c[j] > hi[j] ? c[j] : hi[j];
    }
    oneMol = oneMol && a.mol[k] == a.mol[0];
  }
  const double ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
  const bool noWindow = a.image == nullptr && !(ex * ex + ey * ey + ez * ez > a.cut2);
  for (int i = 0; i + 1 < n; ++i) {
    g_mark[i] = i + 1;
    int pend = i + 1;  // past the last partner of i
    for (int p = a.pstart[i]; p < a.pstart[i + 1]; ++p) {
      g_mark[a.part[p]] = a.kind[p] * (i + 1);
      pend = a.part[p] + 1 > pend ? a.part[p] + 1 : pend;
    }
    flagPartners(a.pstart, a.part, i, 1.0);
    const double xi = a.x[i], yi = a.y[i], zi = a.z[i], qi = a.q[i], ai = a.a[i], moli = a.mol[i];
    const double rai = g_recip[i];
    const bool iActive = a.act[i] != 0.0;
    // Vectors from here on are all plain lanes.
    const int plainFrom = noWindow && iActive ? pend : n;
    const int ci = g_clsDense[i] * m;
    RowSums row = {0.0, 0.0, 0.0, 0.0};
    vd gxi = {}, gyi = {}, gzi = {}, bdi = {};
    const PairRow prow = {xi,   yi, zi,        qi,      ai,      rai,    rfm0,
                          moli, ci, plainFrom, iActive, shifted, oneMol, imaged};
    for (int k0 = i + 1; k0 < n; k0 += kBatch * W) {
      const int nb = batchVectors(k0, n);
      RowVectors v = {gxi, gyi, gzi, bdi, vxx, vyy, vzz, vsolv, vchg, vvdw, vinter};
      if (oneMol && !shifted && k0 >= plainFrom && k0 + nb * W <= n)
        pairBatchPlain(a, prow, k0, nb, v);
      else
        pairBatchMasked(a, prow, i, k0, nb, v, row);
      gxi = v.gxi, gyi = v.gyi, gzi = v.gzi, bdi = v.bdi;
      vxx = v.vxx, vyy = v.vyy, vzz = v.vzz, vsolv = v.vsolv, vchg = v.vchg, vvdw = v.vvdw, vinter = v.vinter;
    }
    flagPartners(a.pstart, a.part, i, 0.0);
    a.gx[i] += hsum(gxi) + row.gx;
    a.gy[i] += hsum(gyi) + row.gy;
    a.gz[i] += hsum(gzi) + row.gz;
    a.bd[i] += hsum(bdi) + row.bd;
  }
  a.vxx += hsum(vxx);
  a.vyy += hsum(vyy);
  a.vzz += hsum(vzz);
  a.esolv += hsum(vsolv);
  a.echg += hsum(vchg);
  a.evdw += hsum(vvdw);
  a.einter += hsum(vinter);
}

// ----------------------------------------------------------- chain rule

// STILL: dE/dr = p4 (dc - 4c)/r^5 (wt_i vol_k + wt_k vol_i), partners of
// i skipped. Far from contact (c = 1, dc = 0) the force factor (dE/dr)/r is
// -4 p4 r^-6 (wt_i vol_k + wt_k vol_i), from r^2 alone; close pairs (with
// their cosine) are taken one by one.
inline double stillClose(const Chain& a, int i, int k, double r2) {
  const double r = __builtin_sqrt(r2);
  const double contact = a.rs[i] + a.rs[k];
  const double ratio = r2 / (contact * contact);
  const double theta = ratio * a.pip5;
  const double h = 0.5 * (1.0 - __builtin_cos(theta));
  const double c = h * h;
  const double dc = 2.0 * h * __builtin_sin(theta) * theta;
  const double r5 = r2 * r2 * r;
  return a.p4 * (dc - 4.0 * c) / r5 * (a.wt[i] * a.vol[k] + a.wt[k] * a.vol[i]) / r;
}

void chainStill(Chain& a) {
  const int n = a.n;
  const double f4 = a.p4 * -4.0, p5inv = a.p5inv;
  vd vxx = {}, vyy = {}, vzz = {};
  // The lanes past the last atom count as partners, so that no range mask
  // is needed.
  for (int l = 0; l < W; ++l) g_flag[n + l] = 1.0;
  for (int i = 0; i + 1 < n; ++i) {
    const double xi = a.x[i], yi = a.y[i], zi = a.z[i], ri = a.rs[i];
    // i's weight and volume times -4 p4.
    const double fwti = f4 * a.wt[i], fvoli = f4 * a.vol[i];
    vd gxi = {}, gyi = {}, gzi = {};
    int nnear = 0;  // vectors with close pairs, in g_nearAt
    flagPartners(a.pstart, a.part, i, 1.0);
    for (int k = i + 1; k < n; k += W) {
      const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
      const vd r2 = dist2(dx, dy, dz);
      vi use = asMask(r2 != 0.0) & asMask(load(g_flag + k) == 0.0);
      const vd contact = ri + load(a.rs + k);
      const vi near = use & asMask(r2 <= p5inv * (contact * contact));
      use = asMask(use & ~near);
      const vd rinv2 = 1.0 / r2;
      const vd g = (rinv2 * rinv2 * rinv2) * (fwti * load(a.vol + k) + load(a.wt + k) * fvoli);
      pairForce(a.gx, a.gy, a.gz, k, dx, dy, dz, pickBits(use, g), gxi, gyi, gzi, vxx, vyy, vzz);
      if (bits(near) != 0) g_nearAt[nnear++] = k;
    }
    // The close pairs after the row, so that the loop above calls nothing
    // and keeps its sums in registers; their lanes had no force there.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (int t = 0; t < nnear; ++t) {
      const int k = g_nearAt[t];
      const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
      const vd r2 = dist2(dx, dy, dz);
      const vi use = (r2 != 0.0) & (load(g_flag + k) == 0.0);
      const vd contact = ri + load(a.rs + k);
      const vi near = use & (r2 <= p5inv * (contact * contact));
      for (unsigned m = bits(near); m != 0; m &= m - 1) {
        const int l = __builtin_ctz(m);
        const double gl = stillClose(a, i, k + l, r2[l]);
        sx += gl * dx[l];
        sy += gl * dy[l];
        sz += gl * dz[l];
        a.gx[k + l] -= gl * dx[l];
        a.gy[k + l] -= gl * dy[l];
        a.gz[k + l] -= gl * dz[l];
        a.vxx += gl * dx[l] * dx[l];
        a.vyy += gl * dy[l] * dy[l];
        a.vzz += gl * dz[l] * dz[l];
      }
    }
    flagPartners(a.pstart, a.part, i, 0.0);
    a.gx[i] += hsum(gxi) + sx;
    a.gy[i] += hsum(gyi) + sy;
    a.gz[i] += hsum(gzi) + sz;
  }
  for (int l = 0; l < W; ++l) g_flag[n + l] = 0.0;
  a.vxx += hsum(vxx);
  a.vyy += hsum(vyy);
  a.vzz += hsum(vzz);
}

// The HCT chain rule over i < k: each ordered pair whose scaled sphere
// reaches the other atom, weighted by that atom's wt. The factors come from
// the store when the last HCT pass kept them for these atoms, else from
// batches like hct's.
void chainHct(Chain& a) {
  const int n = a.n;
  const double* st = storeFind(kStoreHct, n, hctInputs(a.x, a.y, a.z, a.rad, a.srad));
  if (st == nullptr) hctFarBounds(a.rad, a.srad, n);
  vd vxx = {}, vyy = {}, vzz = {};
  for (int i = 0; i + 1 < n; ++i) {
    const double xi = a.x[i], yi = a.y[i], zi = a.z[i];
    const HctRow row = hctRow(a.rad[i], a.srad[i]);
    const vd wi = splat(a.wt[i]);
    vd gxi = {}, gyi = {}, gzi = {};
    if (st != nullptr) {
      for (int k = i + 1; k < n; k += W) {
        const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
        __builtin_prefetch(st + 2048);
        const vd g = wi * load(st) + load(a.wt + k) * load(st + W);
        st += 2 * W;
        pairForce(a.gx, a.gy, a.gz, k, dx, dy, dz, g, gxi, gyi, gzi, vxx, vyy, vzz);
      }
    } else {
      for (int k0 = i + 1; k0 < n; k0 += kBatch * W) {
        const int nb = batchVectors(k0, n);
        HctLimits h[kBatch];
        vd r[kBatch], r2[kBatch], lg[2 * kBatch];
        vi ok[kBatch];
        const unsigned far = hctBatch(a, i, k0, nb, row, h, r, r2, lg, ok);
        for (int b = 0; b < nb; ++b) {
          const int k = k0 + b * W;
          const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
          const vd rk = load(a.rad + k), sk = load(a.srad + k);
          vd di, dk;
          const bool isFar = (far & (1u << b)) != 0;
          HctSeries f = {};
          if (isFar) {
            const vd z1 = (sk * sk) * h[b].rinv2, z2 = row.si2 * h[b].rinv2;
            f = hctFarSeries(z1, z2, h[b].ei, h[b].ek);
          }
          hctFactors(isFar, ok[b], r2[b], h[b], row, rk, sk, lg[2 * b], lg[2 * b + 1], f, di, dk);
          const vd g = wi * di + load(a.wt + k) * dk;
          pairForce(a.gx, a.gy, a.gz, k, dx, dy, dz, g, gxi, gyi, gzi, vxx, vyy, vzz);
        }
      }
    }
    a.gx[i] += hsum(gxi);
    a.gy[i] += hsum(gyi);
    a.gz[i] += hsum(gzi);
  }
  a.vxx += hsum(vxx);
  a.vyy += hsum(vyy);
  a.vzz += hsum(vzz);
}

// The ACE chain rule over i < k: both directions of every pair, weighted by
// wt of the descreened atom. The factors come from the store when the last
// ACE pass kept them for these atoms, else from batches like ace's.
void chainAce(Chain& a) {
  const int n = a.n;
  const int m = denseAceTables(a.cls, n, a.nclass, a.w, a.s2, a.u);
  aceVolumes(a.vol, n);
  const double* st = storeFind(kStoreAce, n, aceInputs(a.x, a.y, a.z, a.vol, a.cls, m));
  vd vxx = {}, vyy = {}, vzz = {};
  for (int i = 0; i + 1 < n; ++i) {
    const double xi = a.x[i], yi = a.y[i], zi = a.z[i];
    const vd wi = splat(a.wt[i]);
    vd gxi = {}, gyi = {}, gzi = {};
    if (st != nullptr) {
      for (int k = i + 1; k < n; k += W) {
        const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
        __builtin_prefetch(st + 2048);
        const vd g = wi * load(st) + load(a.wt + k) * load(st + W);
        st += 2 * W;
        pairForce(a.gx, a.gy, a.gz, k, dx, dy, dz, g, gxi, gyi, gzi, vxx, vyy, vzz);
      }
    } else {
      for (int k0 = i + 1; k0 < n; k0 += kBatch * W) {
        const int nb = batchVectors(k0, n);
        AcePair t[kBatch];
        vd r2[kBatch], inv[kBatch], g[2 * kBatch];
        aceBatch(a, i, k0, nb, m, t, r2, inv, g);
        for (int b = 0; b < nb; ++b) {
          const int k = k0 + b * W;
          const vd dx = xi - load(a.x + k), dy = yi - load(a.y + k), dz = zi - load(a.z + k);
          vd di, dk;
          aceFactors(asMask(inRange(k, n)), r2[b], t[b], inv[b], g[2 * b], g[2 * b + 1], di, dk);
          const vd gk = wi * di + load(a.wt + k) * dk;
          pairForce(a.gx, a.gy, a.gz, k, dx, dy, dz, gk, gxi, gyi, gzi, vxx, vyy, vzz);
        }
      }
    }
    a.gx[i] += hsum(gxi);
    a.gy[i] += hsum(gyi);
    a.gz[i] += hsum(gzi);
  }
  a.vxx += hsum(vxx);
  a.vyy += hsum(vyy);
  a.vzz += hsum(vzz);
}

void expArray(const double* x, double* y, int n) {
  for (int k = 0; k < n; k += W) {
    vd v = {};
    for (int l = 0; l < W && k + l < n; ++l) v[l] = x[k + l];
    const vd e = vexp(v);
    for (int l = 0; l < W && k + l < n; ++l) y[k + l] = e[l];
  }
}

void logArray(const double* x, double* y, int n) {
  for (int k = 0; k < n; k += W) {
    vd v = splat(1.0);
    for (int l = 0; l < W && k + l < n; ++l) v[l] = x[k + l];
    const vd e = vlog(v);
    for (int l = 0; l < W && k + l < n; ++l) y[k + l] = e[l];
  }
}

#if GBVEC_W == 4
void rsqrtArray(const double* x, double* y, int n) {
  for (int k = 0; k < n; k += W) {
    vd v = splat(1.0);
    for (int l = 0; l < W && k + l < n; ++l) v[l] = x[k + l];
    const vd e = vrsqrt(v);
    for (int l = 0; l < W && k + l < n; ++l) y[k + l] = e[l];
  }
}
#endif

}  // namespace

// The kernels of this build; the only definition here with external
// linkage. Called only once the engine has chosen this set (gbvec.cpp).
void QRV_CAT(fillKernels, QRV_ISA_SUFFIX)(Kernels& k) {
#if GBVEC_W == 8
  k.isa = Isa::Avx512;
#elif GBVEC_W == 4
  k.isa = Isa::Avx2;
#else
  k.isa = Isa::Sse2;
#endif
  k.still = still;
  k.hct = hct;
  k.ace = ace;
  k.pairs = pairs;
  k.chainStill = chainStill;
  k.chainHct = chainHct;
  k.chainAce = chainAce;
  k.exp = expArray;
  k.log = logArray;
#if GBVEC_W == 4
  k.rsqrt = rsqrtArray;
#else
  k.rsqrt = nullptr;
#endif
}

}  // namespace mdveltor::gbvec
