// The RATTLE position and velocity passes on the 12,255-atom water box of
// 50 A (every water a rigid triangle, 12,255 constraints): one call of each
// after a drift of 2 fs with velocities of thermal size, from the same start
// every time. Reports calls of the pair of passes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/startup.h"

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
}

void BM_Rattle_Water5nm(benchmark::State& state) {
  waterWithConstraints();
  const int n = atomxyz.n;
  const double dt = 0.002;
  auto old = std::make_unique<Old>();
  std::vector<double> x0(3 * static_cast<std::size_t>(n)), v0(x0.size());
  for (int i = 1; i <= n; ++i) {
    const std::size_t k = 3 * static_cast<std::size_t>(i - 1);
    old->x(i) = x0[k] = atomxyz.x(i);
    old->y(i) = x0[k + 1] = atomxyz.y(i);
    old->z(i) = x0[k + 2] = atomxyz.z(i);
    const double s = atmass.mass(i) < 2.0 ? 15.0 : 4.0;  // A/ps, about thermal at 300 K
    for (int j = 0; j < 3; ++j) v0[k + j] = s * std::sin(1.7 * i + 2.3 * j);
  }
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) {
      const std::size_t k = 3 * static_cast<std::size_t>(i - 1);
      for (int j = 0; j < 3; ++j) velacc.v(j + 1, i) = v0[k + j];
      atomxyz.x(i) = x0[k] + dt * v0[k];
      atomxyz.y(i) = x0[k + 1] + dt * v0[k + 1];
      atomxyz.z(i) = x0[k + 2] + dt * v0[k + 2];
    }
    rattle(dt, old->x, old->y, old->z);
    rattle2(dt);
    benchmark::DoNotOptimize(virtens.vir(1));
  }
  state.counters["constraints"] = ratlist.nrat;
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Rattle_Water5nm)->Unit(benchmark::kMillisecond);

}  // namespace
