// The plain nonbonded term on a generated periodic water box: three-site
// waters on a jittered cubic lattice at liquid density, 9 A cut-off with the
// charge taper from 5.85 A, hydrogens grouped on their oxygen. Reports pair
// evaluations (energy and gradient) per second. Beside it the whole
// energy-and-gradient driver on the 12,255-atom water fixture (50 A box, the
// box the peer comparison of the README uses) and on the generated boxes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_isa.h"
#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/enbn1k.h"
#include "mdveltor/eterms.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/periodic.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/simdisa.h"
#include "mdveltor/sitelist.h"
#include "mdveltor/startup.h"
#include "mdveltor/switch.h"
#include "mdveltor/topology.h"
#include "mdveltor/unitcell.h"

using namespace mdveltor;

namespace {

void waterBox(int perSide) {
  resetEngineState();
  const double spacing = 3.104;  // 0.0334 waters per cubic angstrom
  const double side = spacing * perSide;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int n = 0;
  for (int i = 0; i < perSide; ++i)
    for (int j = 0; j < perSide; ++j)
      for (int k = 0; k < perSide; ++k) {
        const double ox = (i + 0.5) * spacing + 0.3 * u(rng);
        const double oy = (j + 0.5) * spacing + 0.3 * u(rng);
        const double oz = (k + 0.5) * spacing + 0.3 * u(rng);
        // A random orientation from two perpendicular unit vectors.
        double ax = u(rng), ay = u(rng), az = u(rng);
        double an = std::sqrt(ax * ax + ay * ay + az * az);
        ax /= an, ay /= an, az /= an;
        double bx = ay * 0.3 - az * 0.7, by = az * 0.5 - ax * 0.3, bz = ax * 0.7 - ay * 0.5;
        double bn = std::sqrt(bx * bx + by * by + bz * bz);
        bx /= bn, by /= bn, bz /= bn;
        const double c = 0.9572 * std::cos(0.9119), s = 0.9572 * std::sin(0.9119);
        const int o = n + 1;
        atomxyz.x(o) = ox, atomxyz.y(o) = oy, atomxyz.z(o) = oz;
        atomxyz.x(o + 1) = ox + c * ax + s * bx, atomxyz.y(o + 1) = oy + c * ay + s * by,
                      atomxyz.z(o + 1) = oz + c * az + s * bz;
        atomxyz.x(o + 2) = ox + c * ax - s * bx, atomxyz.y(o + 2) = oy + c * ay - s * by,
                      atomxyz.z(o + 2) = oz + c * az - s * bz;
        for (int a = 0; a < 3; ++a) {
          atprops.atomclass(o + a) = a == 0 ? 1 : 2;
          atmass.mass(o + a) = a == 0 ? 15.999 : 1.008;
          chglist.charge(o + a) = a == 0 ? -0.834 : 0.417;
          chglist.atomsite(o + a) = chglist.siteatom(o + a) = o + a;
          chglist.cutsite(o + a) = o;
        }
        links.nattached(o) = 2;
        links.attached(1, o) = o + 1;
        links.attached(2, o) = o + 2;
        links.nattached(o + 1) = links.nattached(o + 2) = 1;
        links.attached(1, o + 1) = links.attached(1, o + 2) = o;
        n += 3;
      }
  atomxyz.n = n;
  chglist.nsites = n;
  attach();
  molecule();
  vdwpair.radmin(1, 1) = 3.5364;
  vdwpair.epsilon(1, 1) = 0.1521;
  vdwpair.radmin14 = vdwpair.radmin;
  vdwpair.epsilon14 = vdwpair.epsilon;
  ffunits.dielectric = 1.0;
  ffunits.chgscale = 1.0;
  ffunits.chg12use = ffunits.chg13use = 1;
  ffunits.chg14use = -1;
  vdwform.vdwscale = 1.0;
  vdwform.vdwtype.set("LENNARD-JONES");
  Pbcbox& p = pbcbox;
  p.aaxis = p.baxis = p.caxis = side;
  p.alpha = p.beta = p.gamma = 90.0;
  p.orthogonal = 1;
  p.usebounds = p.use_image = 1;
  lattice();
  Cutset& cs = cutset;
  cs.vdwcutoff = cs.chgcutoff = cs.dplcutoff = cs.mpolecutoff = cs.ewaldcutoff = 9.0;
  cs.vdwtaper = cs.chgtaper = cs.dpltaper = cs.mpoletaper = 5.85;
  bounds();
}

void BM_Enbn1_WaterBox(benchmark::State& state) {
  waterBox(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    enbn1();
    benchmark::DoNotOptimize(eparts.e(kSlotCharge));
  }
  state.counters["atoms"] = atomxyz.n;
  state.counters["evals/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Enbn1_WaterBox)->Arg(10)->Arg(14)->Unit(benchmark::kMillisecond);

// The water fixture set up from its files as a run would: keyfile, coordinates
// and parameters copied into a scratch directory, then the whole set-up.
void water5nm() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/bench_water_XXXXXX";
    dir = mkdtemp(tmpl);
    for (const char* ext : {".xyz", ".key", ".prm"})
      std::filesystem::copy_file(std::string(QRV_TEST_DATA) + "/md/water5nm" + ext, dir + "/water5nm" + ext,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  resetEngineState();
  initial(dir + "/water5nm.log");
  getxyz(dir + "/water5nm.xyz");
  mechanic();
  mdctl.currentstep = 1;  // no set-up log line per evaluation
}

void runGradient(benchmark::State& state) {
  static GradArr derivs;
  double e = 0;
  for (auto _ : state) {
    gradient(e, derivs);
    benchmark::DoNotOptimize(e);
  }
  state.counters["atoms"] = atomxyz.n;
  state.counters["evals/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The full gradient on the 12,255-atom water box of 50 A, on the widest
// instruction set (argument 2), AVX2 (1) and the baseline (0) where present.
void BM_Gradient_Water5nm(benchmark::State& state) {
  SimdIsa was;
  if (!benchisa::useIsa(state, was)) return;
  const SimdIsa isa = simdIsa();
  water5nm();
  runGradient(state);
  state.SetLabel(simdIsaName(isa));
  setSimdIsa(was);
}
BENCHMARK(BM_Gradient_Water5nm)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The full gradient on a generated box (3000 atoms, 31 A), pair term and
// bounds only.
void BM_Gradient_WaterBox(benchmark::State& state) {
  waterBox(static_cast<int>(state.range(0)));
  mdctl.currentstep = 1;
  runGradient(state);
}
BENCHMARK(BM_Gradient_WaterBox)->Arg(10)->Unit(benchmark::kMillisecond);

// The neighbour search alone, on the cut-off sites of the water box (the
// 4085 oxygens): a full build of the site list (cell grid, rows sorted), and
// the check made at every evaluation while the list stands.
struct SiteSet {
  std::vector<int> key;
  std::vector<double> x, y, z;
};

SiteSet waterSites() {
  water5nm();
  bounds();
  switch_("CHARGE");
  SiteSet s;
  for (int i = 1; i <= atomxyz.n; ++i)
    if (chglist.cutsite(i) == i) {
      s.key.push_back(i);
      s.x.push_back(atomxyz.x(i)), s.y.push_back(atomxyz.y(i)), s.z.push_back(atomxyz.z(i));
    }
  return s;
}

void BM_SiteList_Build_Water5nm(benchmark::State& state) {
  const SiteSet s = waterSites();
  SiteList list;
  const int n = static_cast<int>(s.key.size());
  for (auto _ : state) {
    buildSiteList(list, n, s.key.data(), s.x.data(), s.y.data(), s.z.data(), tapcof.off);
    benchmark::DoNotOptimize(list.partner.data());
  }
  state.counters["sites"] = n;
  state.counters["pairs"] = static_cast<double>(list.partner.size());
  state.counters["builds/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SiteList_Build_Water5nm)->Unit(benchmark::kMillisecond);

void BM_SiteList_Check_Water5nm(benchmark::State& state) {
  const SiteSet s = waterSites();
  SiteList list;
  const int n = static_cast<int>(s.key.size());
  refreshSiteList(list, n, s.key.data(), s.x.data(), s.y.data(), s.z.data(), tapcof.off);
  for (auto _ : state) {
    refreshSiteList(list, n, s.key.data(), s.x.data(), s.y.data(), s.z.data(), tapcof.off);
    benchmark::DoNotOptimize(list.builds);
  }
  state.counters["sites"] = n;
}
BENCHMARK(BM_SiteList_Check_Water5nm)->Unit(benchmark::kMicrosecond);

// The row passes alone, on the instruction set of the argument (as
// BM_Gradient_Water5nm): every row of the water fixture's site list imaged
// and filtered by the cut-off into a block, as one evaluation of the pair
// term does it (one pass where the set has one, else imaging then
// filtering; the second argument 1 takes the two passes on every set). Each
// water is a site of the one block and a molecule of its own; no partner of
// the fixture lies beyond one period, so nothing is imaged a second time.
void BM_RowPass_Water5nm(benchmark::State& state) {
  SimdIsa was;
  if (!benchisa::useIsa(state, was)) return;
  const SimdIsa isa = simdIsa();
  const SiteSet s = waterSites();
  SiteList list;
  const int n = static_cast<int>(s.key.size());
  buildSiteList(list, n, s.key.data(), s.x.data(), s.y.data(), s.z.data(), tapcof.off);
  std::vector<double> pos4(4 * static_cast<std::size_t>(n + enbn1k::kMaxLanes), 0.0);
  std::vector<int> blockOf(n + enbn1k::kMaxLanes, 0), mark(n + enbn1k::kMaxLanes, 0),
      mol(n + enbn1k::kMaxLanes, 0);
  for (int t = 0; t < n; ++t) {
    double* p = &pos4[4 * static_cast<std::size_t>(t)];
    p[0] = s.x[t], p[1] = s.y[t], p[2] = s.z[t], p[3] = enbn1k::sitePosCode(0, t);
    mol[t] = t;
  }
  int longest = 0;
  for (int t = 0; t < n; ++t) longest = std::max(longest, list.start[t + 1] - list.start[t]);
  const std::size_t cap = static_cast<std::size_t>(longest) + enbn1k::kMaxLanes;
  std::vector<double> row(4 * cap), d(6 * cap);
  std::vector<int> sites(cap), rest(cap);
  enbn1k::Block blk;
  blk.dx = d.data(), blk.dy = blk.dx + cap, blk.dz = blk.dy + cap, blk.r2 = blk.dz + cap;
  blk.inter = blk.r2 + cap, blk.weight = blk.inter + cap, blk.site = sites.data();
  const double len[3] = {pbcbox.aaxis, pbcbox.baxis, pbcbox.caxis};
  const double half[3] = {pbcbox.halfa, pbcbox.halfb, pbcbox.halfc};
  double lo[3] = {s.x[0], s.y[0], s.z[0]}, hi[3] = {s.x[0], s.y[0], s.z[0]};
  for (int t = 0; t < n; ++t) {
    const double p[3] = {s.x[t], s.y[t], s.z[t]};
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  }
  const bool oneWrap = enbn1k::oneWrapSuffices(lo, hi, len, half);  // as the pair term decides it
  const enbn1k::RowImageFilter onePass = state.range(1) == 0 ? enbn1k::rowImageFilter() : nullptr;
  const enbn1k::RowImage image = enbn1k::rowImage();
  const enbn1k::RowCompact compact = enbn1k::rowCompact();
  double* rdx = row.data();
  long kept = 0;
  for (auto _ : state) {
    kept = 0;
    for (int t = 0; t < n; ++t) {
      enbn1k::RowFilter f;
      f.n = list.start[t + 1] - list.start[t], f.part = list.partner.data() + list.start[t];
      f.rdx = rdx, f.rdy = rdx + cap, f.rdz = rdx + 2 * cap, f.rr2 = rdx + 3 * cap, f.off2 = tapcof.off2;
      f.blockOf = blockOf.data(), f.mark = mark.data(), f.mol = mol.data();
      f.b0 = 0, f.tag = t + 1, f.ms = t, f.marked = false, f.oneWrap = oneWrap, f.oneKind = true;
      blk.n = 0;
      const double* p = &pos4[4 * static_cast<std::size_t>(t)];
      int nrest = onePass != nullptr ? onePass(f, pos4.data(), p[0], p[1], p[2], len, half, rdx, rdx + cap,
                                               rdx + 2 * cap, rdx + 3 * cap, blk, rest.data())
                                     : -1;
      if (nrest < 0) {
        (void)image(f.n, f.part, pos4.data(), p[0], p[1], p[2], len, half, rdx, rdx + cap, rdx + 2 * cap,
                    rdx + 3 * cap, rest.data());
        nrest = compact(f, blk, rest.data());
      }
      kept += blk.n + nrest;
    }
    benchmark::DoNotOptimize(kept);
  }
  state.counters["pairs"] = static_cast<double>(kept);
  state.SetLabel(simdIsaName(isa));
  setSimdIsa(was);
}
BENCHMARK(BM_RowPass_Water5nm)->ArgsProduct({{2, 1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

// The block kernel alone, on the instruction set of the first argument (as
// BM_Gradient_Water5nm): rows of three-site waters, each against a block of
// 52 partner waters at separations spread evenly over the volume out to the
// 9 A cut-off (charge taper from 5.85 A), like a row of the water fixture.
// The partners are sites drawn at random from a table of 4096 waters (second
// argument 1, the caches as in a whole evaluation) or the same 52 sites for
// every row (0, the tables in the first-level cache). Reports site pairs per
// second.
void BM_BlockKernel_Water(benchmark::State& state) {
  SimdIsa was;
  if (!benchisa::useIsa(state, was)) return;
  const SimdIsa isa = simdIsa();
  waterBox(4);  // the window and its polynomials
  switch_("CHARGE");
  const Tapcof& tc = tapcof;
  constexpr int ns = 4096, rows = 256, per = 52, kMax = enbn1k::kMaxSiteAtoms;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // A water's atom offsets from its oxygen, in a random orientation.
  auto orient = [&](double* ox, double* oy, double* oz) {
    double a[3], b[3], an = 0, bn = 0;
    for (double& x : a) x = u(rng), an += x * x;
    b[0] = a[1] * 0.3 - a[2] * 0.7, b[1] = a[2] * 0.5 - a[0] * 0.3, b[2] = a[0] * 0.7 - a[1] * 0.5;
    for (double x : b) bn += x * x;
    const double c = 0.9572 * std::cos(0.9119) / std::sqrt(an),
                 sn = 0.9572 * std::sin(0.9119) / std::sqrt(bn);
    double* o[3] = {ox, oy, oz};
    for (int k = 0; k < 3; ++k) o[k][0] = 0.0, o[k][1] = c * a[k] + sn * b[k], o[k][2] = c * a[k] - sn * b[k];
  };
  const double f = 332.063713, qo = -0.834 * f, qh = 0.417 * f;
  std::vector<double> rec(static_cast<std::size_t>(ns + enbn1k::kMaxLanes) * enbn1k::kRecord, 0.0);
  std::vector<double> grad(rec.size(), 0.0);
  std::vector<int> cls(static_cast<std::size_t>(ns + enbn1k::kMaxLanes) * kMax, 0);
  for (int t = 0; t < ns + enbn1k::kMaxLanes; ++t) {
    double* r = &rec[static_cast<std::size_t>(t) * enbn1k::kRecord];
    orient(r, r + 4, r + 8);
    r[12] = qo / f, r[13] = r[14] = qh / f;
    cls[kMax * t + 1] = cls[kMax * t + 2] = 1;
  }
  enbn1k::SiteTables st{};
  st.ox = rec.data(), st.oy = st.ox + 4, st.oz = st.ox + 8, st.q = st.ox + 12, st.cls = cls.data();
  for (auto& row : st.uniform)
    for (int& c : row) c = -1;
  st.uniform[2][0] = 0, st.uniform[2][1] = st.uniform[2][2] = 1;
  st.quniform[2][0] = st.quniform[2][1] = st.quniform[2][2] = true;
  st.qvalue[2][0] = qo / f, st.qvalue[2][1] = st.qvalue[2][2] = qh / f;
  st.siteFirst[2] = true;
  st.gx = grad.data(), st.gy = st.gx + 4, st.gz = st.gx + 8, st.t4 = st.gx + 12;
  // Rmin and depth of O and H against each class (H has no depth).
  static const double radO[2] = {3.5364, 0.0}, epsO[2] = {0.1521, 0.0}, radH[2] = {0.0, 0.0},
                      epsH[2] = {0.0, 0.0};
  enbn1k::Window win{};
  win.cut2 = tc.cut2;
  win.shift = 2.0 / (tc.off + tc.cut);
  const double c[6] = {tc.c0, tc.c1, tc.c2, tc.c3, tc.c4, tc.c5};
  const double fs[8] = {tc.f0, tc.f1, tc.f2, tc.f3, tc.f4, tc.f5, tc.f6, tc.f7};
  std::copy(c, c + 6, win.c);
  std::copy(fs, fs + 8, win.f);
  const int lanes = enbn1k::blockLanes();
  const int padded = (per + lanes - 1) / lanes * lanes;
  std::vector<enbn1k::Row> rowv(rows);
  std::vector<std::vector<double>> dv(rows, std::vector<double>(6 * static_cast<std::size_t>(padded)));
  std::vector<std::vector<int>> sv(rows, std::vector<int>(padded));
  std::vector<enbn1k::Block> blocks(rows);
  const bool scattered = state.range(1) != 0;
  std::vector<int> pick(ns);
  for (int t = 0; t < ns; ++t) pick[t] = t;
  for (int i = 0; i < rows; ++i) {
    enbn1k::Row& row = rowv[i];
    row.na = 3, row.siteFirst = true;
    orient(row.ox, row.oy, row.oz);
    for (int a = 0; a < 3; ++a) {
      row.q[a] = a == 0 ? qo : qh;
      row.rad[a] = a == 0 ? radO : radH;
      row.eps[a] = a == 0 ? epsO : epsH;
    }
    enbn1k::Block& b = blocks[i];
    double* d = dv[i].data();
    b.n = padded, b.nb = 3, b.site = sv[i].data();
    b.dx = d, b.dy = d + padded, b.dz = d + 2 * padded, b.r2 = d + 3 * padded, b.inter = d + 4 * padded,
    b.weight = d + 5 * padded;
    for (int p = 0; p < padded; ++p) {
      const bool pad = p >= per;
      double x, y, z, r2;
      do {  // evenly over the volume between 2.6 A and the cut-off
        x = 9.0 * u(rng), y = 9.0 * u(rng), z = 9.0 * u(rng), r2 = x * x + y * y + z * z;
      } while (r2 > 81.0 || r2 < 2.6 * 2.6);
      if (pad) x = b.dx[0], y = b.dy[0], z = b.dz[0], r2 = b.r2[0];
      b.dx[p] = x, b.dy[p] = y, b.dz[p] = z, b.r2[p] = r2, b.inter[p] = 1.0, b.weight[p] = pad ? 0.0 : 1.0;
      b.site[p] = pad ? ns + (p - per) : p;
    }
    if (scattered) {
      // Distinct sites drawn from the whole table, ascending as in a row of
      // the list.
      for (int p = 0; p < per; ++p) {
        const int k = p + static_cast<int>(rng() % static_cast<unsigned>(ns - p));
        std::swap(pick[p], pick[k]);
        b.site[p] = pick[p];
      }
      std::sort(b.site, b.site + per);
    }
  }
  const enbn1k::BlockKernel kernel = enbn1k::blockKernel();
  enbn1k::Sums sums{};
  for (auto _ : state) {
    for (int i = 0; i < rows; ++i) {
      enbn1k::RowOut out{};
      kernel(rowv[i], win, st, blocks[i], sums, out);
      benchmark::DoNotOptimize(out);
    }
  }
  benchmark::DoNotOptimize(sums);
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * rows * per, benchmark::Counter::kIsRate);
  state.SetLabel(simdIsaName(isa));
  setSimdIsa(was);
}
BENCHMARK(BM_BlockKernel_Water)->ArgsProduct({{2, 1, 0}, {1, 0}})->Unit(benchmark::kMicrosecond);

// The full gradient with the site list rebuilt at every tenth evaluation (as
// a run with short moves would; the peer's list is rebuilt every ten steps).
void BM_Gradient_Water5nm_Rebuild10(benchmark::State& state) {
  water5nm();
  static GradArr derivs;
  double e = 0;
  int k = 0;
  const double x1 = atomxyz.x(1);
  for (auto _ : state) {
    // Moving atom 1 (an oxygen: a site) by 0.6 A and back forces a rebuild.
    if (++k % 10 == 0) atomxyz.x(1) = atomxyz.x(1) == x1 ? x1 + 0.6 : x1;
    gradient(e, derivs);
    benchmark::DoNotOptimize(e);
  }
  state.counters["evals/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gradient_Water5nm_Rebuild10)->Unit(benchmark::kMillisecond);

}  // namespace
