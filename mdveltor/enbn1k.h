// The vector kernel of the plain nonbonded term: one row site against a block
// of partner sites of equal atom count, one partner site per vector lane.
// enbn1k.isa.cpp is compiled once per instruction set (see simdisa.h). The
// builds differ in how many lanes are summed together and, where the set has
// fused multiply-adds, in the rounding of the pair arithmetic: results of two
// sets agree to rounding, while each set gives the same bits on every
// processor that has it (a run and its resumption agree bit for bit).
#pragma once

#include "mdveltor/simdisa.h"

namespace mdveltor::enbn1k {

inline constexpr int kMaxSiteAtoms = 4;  // larger groups take the general pair path
inline constexpr int kMaxLanes = 8;      // the widest vector; blocks are padded to it

// The atoms of the row site: offset from the site, charge times the Coulomb
// factor, and the vdW radius and depth columns of each atom's class.
struct Row {
  int na = 0;
  bool siteFirst = false;  // atom 0 is the site itself (offset exactly 0)
  double ox[kMaxSiteAtoms], oy[kMaxSiteAtoms], oz[kMaxSiteAtoms], q[kMaxSiteAtoms];
  const double* rad[kMaxSiteAtoms];
  const double* eps[kMaxSiteAtoms];
};

// The window: cut-off and taper start squared, the Coulomb shift and the
// taper (c) and charge smoothing (f) coefficients.
struct Window {
  double cut2, shift;
  double c[6], f[8];
};

// The atoms of every site in site records of kRecord numbers: entry
// kRecord s + b of ox, oy, oz, q is atom b of site s (offset from its site,
// charge), with b < kMaxSiteAtoms, and the four arrays are one record per
// site (ox = record + 0, oy = + 4, oz = + 8, q = + 12), so a site's data
// shares two cache lines. The gradient records the kernel adds to are laid
// out alike: gx, gy, gz of the atoms, then the smoothing gradient of the
// site (t4: x, y, z, 0); a site pair of two sites that are their atom 0
// (Row::siteFirst, siteFirst) adds its smoothing gradient to the atoms 0
// instead, the same atoms at offset 0 from their sites. Class indices (class - 1) are cls[kMaxSiteAtoms s +
// b]. uniform[nb - 1][b] is the class index that atom b has in every site of
// nb atoms, or -1; when quniform[nb - 1][b] is set, every such atom b has the
// charge qvalue[nb - 1][b]. The kernel then reads the tables once instead of
// once per lane.
inline constexpr int kRecord = 4 * kMaxSiteAtoms;
struct SiteTables {
  const double *ox, *oy, *oz, *q;
  const int* cls;
  int uniform[kMaxSiteAtoms][kMaxSiteAtoms];
  bool quniform[kMaxSiteAtoms][kMaxSiteAtoms];
  double qvalue[kMaxSiteAtoms][kMaxSiteAtoms];
  // siteFirst[nb - 1]: in every site of nb atoms atom 0 is the site itself;
  // with the row's atom 0 likewise, their distance is the site distance.
  bool siteFirst[kMaxSiteAtoms];
  double *gx, *gy, *gz;  // by atom entry
  double* t4;            // by site: x, y, z, 0
};

// Partner sites of one block, all with nb atoms, structure of arrays; n lanes
// padded up to a multiple of the kernel's width (blockLanes()) with copies of
// lane 0 and weight 0, each padding lane naming a spare site of its own after
// the real ones (the tables hold kMaxLanes spare sites), so the lanes of a
// vector never share an entry.
// Per lane: the partner site, the imaged site separation d (row site minus
// partner site) and its square, 1 for a partner in another molecule, the lane
// weight (1, or 0 for padding).
struct Block {
  int n = 0, nb = 0;
  int* site;
  double *dx, *dy, *dz, *r2, *inter, *weight;
};

// Accumulators kept across the rows of one evaluation, one slot per lane;
// summed lane by lane in lane order at the end.
struct Sums {
  double ev[kMaxLanes], ec[kMaxLanes], einter[kMaxLanes];
  double vx[kMaxLanes], vy[kMaxLanes], vz[kMaxLanes];  // d (pair force + smoothing force)
};

// Row outputs, added to: gradient of each row atom and the smoothing force on
// the row site.
struct RowOut {
  double gx[kMaxSiteAtoms], gy[kMaxSiteAtoms], gz[kMaxSiteAtoms];
  double tx, ty, tz;
};

// Adds the pairs of one block: the partner atoms' pair gradients and the
// partner sites' smoothing gradients to the tables, the row's to out.
using BlockKernel = void (*)(const Row& row, const Window& w, const SiteTables& st, const Block& blk,
                             Sums& sums, RowOut& out);

// Site separations of a row in an orthogonal box: for the partners part[0..n)
// of the site at (xs, ys, zs) (site positions pos4[4 t + 0, 1, 2], with
// kMaxLanes spare sites after the last), d = row site - partner site wrapped by one
// period per axis (len, half: box lengths and half lengths) exactly as
// wrapPeriod() wraps once, and its square. Returns how many entries are still
// beyond half a period and lists them in redo (the caller images them again).
using RowImage = int (*)(int n, const int* part, const double* pos4, double xs, double ys, double zs,
                         const double* len, const double* half, double* dx, double* dy, double* dz,
                         double* r2, int* redo);

// The entries e < n of a row (imaged separations rdx, rdy, rdz, rr2 of the
// partners part[e]) that lie inside the window and go to block b0: partner
// site of block blockOf[t] == b0 and mark[t] != tag. They are appended to blk
// in entry order (blk.n counts them; inter from the molecules mol[t] against
// ms); every other entry inside the window is listed in rest, in order, and
// counted by the return value. b0 < 0 sends every entry inside to rest.
struct RowFilter {
  int n;
  const int* part;
  const double *rdx, *rdy, *rdz, *rr2;
  double off2;
  const int *blockOf, *mark, *mol;
  int b0, tag, ms;
  bool marked;  // some site carries the row's mark (else mark is not read)
  // One wrap brings every separation of the row within half a period
  // (oneWrapSuffices() of all sites): rowImageFilter() need not look for
  // the others.
  bool oneWrap = false;
  // Every site is a site of block b0 and a molecule of its own:
  // rowImageFilter() sends every entry inside to the block, inter 1,
  // without reading the sites' codes.
  bool oneKind = false;
};
using RowCompact = int (*)(const RowFilter& f, Block& blk, int* rest);

// Row imaging and filtering in one pass, for an orthogonal box and a row of
// a block site (f.b0 >= 0) whose partners carry no mark of it (f.marked
// false): the entries go where rowCompact() sends them, and the separations
// of rowImage() of the entries listed in rest go to dx, dy, dz, r2 (the
// arrays f.rdx, f.rdy, f.rdz, f.rr2 name; only those are read back, and
// the other entries are left undefined; the four arrays have room for
// kMaxLanes - 1 entries beyond the row). The block and molecule of each
// site are read from its position record: the bits of pos4[4 t + 3] are a
// 64-bit integer holding mol[t] in its low and blockOf[t] in its high 32
// bits (sitePosCode()). Returns -1, the block's count unchanged, when some
// separation is still beyond half a period after one wrap (never with
// f.oneWrap); the caller then takes the two passes.
using RowImageFilter = int (*)(const RowFilter& f, const double* pos4, double xs, double ys, double zs,
                               const double* len, const double* half, double* dx, double* dy, double* dz,
                               double* r2, Block& blk, int* rest);

// The fourth number of a site's position record (see RowImageFilter).
inline double sitePosCode(int block, int mol) {
  const unsigned long long bits = static_cast<unsigned long long>(static_cast<unsigned>(mol)) |
                                  static_cast<unsigned long long>(static_cast<unsigned>(block)) << 32;
  double d;
  __builtin_memcpy(&d, &bits, sizeof d);
  return d;
}

// Whether one wrap per axis brings every separation of sites lying within
// lo[a] .. hi[a] on axis a inside half a period of an orthogonal box (len,
// half: its lengths and half lengths, half exactly half of len): the spread
// hi - lo less one period is at most half a period. False for a spread that
// is not a number.
bool oneWrapSuffices(const double* lo, const double* hi, const double* len, const double* half);

// The kernel of each instruction set (declared for every set; only those the
// build compiled are defined, see simdisa.h).
int rowCompactBaseline(const RowFilter&, Block&, int*);
int rowCompactAvx2(const RowFilter&, Block&, int*);
int rowCompactAvx512(const RowFilter&, Block&, int*);
void blockKernelBaseline(const Row&, const Window&, const SiteTables&, const Block&, Sums&, RowOut&);
void blockKernelAvx2(const Row&, const Window&, const SiteTables&, const Block&, Sums&, RowOut&);
void blockKernelAvx512(const Row&, const Window&, const SiteTables&, const Block&, Sums&, RowOut&);

int rowImageBaseline(int, const int*, const double*, double, double, double, const double*, const double*,
                     double*, double*, double*, double*, int*);
int rowImageAvx2(int, const int*, const double*, double, double, double, const double*, const double*,
                 double*, double*, double*, double*, int*);
int rowImageAvx512(int, const int*, const double*, double, double, double, const double*, const double*,
                   double*, double*, double*, double*, int*);

int rowImageFilterBaseline(const RowFilter&, const double*, double, double, double, const double*,
                           const double*, double*, double*, double*, double*, Block&, int*);
int rowImageFilterAvx2(const RowFilter&, const double*, double, double, double, const double*, const double*,
                       double*, double*, double*, double*, Block&, int*);
int rowImageFilterAvx512(const RowFilter&, const double*, double, double, double, const double*,
                         const double*, double*, double*, double*, double*, Block&, int*);

// The kernels of the instruction set in use (simdIsa()), and the vector
// width of its block kernel. rowImageFilter() is null where the two passes
// are the faster way (AVX-512).
BlockKernel blockKernel();
int blockLanes();
RowImageFilter rowImageFilter();
RowImage rowImage();
RowCompact rowCompact();

}  // namespace mdveltor::enbn1k
