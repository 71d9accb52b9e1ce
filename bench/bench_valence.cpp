// The valence terms on a protein-sized system: a 2000-atom zig-zag chain
// with side atoms, one term of each kind per backbone position.
#include <benchmark/benchmark.h>

#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/eterms.h"

using namespace mdveltor;

namespace {

// Times each valence routine alone on the same synthetic chain. The routines take no arguments and
// return nothing: buildChain fills the engine's global tables, and the routine under test works
// from those. The chain is rebuilt before each benchmark's timed loop, so no benchmark depends on
// the one before it.
constexpr int kAtoms = 2000;

void buildChain() {
  // Must come first, because the lists below are filled by raising their counts from the values
  // they hold.
  resetEngineState();
  atomxyz.n = kAtoms;
  for (int i = 1; i <= kAtoms; ++i) {
    // Steps of 1.25 along x and 0.9 across y give bonds near 1.54 against the ideal 1.5, so the
    // terms are not at rest. The ripple in z keeps the chain from being planar.
    atomxyz.x(i) = 1.25 * i;
    atomxyz.y(i) = (i % 2) * 0.9 + 0.05 * std::sin(0.7 * i);
    atomxyz.z(i) = 0.3 * std::cos(1.3 * i);
    actlist.activeflag(i) = 1;
  }
  Ffunits& u = ffunits;
  u.bondunit = u.ureyunit = u.impropunit = u.imptorunit = u.torsionunit = 1.0;
  // Turns squared degrees into squared radians: a deviation of 10 degrees gives 100 * 3.046e-4 =
  // 0.0305.
  u.angleunit = std::pow(M_PI / 180.0, 2);
  u.bondcubic = -2.55;
  u.bondquartic = 3.79;
  u.anglecubic = -0.014;
  u.bondtype.set("HARMONIC");
  for (int i = 1; i < kAtoms; ++i) {
    const int m = ++bondlst.nbonds;
    bondlst.bondatoms(1, m) = i;
    bondlst.bondatoms(2, m) = i + 1;
    bondlst.bondforce(m) = 340.0;
    bondlst.bondideal(m) = 1.5;
  }
  for (int i = 1; i + 2 <= kAtoms; ++i) {
    const int m = ++anglst.nangles;
    anglst.angleatoms(1, m) = i;
    anglst.angleatoms(2, m) = i + 1;
    anglst.angleatoms(3, m) = i + 2;
    anglst.angleforce(m) = 50.0;
    anglst.angleideal(m) = 109.5;
    anglst.angletype(m).set("HARMONIC");
    const int n = ++ureylst.nurey;
    ureylst.ureyatoms(1, n) = i;
    ureylst.ureyatoms(2, n) = i + 2;
    ureylst.ureyforce(n) = 5.0;
    ureylst.ureyideal(n) = 2.4;
  }
  for (int i = 1; i + 3 <= kAtoms; ++i) {
    const int m = ++torslst.ntorsions;
    for (int k = 1; k <= 4; ++k) torslst.torsionatoms(k, m) = i + k - 1;
    // The last two values are the cosine and sine of the second, an angle in degrees, and must
    // change with it; the improper torsions below pair 180 with -1 and 0.
    for (int f = 1; f <= 3; ++f) torslst.fold(f, m) = {0.2 * f, 0.0, 1.0, 0.0};
    // Every fourth start only, which makes 499 of each kind beside 1997 torsions.
    if (i % 4 == 0) {
      const int p = ++imprlst.nimpr;
      const int q = ++itorlst.nitors;
      for (int k = 1; k <= 4; ++k) {
        imprlst.impratoms(k, p) = i + k - 1;
        itorlst.itoratoms(k, q) = i + k - 1;
      }
      imprlst.imprforce(p) = 10.0;
      imprlst.imprideal(p) = 0.0;
      itorlst.fold(2, q) = {1.0, 180.0, -1.0, 0.0};
    }
  }
}

// The routine is a template argument, so each one gets its own benchmark function.
template <void (*Term)()>
void BM_Term(benchmark::State& state) {
  buildChain();
  for (auto _ : state) {
    Term();
    benchmark::DoNotOptimize(eparts.e(1));
  }
}
BENCHMARK(BM_Term<ebond1>)->Name("BM_Ebond1");
BENCHMARK(BM_Term<eangle1>)->Name("BM_Eangle1");
BENCHMARK(BM_Term<eurey1>)->Name("BM_Eurey1");
BENCHMARK(BM_Term<eimprop1>)->Name("BM_Eimprop1");
BENCHMARK(BM_Term<eimptor1>)->Name("BM_Eimptor1");
BENCHMARK(BM_Term<etors1>)->Name("BM_Etors1");

}  // namespace
