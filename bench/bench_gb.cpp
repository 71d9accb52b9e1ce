// Generalized-Born/surface-area solvation of a 2000-atom water droplet in vacuum
// (no cut-off, every pair): the Born radii alone and the whole esolv1 term
// (radii, nonpolar term, GB/Coulomb/Lennard-Jones pairs, chain rule) per
// model, and the weighted accessible surface with derivatives.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/born.h"
#include "mdveltor/eterms.h"
#include "mdveltor/gbvec.h"
#include "mdveltor/surface.h"
#include "tests/mdveltor/protein_system.h"

using namespace mdveltor;

namespace {

constexpr int kWaters = 667;  // 2001 atoms

// A droplet of waters on a jittered grid at the density of liquid water, each
// with its O-H bonds and H-H 1-3 pair, charges -0.8 and 0.4, every atom
// active; the GB constants of oxygen and hydrogen, full-sphere volumes.
void buildCluster(const char* model) {
  resetEngineState();
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  const int side = 9;  // 729 grid points
  const double spacing = 3.1;
  int n = 0, w = 0;
  for (int a = 0; a < side && w < kWaters; ++a)
    for (int b = 0; b < side && w < kWaters; ++b)
      for (int c = 0; c < side && w < kWaters; ++c, ++w) {
        const double ox = spacing * a + jitter(rng), oy = spacing * b + jitter(rng),
                     oz = spacing * c + jitter(rng);
        const int o = ++n, h1 = ++n, h2 = ++n;
        atomxyz.x(o) = ox, atomxyz.y(o) = oy, atomxyz.z(o) = oz;
        atomxyz.x(h1) = ox + 0.9572, atomxyz.y(h1) = oy, atomxyz.z(h1) = oz;
        atomxyz.x(h2) = ox - 0.24, atomxyz.y(h2) = oy + 0.9266, atomxyz.z(h2) = oz;
        links.nattached(o) = 2, links.attached(1, o) = h1, links.attached(2, o) = h2;
        links.nattached(h1) = 1, links.attached(1, h1) = o;
        links.nattached(h2) = 1, links.attached(1, h2) = o;
        links.count13(h1) = 1, links.list13(1, h1) = h2;
        links.count13(h2) = 1, links.list13(1, h2) = h1;
        for (int i : {o, h1, h2}) molinfo.atommol(i) = w + 1;
        atprops.atomclass(o) = 1;
        atprops.atomclass(h1) = atprops.atomclass(h2) = 2;
      }
  atomxyz.n = n;
  Solvset& s = solvset;
  s.solvmodel.set(model);
  s.radoffset = -0.09;
  s.stillp1 = 0.073, s.stillp2 = 0.921, s.stillp3 = 6.211, s.stillp4 = 15.236, s.stillp5 = 1.254;
  for (int i = 1; i <= n; ++i) {
    const bool oxygen = atprops.atomclass(i) == 1;
    const double r = oxygen ? 1.535 : 1.05;
    s.solvradius(i) = r;
    s.solvvolume(i) = 4.1887902047863905 * r * r * r;
    s.surfcoef(i) = 0.0054;
    s.hctscale(i) = 0.85;
    chglist.siteatom(i) = chglist.atomsite(i) = i;
    chglist.charge(i) = oxygen ? -0.8 : 0.4;
    actlist.activeflag(i) = 1;
  }
  for (int i = 1; i <= n; ++i) {
    double g = -166.02691 / (s.solvradius(i) - 0.09 + 0.073);
    auto add = [&](int j, double p) {
      const double dx = atomxyz.x(i) - atomxyz.x(j), dy = atomxyz.y(i) - atomxyz.y(j),
                   dz = atomxyz.z(i) - atomxyz.z(j);
      const double r2 = dx * dx + dy * dy + dz * dz;
      g += p * s.solvvolume(j) / (r2 * r2);
    };
    for (int k = 1; k <= links.nattached(i); ++k) add(links.attached(k, i), s.stillp2);
    for (int k = 1; k <= links.count13(i); ++k) add(links.list13(k, i), s.stillp3);
    s.gbself(i) = g;
  }
  chglist.nsites = n;
  actlist.nactive = n;
  for (int ci = 1; ci <= 2; ++ci)
    for (int ck = 1; ck <= 2; ++ck) {
      vdwpair.radmin(ci, ck) = vdwpair.radmin14(ci, ck) = ci + ck == 2 ? 3.5 : 0.0;
      vdwpair.epsilon(ci, ck) = vdwpair.epsilon14(ci, ck) = ci + ck == 2 ? 0.15 : 0.0;
      s.acew(ci, ck) = 0.02;
      s.aces2(ci, ck) = 0.12;
      s.aceu(ci, ck) = 1.0;
    }
  ffunits.dielectric = 1.0;
  ffunits.chgscale = 1.2;
  vdwform.vdwscale = 2.0;
  Cutset& c = cutset;
  c.vdwcutoff = c.chgcutoff = c.dplcutoff = c.mpolecutoff = c.ewaldcutoff = 1.0e12;
  c.vdwtaper = c.chgtaper = c.dpltaper = c.mpoletaper = 1.0e12;
}

const char* modelOf(int i) { return i == 0 ? "STILL" : i == 1 ? "HCT" : "ACE"; }

void BM_Born(benchmark::State& state) {
  buildCluster(modelOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    born();
    benchmark::DoNotOptimize(solvset.bornradius(1));
  }
  state.SetLabel(modelOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Born)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Esolv1(benchmark::State& state) {
  buildCluster(modelOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    esolv1();
    benchmark::DoNotOptimize(eparts.e(kSlotSolv));
  }
  state.SetLabel(modelOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Esolv1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

AtomReals g_area;
GradArr g_deriv;

void BM_Surface(benchmark::State& state) {
  buildCluster("ONION");
  for (auto _ : state) {
    double total = 0.0;
    surface(total, g_area, g_deriv, solvset.solvradius, solvset.surfcoef, 1.4);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_Surface)->Unit(benchmark::kMillisecond);

// The whole energy and gradient of a protein in implicit solvent (valence
// terms, GB/SA with its nonpolar term, Lennard-Jones and Coulomb, no
// cut-off), as a dynamics step asks for it: lysozyme (1960 atoms) and
// villin (582 atoms) with each Born-radius model, and lysozyme with each
// instruction set of the vector kernels. Reports evaluations per second of
// wall-clock time, as the peer script counts them.
const char* const kProteins[] = {"lysozyme", "villin"};

const gbvec::Isa kIsas[] = {gbvec::Isa::Sse2, gbvec::Isa::Avx2, gbvec::Isa::Avx512};
const char* const kIsaNames[] = {"SSE2", "AVX2", "AVX-512"};

// range(0) model, range(1) protein, range(2) instruction set (3: the widest
// the processor runs, as the engine picks it); keep false makes the HCT and
// ACE chain rules compute every pair again instead of reading the factors
// kept by the descreening pass.
void gradientRuns(benchmark::State& state, bool keep) {
  const char* model = modelOf(static_cast<int>(state.range(0)));
  const char* mol = kProteins[state.range(1)];
  const int isa = static_cast<int>(state.range(2));
  if (isa < 3 && !gbvec::useIsa(kIsas[isa])) {
    state.SkipWithError("instruction set not available");
    return;
  }
  resetEngineState();
  ShellCallbacks cb;
  cb.ReportFaultyWorkUnit = [] {
    std::fprintf(stderr, "engine set-up ended the run\n");
    std::exit(1);
  };
  setShellCallbacks(cb);
  gbvec::usePairStore(keep);
  const std::string dir = protein::load(QRV_TEST_DATA "/md", mol, std::string("GBSA ") + model);
  if (dir.empty()) {
    state.SkipWithError("protein set-up failed");
    return;
  }
  static GradArr derivs;
  double e = 0.0;
  for (auto _ : state) {
    gradient(e, derivs);
    benchmark::DoNotOptimize(e);
  }
  state.counters["evals_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::string(mol) + " " + model + " " +
                 (isa < 3 ? kIsaNames[isa] : kIsaNames[static_cast<int>(gbvec::kernels().isa)]) +
                 (keep ? "" : " recomputed"));
  gbvec::useBestIsa();
  gbvec::usePairStore(true);
  std::filesystem::remove_all(dir);
}

void BM_Gradient(benchmark::State& state) { gradientRuns(state, true); }
void BM_GradientRecomputed(benchmark::State& state) { gradientRuns(state, false); }

BENCHMARK(BM_Gradient)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {3}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
// Lysozyme with each instruction set.
BENCHMARK(BM_Gradient)
    ->ArgsProduct({{0, 1, 2}, {0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
// Lysozyme with each instruction set, the HCT and ACE chain rules computing
// every pair again.
BENCHMARK(BM_GradientRecomputed)
    ->ArgsProduct({{1, 2}, {0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace
