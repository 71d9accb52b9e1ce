// The candidate test of the site list build, compiled once per instruction
// set (QRV_ISA_SUFFIX, QRV_ISA_LANES).
#include <cmath>
#include <cstring>

#include "mdveltor/sitelistk.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "mdveltor/isabuild.h"

namespace mdveltor::sitelistk {

namespace {

// The engine's wrapPeriod, as a copy of this object's own.
#include "mdveltor/wrapperiod.h"

constexpr int W = QRV_ISA_LANES;
typedef double vd __attribute__((vector_size(8 * W)));

inline vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

typedef long vmask __attribute__((vector_size(8 * W)));

// The one-period wrap by bit masks, as a copy of this object's own.
#include "mdveltor/maskwrap.h"

// Bit l set for each set lane l of a comparison result.
inline unsigned laneBits(vmask m) {
#if defined(__AVX512F__) && QRV_ISA_LANES == 8
  return _mm512_test_epi64_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m));
#elif defined(__AVX__) && QRV_ISA_LANES == 4
  return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
#elif defined(__SSE2__) && QRV_ISA_LANES == 2
  return static_cast<unsigned>(_mm_movemask_pd(reinterpret_cast<__m128d>(m)));
#else
  unsigned bits = 0;
  for (int l = 0; l < W; ++l) bits |= (m[l] != 0 ? 1u : 0u) << l;
  return bits;
#endif
}

#if defined(__AVX2__) && QRV_ISA_LANES == 4
// Byte shuffles that move the 32-bit lanes set in a 4-bit mask to the front,
// in lane order.
struct Compact4 {
  alignas(16) unsigned char b[16][16];
};
constexpr Compact4 makeCompact4() {
  Compact4 t{};
  for (int m = 0; m < 16; ++m) {
    int k = 0;
    for (int l = 0; l < 4; ++l)
      if ((m >> l) & 1) {
        for (int j = 0; j < 4; ++j) t.b[m][4 * k + j] = static_cast<unsigned char>(4 * l + j);
        ++k;
      }
    for (int j = 4 * k; j < 16; ++j) t.b[m][j] = 0x80;
  }
  return t;
}
constexpr Compact4 kCompact4 = makeCompact4();
#endif

}  // namespace

int QRV_CAT(candidates, QRV_ISA_SUFFIX)(const double* x, const double* y, const double* z, const int* site,
                                        int begin, int end, double xs, double ys, double zs, int s,
                                        const double* len, const double* half, double rl2, int* out) {
  int kept = 0;
  // One site, scalar: the same wrap, and the whole of boxImage()'s wrap for
  // a separation beyond one period.
  auto one = [&](int e) {
    double u[3] = {xs - x[e], ys - y[e], zs - z[e]};
    double r2 = 0;
    for (int a = 0; a < 3; ++a) {
      u[a] = wrapPeriod(u[a], len[a], half[a]);
      r2 += u[a] * u[a];
    }
    out[kept] = site[e];
    kept += static_cast<int>(site[e] > s) & static_cast<int>(r2 <= rl2);
  };
  int e = begin;
  const vd la = vd{} + len[0], lb = vd{} + len[1], lc = vd{} + len[2];
  const vd ha = vd{} + half[0], hb = vd{} + half[1], hc = vd{} + half[2];
  const vd mha = -ha, mhb = -hb, mhc = -hc;
  // Whole vectors, the last one of the run cut short by a lane mask (the
  // arrays reach W entries beyond any run).
  for (; e < end; e += W) {
    const int lanes = end - e < W ? end - e : W;
    const unsigned valid = (1u << lanes) - 1u;
    const vd ux = wrapOnce(xs - load(x + e), la, ha, mha);
    const vd uy = wrapOnce(ys - load(y + e), lb, hb, mhb);
    const vd uz = wrapOnce(zs - load(z + e), lc, hc, mhc);
    const vd r2 = ux * ux + uy * uy + uz * uz;
    const vmask beyond = beyondHalf(ux, ha) | beyondHalf(uy, hb) | beyondHalf(uz, hc);
    const vmask near = r2 <= rl2;
    if ((laneBits(beyond) & valid) != 0) {
      for (int l = 0; l < lanes; ++l) one(e + l);
      continue;
    }
#if defined(__AVX512F__) && defined(__AVX512VL__) && QRV_ISA_LANES == 8
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(site + e));
    const __mmask8 take = static_cast<__mmask8>(_mm512_movepi64_mask(reinterpret_cast<__m512i>(near)) &
                                                _mm256_cmpgt_epi32_mask(t, _mm256_set1_epi32(s)) & valid);
    // Compressed in a register and stored whole: out has room for a vector
    // beyond the sites it can receive.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kept), _mm256_maskz_compress_epi32(take, t));
    kept += __builtin_popcount(static_cast<unsigned>(take));
#elif defined(__AVX2__) && QRV_ISA_LANES == 4
    // The same compression by a table of byte shuffles.
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(site + e));
    const unsigned later =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(t, _mm_set1_epi32(s)))));
    const unsigned take = laneBits(near) & later & valid;
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact4.b[take]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kept), _mm_shuffle_epi8(t, order));
    kept += __builtin_popcount(take);
#else
    const unsigned bits = laneBits(near) & valid;
    for (int l = 0; l < W; ++l) {
      out[kept] = site[e + l];
      kept += static_cast<int>(site[e + l] > s) & static_cast<int>((bits >> l) & 1u);
    }
#endif
  }
  return kept;
}

}  // namespace mdveltor::sitelistk
