// Test-only multigrid driver: a uniform-dielectric hierarchy with one charge
// list on the finest level and V-cycles composed from the solver kernels in
// the order the solve uses them (pairs per level, colour-1 residual in place,
// times the diagonal, restriction, scaling by the coarse inverse diagonal,
// prolongation into the red points). It lets the kernels be proved on their
// own; nothing in the product uses it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/grid/boundary_potential.h"
#include "pbq/grid/charge_list.h"
#include "pbq/grid/dielectric_maps.h"
#include "pbq/grid/multigrid.h"

namespace pbq_test {

struct level {
  pbq::grid_record phi{};
  pbq::grid_record source{};
  pbq::level_maps maps{};
  pbq::darray_record d{};
  pbq::qarray q{};
  std::vector<float> phi_store, source_store, maps_store;
};

class vcycle_driver {
 public:
  // n points per axis on the finest level (2^m + 1), spacing h, dielectric
  // eps everywhere, one charge per entry of (i, j, k, q).
  vcycle_driver(pbq::object_handle owner, std::int32_t n, float h, float eps, int level_count)
      : owner_(owner), levels_(level_count) {
    std::int32_t m = n;
    for (int L = 0; L < level_count; ++L) {
      level& lv = levels_[L];
      lv.phi = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, m, m, m, h * static_cast<float>(1 << L));
      const std::size_t count = static_cast<std::size_t>(m) * m * m;
      lv.phi_store.assign(count, 0.0f);
      lv.phi.val = lv.phi_store.data();
      lv.source = lv.phi;
      if (L > 0) {
        lv.source_store.assign(count, 0.0f);
        lv.source.val = lv.source_store.data();
      } else {
        lv.source.val = nullptr;
      }
      lv.maps_store.assign(5 * count, 0.0f);
      float* b = lv.maps_store.data();
      lv.maps = pbq::level_maps{b, b + count, b + 2 * count, b + 3 * count, b + 4 * count};
      lv.d.eps_in = eps;
      lv.d.eps_out = eps;
      m = (m + 1) / 2;
    }
    pbq::grid_record fine = levels_[0].phi;
    std::vector<float> ones(levels_[0].phi_store.size(), 0.0f);
    fine.val = ones.data();
    pbq::dielectric_from_fraction(fine, levels_[0].maps, eps, eps);
    for (int L = 0; L < level_count; ++L) {
      if (L > 0)
        pbq::coarsen_dielectric_maps(owner_, levels_[L - 1].maps, levels_[L].maps, levels_[L - 1].phi, 1, 1);
      pbq::make_dielectric_diagonal(levels_[L].maps, levels_[L].phi);
      pbq::make_dielectric_boundary_list(owner_, levels_[L].maps, levels_[L].phi, &levels_[L].d.list, 2);
    }
  }

  level& at(int L) { return levels_[L]; }

  // Lists the charges of a charge grid on the finest level and scales them.
  void set_charges(pbq::grid_record charge_grid) {
    pbq::make_charge_list(owner_, charge_grid, 1, &levels_[0].q);
    pbq::scale_charge_items(levels_[0].q, levels_[0].maps, levels_[0].phi.spacing, 0);
  }

  void pair(int L, int first) {
    level& lv = levels_[L];
    pbq::relax_red_black(lv.phi, lv.maps, lv.source, lv.d, lv.q, first);
    pbq::relax_red_black(lv.phi, lv.maps, lv.source, lv.d, lv.q, 1 - first);
  }

  void step_down(int L) {
    level& up = levels_[L - 1];
    level& lv = levels_[L];
    pbq::compute_residual(up.phi, up.maps, up.source, up.d, up.q, 1, 0, up.phi);
    pbq::multiply_half_grid_alt(up.phi, up.maps, 0, 1);
    pbq::restrict_grid(up.phi, lv.source, 1);
    pbq::scale_by_dielectric_sum(lv.source, lv.maps, 1);
  }

  // One iteration of the solve's loop (i counts from 0).
  void iterate(int i) {
    const int n = static_cast<int>(levels_.size());
    static const int pairs[5] = {0, 2, 4, 8, 8};
    static const int first[5] = {1, 1, 1, 0, 0};
    pair(0, 1);
    if (i == 0) pair(0, 1);
    for (int L = 1; L < n; ++L) {
      step_down(L);
      for (int p = 0; p < pairs[L]; ++p) pair(L, first[L]);
    }
    for (int L = n - 1; L >= 1; --L) {
      for (int p = 0; p < pairs[L]; ++p) pair(L, first[L]);
      pbq::prolongate_grid(levels_[L - 1].phi, levels_[L].phi, 0);
    }
    pair(0, 1);
  }

  // Largest magnitude of the finest level's scaled residual over both colours.
  float residual_norm() {
    level& lv = levels_[0];
    std::vector<float> out(lv.phi_store.size(), 0.0f);
    pbq::grid_record r = lv.phi;
    r.val = out.data();
    pbq::compute_residual(lv.phi, lv.maps, lv.source, lv.d, lv.q, 0, 1, r);
    pbq::compute_residual(lv.phi, lv.maps, lv.source, lv.d, lv.q, 1, 1, r);
    float m = 0.0f;
    for (float v : out) m = std::max(m, std::fabs(v));
    return m;
  }

 private:
  pbq::object_handle owner_;
  std::vector<level> levels_;
};

}  // namespace pbq_test
