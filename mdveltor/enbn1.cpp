// The plain nonbonded term: Lennard-Jones (R-min form) and shifted Coulomb
// energies of every atom pair inside the charge cut-off window, smoothed to
// zero between the taper start and the cut-off, with the gradient, the virial,
// the molecular virial and the intermolecular energy.
//
// Cut-off and smoothing are decided by the distance between the two atoms'
// cut-off sites, so whole charge groups enter and leave the window together;
// the energy is taken from the atoms' own distance and the smoothing force
// acts on the sites.
//
// The work is organised by site pairs. The buffered site list (sitelist.h)
// gives the candidate partners of each site; every call images and tests
// each candidate against the cut-off, so the pair set is exactly that of a
// screening of all site pairs. A site pair whose atoms hold no excluded or
// 1-4 pair, whose two groups each lie within one molecule and have at most
// four atoms goes to the vector block kernel (enbn1k.h), which evaluates the
// taper once per site pair; every other site pair, and each site with itself,
// takes the general pair path with the exclusion mask. The block kernel leaves
// out the per-pair virial: with v = o(a) - o(b) + d for atoms a, b at offsets
// o from their sites, the virial of its pairs is the sum over site pairs of
// d (pair forces + smoothing force) plus the sum over atoms of o times the
// atom's pair gradient, which is added after the loop; the molecular virial
// follows the same way with the offsets of the sites from their molecule
// centres.
//
// Order of the sums: sites in ascending order, each with its partners in
// ascending order (the list is sorted), the general pairs of a site before its
// blocks. Nothing depends on when the list was built, so a resumed run gives
// the same bits as an uninterrupted one on the same instruction set.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/enbn1k.h"
#include "mdveltor/eterms.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/sitelist.h"
#include "mdveltor/switch.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace enbn1k {

BlockKernel blockKernel() {
  switch (simdIsa()) {
#if defined(QRV_HAVE_ISA_AVX512)
    case SimdIsa::Avx512: return blockKernelAvx512;
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case SimdIsa::Avx2: return blockKernelAvx2;
#endif
    default: return blockKernelBaseline;
  }
}

int blockLanes() {
  switch (simdIsa()) {
#if defined(QRV_HAVE_ISA_AVX512)
    case SimdIsa::Avx512: return 8;
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case SimdIsa::Avx2: return 4;
#endif
    default: return 2;
  }
}

RowImageFilter rowImageFilter() {
  switch (simdIsa()) {
#if defined(QRV_HAVE_ISA_AVX512)
    case SimdIsa::Avx512: return nullptr;
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case SimdIsa::Avx2: return rowImageFilterAvx2;
#endif
    default: return rowImageFilterBaseline;
  }
}

RowCompact rowCompact() {
  switch (simdIsa()) {
#if defined(QRV_HAVE_ISA_AVX512)
    case SimdIsa::Avx512: return rowCompactAvx512;
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case SimdIsa::Avx2: return rowCompactAvx2;
#endif
    default: return rowCompactBaseline;
  }
}

RowImage rowImage() {
  switch (simdIsa()) {
#if defined(QRV_HAVE_ISA_AVX512)
    case SimdIsa::Avx512: return rowImageAvx512;
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case SimdIsa::Avx2: return rowImageAvx2;
#endif
    default: return rowImageBaseline;
  }
}

bool oneWrapSuffices(const double* lo, const double* hi, const double* len, const double* half) {
  for (int a = 0; a < 3; ++a) {
    // A separation of two such sites lies within +-spread (the rounding is
    // monotonic); one period brings it to at most spread - len in size, and
    // one brought down from above half stays at or above half - len.
    const double spread = hi[a] - lo[a];
    if (!(spread - len[a] <= half[a]) || !(half[a] - len[a] >= -half[a])) return false;
  }
  return true;
}

}  // namespace enbn1k

namespace {

using enbn1k::kMaxLanes;
using enbn1k::kMaxSiteAtoms;

// The cut-off sites of this call and their atoms, site by site.
struct Sites {
  int n = 0;
  std::vector<int> siteOf;            // by atom number: index of its site
  std::vector<int> atom;              // by site: the site's atom
  std::vector<int> begin;             // by site: first of its atoms below, n + 1 entries
  std::vector<double> x, y, z;        // by site: position
  double lo[3], hi[3];                // the least and greatest site coordinate per axis
  std::vector<int> mol;               // by site: molecule of all its atoms, -1 when they differ
  std::vector<int> block;             // by site: its block (atom count - 1), -1 for the general path
  std::vector<int> id;                // the atoms, grouped by site, ascending within a site
  std::vector<double> ox, oy, oz, q;  // atom minus its site; charge
  std::vector<int> cls;               // class - 1
  std::vector<int> sbegin, spartner;  // sites holding a bonded partner of the site's atoms
  std::vector<int> mark;              // by site: row number + 1 of the last row marking it
  // The block kernel's site-major tables (enbn1k::SiteTables), for sites
  // of at most kMaxSiteAtoms atoms.
  std::vector<double> rec;   // site records (enbn1k::SiteTables)
  std::vector<double> pos4;  // site positions x, y, z, code (enbn1k::sitePosCode), spare sites after the last
  std::vector<int> fcls;
  int uniform[kMaxSiteAtoms][kMaxSiteAtoms];
  int quniform[kMaxSiteAtoms][kMaxSiteAtoms];  // -2 no site yet, 1 one charge so far, 0 several
  int commonBlock = -1;                        // the block most sites belong to
  bool oneKind = false;                        // every site of commonBlock, a molecule of its own
  bool siteFirst[kMaxSiteAtoms];               // enbn1k::SiteTables::siteFirst
  double qvalue[kMaxSiteAtoms][kMaxSiteAtoms];
  std::vector<char> selfPairs;  // by site: some pair of its atoms is not excluded
  // What a row of the pair loop reads of its own site, in one record per
  // site (half a cache line) rather than from a handful of arrays.
  struct RowSite {
    int na;            // its atom count
    int block, mol;    // as block[s], mol[s]
    int sbegin, send;  // its range of spartner
    bool selfPairs;    // as selfPairs[s]
    bool siteFirst;    // its first atom is the site atom
  };
  std::vector<RowSite> row;
  // What all of the above but the positions was collected from (see
  // topologyKey()), and how often it was collected.
  std::vector<int> keyInts;
  std::vector<double> keyCharges;
  bool collected = false;
  long long collections = 0;
};

// The cut-off site of atom i; an atom without a valid site (outside 1..n,
// never left so by the set-up) stands for itself.
inline int cutSiteOf(int i, int n) {
  const int c = chglist.cutsite(i);
  return c >= 1 && c <= n ? c : i;
}

// Everything the collected sites hold apart from the positions depends on
// these alone: the atom count, the exclusion settings, and for every atom its
// cut-off site, class, molecule, bonded partners (1-2, 1-3, 1-4) and charge.
// ints(p, count) and charge(q) receive them in a fixed order.
template <class Ints, class Charge>
void walkTopology(int n, Ints&& ints, Charge&& charge) {
  const int head[4] = {n, ffunits.chg12use, ffunits.chg13use, ffunits.chg14use};
  ints(head, 4);
  if (n <= 0) return;
  const std::size_t un = static_cast<std::size_t>(n);
  ints(&chglist.cutsite(1), un);
  ints(&atprops.atomclass(1), un);
  ints(&molinfo.atommol(1), un);
  ints(&links.nattached(1), un);
  ints(&links.count13(1), un);
  ints(&links.count14(1), un);
  // The attached lists whole, unused places included (they stay 0).
  ints(links.attached.data(), kMaxVal * un);
  // Each atom's lists lie on lines of their own, which the comparison at
  // every call finds mostly outside the caches: they are fetched some atoms
  // ahead, so that many are on their way at once.
  constexpr int kAhead = 48;
  for (int i = 1; i <= n; ++i) {
    const int ahead = i + kAhead;
    if (ahead <= n) {
      if (links.count13(ahead) > 0) __builtin_prefetch(links.list13.col(ahead));
      if (links.count14(ahead) > 0) __builtin_prefetch(links.list14.col(ahead));
    }
    if (links.count13(i) > 0) ints(links.list13.col(i), static_cast<std::size_t>(links.count13(i)));
    if (links.count14(i) > 0) ints(links.list14.col(i), static_cast<std::size_t>(links.count14(i)));
  }
  for (int i = 1; i <= n; ++i) charge(atomCharge(i));
}

// Whether the sites were collected from the topology in force now.
bool sameTopology(const Sites& S, int n) {
  if (!S.collected) return false;
  const int* k = S.keyInts.data();
  const std::size_t nk = S.keyInts.size();
  std::size_t at = 0, qat = 0;
  bool same = true;
  walkTopology(
      n,
      [&](const int* p, std::size_t count) {
        if (!same || count > nk - at) {
          same = false;
          return;
        }
        if (count >= 16) {
          same = std::memcmp(k + at, p, count * sizeof(int)) == 0;
        } else {
          int diff = 0;
          for (std::size_t e = 0; e < count; ++e) diff |= k[at + e] ^ p[e];
          same = diff == 0;
        }
        at += count;
      },
      [&](double q) {
        // Bit for bit: a charge of -0.0 or NaN is a change as well.
        same = same && qat < S.keyCharges.size() && std::memcmp(&S.keyCharges[qat], &q, sizeof q) == 0;
        ++qat;
      });
  return same && at == nk && qat == S.keyCharges.size();
}

void takeTopology(Sites& S, int n) {
  S.keyInts.clear();
  S.keyCharges.clear();
  walkTopology(
      n, [&](const int* p, std::size_t count) { S.keyInts.insert(S.keyInts.end(), p, p + count); },
      [&](double q) { S.keyCharges.push_back(q); });
  S.collected = true;
  ++S.collections;
}

// The sites, their atoms and tables: all but the positions (placeSites()).
void collectTopology(Sites& S) {
  const int n = atomxyz.n;
  S.siteOf.assign(static_cast<std::size_t>(n) + 1, -1);
  std::vector<int>& count = S.mark;  // reused as scratch
  count.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) ++count[static_cast<std::size_t>(cutSiteOf(i, n))];
  S.atom.clear();
  for (int a = 1; a <= n; ++a)
    if (count[static_cast<std::size_t>(a)] > 0) {
      S.siteOf[static_cast<std::size_t>(a)] = static_cast<int>(S.atom.size());
      S.atom.push_back(a);
    }
  const int ns = static_cast<int>(S.atom.size());
  S.n = ns;
  S.begin.assign(static_cast<std::size_t>(ns) + 1, 0);
  for (int s = 0; s < ns; ++s) S.begin[s + 1] = S.begin[s] + count[static_cast<std::size_t>(S.atom[s])];
  S.x.resize(ns), S.y.resize(ns), S.z.resize(ns), S.mol.resize(ns);
  S.id.resize(n), S.ox.resize(n), S.oy.resize(n), S.oz.resize(n), S.q.resize(n), S.cls.resize(n);
  std::vector<int> pos(S.begin.begin(), S.begin.end() - 1);
  for (int i = 1; i <= n; ++i) {
    const int s = S.siteOf[static_cast<std::size_t>(cutSiteOf(i, n))];
    S.siteOf[static_cast<std::size_t>(i)] = s;
    const int j = pos[s]++;
    S.id[j] = i;
    S.q[j] = atomCharge(i);
    S.cls[j] = atprops.atomclass(i) - 1;
  }
  const std::size_t nt = static_cast<std::size_t>(ns + kMaxLanes) * kMaxSiteAtoms;  // with the spare sites
  S.rec.assign(static_cast<std::size_t>(ns + kMaxLanes) * enbn1k::kRecord, 0.0);
  S.fcls.assign(nt, 0);
  S.pos4.assign(nt, 0.0);
  for (auto& u : S.uniform)
    for (int& c : u) c = -2;  // no site of that size yet
  for (auto& u : S.quniform)
    for (int& c : u) c = -2;
  for (int s = 0; s < ns; ++s) {
    const int na = S.begin[s + 1] - S.begin[s];
    if (na > kMaxSiteAtoms) continue;
    for (int b = 0; b < na; ++b) {
      const int j = S.begin[s] + b;
      const std::size_t e = static_cast<std::size_t>(s) * kMaxSiteAtoms + b;
      S.rec[static_cast<std::size_t>(s) * enbn1k::kRecord + b + 12] = S.q[j];
      S.fcls[e] = S.cls[j];
      int& u = S.uniform[na - 1][b];
      u = u == -2 ? S.cls[j] : u == S.cls[j] ? u : -1;
      int& qu = S.quniform[na - 1][b];
      double& qv = S.qvalue[na - 1][b];
      if (qu == -2) {
        qu = 1, qv = S.q[j];
      } else if (std::memcmp(&qv, &S.q[j], sizeof qv) != 0) {
        qu = 0;
      }
    }
  }
  for (int s = 0; s < ns; ++s) {
    int m = molinfo.atommol(S.id[S.begin[s]]);
    for (int j = S.begin[s] + 1; j < S.begin[s + 1]; ++j)
      if (molinfo.atommol(S.id[j]) != m) m = -1;
    S.mol[s] = m;
  }
  S.block.resize(ns);
  int inBlock[kMaxSiteAtoms] = {};
  for (int s = 0; s < ns; ++s) {
    const int na = S.begin[s + 1] - S.begin[s];
    // An atom without a vdW class (class 0) has no row in the pair tables:
    // its site takes the general path, which leaves its Lennard-Jones out.
    bool classed = true;
    for (int j = S.begin[s]; j < S.begin[s + 1]; ++j) classed = classed && S.cls[j] >= 0;
    S.block[s] = classed && S.mol[s] >= 0 && na <= kMaxSiteAtoms ? na - 1 : -1;
    if (S.block[s] >= 0) ++inBlock[S.block[s]];
  }
  for (bool& f : S.siteFirst) f = true;
  for (int s = 0; s < ns; ++s)
    if (S.block[s] >= 0 && S.id[S.begin[s]] != S.atom[s]) S.siteFirst[S.block[s]] = false;
  S.commonBlock = -1;
  for (int b = 0; b < kMaxSiteAtoms; ++b)
    if (inBlock[b] > 0 && (S.commonBlock < 0 || inBlock[b] > inBlock[S.commonBlock])) S.commonBlock = b;
  // Whether every site is of the common block and each molecule has one.
  S.oneKind = S.commonBlock >= 0 && inBlock[S.commonBlock] == ns;
  if (S.oneKind) {
    std::vector<int> mols(S.mol);
    std::sort(mols.begin(), mols.end());
    S.oneKind = std::adjacent_find(mols.begin(), mols.end()) == mols.end();
  }
  // The block and molecule of each site beside its position (the one-pass
  // row filter reads them there).
  for (int s = 0; s < ns; ++s)
    S.pos4[4 * static_cast<std::size_t>(s) + 3] = enbn1k::sitePosCode(S.block[s], S.mol[s]);

  // Site pairs holding a 1-2, 1-3 or 1-4 pair, recorded from both ends.
  std::vector<int> cnt(static_cast<std::size_t>(ns) + 1, 0);
  auto forBonded = [&](auto&& fn) {
    for (int i = 1; i <= n; ++i) {
      const int si = S.siteOf[static_cast<std::size_t>(i)];
      auto visit = [&](int k) {
        const int sk = S.siteOf[static_cast<std::size_t>(k)];
        if (sk != si) fn(si, sk);
      };
      const int* a = links.attached.col(i);
      for (int j = 0, nj = links.nattached(i); j < nj; ++j) visit(a[j]);
      const int* l13 = links.list13.col(i);
      for (int j = 0, nj = links.count13(i); j < nj; ++j) visit(l13[j]);
      const int* l14 = links.list14.col(i);
      for (int j = 0, nj = links.count14(i); j < nj; ++j) visit(l14[j]);
    }
  };
  forBonded([&](int a, int b) { ++cnt[a + 1], ++cnt[b + 1]; });
  for (int s = 0; s < ns; ++s) cnt[s + 1] += cnt[s];
  S.sbegin = cnt;
  S.spartner.resize(static_cast<std::size_t>(cnt[ns]));
  forBonded([&](int a, int b) {
    S.spartner[static_cast<std::size_t>(cnt[a]++)] = b;
    S.spartner[static_cast<std::size_t>(cnt[b]++)] = a;
  });

  // Sites whose atoms hold some pair that is not excluded, decided by the
  // exclusion mask as the general pair path decides it.
  std::vector<int> mask(static_cast<std::size_t>(n) + 1, 0);
  S.selfPairs.assign(static_cast<std::size_t>(ns), 0);
  for (int s = 0; s < ns; ++s)
    for (int a = S.begin[s]; a < S.begin[s + 1]; ++a) {
      stampMask(mask.data(), S.id[a]);
      for (int b = a + 1; b < S.begin[s + 1]; ++b)
        if (mask[S.id[b]] != S.id[a]) S.selfPairs[s] = 1;
    }

  S.row.resize(static_cast<std::size_t>(ns));
  for (int s = 0; s < ns; ++s) {
    Sites::RowSite& r = S.row[static_cast<std::size_t>(s)];
    r.na = S.begin[s + 1] - S.begin[s];
    r.block = S.block[s], r.mol = S.mol[s];
    r.sbegin = S.sbegin[s], r.send = S.sbegin[s + 1];
    r.selfPairs = S.selfPairs[s] != 0;
    r.siteFirst = S.id[S.begin[s]] == S.atom[s];
  }
}

// The positions of this call: the sites, the atoms' offsets from their sites
// and the copies of both in the kernel's tables, and the bounds of the sites.
void placeSites(Sites& S) {
  const int ns = S.n;
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int s = 0; s < ns; ++s) {
    const int a = S.atom[s];
    const double xs = atomxyz.x(a), ys = atomxyz.y(a), zs = atomxyz.z(a);
    S.x[s] = xs, S.y[s] = ys, S.z[s] = zs;
    // (A coordinate that is not a number moves neither bound: its
    // separations are not numbers however they are wrapped.)
    lo[0] = xs < lo[0] ? xs : lo[0], hi[0] = xs > hi[0] ? xs : hi[0];
    lo[1] = ys < lo[1] ? ys : lo[1], hi[1] = ys > hi[1] ? ys : hi[1];
    lo[2] = zs < lo[2] ? zs : lo[2], hi[2] = zs > hi[2] ? zs : hi[2];
    double* p4 = &S.pos4[4 * static_cast<std::size_t>(s)];
    p4[0] = xs, p4[1] = ys, p4[2] = zs;
    const int j0 = S.begin[s], j1 = S.begin[s + 1];
    for (int j = j0; j < j1; ++j) {
      const int i = S.id[j];
      S.ox[j] = atomxyz.x(i) - xs;
      S.oy[j] = atomxyz.y(i) - ys;
      S.oz[j] = atomxyz.z(i) - zs;
    }
    if (j1 - j0 > kMaxSiteAtoms) continue;
    double* r = &S.rec[static_cast<std::size_t>(s) * enbn1k::kRecord];
    for (int b = 0; b < j1 - j0; ++b) r[b] = S.ox[j0 + b], r[b + 4] = S.oy[j0 + b], r[b + 8] = S.oz[j0 + b];
  }
  std::copy(lo, lo + 3, S.lo);
  std::copy(hi, hi + 3, S.hi);
  S.mark.assign(static_cast<std::size_t>(ns), 0);
}

// The sites of this call: the topology part is collected again only when
// what it depends on has changed since the last call.
void collectSites(Sites& S) {
  const int n = atomxyz.n;
  if (!sameTopology(S, n)) {
    collectTopology(S);
    takeTopology(S, n);
  }
  placeSites(S);
}

// Storage of one block (partner sites with nb atoms each) of the current row.
struct BlockStore {
  int cap = 0, count = 0;
  std::vector<double> d;
  std::vector<int> sites;
  enbn1k::Block blk;

  void reserve(int need) {
    need = (need + kMaxLanes - 1) / kMaxLanes * kMaxLanes + kMaxLanes;
    if (need <= cap) return;
    cap = need;
    d.assign(static_cast<std::size_t>(cap) * 6, 0.0);
    sites.assign(static_cast<std::size_t>(cap), 0);
    double* p = d.data();
    auto take = [&] {
      double* q = p;
      p += cap;
      return q;
    };
    blk.dx = take(), blk.dy = take(), blk.dz = take(), blk.r2 = take(), blk.inter = take(),
    blk.weight = take();
    blk.site = sites.data();
    // Every lane weighs 1 but the padding of the block being run.
    std::fill(blk.weight, blk.weight + cap, 1.0);
  }
};

struct PlainWork {
  Sites sites;
  SiteList list;
  BlockStore blocks[kMaxSiteAtoms];
  std::vector<int> mask;     // exclusion mask by atom number
  std::vector<double> grad;  // block gradient records (enbn1k::SiteTables)
  int rowcap = 0;            // room per row in rowd and redo (a row and a vector)
  std::vector<double> rowd;  // separations of one row: dx, dy, dz, r2
  std::vector<int> redo;
};
PlainWork work;

// Running sums of the general pair path.
struct GeneralSums {
  double ev = 0, ec = 0, einter = 0;
  double vir[3] = {0, 0, 0}, mol[3] = {0, 0, 0};
};

struct Factors {
  double f, vscale, cscale, shift, cut2;
};

// Every atom pair between sites s and t (or within s when t == s), imaged
// site separation d = site s - site t with square r2, pair by pair with the
// exclusion mask: the lower-numbered atom of each pair stamps the mask and
// decides exclusion and 1-4 scaling.
void generalSitePair(int s, int t, double dx, double dy, double dz, double r2, const Factors& fc,
                     GeneralSums& out) {
  PlainWork& w = work;
  const Sites& S = w.sites;
  const Tapcof& tc = tapcof;
  GradArr& g = gparts.g(kGradPair3);
  const bool tapered = r2 > fc.cut2;
  double r = 0, tt = 1, dt = 0, pp = 0, dp = 0;
  if (tapered) {
    r = std::sqrt(r2);
    taper5(tc, r, tt, dt);
    smooth7(tc, r, pp, dp);
  }
  // One pair: atom i (grouped index ji) before atom k (jk), separation of
  // their sites (sx, sy, sz).
  auto pair = [&](int ji, int jk, double sx, double sy, double sz) {
    const int i = S.id[ji], k = S.id[jk];
    const int mk = w.mask[k];
    if (mk == i) return;
    const bool pair14 = mk == -i;
    const double vx = S.ox[ji] - S.ox[jk] + sx;
    const double vy = S.oy[ji] - S.oy[jk] + sy;
    const double vz = S.oz[ji] - S.oz[jk] + sz;
    const double rinv = 1.0 / std::sqrt(vx * vx + vy * vy + vz * vz);
    const double qi = fc.f * S.q[ji];
    const double e = pair14 ? qi * S.q[jk] * fc.cscale : qi * S.q[jk];
    const int ci = S.cls[ji] + 1, ck = S.cls[jk];
    const bool classed = ci >= 1 && ck >= 0;
    const double rm = !classed ? 0.0 : pair14 ? vdwpair.radmin14.col(ci)[ck] : vdwpair.radmin.col(ci)[ck];
    const double ep = !classed ? 0.0
                      : pair14 ? fc.vscale * vdwpair.epsilon14.col(ci)[ck]
                               : vdwpair.epsilon.col(ci)[ck];
    const double p2 = rm * rinv * rm * rinv;
    const double p6 = p2 * p2 * p2;
    double evp = ep * (p6 * p6 - 2.0 * p6);
    double ecp = e * rinv - fc.shift * e;
    double de = -12.0 * ep * (p6 * p6 - p6) - e * rinv;
    double dtap = 0.0;
    if (tapered) {
      dtap = (dp * e + (ecp + evp) * dt) / r;
      ecp = ecp * tt + pp * e;
      de *= tt;
      evp *= tt;
    }
    de *= rinv * rinv;
    const double fx = de * vx, fy = de * vy, fz = de * vz;
    const double tx = dtap * sx, ty = dtap * sy, tz = dtap * sz;
    g(1, i) += fx, g(2, i) += fy, g(3, i) += fz;
    g(1, k) -= fx, g(2, k) -= fy, g(3, k) -= fz;
    if (dtap != 0.0) {
      const int a = S.atom[S.siteOf[static_cast<std::size_t>(i)]],
                b = S.atom[S.siteOf[static_cast<std::size_t>(k)]];
      g(1, a) += tx, g(2, a) += ty, g(3, a) += tz;
      g(1, b) -= tx, g(2, b) -= ty, g(3, b) -= tz;
    }
    out.vir[0] += sx * tx + vx * fx;
    out.vir[1] += sy * ty + vy * fy;
    out.vir[2] += sz * tz + vz * fz;
    out.mol[0] += (molrel.xrel(k) - molrel.xrel(i) + vx) * (fx + tx);
    out.mol[1] += (molrel.yrel(k) - molrel.yrel(i) + vy) * (fy + ty);
    out.mol[2] += (molrel.zrel(k) - molrel.zrel(i) + vz) * (fz + tz);
    out.ec += ecp;
    out.ev += evp;
    if (molinfo.atommol(i) != molinfo.atommol(k)) out.einter += ecp + evp;
  };
  const int s0 = S.begin[s], s1 = S.begin[s + 1];
  if (t == s) {
    for (int a = s0; a < s1; ++a) {
      stampMask(w.mask.data(), S.id[a]);
      for (int b = a + 1; b < s1; ++b) pair(a, b, 0.0, 0.0, 0.0);
    }
    return;
  }
  const int t0 = S.begin[t], t1 = S.begin[t + 1];
  for (int a = s0; a < s1; ++a) {
    stampMask(w.mask.data(), S.id[a]);
    for (int b = t0; b < t1; ++b)
      if (S.id[b] > S.id[a]) pair(a, b, dx, dy, dz);
  }
  for (int b = t0; b < t1; ++b) {
    stampMask(w.mask.data(), S.id[b]);
    for (int a = s0; a < s1; ++a)
      if (S.id[a] > S.id[b]) pair(b, a, -dx, -dy, -dz);
  }
}

// Pads a filled block to whole vectors of `lanes` (padding lanes on the
// spare sites from `spare` on) and runs the kernel.
void runBlock(BlockStore& bs, int nb, int spare, const enbn1k::Row& row, const enbn1k::Window& win,
              const enbn1k::SiteTables& st, enbn1k::Sums& sums, enbn1k::RowOut& out,
              enbn1k::BlockKernel kernel, int lanes) {
  enbn1k::Block& blk = bs.blk;
  const int n = bs.count;
  const int padded = (n + lanes - 1) / lanes * lanes;
  for (int p = n; p < padded; ++p) {
    blk.dx[p] = blk.dx[0], blk.dy[p] = blk.dy[0], blk.dz[p] = blk.dz[0], blk.r2[p] = blk.r2[0];
    blk.inter[p] = blk.inter[0];
    blk.site[p] = spare + (p - n);
    blk.weight[p] = 0.0;
  }
  blk.n = padded;
  blk.nb = nb;
  kernel(row, win, st, blk, sums, out);
  for (int p = n; p < padded; ++p) blk.weight[p] = 1.0;
}

}  // namespace

// The kernel: every pair i < k inside the window.
void enbn1a() {
  const int n = atomxyz.n;
  PlainWork& w = work;
  Sites& S = w.sites;

  eparts.e(kSlotVdw) = 0;
  eparts.e(kSlotVdw14) = 0;
  eparts.e(kSlotCharge) = 0;
  GradArr& g = gparts.g(kGradPair3);
  if (n > 0) std::memset(g.data(), 0, sizeof(double) * 3 * static_cast<std::size_t>(n));

  switch_("CHARGE");
  const Tapcof& tc = tapcof;
  Factors fc;
  fc.f = units::kCoulomb / ffunits.dielectric;
  fc.vscale = 1.0 / vdwform.vdwscale;
  fc.cscale = 1.0 / ffunits.chgscale;
  fc.shift = 2.0 / (tc.off + tc.cut);
  fc.cut2 = tc.cut2;
  const double off2 = tc.off2;
  const bool useImage = pbcbox.use_image != 0;

  if (n > 0) {
    collectSites(S);
    const int ns = S.n;
    refreshSiteList(w.list, ns, S.atom.data(), S.x.data(), S.y.data(), S.z.data(), tc.off);
    w.mask.assign(static_cast<std::size_t>(n) + 1, 0);
    w.grad.assign(static_cast<std::size_t>(ns + kMaxLanes) * enbn1k::kRecord, 0.0);

    enbn1k::Window win;
    win.cut2 = tc.cut2;
    win.shift = fc.shift;
    const double c[6] = {tc.c0, tc.c1, tc.c2, tc.c3, tc.c4, tc.c5};
    const double f[8] = {tc.f0, tc.f1, tc.f2, tc.f3, tc.f4, tc.f5, tc.f6, tc.f7};
    std::copy(c, c + 6, win.c);
    std::copy(f, f + 8, win.f);
    const enbn1k::BlockKernel kernel = enbn1k::blockKernel();
    const int lanes = enbn1k::blockLanes();
    enbn1k::SiteTables st;
    st.ox = S.rec.data(), st.oy = st.ox + 4, st.oz = st.ox + 8, st.q = st.ox + 12, st.cls = S.fcls.data();
    std::memcpy(st.uniform, S.uniform, sizeof st.uniform);
    std::memcpy(st.siteFirst, S.siteFirst, sizeof st.siteFirst);
    for (int a = 0; a < kMaxSiteAtoms; ++a)
      for (int b = 0; b < kMaxSiteAtoms; ++b) {
        st.quniform[a][b] = S.quniform[a][b] == 1;
        st.qvalue[a][b] = S.qvalue[a][b];
      }
    st.gx = w.grad.data(), st.gy = st.gx + 4, st.gz = st.gx + 8, st.t4 = st.gx + 12;
    enbn1k::Sums sums{};
    GeneralSums gen;
    std::vector<int> special;
    std::vector<double> specialD;

    const bool ortho = useImage && pbcbox.orthogonal != 0;
    const double len[3] = {pbcbox.aaxis, pbcbox.baxis, pbcbox.caxis};
    const double half[3] = {pbcbox.halfa, pbcbox.halfb, pbcbox.halfc};
    const enbn1k::RowImage rowImage = enbn1k::rowImage();
    const enbn1k::RowCompact rowCompact = enbn1k::rowCompact();
    const enbn1k::RowImageFilter rowImageFilter = ortho ? enbn1k::rowImageFilter() : nullptr;
    const bool oneWrap = ortho && enbn1k::oneWrapSuffices(S.lo, S.hi, len, half);
    const int* lstart = w.list.start.data();
    int longest = 0;
    for (int s = 0; s < ns; ++s) longest = std::max(longest, lstart[s + 1] - lstart[s]);
    if (longest + kMaxLanes > w.rowcap || w.rowd.empty()) {
      w.rowcap = longest + kMaxLanes;  // the one pass writes whole vectors
      w.rowd.assign(4 * static_cast<std::size_t>(w.rowcap), 0.0);
      w.redo.assign(static_cast<std::size_t>(w.rowcap), 0);
    }
    // Room for the longest row in every block, once for the whole call.
    for (BlockStore& bs : w.blocks) bs.reserve(longest);
    const int* lpart = w.list.partner.data();
    const int* blockOf = S.block.data();
    const int* mark = S.mark.data();
    const double* sx = S.x.data();
    const double* sy = S.y.data();
    const double* sz = S.z.data();
    const double* pos4 = S.pos4.data();
    for (int s = 0; s < ns; ++s) {
      const Sites::RowSite rs = S.row[static_cast<std::size_t>(s)];
      const int na = rs.na;
      const int tag = s + 1;
      for (int e = rs.sbegin; e < rs.send; ++e) S.mark[S.spartner[e]] = tag;
      const bool rowBlock = rs.block >= 0;
      const int cand = lstart[s + 1] - lstart[s];
      for (BlockStore& bs : w.blocks) bs.count = 0;
      special.clear();
      specialD.clear();

      const double* p4 = pos4 + 4 * static_cast<std::size_t>(s);
      const double xs = p4[0], ys = p4[1], zs = p4[2];
      const int ms = rs.mol;
      // Separations of every listed partner, imaged.
      const int* part = lpart + lstart[s];
      double* rdx = w.rowd.data();
      double* rdy = rdx + w.rowcap;
      double* rdz = rdy + w.rowcap;
      double* rr2 = rdz + w.rowcap;
      // The pairs inside the window: those of the most common block first,
      // then each of the rest to its block or to the general path. Within a
      // block and on the general path the entries keep the list's order.
      enbn1k::RowFilter rf;
      rf.n = cand, rf.part = part, rf.rdx = rdx, rf.rdy = rdy, rf.rdz = rdz, rf.rr2 = rr2, rf.off2 = off2;
      rf.blockOf = blockOf, rf.mark = mark, rf.mol = S.mol.data();
      rf.b0 = rowBlock ? S.commonBlock : -1, rf.tag = tag, rf.ms = ms;
      rf.marked = rs.send > rs.sbegin;
      rf.oneWrap = oneWrap;
      rf.oneKind = S.oneKind;
      int* rest = w.redo.data();
      enbn1k::Block& b0 = w.blocks[std::max(S.commonBlock, 0)].blk;
      b0.n = 0;
      // In one pass where the row allows it (else -1: the two passes below).
      int nrest = rowImageFilter != nullptr && rf.b0 >= 0 && !rf.marked
                      ? rowImageFilter(rf, pos4, xs, ys, zs, len, half, rdx, rdy, rdz, rr2, b0, rest)
                      : -1;
      if (nrest < 0) {
        if (ortho) {
          // One period at most brings a listed pair into the box (both sites
          // lie within about a box length); a separation still beyond half a
          // period is imaged again from the start by boxImage().
          const int nredo =
              rowImage(cand, part, pos4, xs, ys, zs, len, half, rdx, rdy, rdz, rr2, w.redo.data());
          for (int k = 0; k < nredo; ++k) {
            const int e = w.redo[k], t = part[e];
            double dx = xs - sx[t], dy = ys - sy[t], dz = zs - sz[t];
            boxImage(dx, dy, dz);
            rdx[e] = dx, rdy[e] = dy, rdz[e] = dz, rr2[e] = dx * dx + dy * dy + dz * dz;
          }
        } else {
          for (int e = 0; e < cand; ++e) {
            const int t = part[e];
            double dx = xs - sx[t], dy = ys - sy[t], dz = zs - sz[t];
            if (useImage) boxImage(dx, dy, dz);
            rdx[e] = dx, rdy[e] = dy, rdz[e] = dz, rr2[e] = dx * dx + dy * dy + dz * dz;
          }
        }
        nrest = rowCompact(rf, b0, rest);
      }
      w.blocks[std::max(S.commonBlock, 0)].count = b0.n;
      for (int k = 0; k < nrest; ++k) {
        const int e = rest[k], t = part[e];
        const int b = rowBlock && mark[t] != tag ? blockOf[t] : -1;
        if (b >= 0) {
          BlockStore& bs = w.blocks[b];
          const int p = bs.count++;
          bs.blk.dx[p] = rdx[e], bs.blk.dy[p] = rdy[e], bs.blk.dz[p] = rdz[e], bs.blk.r2[p] = rr2[e];
          bs.blk.inter[p] = S.mol[t] != ms ? 1.0 : 0.0;
          bs.blk.site[p] = t;
        } else {
          special.push_back(t);
          specialD.insert(specialD.end(), {rdx[e], rdy[e], rdz[e], rr2[e]});
        }
      }

      if (rs.selfPairs) generalSitePair(s, s, 0.0, 0.0, 0.0, 0.0, fc, gen);
      for (std::size_t k = 0; k < special.size(); ++k) {
        const double* d = &specialD[4 * k];
        generalSitePair(s, special[k], d[0], d[1], d[2], d[3], fc, gen);
      }

      enbn1k::Row row;
      row.na = na;
      row.siteFirst = rs.siteFirst;
      enbn1k::RowOut out{};
      if (rowBlock) {
        // The row's atoms from the site's own kernel record (the same
        // numbers as ox, oy, oz, q and cls of its atoms).
        const double* rec = &S.rec[static_cast<std::size_t>(s) * enbn1k::kRecord];
        const int* rc = &S.fcls[static_cast<std::size_t>(s) * kMaxSiteAtoms];
        for (int a = 0; a < na; ++a) {
          row.ox[a] = rec[a], row.oy[a] = rec[a + 4], row.oz[a] = rec[a + 8];
          row.q[a] = fc.f * rec[a + 12];
          row.rad[a] = vdwpair.radmin.col(rc[a] + 1);
          row.eps[a] = vdwpair.epsilon.col(rc[a] + 1);
        }
      }
      bool any = false;
      for (int b = 0; b < kMaxSiteAtoms; ++b) {
        if (w.blocks[b].count == 0) continue;
        runBlock(w.blocks[b], b + 1, ns, row, win, st, sums, out, kernel, lanes);
        any = true;
      }
      if (any) {
        for (int a = 0; a < na; ++a) {
          double* r = &w.grad[static_cast<std::size_t>(s) * enbn1k::kRecord + a];
          r[0] += out.gx[a], r[4] += out.gy[a], r[8] += out.gz[a];
        }
        double* t = &w.grad[static_cast<std::size_t>(s) * enbn1k::kRecord + 12];
        t[0] += out.tx, t[1] += out.ty, t[2] += out.tz;
      }
    }

    // The block kernel's lane sums, then its virial from the identity above.
    double ev = 0, ec = 0, einter = 0, vd[3] = {0, 0, 0};
    for (int l = 0; l < kMaxLanes; ++l) {
      ev += sums.ev[l], ec += sums.ec[l], einter += sums.einter[l];
      vd[0] += sums.vx[l], vd[1] += sums.vy[l], vd[2] += sums.vz[l];
    }
    double vo[3] = {0, 0, 0}, mo[3] = {0, 0, 0};
    for (int s = 0; s < ns; ++s) {
      const int na = S.begin[s + 1] - S.begin[s];
      if (na > kMaxSiteAtoms) continue;
      for (int b = 0; b < na; ++b) {
        const int j = S.begin[s] + b, i = S.id[j];
        const double* r = &w.grad[static_cast<std::size_t>(s) * enbn1k::kRecord + b];
        const double gx = r[0], gy = r[4], gz = r[8];
        g(1, i) += gx, g(2, i) += gy, g(3, i) += gz;
        vo[0] += S.ox[j] * gx, vo[1] += S.oy[j] * gy, vo[2] += S.oz[j] * gz;
        mo[0] += (S.ox[j] - molrel.xrel(i)) * gx;
        mo[1] += (S.oy[j] - molrel.yrel(i)) * gy;
        mo[2] += (S.oz[j] - molrel.zrel(i)) * gz;
      }
    }
    for (int s = 0; s < ns; ++s) {
      const double* t = &w.grad[static_cast<std::size_t>(s) * enbn1k::kRecord + 12];
      if (t[0] == 0.0 && t[1] == 0.0 && t[2] == 0.0) continue;
      const int a = S.atom[s], j = S.begin[s], i = S.id[j];
      g(1, a) += t[0], g(2, a) += t[1], g(3, a) += t[2];
      mo[0] += (S.ox[j] - molrel.xrel(i)) * t[0];
      mo[1] += (S.oy[j] - molrel.yrel(i)) * t[1];
      mo[2] += (S.oz[j] - molrel.zrel(i)) * t[2];
    }

    eparts.e(kSlotVdw) += gen.ev + ev;
    eparts.e(kSlotCharge) += gen.ec + ec;
    interen.einter += gen.einter + einter;
    for (int a = 0; a < 3; ++a) {
      virtens.vir(a + 1) += gen.vir[a] + (vd[a] + vo[a]);
      virtens.virmol(a + 1) += gen.mol[a] + (vd[a] + mo[a]);
    }
  }

  if (pbcbox.replicaneeded != 0) replicaWarning();
}

long long enbn1ListBuilds() { return work.list.builds; }

long long enbn1SiteCollections() { return work.sites.collections; }

// The LIGHTS switch asks for another way of finding the pairs inside the
// cut-off; every way must give the same energy, so both settings run the
// same kernel rather than dropping the nonbonded energy.
void enbn1() { enbn1a(); }

}  // namespace mdveltor
