// The block kernel of the plain nonbonded term, compiled once per instruction
// set (QRV_ISA_SUFFIX names the build, QRV_ISA_LANES its vector width).
//
// One vector lane holds one partner site: its taper and charge smoothing are
// evaluated once, then the row atoms meet the partner atoms pair by pair. The
// per-lane sums of the charge products and of the untapered energies give the
// tapered energies and the smoothing force of the site pair at the end. The
// sets with fused multiply-adds (AVX2, AVX-512) use them in the pair
// arithmetic, so each set rounds in its own way (results agree with the plain
// pair loop to rounding); every set is deterministic, the same bits on every
// processor of the set, so a run and its resumption on one set agree bit for
// bit.
#include "mdveltor/enbn1k.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the undefined pass-through operand inside its own AVX-512
// intrinsics as (maybe) uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#endif

#include "mdveltor/isabuild.h"

namespace mdveltor::enbn1k {

namespace {

constexpr int W = QRV_ISA_LANES;
static_assert(kMaxLanes % W == 0, "blocks are padded to a multiple of every width");

typedef double vd __attribute__((vector_size(8 * W)));

inline vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, vd v) { std::memcpy(p, &v, sizeof v); }
inline vd splat(double x) { return vd{} + x; }
// x in every lane, as a scalar operand of a vector operation is taken.
[[maybe_unused]] inline vd broadcast(double x) {
  vd v;
  for (int l = 0; l < W; ++l) v[l] = x;
  return v;
}

inline vd vsqrt(vd x) {
#if defined(__AVX512F__) && QRV_ISA_LANES == 8
  return reinterpret_cast<vd>(_mm512_sqrt_pd(reinterpret_cast<__m512d>(x)));
#elif defined(__AVX__) && QRV_ISA_LANES == 4
  return reinterpret_cast<vd>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(x)));
#elif defined(__SSE2__) && QRV_ISA_LANES == 2
  return reinterpret_cast<vd>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x)));
#else
  for (int l = 0; l < W; ++l) x[l] = std::sqrt(x[l]);
  return x;
#endif
}

// Whether this set has fused multiply-adds (AVX2 and AVX-512 do).
#if (defined(__AVX512F__) && QRV_ISA_LANES == 8) || (defined(__FMA__) && QRV_ISA_LANES == 4)
constexpr bool kFused = true;
#else
constexpr bool kFused = false;
#endif

// a b + c: one fused multiply-add (rounded once) on the sets that have it,
// a product and a sum on the baseline set. Each set thus rounds its own way,
// the same way on every processor of that set.
inline vd fma(vd a, vd b, vd c) {
#if defined(__AVX512F__) && QRV_ISA_LANES == 8
  return reinterpret_cast<vd>(_mm512_fmadd_pd(reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b),
                                              reinterpret_cast<__m512d>(c)));
#elif defined(__FMA__) && QRV_ISA_LANES == 4
  return reinterpret_cast<vd>(_mm256_fmadd_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b),
                                              reinterpret_cast<__m256d>(c)));
#else
  return a * b + c;
#endif
}
// acc + a b, where the product ab = a b is at hand: fused on the sets that
// fuse, else the product shared by the sums it goes to.
inline vd madd(vd a, vd b, vd ab, vd acc) {
  if constexpr (kFused) return fma(a, b, acc);
  return acc + ab;
}
// c - a b, likewise.
inline vd fnma(vd a, vd b, vd c) {
#if defined(__AVX512F__) && QRV_ISA_LANES == 8
  return reinterpret_cast<vd>(_mm512_fnmadd_pd(reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b),
                                               reinterpret_cast<__m512d>(c)));
#elif defined(__FMA__) && QRV_ISA_LANES == 4
  return reinterpret_cast<vd>(_mm256_fnmadd_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b),
                                               reinterpret_cast<__m256d>(c)));
#else
  return c - a * b;
#endif
}

typedef int vi __attribute__((vector_size(4 * W)));

// Table entries by index, one per lane.
// On AVX2 by four loads: the gather instruction is slow on several processor
// families, and the emulated AVX2 processor the tests run on (qemu 7.2)
// returned wrong lanes from it inside this kernel.
inline vd gather(const double* table, vi idx) {
#if defined(__AVX512F__) && QRV_ISA_LANES == 8
  return reinterpret_cast<vd>(_mm512_i32gather_pd(reinterpret_cast<__m256i>(idx), table, 8));
#else
  vd v;
  for (int l = 0; l < W; ++l) v[l] = table[idx[l]];
  return v;
#endif
}

inline vi gatherInt(const int* table, vi idx) {
  vi v;
  for (int l = 0; l < W; ++l) v[l] = table[idx[l]];
  return v;
}

inline vi loadInt(const int* p) {
  vi v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The four atom entries of the sites of the lanes: entry site4[l] + b of
// lane l is g[b][l]. site4 holds the offset of each lane's entries (4 x its
// site in the position records, kRecord x its site in the site records), as
// int or, where that spares the conversions, as std::ptrdiff_t.
template <typename I>
inline void loadSites(const double* table, const I* site4, vd* g) {
#if defined(__AVX512F__) && QRV_ISA_LANES == 8
  auto row = [&](int l) { return _mm256_loadu_pd(table + site4[l]); };
  const __m512d u0 = _mm512_insertf64x4(_mm512_castpd256_pd512(row(0)), row(2), 1);
  const __m512d u1 = _mm512_insertf64x4(_mm512_castpd256_pd512(row(4)), row(6), 1);
  const __m512d u2 = _mm512_insertf64x4(_mm512_castpd256_pd512(row(1)), row(3), 1);
  const __m512d u3 = _mm512_insertf64x4(_mm512_castpd256_pd512(row(5)), row(7), 1);
  const __m512i lo = _mm512_set_epi64(13, 12, 9, 8, 5, 4, 1, 0),
                hi = _mm512_set_epi64(15, 14, 11, 10, 7, 6, 3, 2);
  const __m512d t0 = _mm512_permutex2var_pd(u0, lo, u1), t2 = _mm512_permutex2var_pd(u0, hi, u1);
  const __m512d t1 = _mm512_permutex2var_pd(u2, lo, u3), t3 = _mm512_permutex2var_pd(u2, hi, u3);
  g[0] = reinterpret_cast<vd>(_mm512_unpacklo_pd(t0, t1));
  g[1] = reinterpret_cast<vd>(_mm512_unpackhi_pd(t0, t1));
  g[2] = reinterpret_cast<vd>(_mm512_unpacklo_pd(t2, t3));
  g[3] = reinterpret_cast<vd>(_mm512_unpackhi_pd(t2, t3));
#elif defined(__AVX__) && QRV_ISA_LANES == 4
  const __m256d r0 = _mm256_loadu_pd(table + site4[0]), r1 = _mm256_loadu_pd(table + site4[1]);
  const __m256d r2 = _mm256_loadu_pd(table + site4[2]), r3 = _mm256_loadu_pd(table + site4[3]);
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  g[0] = reinterpret_cast<vd>(_mm256_permute2f128_pd(t0, t2, 0x20));
  g[1] = reinterpret_cast<vd>(_mm256_permute2f128_pd(t1, t3, 0x20));
  g[2] = reinterpret_cast<vd>(_mm256_permute2f128_pd(t0, t2, 0x31));
  g[3] = reinterpret_cast<vd>(_mm256_permute2f128_pd(t1, t3, 0x31));
#elif defined(__SSE2__) && QRV_ISA_LANES == 2
  // Two entries of each lane's site per load, transposed in pairs.
  const double* p0 = table + site4[0];
  const double* p1 = table + site4[1];
  const __m128d a0 = _mm_loadu_pd(p0), a1 = _mm_loadu_pd(p1);
  const __m128d c0 = _mm_loadu_pd(p0 + 2), c1 = _mm_loadu_pd(p1 + 2);
  g[0] = reinterpret_cast<vd>(_mm_unpacklo_pd(a0, a1));
  g[1] = reinterpret_cast<vd>(_mm_unpackhi_pd(a0, a1));
  g[2] = reinterpret_cast<vd>(_mm_unpacklo_pd(c0, c1));
  g[3] = reinterpret_cast<vd>(_mm_unpackhi_pd(c0, c1));
#else
  for (int b = 0; b < kMaxSiteAtoms; ++b)
    for (int l = 0; l < W; ++l) g[b][l] = table[site4[l] + b];
#endif
}

// Subtracts g[b][l] from entry site4[l] + b of lane l's site, for b < 4;
// the lanes name distinct sites.
template <typename I>
inline void subtractSites(double* table, const I* site4, const vd* g) {
#if defined(__AVX512F__) && QRV_ISA_LANES == 8
  const __m512d g0 = reinterpret_cast<__m512d>(g[0]), g1 = reinterpret_cast<__m512d>(g[1]);
  const __m512d g2 = reinterpret_cast<__m512d>(g[2]), g3 = reinterpret_cast<__m512d>(g[3]);
  const __m512d t0 = _mm512_unpacklo_pd(g0, g1), t1 = _mm512_unpackhi_pd(g0, g1);
  const __m512d t2 = _mm512_unpacklo_pd(g2, g3), t3 = _mm512_unpackhi_pd(g2, g3);
  const __m512i i0 = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0),
                i1 = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  const __m512d u0 = _mm512_permutex2var_pd(t0, i0, t2);  // lanes 0 and 2
  const __m512d u1 = _mm512_permutex2var_pd(t0, i1, t2);  // lanes 4 and 6
  const __m512d u2 = _mm512_permutex2var_pd(t1, i0, t3);  // lanes 1 and 3
  const __m512d u3 = _mm512_permutex2var_pd(t1, i1, t3);  // lanes 5 and 7
  auto sub = [&](int l, __m256d v) {
    double* p = table + site4[l];
    _mm256_storeu_pd(p, _mm256_sub_pd(_mm256_loadu_pd(p), v));
  };
  sub(0, _mm512_castpd512_pd256(u0)), sub(2, _mm512_extractf64x4_pd(u0, 1));
  sub(4, _mm512_castpd512_pd256(u1)), sub(6, _mm512_extractf64x4_pd(u1, 1));
  sub(1, _mm512_castpd512_pd256(u2)), sub(3, _mm512_extractf64x4_pd(u2, 1));
  sub(5, _mm512_castpd512_pd256(u3)), sub(7, _mm512_extractf64x4_pd(u3, 1));
#elif defined(__AVX__) && QRV_ISA_LANES == 4
  const __m256d g0 = reinterpret_cast<__m256d>(g[0]), g1 = reinterpret_cast<__m256d>(g[1]);
  const __m256d g2 = reinterpret_cast<__m256d>(g[2]), g3 = reinterpret_cast<__m256d>(g[3]);
  const __m256d t0 = _mm256_unpacklo_pd(g0, g1), t1 = _mm256_unpackhi_pd(g0, g1);
  const __m256d t2 = _mm256_unpacklo_pd(g2, g3), t3 = _mm256_unpackhi_pd(g2, g3);
  auto sub = [&](int l, __m256d v) {
    double* p = table + site4[l];
    _mm256_storeu_pd(p, _mm256_sub_pd(_mm256_loadu_pd(p), v));
  };
  sub(0, _mm256_permute2f128_pd(t0, t2, 0x20));
  sub(1, _mm256_permute2f128_pd(t1, t3, 0x20));
  sub(2, _mm256_permute2f128_pd(t0, t2, 0x31));
  sub(3, _mm256_permute2f128_pd(t1, t3, 0x31));
#elif defined(__SSE2__) && QRV_ISA_LANES == 2
  const __m128d g0 = reinterpret_cast<__m128d>(g[0]), g1 = reinterpret_cast<__m128d>(g[1]);
  const __m128d g2 = reinterpret_cast<__m128d>(g[2]), g3 = reinterpret_cast<__m128d>(g[3]);
  auto sub = [&](double* p, __m128d v) { _mm_storeu_pd(p, _mm_sub_pd(_mm_loadu_pd(p), v)); };
  double* p0 = table + site4[0];
  double* p1 = table + site4[1];
  sub(p0, _mm_unpacklo_pd(g0, g1));
  sub(p0 + 2, _mm_unpacklo_pd(g2, g3));
  sub(p1, _mm_unpackhi_pd(g0, g1));
  sub(p1 + 2, _mm_unpackhi_pd(g2, g3));
#else
  for (int l = 0; l < W; ++l)
    for (int b = 0; b < kMaxSiteAtoms; ++b) table[site4[l] + b] -= g[b][l];
#endif
}

typedef long vmask __attribute__((vector_size(8 * W)));

// The one-period wrap by bit masks, as a copy of this object's own.
#include "mdveltor/maskwrap.h"

// Whether any lane of a comparison result is set, without a branch per lane.
inline bool anyLane(vmask m) {
#if defined(__AVX512F__) && QRV_ISA_LANES == 8
  return _mm512_test_epi64_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m)) != 0;
#elif defined(__AVX__) && QRV_ISA_LANES == 4
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) != 0;
#elif defined(__SSE2__) && QRV_ISA_LANES == 2
  return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0;
#else
  long any = 0;
  for (int l = 0; l < W; ++l) any |= m[l];
  return any != 0;
#endif
}

inline double laneSum(vd v) {
  double s = v[0];
  for (int l = 1; l < W; ++l) s += v[l];
  return s;
}

// The lane sums of a row's site pairs, kept in registers across its blocks:
// energies, inter-molecular energy and virial (continuing the row's Sums),
// and the smoothing force on the row site (from zero).
struct LaneSums {
  vd ev, ec, einter, vx, vy, vz;
  vd tx = vd{}, ty = vd{}, tz = vd{};
  explicit LaneSums(const Sums& s)
      : ev(load(s.ev)),
        ec(load(s.ec)),
        einter(load(s.einter)),
        vx(load(s.vx)),
        vy(load(s.vy)),
        vz(load(s.vz)) {}

  // Closes one vector of site pairs: the partner-atom gradients gb and the
  // smoothing force (dtap d) are subtracted from the partner sites' records,
  // the tapered energies ec, ev and the virial of the pair force f plus the
  // smoothing force are added. The lane weight is in ec, ev and dtap
  // already (padding lanes close with zeros). Where both sites are their
  // atom 0 (Fold), the smoothing force goes with the gradients of the atoms
  // 0, the row's to r (the row atom 0's gradient), instead of to the
  // sites' smoothing records: it is the same atom, at offset 0 from the
  // site. Inlined: it is the tail of the kernels' loops over site pairs.
  template <bool Fold = false, typename I>
  __attribute__((always_inline)) void close(double* tgx, double* tgy, double* tgz, double* tt4,
                                            const I* site4, vd* gbx, vd* gby, vd* gbz, vd fx, vd fy, vd fz,
                                            vd dx, vd dy, vd dz, vd inter, vd ec, vd ev, vd dtap, vd& rx,
                                            vd& ry, vd& rz) {
    const vd sx = dtap * dx, sy = dtap * dy, sz = dtap * dz;
    if constexpr (Fold) {
      gbx[0] += sx, gby[0] += sy, gbz[0] += sz;
      rx += sx, ry += sy, rz += sz;
    }
    subtractSites(tgx, site4, gbx);
    subtractSites(tgy, site4, gby);
    subtractSites(tgz, site4, gbz);
    if constexpr (!Fold) {
      const vd tw[kMaxSiteAtoms] = {sx, sy, sz, vd{}};
      subtractSites(tt4, site4, tw);
      tx += sx;
      ty += sy;
      tz += sz;
    }

    this->ec += ec;
    this->ev += ev;
    einter = fma(inter, ec + ev, einter);
    vx = fma(dx, fx + sx, vx);
    vy = fma(dy, fy + sy, vy);
    vz = fma(dz, fz + sz, vz);
  }

  // Stores the sums back and adds the row atoms' gradients gi and the
  // smoothing force to the row's outputs.
  template <int NA>
  __attribute__((always_inline)) void finish(const vd* gix, const vd* giy, const vd* giz, Sums& sums,
                                             RowOut& out) const {
    store(sums.ev, ev);
    store(sums.ec, ec);
    store(sums.einter, einter);
    store(sums.vx, vx);
    store(sums.vy, vy);
    store(sums.vz, vz);
    for (int a = 0; a < NA; ++a) {
      out.gx[a] += laneSum(gix[a]);
      out.gy[a] += laneSum(giy[a]);
      out.gz[a] += laneSum(giz[a]);
    }
    out.tx += laneSum(tx);
    out.ty += laneSum(ty);
    out.tz += laneSum(tz);
  }
};

// The record offsets kRecord site[l] of the lanes' sites. On the baseline set
// as the addresses take them (two scalar loads), elsewhere by one vector
// product and its lanes.
using SiteOffset = std::conditional_t<W == 2, std::ptrdiff_t, int>;
[[maybe_unused]] __attribute__((always_inline)) inline void siteOffsets(const int* site, SiteOffset* off) {
  if constexpr (W == 2) {
    for (int l = 0; l < W; ++l) off[l] = static_cast<std::ptrdiff_t>(kRecord) * site[l];
  } else {
    const vi entry = loadInt(site) * kRecord;
    std::memcpy(off, &entry, sizeof entry);
  }
}

// The kernel works through a block in chunks of kChunk lanes, in three
// passes over each chunk:
//   1. per lane the taper and smoothing of the site pair and the separations
//      d - o(b) of the partner atoms, transposed from the site records;
//   2. the atom pairs: row-atom gradients accumulated (all but the last
//      row atom's), per lane the sums of the untapered energies and charge
//      products and the partner-atom gradients kept in the chunk;
//   3. per lane the tapered energies, the smoothing force, the virial terms,
//      the total pair force on the row (which gives the last row atom's
//      gradient at the end), and the partner gradients subtracted from the
//      site records.
// Every lane gets the same operations in the same order as a single pass
// would give it in this build. On the baseline set (16 registers of two lanes, two-operand
// instructions) chunks of 32 lanes keep the pair loop to few values besides
// its accumulators, which spares most of its spills. AVX2 takes the same
// chunks: its pair loop waits on the square roots and divisions, and with
// eight vectors in a row of them the other passes no longer crowd those
// waits out of the processor's window. (AVX-512 takes kernelOnePass below.)
constexpr int kChunk = W >= 8 ? W : 32;
static_assert(kChunk % W == 0, "a chunk holds whole vectors");

// The partner sites are scattered over the tables, and their records are
// read at the start of a vector's work and written at its end: they are
// fetched into the cache kAhead lanes before (each record two lines of the
// atom table and two of the gradient table).
constexpr int kAhead = 4 * W;
// ox and gx: the atom and gradient tables, site[0..n): the block's sites.
[[maybe_unused]] __attribute__((always_inline)) inline void prefetchSites(const double* ox, const double* gx,
                                                                          const int* site, int n, int j) {
  if (j >= n) return;
  const int* const sj = site + j;
#pragma GCC unroll 8
  for (int l = 0; l < W; ++l) {
    const std::ptrdiff_t e = static_cast<std::ptrdiff_t>(kRecord) * sj[l];
    const double *const po = ox + e, *const pg = gx + e;
    __builtin_prefetch(po);
    __builtin_prefetch(po + 8);
    __builtin_prefetch(pg, 1);
    __builtin_prefetch(pg + 8, 1);
  }
}

// Uni: every partner atom b of the block has one class and one charge
// (SiteTables::uniform, quniform), so its charge and vdW columns are read
// once per call instead of once per vector. Site0 (with Uni): both sites are
// their atom 0 and only the pair of the two atoms 0 has a well depth, as in
// a block of waters against a water; the pair loop then holds no test.
template <int NA, int NB, bool Uni, bool Site0 = false>
void kernel(const Row& row, const Window& w, const SiteTables& st, const Block& blk, Sums& sums,
            RowOut& out) {
  vd oax[NA], oay[NA], oaz[NA], qa[NA];
  for (int a = 0; a < NA; ++a) {
    oax[a] = splat(row.ox[a]);
    oay[a] = splat(row.oy[a]);
    oaz[a] = splat(row.oz[a]);
    qa[a] = splat(row.q[a]);
  }
  // The loop-invariant table entries, read once (the stores of the kernel
  // go to double tables the compiler cannot tell apart from them).
  bool lj[NA][NB];
  double qbv[NB] = {}, rmv[NA][NB] = {}, epv[NA][NB] = {};
  int uniCls[NB];
  for (int b = 0; b < NB; ++b) {
    uniCls[b] = st.uniform[NB - 1][b];
    if constexpr (Uni) qbv[b] = st.qvalue[NB - 1][b];
    for (int a = 0; a < NA; ++a) {
      const int uni = uniCls[b];
      lj[a][b] = !(uni >= 0 && row.eps[a][uni] == 0.0);
      if constexpr (Uni) {
        rmv[a][b] = row.rad[a][uni];
        epv[a][b] = row.eps[a][uni];
      }
    }
  }
  bool quni[NB];
  for (int b = 0; b < NB; ++b) quni[b] = st.quniform[NB - 1][b];
  // Their lane copies (kept out of the pair loop, where each would cost an
  // add and a shuffle per use on the baseline set).
  vd qbs[NB], rm2s[NA][NB], eps[NA][NB];
  for (int b = 0; b < NB; ++b) {
    qbs[b] = splat(qbv[b]);
    for (int a = 0; a < NA; ++a) rm2s[a][b] = splat(rmv[a][b] * rmv[a][b]), eps[a][b] = splat(epv[a][b]);
  }
  const bool sitePair = Site0 || (row.siteFirst && st.siteFirst[NB - 1]);
  const vd one = splat(1.0), zero = vd{};
  const vd shift = splat(w.shift), cut2 = splat(w.cut2);
  // With uniform partners the charge products, their Coulomb shifts, the
  // sum of the products and the Lennard-Jones force factors are the same in
  // every lane: formed here by the very operations the pair loop would apply.
  vd eab[NA][NB], esab[NA][NB], ep12[NA][NB], sqUni = vd{}, esUni = vd{};
  for (int b = 0; b < NB; ++b)
    for (int a = 0; a < NA; ++a) {
      eab[a][b] = qa[a] * qbs[b];
      esab[a][b] = shift * eab[a][b];
      ep12[a][b] = 12.0 * eps[a][b];
      sqUni += eab[a][b];
      esUni += esab[a][b];
    }
  // The taper and smoothing coefficients as the polynomials below use them.
  const vd c0 = broadcast(w.c[0]), c1 = broadcast(w.c[1]), c2 = broadcast(w.c[2]), c3 = broadcast(w.c[3]),
           c4 = broadcast(w.c[4]), c5 = broadcast(w.c[5]);
  const vd c2d = broadcast(2.0 * w.c[2]), c3d = broadcast(3.0 * w.c[3]), c4d = broadcast(4.0 * w.c[4]),
           c5d = broadcast(5.0 * w.c[5]);
  const vd f0 = broadcast(w.f[0]), f1 = broadcast(w.f[1]), f2 = broadcast(w.f[2]), f3 = broadcast(w.f[3]),
           f4 = broadcast(w.f[4]), f5 = broadcast(w.f[5]), f6 = broadcast(w.f[6]), f7 = broadcast(w.f[7]);
  const vd f2d = broadcast(2.0 * w.f[2]), f3d = broadcast(3.0 * w.f[3]), f4d = broadcast(4.0 * w.f[4]),
           f5d = broadcast(5.0 * w.f[5]), f6d = broadcast(6.0 * w.f[6]), f7d = broadcast(7.0 * w.f[7]);

  // The row atoms' gradients but the last one's, summed in the pair loop;
  // the last one's is the total pair force on the row's atoms (summed per
  // lane from the partner gradients in pass 3) less the others, which keeps
  // three accumulators fewer in the pair loop's registers. The smoothing
  // force folded into atom 0 is summed apart and added after.
  vd gix[NA], giy[NA], giz[NA];
  for (int a = 0; a < NA; ++a) gix[a] = giy[a] = giz[a] = vd{};
  vd ftx = vd{}, fty = vd{}, ftz = vd{}, fox = vd{}, foy = vd{}, foz = vd{};
  LaneSums acc(sums);

  // Chunk storage by lane: partner-atom separations without the row offset
  // (wx = d - o(b), ...), inverse site distance,
  // taper (times the lane weight) and
  // its derivative, smoothing and its derivative, the per-lane sums of pass
  // 2 and the partner-atom gradients: one object, so that every array is
  // one base register and an offset.
  struct alignas(64) Chunk {
    double wx[NB][kChunk], wy[NB][kChunk], wz[NB][kChunk];
    double rs[kChunk], t[kChunk], dt[kChunk], pp[kChunk], dp[kChunk];
    double suc[kChunk], suv[kChunk], sq[kChunk];
    double gx[NB][kChunk], gy[NB][kChunk], gz[NB][kChunk];
  } c;

  // The tables and the block arrays in locals: the compiler cannot tell the
  // kernel's stores from the pointers in st and blk, and would read those
  // again after each.
  const double *const bdx = blk.dx, *const bdy = blk.dy, *const bdz = blk.dz, *const br2 = blk.r2;
  const double *const bweight = blk.weight, *const binter = blk.inter;
  const int* const bsite = blk.site;
  const int n = blk.n;
  const double *const tox = st.ox, *const toy = st.oy, *const toz = st.oz;
  double *const tgx = st.gx, *const tgy = st.gy, *const tgz = st.gz, *const tt4 = st.t4;

  for (int j0 = 0; j0 < n; j0 += kChunk) {
    const int m = n - j0 < kChunk ? n - j0 : kChunk;

    // Pass 1.
    for (int k = 0; k < m; k += W) {
      const int j = j0 + k;
      prefetchSites(tox, tgx, bsite, n, j + kAhead);
      const vd dx = load(bdx + j), dy = load(bdy + j), dz = load(bdz + j);
      const vd r2 = load(br2 + j);
      const vd weight = load(bweight + j);
      SiteOffset site4[W];
      siteOffsets(bsite + j, site4);
      vd pox[kMaxSiteAtoms], poy[kMaxSiteAtoms], poz[kMaxSiteAtoms];
      loadSites(tox, site4, pox);
      loadSites(toy, site4, poy);
      loadSites(toz, site4, poz);
      // In the water form the partner atom 0 is the site (offset 0): pass 2
      // takes d itself.
#pragma GCC unroll 4
      for (int b = Site0 ? 1 : 0; b < NB; ++b) {
        store(c.wx[b] + k, dx - pox[b]);
        store(c.wy[b] + k, dy - poy[b]);
        store(c.wz[b] + k, dz - poz[b]);
      }
      // Taper and smoothing of the site pair, by the site distance, in the
      // power basis exactly as the scalar polynomials (their terms cancel
      // to well below their size, and another order of the operations
      // would round them another way); outside the taper zone T = 1 and
      // the rest 0.
      const auto tapered = r2 > cut2;
      const vd r = vsqrt(r2);
      const vd p2 = r * r, p3 = p2 * r, p4 = p2 * p2, p5 = p4 * r, p6 = p3 * p3, p7 = p6 * r;
      const vd t = c0 + c1 * r + c2 * p2 + c3 * p3 + c4 * p4 + c5 * p5;
      const vd dt = c1 + c2d * r + c3d * p2 + c4d * p3 + c5d * p4;
      const vd pp = f0 + f1 * r + f2 * p2 + f3 * p3 + f4 * p4 + f5 * p5 + f6 * p6 + f7 * p7;
      const vd dp = f1 + f2d * r + f3d * p2 + f4d * p3 + f5d * p4 + f6d * p5 + f7d * p6;
      // Padding lanes get T = 0 and the rest 0: their pair forces vanish
      // exactly. T is kept negated for the pair loop (-T times the
      // energy's derivative gives the bits of T times minus it).
      store(c.t + k, -((tapered ? t : one) * weight));
      store(c.dt + k, (tapered ? dt : zero) * weight);
      store(c.pp + k, (tapered ? pp : zero) * weight);
      store(c.dp + k, (tapered ? dp : zero) * weight);
      store(c.rs + k, one / r);
    }

    // Pass 2.
    for (int k = 0; k < m; k += W) {
      const vd nt = load(c.t + k);
      vi siteVec = vi{};
      if constexpr (!Uni) siteVec = loadInt(bsite + j0 + k);
      vd suc = vd{}, suv = vd{}, sq = vd{};
#pragma GCC unroll 4
      for (int b = 0; b < NB; ++b) {
        const bool wd = Site0 && b == 0;
        const vd wx = wd ? load(bdx + j0 + k) : load(c.wx[b] + k);
        const vd wy = wd ? load(bdy + j0 + k) : load(c.wy[b] + k);
        const vd wz = wd ? load(bdz + j0 + k) : load(c.wz[b] + k);
        vd qb;
        vi cb = vi{};
        if constexpr (Uni) {
          qb = qbs[b];
        } else {
          qb = quni[b] ? splat(st.qvalue[NB - 1][b]) : gather(st.q, siteVec * kRecord + b);
          cb = uniCls[b] >= 0 ? vi{} + uniCls[b] : gatherInt(st.cls, siteVec * kMaxSiteAtoms + b);
        }
        vd gbx = vd{}, gby = vd{}, gbz = vd{};
        // Two sites themselves (row atom 0 against partner atom 0): v is d
        // to the bit and |v| the site distance.
        const bool sites0 = b == 0 && sitePair;
#pragma GCC unroll 4
        for (int a = 0; a < NA; ++a) {
          // In the water form the row atom 0 is the site (offset 0) too.
          const bool wa = Site0 && a == 0;
          const vd vx = wa ? wx : oax[a] + wx, vy = wa ? wy : oay[a] + wy, vz = wa ? wz : oaz[a] + wz;
          const bool sites = a == 0 && sites0;
          vd rinv, rr;
          if constexpr (kFused) {
            rinv = sites ? load(c.rs + k) : one / vsqrt(fma(vz, vz, fma(vy, vy, vx * vx)));
            rr = rinv * rinv;
          } else if (sites) {
            rinv = load(c.rs + k);
            rr = rinv * rinv;
          } else {
            // 1/r^2 and r side by side (not the root, then its
            // reciprocal): the two wait on the divider at once, and 1/r =
            // r / r^2 is one product more.
            const vd v2 = vx * vx + vy * vy + vz * vz;
            rr = one / v2;
            rinv = vsqrt(v2) * rr;
          }
          const vd e = Uni ? eab[a][b] : qa[a] * qb;
          // With uniform partners the Coulomb shifts are summed once (esUni).
          const vd er = e * rinv;
          const vd ecp = Uni ? er : fnma(shift, e, er);
          vd de;
          if (Site0 ? a != 0 || b != 0 : !lj[a][b]) {
            // No well depth for this atom pair in any lane: the Lennard-Jones
            // energy and force are exact zeros, left out.
            de = er;
          } else {
            vd rm2, ep;
            if constexpr (Uni) {
              rm2 = rm2s[a][b];
              ep = eps[a][b];
            } else {
              const int uni = uniCls[b];
              const vd rm = uni >= 0 ? splat(row.rad[a][uni]) : gather(row.rad[a], cb);
              rm2 = rm * rm;
              ep = uni >= 0 ? splat(row.eps[a][uni]) : gather(row.eps[a], cb);
            }
            const vd s2 = rm2 * rr;
            const vd s6 = s2 * s2 * s2;
            const vd s12 = s6 * s6;
            if constexpr (kFused) {
              suv = fma(ep, fnma(splat(2.0), s6, s12), suv);
              de = fma(Uni ? ep12[a][b] : 12.0 * ep, s12 - s6, er);
            } else {
              suv += ep * (s12 - 2.0 * s6);
              de = er + (Uni ? ep12[a][b] : 12.0 * ep) * (s12 - s6);
            }
          }
          de *= nt;
          de *= rr;
          // The partner gradients start from the first term (the tables
          // they are subtracted from never hold -0, so no bit changes).
          const vd gx = de * vx, gy = de * vy, gz = de * vz;
          if (a + 1 < NA) {
            gix[a] = madd(de, vx, gx, gix[a]);
            giy[a] = madd(de, vy, gy, giy[a]);
            giz[a] = madd(de, vz, gz, giz[a]);
          }
          if (a == 0) {
            gbx = gx, gby = gy, gbz = gz;
          } else {
            gbx = madd(de, vx, gx, gbx), gby = madd(de, vy, gy, gby), gbz = madd(de, vz, gz, gbz);
          }
          suc += ecp;
          if constexpr (!Uni) sq += e;
        }
        store(c.gx[b] + k, gbx);
        store(c.gy[b] + k, gby);
        store(c.gz[b] + k, gbz);
      }
      store(c.suc + k, suc);
      store(c.suv + k, suv);
      if constexpr (!Uni) store(c.sq + k, sq);
    }

    // Pass 3.
    for (int k = 0; k < m; k += W) {
      const int j = j0 + k;
      const vd dx = load(bdx + j), dy = load(bdy + j), dz = load(bdz + j);
      const vd r2 = load(br2 + j);
      SiteOffset site4[W];
      siteOffsets(bsite + j, site4);
      vd gbx[kMaxSiteAtoms], gby[kMaxSiteAtoms], gbz[kMaxSiteAtoms];
      vd fx = vd{}, fy = vd{}, fz = vd{};
#pragma GCC unroll 4
      for (int b = 0; b < kMaxSiteAtoms; ++b) {
        if (b < NB) {
          gbx[b] = load(c.gx[b] + k), gby[b] = load(c.gy[b] + k), gbz[b] = load(c.gz[b] + k);
          fx += gbx[b];
          fy += gby[b];
          fz += gbz[b];
        } else {
          gbx[b] = gby[b] = gbz[b] = vd{};
        }
      }
      ftx += fx, fty += fy, ftz += fz;
      const vd nt = load(c.t + k), suc = Uni ? load(c.suc + k) - esUni : load(c.suc + k),
               suv = load(c.suv + k);
      const vd sq = Uni ? sqUni : load(c.sq + k);
      // T suc + pp sq and T suv, from -T.
      const vd ec = fnma(nt, suc, load(c.pp + k) * sq);
      const vd ev = -(nt * suv);
      const vd dtap = r2 > cut2
                          ? (kFused ? fma(suc + suv, load(c.dt + k), load(c.dp + k) * sq) * load(c.rs + k)
                                    : (load(c.dp + k) * sq + (suc + suv) * load(c.dt + k)) * load(c.rs + k))
                          : zero;
      acc.close<Site0>(tgx, tgy, tgz, tt4, site4, gbx, gby, gbz, fx, fy, fz, dx, dy, dz, load(binter + j), ec,
                       ev, dtap, fox, foy, foz);
    }
  }

  gix[NA - 1] = ftx, giy[NA - 1] = fty, giz[NA - 1] = ftz;
  for (int a = 0; a + 1 < NA; ++a) gix[NA - 1] -= gix[a], giy[NA - 1] -= giy[a], giz[NA - 1] -= giz[a];
  if constexpr (Site0) gix[0] += fox, giy[0] += foy, giz[0] += foz;
  acc.finish<NA>(gix, giy, giz, sums, out);
}

// The AVX-512 form: one pass per vector of lanes. With 32 vector registers
// its values fit without the chunk passes, which only cost it time there.
template <int NA, int NB>
void kernelOnePass(const Row& row, const Window& w, const SiteTables& st, const Block& blk, Sums& sums,
                   RowOut& out) {
  vd oax[NA], oay[NA], oaz[NA], qa[NA];
  for (int a = 0; a < NA; ++a) {
    oax[a] = splat(row.ox[a]);
    oay[a] = splat(row.oy[a]);
    oaz[a] = splat(row.oz[a]);
    qa[a] = splat(row.q[a]);
  }
  vd gix[NA], giy[NA], giz[NA];
  for (int a = 0; a < NA; ++a) gix[a] = giy[a] = giz[a] = vd{};
  LaneSums acc(sums);

  const vd one = splat(1.0), zero = vd{};
  const vd shift = splat(w.shift), cut2 = splat(w.cut2);
  // Partner-atom gradients of one vector of lanes. Entries from nb on stay
  // zero; the others are set by the first row atom and summed over the rest
  // (the tables they are subtracted from never hold -0, so starting from the
  // first term instead of from zero changes no bit), which spares zeroing
  // them for every vector.
  vd gbx[kMaxSiteAtoms], gby[kMaxSiteAtoms], gbz[kMaxSiteAtoms];
  for (int b = NB; b < kMaxSiteAtoms; ++b) gbx[b] = gby[b] = gbz[b] = vd{};

  for (int j = 0; j < blk.n; j += W) {
    const vd dx = load(blk.dx + j), dy = load(blk.dy + j), dz = load(blk.dz + j);
    const vd r2 = load(blk.r2 + j);
    const vd weight = load(blk.weight + j);
    const vi siteVec = loadInt(blk.site + j);
    const vi entry = siteVec * kRecord;
    int site4[W];
    std::memcpy(site4, &entry, sizeof site4);
    vd pox[kMaxSiteAtoms], poy[kMaxSiteAtoms], poz[kMaxSiteAtoms];
    loadSites(st.ox, site4, pox);
    loadSites(st.oy, site4, poy);
    loadSites(st.oz, site4, poz);

    // Taper and smoothing of the site pair, by the site distance, in the
    // power basis exactly as the scalar polynomials (see kernel()); outside
    // the taper zone T = 1 and the rest 0.
    const auto tapered = r2 > cut2;
    const vd r = vsqrt(r2);
    const vd ri = one / r;
    const vd p2 = r * r, p3 = p2 * r, p4 = p2 * p2, p5 = p4 * r, p6 = p3 * p3, p7 = p6 * r;
    vd t = w.c[0] + w.c[1] * r + w.c[2] * p2 + w.c[3] * p3 + w.c[4] * p4 + w.c[5] * p5;
    vd dt = w.c[1] + 2.0 * w.c[2] * r + 3.0 * w.c[3] * p2 + 4.0 * w.c[4] * p3 + 5.0 * w.c[5] * p4;
    vd pp = w.f[0] + w.f[1] * r + w.f[2] * p2 + w.f[3] * p3 + w.f[4] * p4 + w.f[5] * p5 + w.f[6] * p6 +
            w.f[7] * p7;
    vd dp = w.f[1] + 2.0 * w.f[2] * r + 3.0 * w.f[3] * p2 + 4.0 * w.f[4] * p3 + 5.0 * w.f[5] * p4 +
            6.0 * w.f[6] * p5 + 7.0 * w.f[7] * p6;
    // Padding lanes get T = 0: their pair forces vanish exactly.
    t = (tapered ? t : one) * weight;
    dt = (tapered ? dt : zero) * weight;
    pp = (tapered ? pp : zero) * weight;
    dp = (tapered ? dp : zero) * weight;

    vd suc = vd{}, suv = vd{}, sq = vd{};
    vd fx = vd{}, fy = vd{}, fz = vd{};

#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b) {
      const vi eb = entry + b;
      const vd wx = dx - pox[b];
      const vd wy = dy - poy[b];
      const vd wz = dz - poz[b];
      const vd qb = st.quniform[NB - 1][b] ? splat(st.qvalue[NB - 1][b]) : gather(st.q, eb);
      const int uni = st.uniform[NB - 1][b];
      const vi cb = uni >= 0 ? vi{} + uni : gatherInt(st.cls, siteVec * kMaxSiteAtoms + b);
#pragma GCC unroll 4
      for (int a = 0; a < NA; ++a) {
        const vd vx = oax[a] + wx, vy = oay[a] + wy, vz = oaz[a] + wz;
        // Two sites themselves: v is d to the bit and |v| the site distance.
        const bool sites = a == 0 && b == 0 && row.siteFirst && st.siteFirst[NB - 1];
        const vd rinv = sites ? ri : one / vsqrt(fma(vz, vz, fma(vy, vy, vx * vx)));
        const vd rr = rinv * rinv;
        const vd e = qa[a] * qb;
        const vd er = e * rinv;
        const vd ecp = fnma(shift, e, er);
        vd de;
        if (uni >= 0 && row.eps[a][uni] == 0.0) {
          // No well depth for this atom pair in any lane: the Lennard-Jones
          // energy and force are exact zeros, left out.
          de = -er;
        } else {
          const vd rm = uni >= 0 ? splat(row.rad[a][uni]) : gather(row.rad[a], cb);
          const vd ep = uni >= 0 ? splat(row.eps[a][uni]) : gather(row.eps[a], cb);
          const vd s2 = rm * rm * rr;
          const vd s6 = s2 * s2 * s2;
          const vd s12 = s6 * s6;
          suv = fma(ep, fnma(splat(2.0), s6, s12), suv);
          de = fnma(12.0 * ep, s12 - s6, -er);
        }
        de *= t;
        de *= rr;
        if (a == 0) {
          gbx[b] = de * vx;
          gby[b] = de * vy;
          gbz[b] = de * vz;
          gix[a] += gbx[b];
          giy[a] += gby[b];
          giz[a] += gbz[b];
        } else {
          gix[a] = fma(de, vx, gix[a]);
          giy[a] = fma(de, vy, giy[a]);
          giz[a] = fma(de, vz, giz[a]);
          gbx[b] = fma(de, vx, gbx[b]);
          gby[b] = fma(de, vy, gby[b]);
          gbz[b] = fma(de, vz, gbz[b]);
        }
        suc += ecp;
        sq += e;
      }
      fx += gbx[b];
      fy += gby[b];
      fz += gbz[b];
    }
    const vd ec = fma(t, suc, pp * sq);
    const vd ev = t * suv;
    const vd dtap = tapered ? fma(suc + suv, dt, dp * sq) * ri : zero;
    acc.close(st.gx, st.gy, st.gz, st.t4, site4, gbx, gby, gbz, fx, fy, fz, dx, dy, dz, load(blk.inter + j),
              ec, ev, dtap, acc.tx, acc.ty, acc.tz);
  }

  acc.finish<NA>(gix, giy, giz, sums, out);
}

// The one-pass kernel on AVX-512; elsewhere the uniform kernel where every
// partner atom of the block qualifies.
template <int NA, int NB>
void byUniform(const Row& row, const Window& w, const SiteTables& st, const Block& blk, Sums& sums,
               RowOut& out) {
  if constexpr (W == 8) {
    kernelOnePass<NA, NB>(row, w, st, blk, sums, out);
  } else {
    bool uni = true;
    for (int b = 0; b < NB; ++b) uni = uni && st.uniform[NB - 1][b] >= 0 && st.quniform[NB - 1][b];
    if (uni && row.siteFirst && st.siteFirst[NB - 1]) {
      // Whether only the two atoms 0 have a well depth.
      bool site0 = true;
      for (int b = 0; b < NB; ++b)
        for (int a = 0; a < NA; ++a)
          site0 = site0 && (row.eps[a][st.uniform[NB - 1][b]] != 0.0) == (a == 0 && b == 0);
      if (site0) return kernel<NA, NB, true, true>(row, w, st, blk, sums, out);
    }
    if (uni) return kernel<NA, NB, true>(row, w, st, blk, sums, out);
    kernel<NA, NB, false>(row, w, st, blk, sums, out);
  }
}

template <int NA>
void byPartner(const Row& row, const Window& w, const SiteTables& st, const Block& blk, Sums& sums,
               RowOut& out) {
  switch (blk.nb) {
    case 1: return byUniform<NA, 1>(row, w, st, blk, sums, out);
    case 2: return byUniform<NA, 2>(row, w, st, blk, sums, out);
    case 3: return byUniform<NA, 3>(row, w, st, blk, sums, out);
    default: return byUniform<NA, 4>(row, w, st, blk, sums, out);
  }
}

}  // namespace

void QRV_CAT(blockKernel, QRV_ISA_SUFFIX)(const Row& row, const Window& w, const SiteTables& st,
                                          const Block& blk, Sums& sums, RowOut& out) {
  switch (row.na) {
    case 1: return byPartner<1>(row, w, st, blk, sums, out);
    case 2: return byPartner<2>(row, w, st, blk, sums, out);
    case 3: return byPartner<3>(row, w, st, blk, sums, out);
    default: return byPartner<4>(row, w, st, blk, sums, out);
  }
}

int QRV_CAT(rowImage, QRV_ISA_SUFFIX)(int n, const int* part, const double* pos4, double xs, double ys,
                                      double zs, const double* len, const double* half, double* dx,
                                      double* dy, double* dz, double* r2, int* redo) {
  const vd la = splat(len[0]), lb = splat(len[1]), lc = splat(len[2]);
  const vd ha = splat(half[0]), hb = splat(half[1]), hc = splat(half[2]);
  const vd mha = -ha, mhb = -hb, mhc = -hc;
  int nredo = 0;
  int e = 0;
  // x - 0.0 and x + 0.0 are x: the unwrapped components keep their bits.
  for (; e + W <= n; e += W) {
    const vi t4 = loadInt(part + e) * kMaxSiteAtoms;
    int site4[W];
    std::memcpy(site4, &t4, sizeof site4);
    vd p[kMaxSiteAtoms];
    loadSites(pos4, site4, p);
    vd ux = xs - p[0], uy = ys - p[1], uz = zs - p[2];
#if QRV_ISA_LANES == 8
    // AVX-512 selects under its mask registers.
    const vd zero = vd{};
    ux -= ux > ha ? la : zero;
    ux += ux < mha ? la : zero;
    uy -= uy > hb ? lb : zero;
    uy += uy < mhb ? lb : zero;
    uz -= uz > hc ? lc : zero;
    uz += uz < mhc ? lc : zero;
    const vmask beyond = (ux > ha) | (ux < mha) | (uy > hb) | (uy < mhb) | (uz > hc) | (uz < mhc);
#else
    ux = wrapOnce(ux, la, ha, mha);
    uy = wrapOnce(uy, lb, hb, mhb);
    uz = wrapOnce(uz, lc, hc, mhc);
    const vmask beyond = beyondHalf(ux, ha) | beyondHalf(uy, hb) | beyondHalf(uz, hc);
#endif
    store(dx + e, ux);
    store(dy + e, uy);
    store(dz + e, uz);
    store(r2 + e, ux * ux + uy * uy + uz * uz);
    if (anyLane(beyond))
      for (int l = 0; l < W; ++l)
        if (beyond[l] != 0) redo[nredo++] = e + l;
  }
  for (; e < n; ++e) {
    const double* q = pos4 + static_cast<std::ptrdiff_t>(kMaxSiteAtoms) * part[e];
    double u[3] = {xs - q[0], ys - q[1], zs - q[2]};
    bool beyond = false;
    for (int a = 0; a < 3; ++a) {
      u[a] -= u[a] > half[a] ? len[a] : 0.0;
      u[a] += u[a] < -half[a] ? len[a] : 0.0;
      beyond = beyond || u[a] > half[a] || u[a] < -half[a];
    }
    dx[e] = u[0], dy[e] = u[1], dz[e] = u[2];
    r2[e] = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    if (beyond) redo[nredo++] = e;
  }
  return nredo;
}

namespace {

#if defined(__AVX2__) && QRV_ISA_LANES == 4
// For each mask m of four lanes, the set lanes of m in ascending order
// (lanes, 32-bit lane indices, then zeros) and the same as pairs of 32-bit
// halves of 64-bit lanes (pairs).
struct Compress4 {
  int lanes[16][8];
  int pairs[16][8];
};
constexpr Compress4 makeCompress4() {
  Compress4 c{};
  for (int m = 0; m < 16; ++m) {
    int k = 0;
    for (int l = 0; l < 4; ++l)
      if ((m >> l) & 1) {
        c.lanes[m][k] = l;
        c.pairs[m][2 * k] = 2 * l;
        c.pairs[m][2 * k + 1] = 2 * l + 1;
        ++k;
      }
  }
  return c;
}
constexpr Compress4 kCompress4 = makeCompress4();
#endif

}  // namespace

int QRV_CAT(rowCompact, QRV_ISA_SUFFIX)(const RowFilter& f, Block& blk, int* rest) {
  int nrest = 0, kept = blk.n;
  int e = 0;
#if defined(__AVX512F__) && defined(__AVX512VL__) && QRV_ISA_LANES == 8
  const __m512d off2 = _mm512_set1_pd(f.off2), onev = _mm512_set1_pd(1.0), zerov = _mm512_setzero_pd();
  const __m256i b0 = _mm256_set1_epi32(f.b0), tag = _mm256_set1_epi32(f.tag), ms = _mm256_set1_epi32(f.ms);
  for (; e + 8 <= f.n; e += 8) {
    const __m512d r2 = _mm512_loadu_pd(f.rr2 + e);
    const __mmask8 in = _mm512_cmp_pd_mask(r2, off2, _CMP_LE_OQ);
    if (in == 0) continue;
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.part + e));
    const __m256i bo = _mm256_mmask_i32gather_epi32(_mm256_set1_epi32(-1), in, t, f.blockOf, 4);
    const __m256i mk =
        f.marked ? _mm256_mmask_i32gather_epi32(tag, in, t, f.mark, 4) : _mm256_setzero_si256();
    const __mmask8 take =
        f.b0 >= 0
            ? static_cast<__mmask8>(in & _mm256_cmpeq_epi32_mask(bo, b0) & _mm256_cmpneq_epi32_mask(mk, tag))
            : static_cast<__mmask8>(0);
    if (take != 0) {
      const __m256i mo = _mm256_mmask_i32gather_epi32(ms, take, t, f.mol, 4);
      const __m512d inter = _mm512_mask_blend_pd(_mm256_cmpneq_epi32_mask(mo, ms), zerov, onev);
      // Compressed in registers and stored whole (compressing stores are
      // slow on some processors); the block has room for a vector beyond
      // its last entry.
      _mm512_storeu_pd(blk.dx + kept, _mm512_maskz_compress_pd(take, _mm512_loadu_pd(f.rdx + e)));
      _mm512_storeu_pd(blk.dy + kept, _mm512_maskz_compress_pd(take, _mm512_loadu_pd(f.rdy + e)));
      _mm512_storeu_pd(blk.dz + kept, _mm512_maskz_compress_pd(take, _mm512_loadu_pd(f.rdz + e)));
      _mm512_storeu_pd(blk.r2 + kept, _mm512_maskz_compress_pd(take, r2));
      _mm512_storeu_pd(blk.inter + kept, _mm512_maskz_compress_pd(take, inter));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(blk.site + kept), _mm256_maskz_compress_epi32(take, t));
      kept += __builtin_popcount(static_cast<unsigned>(take));
    }
    unsigned others = static_cast<unsigned>(in & ~take) & 0xffu;
    while (others != 0) {
      const int l = __builtin_ctz(others);
      others &= others - 1;
      rest[nrest++] = e + l;
    }
  }
#elif defined(__AVX2__) && QRV_ISA_LANES == 4
  // Four entries at a time, the block's entries compressed by a permutation
  // of the lanes they occupy (kCompress4, by the mask of the taken lanes)
  // and stored whole; the block has room for a vector beyond its last entry.
  if (f.b0 >= 0) {
    const __m256d off2 = _mm256_set1_pd(f.off2), onev = _mm256_set1_pd(1.0);
    const __m128i b0 = _mm_set1_epi32(f.b0), tag = _mm_set1_epi32(f.tag), ms = _mm_set1_epi32(f.ms);
    const __m128i none = _mm_set1_epi32(-1);
    const __m256i low32 = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    for (; e + 4 <= f.n; e += 4) {
      const __m256d r2 = _mm256_loadu_pd(f.rr2 + e);
      const __m256d inside = _mm256_cmp_pd(r2, off2, _CMP_LE_OQ);
      const unsigned in = static_cast<unsigned>(_mm256_movemask_pd(inside));
      if (in == 0) continue;
      const __m128i in32 =
          _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(inside), low32));
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.part + e));
      const __m128i bo = _mm_mask_i32gather_epi32(none, f.blockOf, t, in32, 4);
      __m128i takev = _mm_and_si128(in32, _mm_cmpeq_epi32(bo, b0));
      if (f.marked) {
        const __m128i mk = _mm_mask_i32gather_epi32(tag, f.mark, t, in32, 4);
        takev = _mm_andnot_si128(_mm_cmpeq_epi32(mk, tag), takev);
      }
      const unsigned take = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(takev)));
      if (take != 0) {
        const __m128i mo = _mm_mask_i32gather_epi32(ms, f.mol, t, takev, 4);
        const __m128i other = _mm_xor_si128(_mm_cmpeq_epi32(mo, ms), none);
        const __m256d inter = _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(other)), onev);
        const __m256i pd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompress4.pairs[take]));
        const __m256i pi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompress4.lanes[take]));
        auto put = [&](double* to, __m256d v) {
          _mm256_storeu_pd(to + kept, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), pd)));
        };
        put(blk.dx, _mm256_loadu_pd(f.rdx + e));
        put(blk.dy, _mm256_loadu_pd(f.rdy + e));
        put(blk.dz, _mm256_loadu_pd(f.rdz + e));
        put(blk.r2, r2);
        put(blk.inter, inter);
        const __m256i sites = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(t), pi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blk.site + kept), _mm256_castsi256_si128(sites));
        kept += __builtin_popcount(take);
      }
      unsigned others = in & ~take & 0xfu;
      while (others != 0) {
        const int l = __builtin_ctz(others);
        others &= others - 1;
        rest[nrest++] = e + l;
      }
    }
  }
#endif
  // The rest entry by entry without a branch on the tests (they follow the
  // geometry and mispredict): every entry is written to both outputs and
  // counted in the one it belongs to. Both have room for every entry.
  {
    // The filter's fields are copied first: the stores below go to tables of
    // the same types, which the compiler would otherwise read them back from.
    const bool toBlock = f.b0 >= 0, marked = f.marked;
    const int n = f.n, b0 = f.b0, tag = f.tag, ms = f.ms;
    const double off2 = f.off2;
    const int *part = f.part, *blockOf = f.blockOf, *mark = f.mark, *mol = f.mol;
    const double *rdx = f.rdx, *rdy = f.rdy, *rdz = f.rdz, *rr2 = f.rr2;
    double *bx = blk.dx, *by = blk.dy, *bz = blk.dz, *br2 = blk.r2, *binter = blk.inter;
    int* bsite = blk.site;
    for (; e < n; ++e) {
      const int t = part[e];
      const double u2 = rr2[e];
      const bool in = u2 <= off2;
      const bool take = in & toBlock & (blockOf[t] == b0) & !(marked && mark[t] == tag);
      bx[kept] = rdx[e], by[kept] = rdy[e], bz[kept] = rdz[e], br2[kept] = u2;
      binter[kept] = mol[t] != ms ? 1.0 : 0.0;
      bsite[kept] = t;
      kept += static_cast<int>(take);
      rest[nrest] = e;
      nrest += static_cast<int>(in & !take);
    }
  }
  blk.n = kept;
  return nrest;
}

namespace {

// |u| lane by lane, by clearing the sign bits.
#if defined(__AVX2__) && QRV_ISA_LANES == 4
inline __m256d absLanes(vd u) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), reinterpret_cast<__m256d>(u)); }
// The lanes of v moved by the 32-bit lane permutation pd (kCompress4.pairs).
inline __m256d packLanes(__m256d v, __m256i pd) {
  return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), pd));
}
#elif defined(__SSE2__) && QRV_ISA_LANES == 2
inline __m128d absLanes(vd u) { return _mm_andnot_pd(_mm_set1_pd(-0.0), reinterpret_cast<__m128d>(u)); }
#endif

// The wrap of wrapOnce() where half is exactly half the period (so a
// separation moved down by a period is never below -half): u plus the
// period of the opposite sign (-len ^ the sign bit of u) where |u| > half,
// else u + 0.0, as wrapOnce() gives it bit for bit (-0.0 included). Fewer
// constants than wrapOnce(): the negated period and half per axis and one
// sign mask.
inline vd wrapSigned(vd u, vd mlen, vd half, vmask sign) {
  const vmask bits = reinterpret_cast<vmask>(u);
  const vmask opposite = (bits & sign) ^ reinterpret_cast<vmask>(mlen);
  const vmask wrap = reinterpret_cast<vd>(bits & ~sign) > half;
  return u + reinterpret_cast<vd>(wrap & opposite);
}

// The one pass of an orthogonal box (see RowImageFilter). Check: look for
// separations still beyond half a period after the wrap (return -1); without
// it the caller knows there are none (RowFilter::oneWrap) and the wrap is
// wrapSigned(). OneKind: every site is of the row's block and a molecule of
// its own (RowFilter::oneKind), so every entry inside goes to the block with
// inter 1 and the codes are not read. The last entries of a row take one
// more vector whose lanes beyond the row repeat its first entry and are left
// out of every mask.
template <bool Check, bool OneKind>
int imageFilter(const RowFilter& f, const double* pos4, double xs, double ys, double zs, const double* len,
                const double* half, double* dx, double* dy, double* dz, double* r2, Block& blk, int* rest) {
  const int n = f.n, b0 = f.b0, ms = f.ms;
  const double off2 = f.off2;
  const int* part = f.part;
  int nrest = 0, kept = blk.n;
  bool beyond = false;
  int e = 0;
  // A site's record: pos4 + 4 t.
  auto record = [pos4](int t) noexcept { return pos4 + static_cast<std::ptrdiff_t>(t) * kMaxSiteAtoms; };
#if defined(__AVX2__) && QRV_ISA_LANES == 4
  {
    const vd la = splat(len[0]), lb = splat(len[1]), lc = splat(len[2]);
    const vd ha = splat(half[0]), hb = splat(half[1]), hc = splat(half[2]);
    const vmask sign = vmask{} + (-0x7fffffffffffffffL - 1);
    const __m256d off2v = _mm256_set1_pd(off2), onev = _mm256_set1_pd(1.0);
    // The code of a partner in the row's block and molecule (sitePosCode()):
    // compared by 32-bit halves, the high half tells the block, the low one
    // the molecule.
    const __m256i want = _mm256_set1_epi64x(static_cast<long long>(
        static_cast<unsigned long long>(static_cast<unsigned>(b0)) << 32 | static_cast<unsigned>(ms)));
    // The block's arrays and count in locals: the stores through them could
    // otherwise alias the fields, which would be read back at every step.
    double *bx = blk.dx, *by = blk.dy, *bz = blk.dz, *br2 = blk.r2, *binter = blk.inter;
    int* bsite = blk.site;
    // The largest |separation| per axis: beyond half a period after the
    // wrap when larger than half (as beyondHalf(); a NaN is never beyond).
    __m256d farx = _mm256_setzero_pd(), fary = farx, farz = farx;
    // Entries e .. e + 3 (partners idx[0..4)); valid: the lanes of the row.
    // (A function object whose call operator is always inlined and holds
    // no lambda: the unoptimised build gives a function an exception
    // personality, which the instruction-set check refuses, when a lambda
    // is inlined into it that way.)
    struct Step {
      const vd &la, &lb, &lc, &ha, &hb, &hc;
      const vmask& sign;
      const __m256d &off2v, &onev;
      const __m256i& want;
      double xs, ys, zs;
      const double* pos4;
      double *bx, *by, *bz, *br2, *binter;
      int* bsite;
      double *dx, *dy, *dz, *r2;
      int* rest;
      int &kept, &nrest;
      __m256d &farx, &fary, &farz;
      const double* record(int t) const { return pos4 + static_cast<std::ptrdiff_t>(t) * kMaxSiteAtoms; }
      __attribute__((always_inline)) void operator()(const int* idx, int e, unsigned valid) const {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx));
        const __m256d r0 = _mm256_loadu_pd(record(idx[0])), r1 = _mm256_loadu_pd(record(idx[1]));
        const __m256d r2v = _mm256_loadu_pd(record(idx[2])), r3 = _mm256_loadu_pd(record(idx[3]));
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2v, r3), t3 = _mm256_unpackhi_pd(r2v, r3);
        vd ux = xs - reinterpret_cast<vd>(_mm256_permute2f128_pd(t0, t2, 0x20));
        vd uy = ys - reinterpret_cast<vd>(_mm256_permute2f128_pd(t1, t3, 0x20));
        vd uz = zs - reinterpret_cast<vd>(_mm256_permute2f128_pd(t0, t2, 0x31));
        if constexpr (Check) {
          ux = wrapOnce(ux, la, ha, -ha);
          uy = wrapOnce(uy, lb, hb, -hb);
          uz = wrapOnce(uz, lc, hc, -hc);
          farx = _mm256_max_pd(absLanes(ux), farx);
          fary = _mm256_max_pd(absLanes(uy), fary);
          farz = _mm256_max_pd(absLanes(uz), farz);
        } else {
          ux = wrapSigned(ux, -la, ha, sign);
          uy = wrapSigned(uy, -lb, hb, sign);
          uz = wrapSigned(uz, -lc, hc, sign);
        }
        const vd u2 = ux * ux + uy * uy + uz * uz;
        const __m256d inside = _mm256_cmp_pd(reinterpret_cast<__m256d>(u2), off2v, _CMP_LE_OQ);
        const unsigned in = static_cast<unsigned>(_mm256_movemask_pd(inside)) & valid;
        if (in == 0) return;
        unsigned take = in;
        __m256d inter = onev;
        if constexpr (!OneKind) {
          const __m256i code = _mm256_castpd_si256(_mm256_permute2f128_pd(t1, t3, 0x31));
          const __m256i match = _mm256_cmpeq_epi32(code, want);
          take &= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(match)));
          const __m256i sameMol = _mm256_shuffle_epi32(match, _MM_SHUFFLE(2, 2, 0, 0));
          inter = _mm256_andnot_pd(_mm256_castsi256_pd(sameMol), onev);
        }
        // Packed and stored whatever the mask (none taken: the count stays),
        // without a branch on the geometry.
        const __m256i pd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompress4.pairs[take]));
        const __m256i pi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompress4.lanes[take]));
        _mm256_storeu_pd(bx + kept, packLanes(reinterpret_cast<__m256d>(ux), pd));
        _mm256_storeu_pd(by + kept, packLanes(reinterpret_cast<__m256d>(uy), pd));
        _mm256_storeu_pd(bz + kept, packLanes(reinterpret_cast<__m256d>(uz), pd));
        _mm256_storeu_pd(br2 + kept, packLanes(reinterpret_cast<__m256d>(u2), pd));
        _mm256_storeu_pd(binter + kept, packLanes(inter, pd));
        const __m256i sites = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(t), pi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bsite + kept), _mm256_castsi256_si128(sites));
        kept += __builtin_popcount(take);
        unsigned others = in & ~take;
        if (!OneKind && others != 0) {
          // The separations of all four (the rest's are the ones read back).
          store(dx + e, ux), store(dy + e, uy), store(dz + e, uz), store(r2 + e, u2);
          do {
            rest[nrest++] = e + __builtin_ctz(others);
            others &= others - 1;
          } while (others != 0);
        }
      }
    };
    const Step step{la, lb, lc,  ha,     hb,    hc, sign, off2v, onev, want, xs,   ys,    zs,   pos4, bx,
                    by, bz, br2, binter, bsite, dx, dy,   dz,    r2,   rest, kept, nrest, farx, fary, farz};
    for (; e + 4 <= n; e += 4) step(part + e, e, 0xfu);
    if (e < n) {
      const int m = n - e;
      const int idx[4] = {part[e], part[e + (m > 1 ? 1 : 0)], part[e + (m > 2 ? 2 : 0)], part[e]};
      step(idx, e, (1u << m) - 1);
    }
    e = n;
    if constexpr (Check)
      beyond = anyLane(reinterpret_cast<vd>(farx) > ha) || anyLane(reinterpret_cast<vd>(fary) > hb) ||
               anyLane(reinterpret_cast<vd>(farz) > hc);
  }
#elif defined(__SSE2__) && QRV_ISA_LANES == 2
  {
    // Two entries at a time. The block's entries are packed without a
    // branch (both lanes stored, the count moved on by the lanes taken):
    // the tests follow the geometry and would mispredict.
    const vd la = splat(len[0]), lb = splat(len[1]), lc = splat(len[2]);
    const vd ha = splat(half[0]), hb = splat(half[1]), hc = splat(half[2]);
    const vmask sign = vmask{} + (-0x7fffffffffffffffL - 1);
    const __m128d off2v = _mm_set1_pd(off2), onev = _mm_set1_pd(1.0);
    // The block in the high and the molecule in the low half of each code.
    const __m128i want = _mm_set_epi32(b0, ms, b0, ms);
    double *bx = blk.dx, *by = blk.dy, *bz = blk.dz, *br2 = blk.r2, *binter = blk.inter;
    int* bsite = blk.site;
    // The largest |separation| per axis (see the AVX2 loop).
    __m128d farx = _mm_setzero_pd(), fary = farx, farz = farx;
    // Entries e and e + 1 (partners t0, t1); valid: the lanes of the row
    // (a function object as in the AVX2 pass).
    struct Step {
      const vd &la, &lb, &lc, &ha, &hb, &hc;
      const vmask& sign;
      const __m128d &off2v, &onev;
      const __m128i& want;
      double xs, ys, zs;
      const double* pos4;
      double *bx, *by, *bz, *br2, *binter;
      int* bsite;
      double *dx, *dy, *dz, *r2;
      int* rest;
      int &kept, &nrest;
      __m128d &farx, &fary, &farz;
      const double* record(int t) const { return pos4 + static_cast<std::ptrdiff_t>(t) * kMaxSiteAtoms; }
      __attribute__((always_inline)) void operator()(int t0, int t1, int e, unsigned valid) const {
        const double* q0 = record(t0);
        const double* q1 = record(t1);
        const __m128d a0 = _mm_loadu_pd(q0), a1 = _mm_loadu_pd(q1);
        const __m128d c0 = _mm_loadu_pd(q0 + 2), c1 = _mm_loadu_pd(q1 + 2);
        vd ux = xs - reinterpret_cast<vd>(_mm_unpacklo_pd(a0, a1));
        vd uy = ys - reinterpret_cast<vd>(_mm_unpackhi_pd(a0, a1));
        vd uz = zs - reinterpret_cast<vd>(_mm_unpacklo_pd(c0, c1));
        if constexpr (Check) {
          ux = wrapOnce(ux, la, ha, -ha);
          uy = wrapOnce(uy, lb, hb, -hb);
          uz = wrapOnce(uz, lc, hc, -hc);
          farx = _mm_max_pd(absLanes(ux), farx);
          fary = _mm_max_pd(absLanes(uy), fary);
          farz = _mm_max_pd(absLanes(uz), farz);
        } else {
          ux = wrapSigned(ux, -la, ha, sign);
          uy = wrapSigned(uy, -lb, hb, sign);
          uz = wrapSigned(uz, -lc, hc, sign);
        }
        const vd u2 = ux * ux + uy * uy + uz * uz;
        const __m128d x = reinterpret_cast<__m128d>(ux), y = reinterpret_cast<__m128d>(uy),
                      z = reinterpret_cast<__m128d>(uz), w2 = reinterpret_cast<__m128d>(u2);
        const unsigned in = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(w2, off2v))) & valid;
        unsigned take = in;
        __m128d inter = onev;
        if constexpr (!OneKind) {
          // The sign bit of each lane: its block matches (the high half).
          const __m128i match = _mm_cmpeq_epi32(_mm_castpd_si128(_mm_unpackhi_pd(c0, c1)), want);
          take &= static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(match)));
          const __m128d same = _mm_castsi128_pd(_mm_shuffle_epi32(match, _MM_SHUFFLE(2, 2, 0, 0)));
          inter = _mm_andnot_pd(same, onev);
        }
        _mm_storel_pd(bx + kept, x), _mm_storel_pd(by + kept, y), _mm_storel_pd(bz + kept, z);
        _mm_storel_pd(br2 + kept, w2), _mm_storel_pd(binter + kept, inter);
        bsite[kept] = t0;
        kept += static_cast<int>(take & 1u);
        _mm_storeh_pd(bx + kept, x), _mm_storeh_pd(by + kept, y), _mm_storeh_pd(bz + kept, z);
        _mm_storeh_pd(br2 + kept, w2), _mm_storeh_pd(binter + kept, inter);
        bsite[kept] = t1;
        kept += static_cast<int>(take >> 1);
        const unsigned others = in & ~take;
        if (!OneKind && others != 0) {
          // The separations of both (the rest's are the ones read back).
          store(dx + e, ux), store(dy + e, uy), store(dz + e, uz), store(r2 + e, u2);
          rest[nrest] = e;
          nrest += static_cast<int>(others & 1u);
          rest[nrest] = e + 1;
          nrest += static_cast<int>(others >> 1);
        }
      }
    };
    const Step step{la, lb, lc,  ha,     hb,    hc, sign, off2v, onev, want, xs,   ys,    zs,   pos4, bx,
                    by, bz, br2, binter, bsite, dx, dy,   dz,    r2,   rest, kept, nrest, farx, fary, farz};
    for (; e + 2 <= n; e += 2) step(part[e], part[e + 1], e, 3u);
    if (e < n) step(part[e], part[e], e, 1u);
    e = n;
    if constexpr (Check)
      beyond = anyLane(reinterpret_cast<vd>(farx) > ha) || anyLane(reinterpret_cast<vd>(fary) > hb) ||
               anyLane(reinterpret_cast<vd>(farz) > hc);
  }
#endif
  // Entry by entry (the other sets).
  for (; e < n; ++e) {
    const int t = part[e];
    const double* q = record(t);
    double u[3] = {xs - q[0], ys - q[1], zs - q[2]};
    for (int a = 0; a < 3; ++a) {
      u[a] -= u[a] > half[a] ? len[a] : 0.0;
      u[a] += u[a] < -half[a] ? len[a] : 0.0;
      beyond = beyond || u[a] > half[a] || u[a] < -half[a];
    }
    const double u2 = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    if (!(u2 <= off2)) continue;
    unsigned long long code;
    std::memcpy(&code, q + 3, sizeof code);
    const int blockOf = OneKind ? b0 : static_cast<int>(static_cast<unsigned>(code >> 32));
    const int mol = OneKind ? ms + 1 : static_cast<int>(static_cast<unsigned>(code & 0xffffffffULL));
    if (blockOf == b0) {
      blk.dx[kept] = u[0], blk.dy[kept] = u[1], blk.dz[kept] = u[2], blk.r2[kept] = u2;
      blk.inter[kept] = mol != ms ? 1.0 : 0.0;
      blk.site[kept++] = t;
    } else {
      rest[nrest++] = e;
      dx[e] = u[0], dy[e] = u[1], dz[e] = u[2], r2[e] = u2;
    }
  }
  if (Check && beyond) return -1;
  blk.n = kept;
  return nrest;
}

}  // namespace

int QRV_CAT(rowImageFilter, QRV_ISA_SUFFIX)(const RowFilter& f, const double* pos4, double xs, double ys,
                                            double zs, const double* len, const double* half, double* dx,
                                            double* dy, double* dz, double* r2, Block& blk, int* rest) {
  if (f.oneKind)
    return f.oneWrap ? imageFilter<false, true>(f, pos4, xs, ys, zs, len, half, dx, dy, dz, r2, blk, rest)
                     : imageFilter<true, true>(f, pos4, xs, ys, zs, len, half, dx, dy, dz, r2, blk, rest);
  return f.oneWrap ? imageFilter<false, false>(f, pos4, xs, ys, zs, len, half, dx, dy, dz, r2, blk, rest)
                   : imageFilter<true, false>(f, pos4, xs, ys, zs, len, half, dx, dy, dz, r2, blk, rest);
}

}  // namespace mdveltor::enbn1k
