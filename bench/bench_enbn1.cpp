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

#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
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
  const SimdIsa was = simdIsa();
  const auto isa = static_cast<SimdIsa>(state.range(0));
  if (!simdIsaSupported(isa)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  setSimdIsa(isa);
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
