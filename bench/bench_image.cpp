// Minimum images per displacement, as the pair kernels call them: the
// orthogonal box (component wrap only) and a triclinic cell (box-axis wrap
// and the neighbour comparison).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "mdveltor/blocks/box.h"
#include "mdveltor/periodic.h"

using namespace mdveltor;

namespace {

// The cell is written straight into the shared pbcbox and cellrep globals before timing, then each
// iteration images the same 4096 stored displacements and sums their squared lengths to keep the
// results in use.
void setBox(bool triclinic) {
  Pbcbox& p = pbcbox;
  p.aaxis = p.baxis = p.caxis = 40.0;
  p.halfa = p.halfb = p.halfc = 20.0;
  p.orthogonal = triclinic ? 0 : 1;
  p.triclinic = triclinic ? 1 : 0;
  const double rad = M_PI / 180.0, alpha = 75.0, beta = 104.0, gamma = 82.0;
  // These right-angle values are written on each call, since the globals outlast a run and could
  // still hold triclinic terms.
  p.betasin = 1.0, p.betacos = 0.0, p.gammasin = 1.0, p.gammacos = 0.0, p.betaterm = 0.0, p.gammaterm = 1.0;
  if (triclinic) {
    p.betasin = std::sin(beta * rad);
    p.betacos = std::cos(beta * rad);
    p.gammasin = std::sin(gamma * rad);
    p.gammacos = std::cos(gamma * rad);
    // With betacos and gammaterm this forms the unit vector of the third axis: about -0.242, 0.295
    // and 0.924 here.
    p.betaterm = (std::cos(alpha * rad) - p.betacos * p.gammacos) / p.gammasin;
    p.gammaterm = std::sqrt(1.0 - p.betacos * p.betacos - p.betaterm * p.betaterm);
  }
  cellrep.xcell = cellrep.ycell = cellrep.zcell = 40.0;
  cellrep.xcell2 = cellrep.ycell2 = cellrep.zcell2 = 20.0;
}

void BM_Image(benchmark::State& state) {
  setBox(state.range(0) != 0);
  std::mt19937_64 rng(1);
  // Components reach a full edge either way, so about half lie beyond the half edge of 20.
  std::uniform_real_distribution<double> u(-40.0, 40.0);
  std::vector<double> d(3 * 4096);
  for (double& v : d) v = u(rng);
  for (auto _ : state) {
    double sum = 0.0;
    for (std::size_t i = 0; i < d.size(); i += 3) {
      // Works on copies, because image overwrites its arguments and later iterations need the
      // unwrapped input.
      double x = d[i], y = d[i + 1], z = d[i + 2];
      image(x, y, z, 0);
      sum += x * x + y * y + z * z;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_Image)->Arg(0)->Arg(1);

}  // namespace
