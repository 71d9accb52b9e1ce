// Solvation energies of the sphere models against a peer solver and against
// the analytic Born energy: one benchmark per molecule, grid and model, whose
// counters carry the energy (kT at 298 K), the iterations, whether the
// solves converged and whether one was refused (then the energy is 0).
// bench/pb-accuracy.sh runs the series beside the peer.
//
// Each energy is E(epsout) - E(epsout = epsin), two full solves on the same
// grid (the peer's form), interior dielectric 1, exterior 80 (78.54 for the
// ion), linear charges, full Coulomb boundary, iterated until the grid
// energy changes by less than 1e-3 kT (at most 400 iterations).
//
// Arguments: molecule (0 lysozyme, 1 villin, 2 ion of radius 2.0 A, 3 ion of
// radius 1.999 A), points per axis, spacing in 1e-4 A, smoothing (0
// discrete, 1 harmonic), centre shift along x, y and z in 1e-6 A.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/pqr_protein.h"
#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/solve.h"

namespace {

using bench_pqr::protein;

protein ion(float radius) {
  protein p;
  p.atoms.push_back(pbq::atom_record{});
  p.radii.push_back(radius);
  p.charges.push_back(1.0f);
  return p;
}

const protein& molecule(int which) {
  static const protein lysozyme = bench_pqr::load_pqr("lysozyme_amber.pqr");
  static const protein villin = bench_pqr::load_pqr("villin_amber.pqr");
  static const protein ion2 = ion(2.0f), ion1999 = ion(1.999f);
  const protein* all[4] = {&lysozyme, &villin, &ion2, &ion1999};
  return *all[which];
}

struct outcome {
  float energy = 0.0f;
  int iterations = 0;
  int converged = 0;
  bool refused = false;
};

outcome solve_once(const protein& p, int n, float h, float epsout, int smoothing, const float shift[3]) {
  pbq::reset_toolkit_state();
  const pbq::object_handle hd = pbq::pbq_create();
  if (std::getenv("QRV_PB_LOG")) pbq::set_object_verbosity("standard", hd);
  pbq::RunState rs;
  rs.handle = hd;
  bench_pqr::put_atoms(rs, p);
  rs.potential_grid = pbq::make_grid_geometry(p.centre[0] + shift[0], p.centre[1] + shift[1],
                                              p.centre[2] + shift[2], n, n, n, h);
  rs.request.centre_set = 1;
  rs.request.dimensions_given = 1;
  rs.request.spacing_given = 1;
  rs.model_name = pbq::malloc_Z_of<char>(hd, pbq::malloc_zeroed, 40, nullptr, "grid.name");
  std::strcpy(rs.model_name, "vanderwaals");
  rs.probe_radius = 0.0f;
  std::strcpy(rs.smoothing_name, smoothing == 0 ? "discrete" : "harmonic");
  rs.boundary_type = 2;
  rs.uniform_lookup = 0;
  rs.epsin = 1.0f;
  rs.epsout = epsout;
  pbq::control_action solve{};
  std::strcpy(solve.type, "solve");
  solve.first = 400;
  solve.value = 1e-3f;
  outcome o;
  try {
    pbq::after_action(rs, solve);
    o.energy = rs.grid_energy - rs.uniform_energy;
    o.iterations = rs.iterations_done;
    o.converged = rs.converged;
  } catch (const pbq::ToolkitExit&) {
    o.energy = 0.0f;
    o.iterations = -1;
    o.refused = true;
  }
  pbq::pbq_free(hd);
  return o;
}

void BM_SphereModelEnergy(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const protein& p = molecule(which);
  if (p.atoms.empty()) {
    state.SkipWithError("protein PQR file not found (set QRV_PB_DATA)");
    return;
  }
  const int n = static_cast<int>(state.range(1));
  const float h = static_cast<float>(state.range(2)) * 1e-4f;
  const int smoothing = static_cast<int>(state.range(3));
  const float shift[3] = {static_cast<float>(state.range(4)) * 1e-6f,
                          static_cast<float>(state.range(5)) * 1e-6f,
                          static_cast<float>(state.range(6)) * 1e-6f};
  const float epsout = which >= 2 ? 78.54f : 80.0f;
  outcome solv, ref;
  for (auto _ : state) {
    solv = solve_once(p, n, h, epsout, smoothing, shift);
    ref = solve_once(p, n, h, 1.0f, smoothing, shift);
    benchmark::DoNotOptimize(solv.energy);
  }
  state.counters["energy_kT"] = solv.energy - ref.energy;
  state.counters["iterations"] = solv.iterations;
  state.counters["converged"] = solv.converged && ref.converged;
  // A refused solve (a runaway iteration, charges off the grid) has no
  // energy to compare.
  state.counters["refused"] = solv.refused || ref.refused;
  if (solv.refused || ref.refused) state.counters["energy_kT"] = 0.0;
}

}  // namespace

// Default series: the proteins at h 0.5, 0.35 and 0.25 (boxes of about 48 A
// for villin and 64 A for lysozyme), villin at 0.1875 on 257^3, and the ions
// at 0.5 and 0.25.
BENCHMARK(BM_SphereModelEnergy)
    ->ArgNames({"mol", "n", "h_e4", "smooth", "dx_e6", "dy_e6", "dz_e6"})
    ->Args({1, 97, 5000, 0, 0, 0, 0})
    ->Args({1, 129, 3500, 0, 0, 0, 0})
    ->Args({1, 193, 2500, 0, 0, 0, 0})
    ->Args({0, 129, 5000, 0, 0, 0, 0})
    ->Args({0, 193, 3500, 0, 0, 0, 0})
    ->Args({0, 257, 2500, 0, 0, 0, 0})
    ->Args({1, 257, 1875, 0, 0, 0, 0})
    ->Args({2, 65, 5000, 0, 0, 0, 0})
    ->Args({2, 97, 2500, 0, 0, 0, 0})
    ->Args({3, 65, 5000, 0, 0, 0, 0})
    ->Args({3, 97, 2500, 0, 0, 0, 0})
    ->Args({2, 65, 5000, 1, 0, 0, 0})
    ->Args({2, 97, 2500, 1, 0, 0, 0})
    ->Args({3, 65, 5000, 1, 0, 0, 0})
    ->Args({3, 97, 2500, 1, 0, 0, 0})
    ->Args({1, 129, 3500, 0, 10, 10, 10})
    ->Args({1, 129, 3500, 1, 0, 0, 0})
    ->Args({1, 129, 3500, 1, 10, 10, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
