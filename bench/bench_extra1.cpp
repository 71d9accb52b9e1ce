// One evaluation of the Poisson-Boltzmann extra term on villin (582 atoms,
// amber99sb charges from its parameter file) at the default grid (spacing
// 0.5 A, the forces macro's 2 A buffer, convergence 0.05 kT): the two
// "forces" solves, the area with its forces and the toolkit's objects made
// and freed, as every energy evaluation of a dynamics run does it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/eterms.h"
#include "tests/mdveltor/protein_system.h"

namespace mdveltor {
namespace {

void BM_Extra1Villin(benchmark::State& state) {
  resetEngineState();
  ShellCallbacks cb;
  cb.ReportFaultyWorkUnit = [] {
    std::fprintf(stderr, "the engine ended the run\n");
    std::exit(1);
  };
  setShellCallbacks(cb);
  // The solvation keyword only completes the set-up; extra1 reads the
  // coordinates, atomic numbers, names and charge sites.
  const std::string dir = protein::load(QRV_TEST_DATA "/md", "villin", "GBSA STILL");
  if (dir.empty()) {
    state.SkipWithError("villin set-up failed");
    return;
  }
  ensbl.bathtemp = 300.0;
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);  // "initial.pdb" goes there
  fnames.dirlen = 0;
  for (auto _ : state) {
    extra1();
    // A copy: DoNotOptimize may write its argument back through a register.
    double e = eparts.e(kSlotExtra);
    benchmark::DoNotOptimize(e);
  }
  state.counters["kcal"] = eparts.e(kSlotExtra);
  state.counters["atoms"] = atomxyz.n;
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Extra1Villin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace mdveltor
