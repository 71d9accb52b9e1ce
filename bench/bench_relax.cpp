// One red-black half-sweep of the multigrid relaxation on a 65^3 grid: the
// uniform stencil with a charge list, the face stencil, and the uniform
// stencil with a dielectric-boundary list covering a spherical shell.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "pbq/foundation/object.h"
#include "pbq/grid/dielectric_maps.h"
#include "pbq/grid/grid_object.h"
#include "pbq/grid/multigrid.h"

namespace {

// Times a single relax_red_black call on one prepared grid, under three settings of the dielectric
// record. Each benchmark builds its own problem outside the timed loop, then either passes that
// problem's record as it stands or passes a copy changed so that another stencil applies. The
// potential is relaxed in place and carried from one iteration to the next, while the colour flips
// so that two iterations make a full sweep.
constexpr int kN = 65;

// The grid records and level maps hold bare pointers into the vectors here, so a copied problem
// would still work on the first one's buffers.
struct problem {
  std::vector<float> phi, maps, frac;
  pbq::grid_record g{};
  pbq::grid_record none{};
  pbq::level_maps m{};
  pbq::darray_record d{};
  pbq::qarray q{};
  pbq::object_handle owner = 0;

  problem() {
    const std::size_t n = static_cast<std::size_t>(kN) * kN * kN;
    pbq::reset_toolkit_state();
    owner = pbq::new_grid_object();
    g = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, kN, kN, kN, 0.5f);
    phi.assign(n, 1.0f);
    g.val = phi.data();
    // Keeps the geometry but no values, for the grid argument that the sweeps leave empty.
    none = g;
    none.val = nullptr;
    maps.assign(5 * n, 0.0f);
    float* b = maps.data();
    m = pbq::level_maps{b, b + n, b + 2 * n, b + 3 * n, b + 4 * n};
    frac.assign(n, 0.0f);
    for (int k = 0; k < kN; ++k)
      for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kN; ++i) {
          // Index 32 is the centre, so along an axis 19 steps (9.5) lie inside the sphere and 20
          // steps (10.0, squared 100) fall outside.
          const float x = (i - 32) * 0.5f, y = (j - 32) * 0.5f, z = (k - 32) * 0.5f;
          frac[pbq::grid_index(g, i, j, k)] = x * x + y * y + z * z < 100.0f ? 1.0f : 0.0f;
        }
    pbq::grid_record fg = g;
    fg.val = frac.data();
    pbq::dielectric_from_fraction(fg, m, 2.0f, 80.0f);
    pbq::make_dielectric_diagonal(m, g);
    pbq::make_dielectric_boundary_list(owner, m, g, &d.list, 2);
    d.eps_in = 2.0f;
    d.eps_out = 80.0f;
  }
  ~problem() { pbq::reset_toolkit_state(); }
};

void BM_HalfSweepUniform(benchmark::State& state) {
  problem p;
  // A copy, so the problem's own list stays whole; equal dielectrics and an empty list leave the
  // uniform stencil.
  pbq::darray_record uniform = p.d;
  uniform.list.count = 0;
  uniform.eps_out = uniform.eps_in;
  int colour = 0;
  for (auto _ : state) {
    pbq::relax_red_black(p.g, p.m, p.none, uniform, p.q, colour);
    colour ^= 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kN - 2) * (kN - 2) * (kN - 2) / 2);
}
BENCHMARK(BM_HalfSweepUniform);

void BM_HalfSweepFaces(benchmark::State& state) {
  problem p;
  // The list is emptied but 2 and 80 stay different, so the face maps must be used.
  pbq::darray_record faces = p.d;
  faces.list.count = 0;
  int colour = 0;
  for (auto _ : state) {
    pbq::relax_red_black(p.g, p.m, p.none, faces, p.q, colour);
    colour ^= 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kN - 2) * (kN - 2) * (kN - 2) / 2);
}
BENCHMARK(BM_HalfSweepFaces);

void BM_HalfSweepBoundaryList(benchmark::State& state) {
  problem p;
  int colour = 0;
  for (auto _ : state) {
    pbq::relax_red_black(p.g, p.m, p.none, p.d, p.q, colour);
    colour ^= 1;
    benchmark::ClobberMemory();
  }
  state.counters["list"] = p.d.list.count;
  // The halving comes after the product: two iterations count 250,047 points, the whole 63^3
  // interior.
  state.SetItemsProcessed(state.iterations() * (kN - 2) * (kN - 2) * (kN - 2) / 2);
}
BENCHMARK(BM_HalfSweepBoundaryList);

}  // namespace
