// The area calculation as the molecular-dynamics coupling runs it: one area
// object per evaluation, 80 dots per atom, gaussian exposure with forces, on
// a random cloud of protein density.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "pbq/foundation/object.h"
#include "pbq/molecule/molecule.h"
#include "pbq/surface/area_object.h"

namespace {

// One random molecule is built before timing and shared by all iterations, while each iteration
// creates, configures, evaluates, reads and deletes its own area object, so that object's set-up
// and teardown count in the measured time. The toolkit is reset before the molecule is made and
// again after the last iteration.
pbq::object_handle cloud_molecule(int n) {
  std::mt19937 gen(3);
  // Gives each atom 10 cubic units of volume, so density stays the same as n grows: the side is
  // about 21.5 for 1000 atoms and 31.1 for 3000.
  const float side = std::cbrt(10.0f * float(n));
  std::uniform_real_distribution<float> u(0.0f, side);
  std::vector<float> p(3 * static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
  for (float& v : p) v = u(gen);
  for (int i = 0; i < n; ++i) r[i] = 1.5f + 0.1f * static_cast<float>(i % 4);
  const std::vector<char> elements(static_cast<std::size_t>(n), 'C');
  const pbq::object_handle m = pbq::km_create_molecule();
  // The count goes in first because the array setters below receive bare pointers with no length.
  pbq::km_set_molecule_atom_count(n, m);
  pbq::km_set_molecule_coordinates(p.data(), m);
  pbq::km_set_molecule_radii(r.data(), m);
  pbq::km_set_molecule_elements(elements.data(), m);
  return m;
}

void BM_AreaWithForces(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  pbq::reset_toolkit_state();
  const pbq::object_handle mol = cloud_molecule(n);
  float total = 0.0f;
  for (auto _ : state) {
    const pbq::object_handle area = pbq::new_area_object();
    pbq::set_area_molecule(mol, area);
    pbq::set_area_sphere_level(1, area);
    pbq::set_area_force_flag(1, area);
    pbq::km_area(area);
    pbq::get_area_total(&total, area);
    pbq::delete_area_object(area);
  }
  benchmark::DoNotOptimize(total);
  // Counts atoms, so the reported rate is atoms per second and can be compared between sizes.
  state.SetItemsProcessed(state.iterations() * n);
  pbq::reset_toolkit_state();
}
BENCHMARK(BM_AreaWithForces)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
