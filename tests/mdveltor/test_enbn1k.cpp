// The row filter of the plain nonbonded term's block kernel (enbn1k.h) on
// every instruction set the machine runs, against a plain loop over the
// entries: the same block entries in the same order, the same rest list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "mdveltor/enbn1k.h"
#include "mdveltor/simdisa.h"

namespace mdveltor {
namespace {

using enbn1k::kMaxLanes;

struct FilterCase {
  int n = 0;
  std::vector<int> part, blockOf, mark, mol;
  std::vector<double> dx, dy, dz, r2;
  enbn1k::RowFilter f{};
};

// n entries over ns sites: about a quarter outside the window, sites of
// blocks 0..3 or the general path (-1), some marked, two molecules.
FilterCase makeCase(int n, int ns, unsigned seed, int b0, bool marked) {
  FilterCase c;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  c.n = n;
  for (int t = 0; t < ns; ++t) {
    const unsigned r = rng() % 10;
    c.blockOf.push_back(r < 6 ? 2 : r < 8 ? static_cast<int>(r % 4) : -1);
    c.mark.push_back(rng() % 7 == 0 ? 5 : 0);
    c.mol.push_back(static_cast<int>(rng() % 3));
  }
  for (int e = 0; e < n; ++e) {
    c.part.push_back(static_cast<int>(rng() % static_cast<unsigned>(ns)));
    const double x = u(rng), y = u(rng), z = u(rng);
    c.dx.push_back(x), c.dy.push_back(y), c.dz.push_back(z);
    c.r2.push_back(e % 11 == 3 ? 81.0 : x * x + y * y + z * z);  // some exactly on the cut-off
  }
  c.f.n = n, c.f.part = c.part.data();
  c.f.rdx = c.dx.data(), c.f.rdy = c.dy.data(), c.f.rdz = c.dz.data(), c.f.rr2 = c.r2.data();
  c.f.off2 = 81.0;
  c.f.blockOf = c.blockOf.data(), c.f.mark = c.mark.data(), c.f.mol = c.mol.data();
  c.f.b0 = b0, c.f.tag = 5, c.f.ms = 1, c.f.marked = marked;
  return c;
}

struct FilterOut {
  std::vector<double> dx, dy, dz, r2, inter;
  std::vector<int> site, rest;
};

// The plain loop: entries inside the window of block b0 and unmarked go to
// the block, every other entry inside to the rest.
FilterOut plainFilter(const enbn1k::RowFilter& f) {
  FilterOut o;
  for (int e = 0; e < f.n; ++e) {
    if (!(f.rr2[e] <= f.off2)) continue;
    const int t = f.part[e];
    if (f.b0 >= 0 && f.blockOf[t] == f.b0 && !(f.marked && f.mark[t] == f.tag)) {
      o.dx.push_back(f.rdx[e]), o.dy.push_back(f.rdy[e]), o.dz.push_back(f.rdz[e]);
      o.r2.push_back(f.rr2[e]), o.inter.push_back(f.mol[t] != f.ms ? 1.0 : 0.0);
      o.site.push_back(t);
    } else {
      o.rest.push_back(e);
    }
  }
  return o;
}

FilterOut kernelFilter(const enbn1k::RowFilter& f) {
  const std::size_t cap = static_cast<std::size_t>(f.n) + kMaxLanes;
  std::vector<double> d(6 * cap, -7.0);
  std::vector<int> sites(cap, -7), rest(cap, -7);
  enbn1k::Block blk;
  blk.dx = d.data(), blk.dy = blk.dx + cap, blk.dz = blk.dy + cap, blk.r2 = blk.dz + cap;
  blk.inter = blk.r2 + cap, blk.weight = blk.inter + cap, blk.site = sites.data();
  blk.n = 0;
  const int nrest = enbn1k::rowCompact()(f, blk, rest.data());
  FilterOut o;
  o.dx.assign(blk.dx, blk.dx + blk.n), o.dy.assign(blk.dy, blk.dy + blk.n);
  o.dz.assign(blk.dz, blk.dz + blk.n), o.r2.assign(blk.r2, blk.r2 + blk.n);
  o.inter.assign(blk.inter, blk.inter + blk.n), o.site.assign(blk.site, blk.site + blk.n);
  o.rest.assign(rest.data(), rest.data() + nrest);
  return o;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

TEST(Enbn1kRowFilter, EverySetKeepsThePlainLoopsEntriesAndOrder) {
  const SimdIsa was = simdIsa();
  for (SimdIsa isa : {SimdIsa::Baseline, SimdIsa::Avx2, SimdIsa::Avx512}) {
    if (!simdIsaSupported(isa)) continue;
    setSimdIsa(isa);
    unsigned seed = 1;
    for (int n : {0, 1, 3, 4, 5, 8, 13, 64, 203})
      for (int b0 : {-1, 0, 2})
        for (bool marked : {false, true}) {
          const FilterCase c = makeCase(n, 40, seed++, b0, marked);
          const FilterOut want = plainFilter(c.f);
          const FilterOut got = kernelFilter(c.f);
          const std::string what = std::string(simdIsaName(isa)) + " n " + std::to_string(n) + " b0 " +
                                   std::to_string(b0) + (marked ? " marked" : "");
          EXPECT_EQ(got.site, want.site) << what;
          EXPECT_EQ(got.rest, want.rest) << what;
          EXPECT_TRUE(sameBits(got.dx, want.dx) && sameBits(got.dy, want.dy) && sameBits(got.dz, want.dz))
              << what;
          EXPECT_TRUE(sameBits(got.r2, want.r2)) << what;
          EXPECT_TRUE(sameBits(got.inter, want.inter)) << what;
        }
  }
  setSimdIsa(was);
}

// The row imaging of every set against the plain wrap by one period per
// axis, with partners up to two periods away (those come back in the redo
// list) and separations of exactly half a period.
TEST(Enbn1kRowImage, EverySetWrapsAsThePlainLoop) {
  const SimdIsa was = simdIsa();
  const double len[3] = {31.0, 27.5, 40.25}, half[3] = {15.5, 13.75, 20.125};
  const int ns = 60;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> pos4(4 * static_cast<std::size_t>(ns + kMaxLanes), 0.0);
  for (int t = 0; t < ns; ++t)
    for (int a = 0; a < 3; ++a) {
      const double reach = t % 9 == 4 ? 2.2 : 1.0;  // some beyond one period
      pos4[4 * static_cast<std::size_t>(t) + a] = t % 13 == 6 ? half[a] : reach * len[a] * u(rng);
    }
  const double xs = 0.0, ys = 0.0, zs = 0.0;
  for (SimdIsa isa : {SimdIsa::Baseline, SimdIsa::Avx2, SimdIsa::Avx512}) {
    if (!simdIsaSupported(isa)) continue;
    setSimdIsa(isa);
    for (int n : {0, 1, 2, 3, 4, 7, 8, 9, 31, 150}) {
      std::vector<int> part;
      for (int e = 0; e < n; ++e) part.push_back(static_cast<int>(rng() % ns));
      std::vector<double> dx(n + 1), dy(n + 1), dz(n + 1), r2(n + 1);
      std::vector<int> redo(n + 1, -1);
      const int nredo = enbn1k::rowImage()(n, part.data(), pos4.data(), xs, ys, zs, len, half, dx.data(),
                                           dy.data(), dz.data(), r2.data(), redo.data());
      std::vector<int> want;
      const std::string what = std::string(simdIsaName(isa)) + " n " + std::to_string(n);
      for (int e = 0; e < n; ++e) {
        const double* p = &pos4[4 * static_cast<std::size_t>(part[e])];
        double v[3] = {xs - p[0], ys - p[1], zs - p[2]};
        bool beyond = false;
        for (int a = 0; a < 3; ++a) {
          if (v[a] > half[a])
            v[a] -= len[a];
          else if (v[a] < -half[a])
            v[a] += len[a];
          beyond = beyond || v[a] > half[a] || v[a] < -half[a];
        }
        if (beyond) want.push_back(e);
        const double w2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        EXPECT_TRUE(std::memcmp(&dx[e], &v[0], sizeof v[0]) == 0 &&
                    std::memcmp(&dy[e], &v[1], sizeof v[1]) == 0 &&
                    std::memcmp(&dz[e], &v[2], sizeof v[2]) == 0)
            << what << " entry " << e;
        EXPECT_EQ(std::memcmp(&r2[e], &w2, sizeof w2), 0) << what << " entry " << e;
      }
      EXPECT_EQ(std::vector<int>(redo.begin(), redo.begin() + nredo), want) << what;
    }
  }
  setSimdIsa(was);
}

// The one-pass imaging and filtering of every set against rowImage() and
// rowCompact() of the same set: the same separations, block entries and rest
// list, bit for bit; -1 with the block count untouched when a partner needs
// more than one period. With oneWrap (all sites within one and a half
// periods per axis) the pass that does not look for those, on partners at
// exactly half a period and at +0.0 beside a row site at -0.0; with oneKind
// (every site of the row's block, a molecule each) the pass that does not
// read the sites' codes.
TEST(Enbn1kRowImageFilter, OnePassEqualsImageThenFilter) {
  const double len[3] = {31.0, 27.5, 40.25}, half[3] = {15.5, 13.75, 20.125};
  const int ns = 60;
  using OnePass = int (*)(const enbn1k::RowFilter&, const double*, double, double, double, const double*,
                          const double*, double*, double*, double*, double*, enbn1k::Block&, int*);
  const SimdIsa was = simdIsa();
  unsigned seed = 11;
  // The baseline build of the pass, and the pass of each set that uses one.
  const SimdIsa sets[] = {SimdIsa::Baseline, SimdIsa::Baseline, SimdIsa::Avx2, SimdIsa::Avx512};
  for (int k = 0; k < 4; ++k) {
    const SimdIsa isa = sets[k];
    if (!simdIsaSupported(isa)) continue;
    setSimdIsa(isa);
    const OnePass fn = k == 0 ? enbn1k::rowImageFilterBaseline : enbn1k::rowImageFilter();
    if (fn == nullptr) continue;
    for (int kind = 0; kind < 6; ++kind)
      for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 150}) {
        const bool far = kind == 1, oneWrap = kind == 2 || kind == 3 || kind == 5, negZero = kind == 3;
        const bool oneKind = kind >= 4;
        const double xs = negZero ? -0.0 : 1.5, ys = negZero ? -0.0 : -2.0, zs = negZero ? -0.0 : 0.25;
        FilterCase c = makeCase(n, ns, seed++, 2, false);
        if (oneKind)
          for (int t = 0; t < ns; ++t) c.blockOf[t] = 2, c.mol[t] = t + 2;  // the row's molecule is 1
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> pos4(4 * static_cast<std::size_t>(ns + kMaxLanes), 0.0);
        double lo[3] = {xs, ys, zs}, hi[3] = {xs, ys, zs};
        for (int t = 0; t < ns; ++t) {
          for (int a = 0; a < 3; ++a) {
            // Some beyond one period; with oneWrap all within 0.7 periods
            // of the origin.
            const double reach = oneWrap ? 0.7 : far && t % 9 == 4 ? 2.2 : 1.0;
            double& p = pos4[4 * static_cast<std::size_t>(t) + a];
            p = t % 13 == 6 ? half[a] : negZero && t % 5 == 2 ? 0.0 : reach * len[a] * u(rng);
            lo[a] = std::min(lo[a], p), hi[a] = std::max(hi[a], p);
          }
          pos4[4 * static_cast<std::size_t>(t) + 3] = enbn1k::sitePosCode(c.blockOf[t], c.mol[t]);
        }
        ASSERT_EQ(enbn1k::oneWrapSuffices(lo, hi, len, half), oneWrap);
        c.f.off2 = 200.0;  // some of the partners within a few periods lie inside
        const std::size_t cap = static_cast<std::size_t>(n) + kMaxLanes;
        struct Out {
          std::vector<double> sep, d;
          std::vector<int> sites, rest;
          int got = 0, kept = 0;
        };
        auto run = [&](bool onePass) {
          Out o;
          o.sep.assign(4 * cap, -7.0), o.d.assign(6 * cap, -7.0), o.sites.assign(cap, -7),
              o.rest.assign(cap, -7);
          enbn1k::RowFilter f = c.f;
          double* w = o.sep.data();
          f.rdx = w, f.rdy = w + cap, f.rdz = w + 2 * cap, f.rr2 = w + 3 * cap;
          enbn1k::Block blk;
          blk.dx = o.d.data(), blk.dy = blk.dx + cap, blk.dz = blk.dy + cap, blk.r2 = blk.dz + cap;
          blk.inter = blk.r2 + cap, blk.weight = blk.inter + cap, blk.site = o.sites.data();
          blk.n = 0;
          if (onePass) {
            f.oneWrap = oneWrap, f.oneKind = oneKind;
            o.got = fn(f, pos4.data(), xs, ys, zs, len, half, w, w + cap, w + 2 * cap, w + 3 * cap, blk,
                       o.rest.data());
          } else {
            std::vector<int> redo(cap);
            const int nredo = enbn1k::rowImage()(n, f.part, pos4.data(), xs, ys, zs, len, half, w, w + cap,
                                                 w + 2 * cap, w + 3 * cap, redo.data());
            o.got = nredo > 0 ? -1 : enbn1k::rowCompact()(f, blk, o.rest.data());
          }
          o.kept = blk.n;
          return o;
        };
        const Out one = run(true), two = run(false);
        const std::string what = std::string(simdIsaName(isa)) + (far ? " far" : "") +
                                 (oneWrap ? " one wrap" : "") + (negZero ? " -0" : "") +
                                 (oneKind ? " one kind" : "") + " n " + std::to_string(n);
        ASSERT_EQ(one.got, two.got) << what;
        if (one.got < 0) {
          EXPECT_EQ(one.kept, 0) << what;
          continue;
        }
        ASSERT_EQ(one.kept, two.kept) << what;
        EXPECT_EQ(std::vector<int>(one.rest.begin(), one.rest.begin() + one.got),
                  std::vector<int>(two.rest.begin(), two.rest.begin() + two.got))
            << what;
        // The separations the caller reads back: those of the rest entries.
        for (int k = 0; k < one.got; ++k)
          for (std::size_t a = 0; a < 4; ++a) {
            const std::size_t at = a * cap + static_cast<std::size_t>(one.rest[k]);
            EXPECT_TRUE(sameBits({one.sep[at]}, {two.sep[at]})) << what << " rest entry " << one.rest[k];
          }
        EXPECT_EQ(std::vector<int>(one.sites.begin(), one.sites.begin() + one.kept),
                  std::vector<int>(two.sites.begin(), two.sites.begin() + two.kept))
            << what;
        for (std::size_t k = 0; k < 5; ++k)
          EXPECT_TRUE(sameBits({one.d.begin() + k * cap, one.d.begin() + k * cap + one.kept},
                               {two.d.begin() + k * cap, two.d.begin() + k * cap + two.kept}))
              << what << " block array " << k;
      }
  }
  setSimdIsa(was);
}

// When one wrap per axis is known to suffice for every pair of sites: a
// spread of the sites up to one and a half periods, half exactly half the
// period, a spread that is a number.
TEST(Enbn1kRowImageFilter, OneWrapSufficesUpToOneAndAHalfPeriods) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const double len[3] = {50.0, 27.5, 40.25}, half[3] = {25.0, 13.75, 20.125};
  const struct {
    const char* what;
    double lo, hi;  // on the first axis; the others within the box
    bool want;
  } cases[] = {
      {"sites put in the box, a little beyond its faces", -0.6, 50.4, true},
      {"one and a half periods", -10.0, 65.0, true},
      {"just beyond one and a half periods", -10.0, std::nextafter(65.0, inf), false},
      {"two periods", -50.0, 50.0, false},
      {"one site", 7.0, 7.0, true},
      {"an infinite coordinate", 0.0, inf, false},
      {"a bound that is not a number", nan, 30.0, false},
  };
  for (const auto& c : cases) {
    const double lo[3] = {c.lo, 0.0, 0.0}, hi[3] = {c.hi, 27.5, 40.25};
    EXPECT_EQ(enbn1k::oneWrapSuffices(lo, hi, len, half), c.want) << c.what;
  }
  // Half a period that is not half the period.
  const double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {1.0, 1.0, 1.0};
  const double shortHalf[3] = {25.0, 13.75, 20.0};
  EXPECT_FALSE(enbn1k::oneWrapSuffices(lo, hi, len, shortHalf));
  EXPECT_TRUE(enbn1k::oneWrapSuffices(lo, hi, len, half));
}

}  // namespace
}  // namespace mdveltor
