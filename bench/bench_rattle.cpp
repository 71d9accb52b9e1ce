// The RATTLE position and velocity passes on the 12,255-atom water box of
// 50 A (every water a rigid triangle, 12,255 constraints): one call of each
// after a drift of 2 fs with velocities of thermal size, from the same start
// every time, by the engine's sweeps and by the plain sweeps the tests keep
// as their oracle. Reports calls of the pair of passes per second. A whole
// velocity Verlet step of the same box (drift, positions pass, gradient,
// kick, velocities pass) reports the share of the step the two passes take.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_isa.h"
#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/eterms.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/simdisa.h"
#include "mdveltor/startup.h"
#include "mdveltor/units.h"
#include "tests/mdveltor/rattle_ref.h"

using namespace mdveltor;

namespace {

struct Old {
  Arr1<double, kMaxAtom> x, y, z;
};

void waterWithConstraints() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/bench_rattle_XXXXXX";
    dir = mkdtemp(tmpl);
    for (const char* ext : {".xyz", ".key", ".prm"})
      std::filesystem::copy_file(std::string(QRV_TEST_DATA) + "/md/water5nm" + ext, dir + "/water5nm" + ext,
                                 std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir + "/water5nm.key", std::ios::app) << "rattle water\n";
  }
  resetEngineState();
  initial(dir + "/water5nm.log");
  getxyz(dir + "/water5nm.xyz");
  mechanic();
  shakeup();
  mdctl.currentstep = 1;  // no set-up log line per evaluation
}

// Velocity of thermal size at 300 K (A/ps), a fixed pattern per atom and axis.
double startVelocity(int i, int j) {
  return (atmass.mass(i) < 2.0 ? 15.0 : 4.0) * std::sin(1.7 * i + 2.3 * j);
}

// The engine's passes on the instruction set of the first argument, or, with
// a second argument 0, the plain sweeps of the tests.
void BM_Rattle_Water5nm(benchmark::State& state) {
  SimdIsa was;
  if (!benchisa::useIsa(state, was)) return;
  waterWithConstraints();
  const bool engine = state.range(1) != 0;
  const int n = atomxyz.n;
  const double dt = 0.002;
  auto old = std::make_unique<Old>();
  std::vector<double> x0(3 * static_cast<std::size_t>(n)), v0(x0.size());
  for (int i = 1; i <= n; ++i) {
    const std::size_t k = 3 * static_cast<std::size_t>(i - 1);
    old->x(i) = x0[k] = atomxyz.x(i);
    old->y(i) = x0[k + 1] = atomxyz.y(i);
    old->z(i) = x0[k + 2] = atomxyz.z(i);
    for (int j = 0; j < 3; ++j) v0[k + j] = startVelocity(i, j);
  }
  int sweeps = 0, sweeps2 = 0;
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) {
      const std::size_t k = 3 * static_cast<std::size_t>(i - 1);
      for (int j = 0; j < 3; ++j) velacc.v(j + 1, i) = v0[k + j];
      atomxyz.x(i) = x0[k] + dt * v0[k];
      atomxyz.y(i) = x0[k + 1] + dt * v0[k + 1];
      atomxyz.z(i) = x0[k + 2] + dt * v0[k + 2];
    }
    if (engine) {
      rattle(dt, old->x, old->y, old->z);
      rattle2(dt);
    } else {
      sweeps = ref::rattle(dt, old->x, old->y, old->z);
      sweeps2 = ref::rattle2(dt);
    }
    benchmark::DoNotOptimize(virtens.vir(1));
  }
  state.SetLabel(engine ? simdIsaName(simdIsa()) : "plain");
  setSimdIsa(was);
  state.counters["constraints"] = ratlist.nrat;
  if (!engine) {  // the sweeps each pass took
    state.counters["sweeps"] = sweeps;
    state.counters["sweeps2"] = sweeps2;
  }
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Rattle_Water5nm)
    ->Args({2, 1})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

// Steps of 2 fs carried on from iteration to iteration (the run goes on),
// timed as a whole and, separately, the two RATTLE passes within them, on
// the instruction set of the argument.
void BM_Step_Water5nm(benchmark::State& state) {
  SimdIsa was;
  if (!benchisa::useIsa(state, was)) return;
  waterWithConstraints();
  const int n = atomxyz.n;
  const double dt = 0.002, dthalf = 0.5 * dt, dt2half = 0.5 * dt * dt;
  static GradArr derivs;
  auto old = std::make_unique<Old>();
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= 3; ++j) velacc.v(j, i) = startVelocity(i, j - 1);
  rattle2(dt);
  double e = 0.0;
  gradient(e, derivs);
  const auto accelerate = [&] {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= 3; ++j)
        velacc.a(j, i) = -units::kAmuA2PerPs2PerKcalPerMol * derivs(j, i) / atmass.mass(i);
  };
  accelerate();
  using Clock = std::chrono::steady_clock;
  Clock::duration inRattle{}, total{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 1; i <= n; ++i) {
      old->x(i) = atomxyz.x(i);
      old->y(i) = atomxyz.y(i);
      old->z(i) = atomxyz.z(i);
      atomxyz.x(i) += velacc.v(1, i) * dt + velacc.a(1, i) * dt2half;
      atomxyz.y(i) += velacc.v(2, i) * dt + velacc.a(2, i) * dt2half;
      atomxyz.z(i) += velacc.v(3, i) * dt + velacc.a(3, i) * dt2half;
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) += velacc.a(j, i) * dthalf;
    }
    const auto r0 = Clock::now();
    rattle(dt, old->x, old->y, old->z);
    const auto r1 = Clock::now();
    gradient(e, derivs);
    accelerate();
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) += velacc.a(j, i) * dthalf;
    const auto r2 = Clock::now();
    rattle2(dt);
    const auto t1 = Clock::now();
    inRattle += (r1 - r0) + (t1 - r2);
    total += t1 - t0;
    benchmark::DoNotOptimize(e);
  }
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rattle_ms"] =
      std::chrono::duration<double, std::milli>(inRattle).count() / static_cast<double>(state.iterations());
  state.counters["rattle_share"] =
      std::chrono::duration<double>(inRattle).count() / std::chrono::duration<double>(total).count();
  state.SetLabel(simdIsaName(simdIsa()));
  setSimdIsa(was);
}
BENCHMARK(BM_Step_Water5nm)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
