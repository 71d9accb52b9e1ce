// Time to the solvation energy of a protein: grid set-up, dielectric maps,
// charge lists, boundary potentials and the multigrid iteration, at h = 0.5 A.
//
// Proteins come from the shared PQR files (charge and radius after the
// coordinates), converted here into atoms, radii and charges. The data
// directory is $QRV_PB_DATA, else ../shared/data/pb or ../../shared/data/pb
// next to the source tree.
//
// Variants:
//   TwoSolves     E(epsout = 80) - E(epsout = epsin), two full solves on the
//                 same grid: the work a peer solver does for this energy;
//   LatticeRef    one solve, the uniform reference from the lattice tables;
//   Gaussian      the molecular-dynamics coupling's model (gaussian
//                 dielectric, quadratic charges, dipolar boundary), one solve.
// The sphere-model variants use the van der Waals surface, linear charges,
// the full Coulomb boundary and iterate until the grid energy changes by
// less than 1e-3 kT (at most 100 iterations).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pqr_protein.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/solve.h"

namespace {

using bench_pqr::load_pqr;
using bench_pqr::protein;

const protein& molecule(int which) {
  static const protein lysozyme = load_pqr("lysozyme_amber.pqr");
  static const protein villin = load_pqr("villin_amber.pqr");
  return which == 0 ? lysozyme : villin;
}

enum variant { two_solves, lattice_reference, gaussian_model };

// One solve on a fresh calculation object; answers its d (kT).
float solve_once(const protein& p, int n, float epsout, variant v, int* iterations) {
  pbq::reset_toolkit_state();
  const pbq::object_handle h = pbq::pbq_create();
  pbq::RunState rs;
  rs.handle = h;
  bench_pqr::put_atoms(rs, p);
  rs.potential_grid = pbq::make_grid_geometry(p.centre[0], p.centre[1], p.centre[2], n, n, n, 0.5f);
  rs.request.centre_set = 1;
  rs.request.dimensions_given = 1;
  rs.request.spacing_given = 1;
  rs.model_name = pbq::malloc_Z_of<char>(h, pbq::malloc_zeroed, 40, nullptr, "grid.name");
  rs.epsin = 1.0f;
  rs.epsout = epsout;
  pbq::control_action solve{};
  std::strcpy(solve.type, "solve");
  if (v == gaussian_model) {
    std::strcpy(rs.model_name, "gaussian exponential");
    rs.default_ab = 1;
    rs.boundary_type = 1;
    rs.atom_interpolation = 1;
    solve.value = 0.05f;
  } else {
    std::strcpy(rs.model_name, "vanderwaals");
    rs.probe_radius = 0.0f;
    std::strcpy(rs.smoothing_name, "harmonic");
    rs.boundary_type = 2;
    rs.uniform_lookup = v == lattice_reference;
    solve.first = 100;
    solve.value = 1e-3f;
  }
  pbq::after_action(rs, solve);
  if (iterations) *iterations = rs.iterations_done;
  const float d = rs.grid_energy - rs.uniform_energy;
  pbq::pbq_free(h);
  return d;
}

void BM_SolvationEnergy(benchmark::State& state) {
  const protein& p = molecule(static_cast<int>(state.range(0)));
  if (p.atoms.empty()) {
    state.SkipWithError("protein PQR file not found (set QRV_PB_DATA)");
    return;
  }
  const int n = static_cast<int>(state.range(1));
  const variant v = static_cast<variant>(state.range(2));
  float energy = 0.0f;
  int it1 = 0, it2 = 0;
  for (auto _ : state) {
    if (v == two_solves)
      energy = solve_once(p, n, 80.0f, v, &it1) - solve_once(p, n, 1.0f, v, &it2);
    else
      energy = solve_once(p, n, 80.0f, v, &it1);
    benchmark::DoNotOptimize(energy);
  }
  state.counters["energy_kT"] = energy;
  state.counters["iterations"] = it1;
  if (v == two_solves) state.counters["iterations_ref"] = it2;
}

// (protein: 0 lysozyme, 1 villin; points per axis; variant)
BENCHMARK(BM_SolvationEnergy)
    ->Args({0, 129, two_solves})
    ->Args({0, 129, lattice_reference})
    ->Args({0, 129, gaussian_model})
    ->Args({1, 97, two_solves})
    ->Args({1, 97, lattice_reference})
    ->Args({1, 97, gaussian_model})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
