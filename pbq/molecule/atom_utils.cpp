/*
 * Works on plain arrays of records, coordinates and index pairs without touching molecule handles,
 * so callers fetch the data beforehand and store or log the results themselves. Coulomb sums
 * report unusual pairs through a counter struct, while bonds come out as bond_triple values,
 * either merged from listed pairs or found by distance. The functions do not call one another and
 * may be used in any order. Output arrays belong to the caller and must be large enough; the
 * vector of found bonds is cleared and grown as needed.
 */
#include "pbq/molecule/atom_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pbq/foundation/kdtree.h"
#include "pbq/foundation/units.h"

namespace pbq {

int atoms_bounding_box(const atom_record* records, int count, float min[3], float max[3]) {
  if (count <= 0) {
    for (int k = 0; k < 3; ++k) min[k] = max[k] = 0.0f;
    return 1;
  }
  min[0] = max[0] = records[0].x;
  min[1] = max[1] = records[0].y;
  min[2] = max[2] = records[0].z;
  for (int i = 1; i < count; ++i) {
    const float p[3] = {records[i].x, records[i].y, records[i].z};
    for (int k = 0; k < 3; ++k) {
      if (p[k] < min[k]) min[k] = p[k];
      if (p[k] > max[k]) max[k] = p[k];
    }
  }
  return 1;
}

float coulomb_sum(const atom_record* a, const float* qa, int na, const atom_record* b, const float* qb,
                  int nb, float eps, float cap, coulomb_pair_counts& counts) {
  // Common to every pair, so it is applied once to the finished sum.
  const float k = coulomb_kt_angstrom / eps;
  const float cap2 = cap * cap;
  const bool capping = cap > 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < na; ++i) {
    if (qa[i] == 0.0f) continue;
    const bool hi = a[i].name[0] == 'H';
    float inner = 0.0f;
    for (int j = 0; j < nb; ++j) {
      if (qb[j] == 0.0f) continue;
      const float dx = a[i].x - b[j].x, dy = a[i].y - b[j].y, dz = a[i].z - b[j].z;
      float d2 = dx * dx + dy * dy + dz * dz;
      // Capping comes before the zero-distance test, so a coincident pair with a hydrogen is
      // counted as capped and kept in the sum when capping is on.
      if (capping && d2 < cap2 && (hi || b[j].name[0] == 'H')) {
        d2 = cap2;
        ++counts.capped;
      }
      if (d2 == 0.0f) {
        ++counts.coincident;
        continue;
      }
      inner += qb[j] / std::sqrt(d2);
    }
    sum += qa[i] * inner;
  }
  return k * sum;
}

int merge_bond_pairs(const int* pairs, int pair_count, int atom_count, bond_triple* out) {
  struct group {
    int a, b;     // the pair as first seen
    int forward;  // later pairs (a, b)
    int reverse;  // later pairs (b, a)
  };
  std::vector<group> groups;
  std::unordered_map<std::uint64_t, std::size_t> index;
  for (int p = 0; p < pair_count; ++p) {
    const int a = pairs[2 * p], b = pairs[2 * p + 1];
    if (a == b) continue;
    if (atom_count > 0 && (a < 1 || b < 1 || a > atom_count || b > atom_count)) continue;
    const std::uint32_t lo = static_cast<std::uint32_t>(a < b ? a : b);
    const std::uint32_t hi = static_cast<std::uint32_t>(a < b ? b : a);
    // The smaller position goes in the upper half, so (3, 7) and (7, 3) share one key and one
    // group.
    const std::uint64_t key = (std::uint64_t{lo} << 32) | hi;
    const auto [it, fresh] = index.try_emplace(key, groups.size());
    if (fresh) {
      groups.push_back(group{a, b, 0, 0});
    } else {
      group& g = groups[it->second];
      if (g.a == a)
        ++g.forward;
      else
        ++g.reverse;
    }
  }
  int n = 0;
  for (const group& g : groups) {
    // A pair may be listed from both atoms, so the directions are compared, not added. (1, 2)
    // twice and (2, 1) twice give forward 1 and reverse 2, hence order 2, not 4.
    const int order = (1 + g.forward) > g.reverse ? 1 + g.forward : g.reverse;
    out[n++] = bond_triple{(g.a < g.b ? g.a : g.b) - 1, (g.a < g.b ? g.b : g.a) - 1, order};
  }
  return n;
}

void assign_by_name_pattern(const atom_record* records, int count, const assignment_entry* entries,
                            int entry_count, float* values) {
  for (int i = 0; i < count; ++i) {
    const atom_record& r = records[i];
    int best = -1;
    float value = 0.0f;
    for (int e = 0; e < entry_count; ++e) {
      const assignment_entry& t = entries[e];
      // An entry must beat the best match so far, which keeps the earlier of two equals and skips
      // the comparison otherwise. Starting at -1 lets specificity 0 match.
      if (t.specificity <= best) continue;
      bool match = true;
      for (int k = 0; k < 4 && match; ++k) match = t.name[k] == '?' || t.name[k] == r.name[k];
      for (int k = 0; k < 3 && match; ++k) match = t.residue[k] == '?' || t.residue[k] == r.residue[k];
      if (match) match = t.chain == '?' || t.chain == r.chain;
      if (match) {
        best = t.specificity;
        value = t.value;
      }
    }
    values[i] = value;
  }
}

int find_bonds_by_distance(const float* xyz, const float* radii, int n, int tree_threshold,
                           std::vector<bond_triple>& bonds) {
  constexpr int max_bonds = 6;
  bonds.clear();
  if (n <= 0) return 0;
  const bool use_tree = n > tree_threshold;
  kdtree tree;
  std::vector<int> candidates;
  float reach = 2.0f;
  if (use_tree) {
    // The bond test reaches (r_i + r_j + 0.2) / 2; the search must reach as
    // far for the largest radii, or large molecules would lose bonds that
    // small ones find.
    const float rmax = *std::max_element(radii, radii + n);
    reach = std::max(reach, (rmax + rmax + 0.2f) * 0.5f);
    kdtree_create(tree, n, 3);
    kdtree_insert(xyz, 0, n, tree);
  } else {
    candidates.resize(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) candidates[static_cast<std::size_t>(j)] = j;
  }
  int too_many = 0;
  for (int i = 0; i < n; ++i) {
    const float* p = xyz + 3 * i;
    if (use_tree) {
      const int found = kdtree_ball_search(p, reach, tree, n);
      // Index order, as on the direct path, so both keep the same six bonds
      // of a crowded atom.
      candidates.assign(tree.results, tree.results + found);
      std::sort(candidates.begin(), candidates.end());
    }
    int count = 0;
    for (const int j : candidates) {
      if (j == i) continue;
      const float* q = xyz + 3 * j;
      const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
      const float d2 = dx * dx + dy * dy + dz * dz;
      // Two radii of 1.7 give a cutoff of 1.8, so atoms 1.5 apart are bonded (2.25 < 3.24).
      const float cut = (radii[i] + radii[j] + 0.2f) * 0.5f;
      if (d2 < cut * cut) {
        bonds.push_back(bond_triple{i, j, 1});
        // The limit concerns atom i alone: a neighbour not reached here can still list i in its
        // own turn.
        if (++count == max_bonds) {
          ++too_many;
          break;
        }
      }
    }
  }
  if (use_tree) kdtree_free(tree);
  return too_many;
}

}  // namespace pbq
