// Gaussian shape descriptions of molecules and their moments.
#include "pbq/surface/gaussian_shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/kdtree.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/foundation/units.h"
#include "pbq/grid/gaussian_map.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/elements.h"
#include "pbq/molecule/molecule.h"

namespace pbq {
namespace {

constexpr float pi_15 = 5.568328f;  // pi^1.5
constexpr int table_last = shape_table_size - 1;

// The process-wide workspaces, tables and tree of the builders. Records are
// addressed by index: the record array moves when it grows.
struct shape_workspace {
  // Growing may move this array, so a reference into it must not be held across
  // ensure_gaussian_workspace.
  gaussian_record* records = nullptr;
  int record_capacity = 0;
  // Atom workspace: exponents, heights, x y z, radii (6 floats per atom, in
  // blocks of the capacity), first record numbers and element codes.
  float* atoms = nullptr;
  // Record range of atom j is first[j] up to, not including, first[j + 1], which is why the array
  // has one entry more than there are atoms.
  int* first = nullptr;
  char* elements = nullptr;
  int atom_capacity = 0;
  float ln_cutoff = 0.0f;
  kdtree tree{};
  bool tree_made = false;
  // "full" lookup tables and the radii they were built for.
  float F[shape_table_size] = {};
  float G[shape_table_size] = {};
  float H[shape_table_size] = {};
  float E[shape_table_size] = {};
  float volume_scale = 0.0f;
  // Radii are positive when compared with these, so -1 forces the tables to be built on first use
  // and after a reset.
  float table_r_min = -1.0f;
  float table_r_max = -1.0f;

  // The four accessors slice one block at offsets that depend on atom_capacity. Pointers taken
  // from them go stale when ensure_atom_workspace grows the block.
  float* exponent() { return atoms; }
  float* height() { return atoms + atom_capacity; }
  float* xyz() { return atoms + 2 * atom_capacity; }
  float* radius() { return atoms + 5 * atom_capacity; }
};

shape_workspace ws;

// The reset frees the tracked blocks itself; only forget them.
void forget_workspace() { ws = shape_workspace{}; }

// The static local is initialised once per process, so the reset hook is registered a single time
// however often the workspaces are requested.
void hook_reset() {
  static const bool hooked = (register_reset_hook(&forget_workspace), true);
  (void)hooked;
}

inline int table_index(float v) {
  // NaN and negative values take entry 0, overflowing ones the last entry.
  if (!(v >= 0.0f)) return 0;
  // The comparison comes before the cast because converting a float beyond the int range is
  // undefined. For example 83.9 gives entry 83 and 5000 gives entry 1000.
  return v >= static_cast<float>(table_last) ? table_last : static_cast<int>(v);
}

// Whether c lies within the squared reach of record r, summing the squared
// distance axis by axis and stopping as soon as it passes the reach; the
// squared distance goes to *d2.
inline bool within_reach(const float* c, const gaussian_record& r, float* d2) {
  // In the "full" builder the radius field holds a squared distance, hence no square root here. A
  // negative reach, as a very small gaussian can have, rejects every point.
  const float reach = r.radius;
  float s = (c[0] - r.x) * (c[0] - r.x);
  if (!(s <= reach)) return false;
  s += (c[1] - r.y) * (c[1] - r.y);
  if (!(s <= reach)) return false;
  s += (c[2] - r.z) * (c[2] - r.z);
  if (!(s <= reach)) return false;
  *d2 = s;
  return true;
}

// Element codes of a molecule, assigned from the names when missing; false
// (with the queued warning) when none can be had.
bool molecule_elements(object_handle molecule, std::vector<char>& codes) {
  // Presence is tested again after the assignment, since assigning may leave the molecule without
  // codes. The caller supplies the buffer, sized here as one char per atom plus one.
  if (km_has_molecule_elements(molecule) != 1) assign_elements(molecule);
  if (km_has_molecule_elements(molecule) != 1 || km_get_molecule_elements(codes.data(), molecule) != 1) {
    report_warning("no element list could be made, cant distinquish hydrogens\n");
    return false;
  }
  return true;
}

// Radii of a molecule, assigned by element when missing; 0 where none.
void molecule_radii(object_handle molecule, float* radii, int n) {
  // Filling with 0 first means that a molecule whose radii cannot be assigned ends up with no
  // atoms taking part, instead of with undefined values.
  std::fill(radii, radii + n, 0.0f);
  if (km_has_molecule_radii(molecule) != 1) assign_radii_by_element(molecule);
  if (km_has_molecule_radii(molecule) == 1) km_get_molecule_radii(radii, molecule);
}

float atom_exponent(float radius) {
  const float p = shape_gaussian_height;
  float alpha = 0.0f;
  gaussian_exponents(&p, &radius, &alpha, 1);
  return alpha;
}

}  // namespace

int ensure_gaussian_workspace(int records) {
  hook_reset();
  if (records > ws.record_capacity) {
    // The byte count is computed in 64 bits. The existing records are needed after the move,
    // because make_full_gaussians grows the array in the middle of its build.
    ws.records = static_cast<gaussian_record*>(
        km_realloc(ws.records, static_cast<std::int64_t>(records) * sizeof(gaussian_record)));
    ws.record_capacity = records;
  }
  return 1;
}

int ensure_atom_workspace(int atoms) {
  hook_reset();
  if (atoms <= 0) return 0;
  // Set on each call, not just on growth, because forget_workspace puts it back to 0.
  ws.ln_cutoff = std::log(shape_volume_cutoff);
  if (atoms > ws.atom_capacity) {
    // The block is laid out by capacity, so it is made anew rather than grown.
    if (ws.atoms != nullptr) km_free(ws.atoms);
    ws.atoms = static_cast<float*>(km_malloc(6 * static_cast<std::int64_t>(atoms) * sizeof(float)));
    ws.first = static_cast<int*>(km_realloc(ws.first, (static_cast<std::int64_t>(atoms) + 1) * sizeof(int)));
    ws.elements = static_cast<char*>(km_realloc(ws.elements, static_cast<std::int64_t>(atoms) + 1));
    ws.atom_capacity = atoms;
  }
  if (ws.atom_capacity > shape_tree_threshold && !ws.tree_made) {
    kdtree_create(ws.tree, ws.atom_capacity, 3);
    ws.tree_made = true;
  }
  return 1;
}

void build_gaussian_tables(float alpha_min, float r_max, float x) {
  const float h = 1.0f / x;
  for (int i = 0; i < shape_table_size; ++i) {
    // Entry i covers the ratios from i / x to (i + 1) / x and is evaluated at the middle of that
    // interval. This halves the worst lookup error and keeps u above 0, where the logarithm and
    // the division by u would fail.
    const float u = (static_cast<float>(i) + 0.5f) * h;
    ws.F[i] = u / (u + 1.0f);
    ws.G[i] = std::log(shape_gaussian_height * std::pow(ws.F[i], 1.5f));
    ws.H[i] = (u + 1.0f) / (u * alpha_min);
  }
  // Natural logarithm of the largest atom's sphere volume over the cut-off. For r_max = 2 the
  // volume is 33.51, the ratio 335.1 and l_max about 5.81, so E runs from 0.1 to 33.5.
  const float l_max =
      std::log(4.0f * pi_five_decimals_f * r_max * r_max * r_max / 3.0f) - std::log(shape_volume_cutoff);
  for (int i = 0; i < shape_table_size; ++i)
    ws.E[i] = shape_volume_cutoff * std::exp(static_cast<float>(i) * l_max / 1000.0f);
  // Turns a log volume ratio into an index of E: l = l_max lands on entry 1000.
  ws.volume_scale = 1000.0f / l_max;
}

int make_atom_gaussians(object_handle molecule, int with_bonds, int drop_hydrogens, gaussian_record** set,
                        int* count) {
  int n = 0;
  if (km_get_molecule_atom_count(&n, molecule) != 1 || n <= 0) return 0;
  std::vector<float> xyz(3 * static_cast<std::size_t>(n), 0.0f), radius(static_cast<std::size_t>(n));
  km_get_molecule_coordinates(xyz.data(), molecule);
  molecule_radii(molecule, radius.data(), n);

  std::vector<std::pair<int, int>> bonds;
  if (with_bonds) {
    if (km_has_molecule_bond_count(molecule) != 1) assign_bonds_by_distance(molecule);
    int nb = 0;
    if (km_get_molecule_bond_count(&nb, molecule) == 1 && nb > 0) {
      std::vector<int> triples(3 * static_cast<std::size_t>(nb), 0);
      km_get_molecule_bonds(triples.data(), molecule);
      // A bond listed from both of its atoms is one overlap, not two.
      std::set<std::pair<int, int>> seen;
      for (int b = 0; b < nb; ++b) {
        const int i = triples[3 * b], j = triples[3 * b + 1];
        // Bonds with an atom number out of range, or from an atom to itself, are skipped before
        // the numbers are used as indices.
        if (i < 0 || j < 0 || i >= n || j >= n || i == j) continue;
        // The key is the ordered pair, so (3, 7) and (7, 3) count once, while the bond keeps the
        // direction in which it was first listed.
        if (seen.insert({std::min(i, j), std::max(i, j)}).second) bonds.push_back({i, j});
      }
    }
  }

  std::vector<char> element(static_cast<std::size_t>(n) + 1, 0);
  if (drop_hydrogens && !molecule_elements(molecule, element)) return 0;
  std::vector<char> part(static_cast<std::size_t>(n));
  int atoms = 0;
  for (int i = 0; i < n; ++i) {
    // part is 0 or 1, so summing it counts the atoms taking part. It is also the one filter for
    // both atoms and bonds, which keeps total in step with the records written below.
    part[i] = radius[i] != 0.0f && !(drop_hydrogens && element[i] == 'H');
    atoms += part[i];
  }
  std::vector<std::pair<int, int>> taking;
  for (const auto& b : bonds)
    if (part[b.first] && part[b.second]) taking.push_back(b);

  const int total = atoms + static_cast<int>(taking.size());
  // At least one record is requested, so an empty set still has a block for the caller to release.
  auto* out = static_cast<gaussian_record*>(
      malloc_Z_plain(molecule, std::max(total, 1), sizeof(gaussian_record), "atomic_gaussians", *set));
  const float p = shape_gaussian_height;
  // ec is (0.75 sqrt(pi) p)^(2/3), about 2.344. With exponent ec / r^2 the gaussian's integral p
  // (pi / exponent)^1.5 equals the sphere volume 4 pi r^3 / 3. A radius of 1.7 gives an exponent
  // of about 0.811.
  const float c = 0.6666667f * std::log(0.75f * std::sqrt(pi_f) * p);
  const float ec = std::exp(c);
  int g = 0;
  for (int i = 0; i < n; ++i) {
    if (!part[i]) continue;
    const float r = radius[i];
    gaussian_record& rec = out[g++];
    rec.exponent = ec / (r * r);
    rec.x = xyz[3 * i];
    rec.y = xyz[3 * i + 1];
    rec.z = xyz[3 * i + 2];
    rec.weight = p;
    rec.order = 0;
    rec.volume = 4.0f * pi_f * r * r * r / 3.0f;
    rec.radius = r;
  }
  // The product of two gaussians is again a gaussian: exponents add, the centre is their
  // exponent-weighted mean, and the height falls with the squared distance. Two atoms of radius
  // 1.7 placed 1.5 apart give a = 1.62, weight = -2.93 and volume = 7.89.
  for (const auto& [i, j] : taking) {
    const float ai = ec / (radius[i] * radius[i]);
    const float aj = ec / (radius[j] * radius[j]);
    const float a = ai + aj;
    const float* ci = &xyz[3 * i];
    const float* cj = &xyz[3 * j];
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k) d2 += (ci[k] - cj[k]) * (ci[k] - cj[k]);
    gaussian_record& rec = out[g++];
    rec.exponent = a;
    rec.x = (ai * ci[0] + aj * cj[0]) / a;
    rec.y = (ai * ci[1] + aj * cj[1]) / a;
    rec.z = (ai * ci[2] + aj * cj[2]) / a;
    rec.weight = -p * p * std::exp(-ai * aj * d2 / a);
    // The volume is stored positive here, so order 1 is what makes gaussian_moments subtract the
    // overlap.
    rec.order = 1;
    rec.volume = -rec.weight * pi_15 / std::pow(a, 1.5f);
    // Radius of the sphere that has the overlap's volume; here the field is a plain length, not
    // the squared reach of the "full" workspace.
    rec.radius = std::pow(3.0f * rec.volume / (4.0f * pi_f), 0.33333f);
    toolkit_print("in here\n");
    toolkit_print("%f %f %f\n", rec.weight, rec.volume, rec.exponent);
  }
  *set = out;
  *count = total;
  return 1;
}

int make_full_gaussians(object_handle molecule, int drop_hydrogens, gaussian_record** set, int* count) {
  int n = 0;
  if (km_get_molecule_atom_count(&n, molecule) != 1 || n <= 0) return 0;
  ensure_atom_workspace(n);
  // The coordinates go straight into the workspace, which therefore has to be sized for all n
  // atoms before the filter below.
  if (km_has_molecule_coordinates(molecule) != 1 || km_get_molecule_coordinates(ws.xyz(), molecule) != 1)
    return 0;
  molecule_radii(molecule, ws.radius(), n);
  std::vector<char> element(static_cast<std::size_t>(n) + 1, 0);
  if (drop_hydrogens && !molecule_elements(molecule, element)) return 0;
  std::memcpy(ws.elements, element.data(), static_cast<std::size_t>(n));

  // Compact to the atoms taking part. An atom of radius 0 has no gaussian of
  // finite volume, so it is left out as well.
  float* xyz = ws.xyz();
  float* radius = ws.radius();
  int m = 0;
  // Compaction works in place because m never passes i, so an atom is read before its slot is
  // overwritten. The element codes are not compacted; they are still indexed by the original atom
  // number.
  for (int i = 0; i < n; ++i) {
    if (drop_hydrogens && element[i] == 'H') continue;
    if (!(radius[i] > 0.0f)) continue;
    std::memmove(xyz + 3 * m, xyz + 3 * i, 3 * sizeof(float));
    radius[m] = radius[i];
    ++m;
  }
  // Leaving early matters: the minimum and maximum of an empty range could not be dereferenced
  // below.
  if (m == 0) {
    *set =
        static_cast<gaussian_record*>(malloc_Z_plain(molecule, 1, sizeof(gaussian_record), "gspheres", *set));
    *count = 0;
    return 1;
  }

  // Twenty records per atom is a starting size; make_room doubles it when needed.
  int capacity = 20 * m;
  ensure_gaussian_workspace(capacity);
  const float r_min = *std::min_element(radius, radius + m);
  const float r_max = *std::max_element(radius, radius + m);
  const float alpha_max = atom_exponent(r_min);
  const float alpha_min = atom_exponent(r_max);
  // Sets the index scale for exponent ratios: entry 1000 is reached at a ratio of 6 alpha_max /
  // alpha_min, and larger ratios share the last entry. With alpha_max = 2 alpha_min, x is 83.3, so
  // equal exponents use entry 83, where u = 1.002 and F = 0.5005.
  const float x = 1000.0f * alpha_min / (6.0f * alpha_max);
  // The tables depend on the molecule through these two radii alone, since alpha_min and x follow
  // from them. Molecules with the same extremes can reuse the tables.
  if (r_min != ws.table_r_min || r_max != ws.table_r_max) {
    ws.table_r_min = r_min;
    ws.table_r_max = r_max;
    build_gaussian_tables(alpha_min, r_max, x);
  }
  float* alpha = ws.exponent();
  float* height = ws.height();
  for (int i = 0; i < m; ++i) height[i] = shape_gaussian_height;
  gaussian_exponents(height, radius, alpha, m);
  const bool use_tree = m > shape_tree_threshold;
  // The tree outlives the call, so the previous molecule's points are cleared before this one's
  // are inserted. The compacted coordinates go in, so its results index the compacted atoms.
  if (use_tree) {
    kdtree_clear(ws.tree);
    kdtree_insert(xyz, 0, m, ws.tree);
  }

  const float p = shape_gaussian_height;
  const float ln_cutoff = ws.ln_cutoff;
  int next = 1;  // record 0 is not used
  // Must run before each use of next as an index. It may move ws.records, which invalidates any
  // reference held into that array.
  auto make_room = [&]() {
    if (next >= capacity) {
      capacity *= 2;
      ensure_gaussian_workspace(capacity);
    }
  };
  std::vector<int> candidates;
  float widest_reach = 0.0f;
  // Appends atom i's own gaussian, then its overlaps with the records of earlier atoms. Each
  // combination is thus formed once, at its highest atom. If three atoms all overlap, the order is
  // 0; 1, 01; 2, 02, 12, 012.
  for (int i = 0; i < m; ++i) {
    const float* ci = xyz + 3 * i;
    const float ai = alpha[i];
    make_room();
    const int g = next++;
    {
      gaussian_record& own = ws.records[g];
      // Until the final loop the volume field holds the natural logarithm of volume over cut-off,
      // so combining gaussians needs additions instead of exponentials.
      const float l = std::log(p * pi_15 / std::pow(ai, 1.5f)) - ln_cutoff;
      // q is the inverse of the overlap share with the widest atom gaussian. The last field is the
      // squared distance at which an overlap with that gaussian would fall to the cut-off, so no
      // narrower atom needs a longer reach. This is the exact form of (l + G) * H used for
      // overlaps below.
      const float q = (alpha_min + ai) / ai;
      own = gaussian_record{ai,   ci[0], ci[1], ci[2],
                            0.0f, 0,     l,     (l - std::log(std::pow(q, 1.5f) / p)) * q / alpha_min};
    }
    // Has to be set before the candidate loop: it is also the end of atom i - 1's record range.
    ws.first[i] = g;

    candidates.clear();
    if (use_tree) {
      // Search as far as the widest reach of any earlier atom: the reach test
      // below then keeps exactly the candidates of the direct path, only in
      // the tree's order. Atom i's own reach alone would miss overlaps of
      // high order, whose heights exceed an atom's.
      widest_reach = std::max(widest_reach, ws.records[g].radius);
      const float radius_search = std::sqrt(std::max(widest_reach, 0.0f)) * 1.000001f;
      const int found = kdtree_ball_search(ci, radius_search, ws.tree, i);
      candidates.assign(ws.tree.results, ws.tree.results + found);
    } else {
      for (int j = 0; j < i; ++j) candidates.push_back(j);
    }
    // Candidates must be below i, because first[j + 1] is set only for those atoms.
    for (const int j : candidates) {
      float d2 = 0.0f;
      // One test against atom j's own gaussian dismisses the whole block of overlaps stored behind
      // it.
      if (!within_reach(ci, ws.records[ws.first[j]], &d2)) continue;
      const int last = ws.first[j + 1];
      // Records appended in this loop belong to atom i and lie beyond last, so the range being
      // walked does not grow.
      for (int s = ws.first[j]; s < last; ++s) {
        if (!within_reach(ci, ws.records[s], &d2)) continue;
        // Copied by value because make_room may move the array before the fields are used again.
        const gaussian_record rs = ws.records[s];
        // The table argument is the exponent ratio u = rs.exponent / ai. F gives u / (u + 1), the
        // weight of rs in the new centre, and ai * f is the exponent of the distance decay. For
        // equal exponents f is about 0.5 and l = rs.volume - 0.05 - 0.5 * ai * d2.
        const int k = table_index(rs.exponent * x / ai);
        const float f = ws.F[k];
        const float l = rs.volume + ws.G[k] - ai * f * d2;
        // Positive l means a volume above the cut-off. The negated form drops NaN as well.
        if (!(l > 0.0f)) continue;
        make_room();
        const float a_new = ai + rs.exponent;
        // The reach against the widest atom gaussian, whose exponent ratio
        // is a_new / alpha_min.
        const int k2 = table_index(a_new * x / alpha_min);
        // The order grows by one with each atom added, so an overlap of two atoms has order 1 and
        // one of three has order 2. The final loop takes the sign from it.
        ws.records[next++] = gaussian_record{a_new,
                                             ci[0] + f * (rs.x - ci[0]),
                                             ci[1] + f * (rs.y - ci[1]),
                                             ci[2] + f * (rs.z - ci[2]),
                                             0.0f,
                                             rs.order + 1,
                                             l,
                                             (l + ws.G[k2]) * ws.H[k2]};
      }
    }
  }
  ws.first[m] = next;

  // Record 0 was never filled, so the count is one less than next and the copy below starts at
  // record 1.
  const int total = next - 1;
  for (int r = 1; r <= total; ++r) {
    gaussian_record& rec = ws.records[r];
    // Turns the stored logarithm back into a volume, rounded down to a table step. With r_max = 2,
    // a volume of 5 has l = 3.912, uses entry 672 and comes back as 4.98. A negative l gives 0.1,
    // and values above l_max give the largest atom's volume.
    float v = ws.E[table_index(rec.volume * ws.volume_scale)];
    if (rec.order % 2 != 0) v = -v;
    rec.volume = v;
    // Derives the height from the looked-up volume, so that weight and volume agree with each
    // other. The height stays positive; the sign is carried by the volume.
    rec.weight = std::fabs(v) * std::pow(rec.exponent / pi_f, 1.5f);
  }
  auto* out = static_cast<gaussian_record*>(
      malloc_Z_plain(molecule, total, sizeof(gaussian_record), "gspheres", *set));
  std::memcpy(out, ws.records + 1, static_cast<std::size_t>(total) * sizeof(gaussian_record));
  *set = out;
  *count = total;
  return 1;
}

int fill_sym3_index(float* t, float xxx, float yyy, float zzz, float xxy, float xxz, float xyy, float yyz,
                    float xzz, float yzz, float xyz) {
  // Component of each sorted index triple (i <= j <= k).
  auto value = [&](int i, int j, int k) {
    int idx[3] = {i, j, k};
    std::sort(idx, idx + 3);
    // Sorting makes the six orders of a triple equal, and the digits form one key: (2, 0, 1)
    // becomes 0, 1, 2 and key 12, which is xyz; (1, 0, 0) becomes key 1, which is xxy.
    const int key = 100 * idx[0] + 10 * idx[1] + idx[2];
    switch (key) {
      case 0: return xxx;
      case 111: return yyy;
      case 222: return zzz;
      case 1: return xxy;
      case 2: return xxz;
      case 11: return xyy;
      case 112: return yyz;
      case 22: return xzz;
      case 122: return yzz;
      default: return xyz;  // 12
    }
  };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) t[9 * i + 3 * j + k] = value(i, j, k);
  return 1;
}

// Axis numbers may repeat: a = b = 1, c = 0 takes axis 1 twice and axis 0 once. Because t is
// symmetric, the order of a, b and c does not matter beyond rounding.
float project_third_moment(const float* t, const float* axes, int a, int b, int c) {
  const float* u = axes + 3 * a;
  const float* v = axes + 3 * b;
  const float* w = axes + 3 * c;
  float s = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) s += u[i] * v[j] * w[k] * t[9 * i + 3 * j + k];
  return s;
}

int gaussian_moments(int count, const gaussian_record* set, shape_moment_set* out, float* centroid,
                     float* axes) {
  // m[0] volume; 1-3 first moments; 4-9 second (xx xy xz yy yz zz); 10-19
  // third (xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz).
  double m[20] = {};
  for (int g = 0; g < count; ++g) {
    const gaussian_record& r = set[g];
    // Size and sign are taken apart so that both builders' sets work: "bonds" stores overlap
    // volumes as positive, "full" stores them with the sign already applied. The order decides in
    // either case.
    const double v = std::fabs(static_cast<double>(r.volume)) * (r.order % 2 != 0 ? -1.0 : 1.0);
    const double x = r.x, y = r.y, z = r.z;
    // A gaussian of exponent e has variance 0.5 / e along each axis; h3 is three times that, as
    // the third moment needs. For exponent 0.5 and x = 2, h = 1 and h3 = 3, so the second moment
    // is 5 and the third is 14.
    const double h = 0.5 / r.exponent, h3 = 1.5 / r.exponent;
    const double terms[20] = {1.0,
                              x,
                              y,
                              z,
                              x * x + h,
                              x * y,
                              x * z,
                              y * y + h,
                              y * z,
                              z * z + h,
                              x * (x * x + h3),
                              y * (y * y + h3),
                              z * (z * z + h3),
                              y * (x * x + h),
                              z * (x * x + h),
                              x * (y * y + h),
                              z * (y * y + h),
                              x * (z * z + h),
                              y * (z * z + h),
                              x * y * z};
    for (int k = 0; k < 20; ++k) m[k] += v * terms[k];
  }
  // The results are given their empty-set values first, so the early return below leaves them
  // defined.
  std::memset(out, 0, sizeof *out);
  for (int k = 0; k < 3; ++k) centroid[k] = 0.0f;
  for (int k = 0; k < 9; ++k) axes[k] = k % 4 == 0 ? 1.0f : 0.0f;
  // A set without volume (no gaussians) has no centre and no moments.
  if (!(m[0] != 0.0) || !std::isfinite(m[0])) return 1;
  // Dividing by the volume turns the sums into means, so m[1] to m[3] become the centroid. m[0]
  // itself stays a volume.
  for (int k = 1; k < 20; ++k) m[k] /= m[0];
  const double c[3] = {m[1], m[2], m[3]};
  const double S[3][3] = {{m[4], m[5], m[6]}, {m[5], m[7], m[8]}, {m[6], m[8], m[9]}};

  float cov[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[3 * i + j] = static_cast<float>(S[i][j] - c[i] * c[j]);
  float lambda[3], vec[9];
  jacobi_symmetric(cov, 3, lambda, vec);
  // The solver returns eigenvectors in columns, while axes holds one per row, so this transposes.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) axes[3 * i + k] = vec[3 * k + i];

  // Moves a third moment from the origin to the centroid. For a body without spread at x = 2, s3 =
  // 8, S = 4 and c = 2 give 8 - 24 + 16 = 0, as they should.
  auto t_iii = [&](int i, double s3) { return s3 - 3.0 * c[i] * S[i][i] + 2.0 * c[i] * c[i] * c[i]; };
  // i is the repeated index, so xyy is passed as (1, 0) and not as (0, 1).
  auto t_iij = [&](int i, int j, double s3) {
    return s3 - 2.0 * c[i] * S[i][j] - c[j] * S[i][i] + 2.0 * c[i] * c[i] * c[j];
  };
  const double xyz = m[19] - c[0] * S[1][2] - c[1] * S[0][2] - c[2] * S[0][1] + 2.0 * c[0] * c[1] * c[2];
  float T[27];
  fill_sym3_index(T, static_cast<float>(t_iii(0, m[10])), static_cast<float>(t_iii(1, m[11])),
                  static_cast<float>(t_iii(2, m[12])), static_cast<float>(t_iij(0, 1, m[13])),
                  static_cast<float>(t_iij(0, 2, m[14])), static_cast<float>(t_iij(1, 0, m[15])),
                  static_cast<float>(t_iij(1, 2, m[16])), static_cast<float>(t_iij(2, 0, m[17])),
                  static_cast<float>(t_iij(2, 1, m[18])), static_cast<float>(xyz));

  // Orient each axis towards its positive third moment, keeping the product
  // of the three signs positive.
  float sign[3];
  for (int i = 0; i < 3; ++i) sign[i] = project_third_moment(T, axes, i, i, i) > 0.0f ? 1.0f : -1.0f;
  // The solver's axes come from rotations of the unit matrix and are right-handed; an even number
  // of flips keeps them so. With signs +, -, + the third becomes -, so axis 2 may end up pointing
  // against its own third moment.
  if (sign[0] * sign[1] * sign[2] < 0.0f) sign[2] = -sign[2];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) axes[3 * i + k] *= sign[i];

  // T stays in the original frame and is projected on demand, so these calls must come after the
  // axes have received their signs.
  auto t = [&](int a, int b, int cc) { return project_third_moment(T, axes, a, b, cc); };
  out->volume = static_cast<float>(m[0]);
  // The eigenvalues are not sorted; second[i] belongs to row i of axes.
  for (int i = 0; i < 3; ++i) out->second[i] = lambda[i];
  out->third[0] = t(0, 0, 0) + t(1, 1, 0) + t(2, 2, 0);
  out->third[1] = t(0, 0, 1) + t(1, 1, 1) + t(2, 2, 1);
  out->third[2] = t(0, 0, 2) + t(1, 1, 2) + t(2, 2, 2);
  out->third[3] = 1.5f * (0.6666f * t(2, 2, 2) - t(0, 0, 2) - t(1, 1, 2));
  out->third[4] = 0.6123725f * (4.0f * t(2, 2, 0) - t(0, 0, 0) - t(1, 1, 0));
  out->third[5] = 0.6123725f * (4.0f * t(2, 2, 1) - t(1, 1, 1) - t(0, 0, 1));
  out->third[6] = 1.936492f * (t(0, 0, 2) - t(1, 1, 2));
  out->third[7] = 3.872983f * t(0, 1, 2);
  out->third[8] = 0.7905649f * (t(0, 0, 0) - 3.0f * t(1, 1, 0));
  out->third[9] = 0.7905649f * (3.0f * t(0, 0, 1) - t(1, 1, 1));
  for (int k = 0; k < 3; ++k) centroid[k] = static_cast<float>(c[k]);
  return 1;
}

int make_molecule_gaussians(object_handle molecule, shape_moment_set* out, const char* kind,
                            int keep_hydrogens) {
  std::memset(out, 0, sizeof *out);
  // Hydrogens are kept for exactly 1; any other value drops them.
  const int drop = keep_hydrogens == 1 ? 0 : 1;
  gaussian_record* set = nullptr;
  int count = 0;
  int made = 0;
  if (kind != nullptr && std::strcmp(kind, "atoms") == 0)
    made = make_atom_gaussians(molecule, 0, drop, &set, &count);
  else if (kind != nullptr && std::strcmp(kind, "bonds") == 0)
    made = make_atom_gaussians(molecule, 1, drop, &set, &count);
  else if (kind != nullptr && std::strcmp(kind, "full") == 0)
    made = make_full_gaussians(molecule, drop, &set, &count);
  else
    return 0;
  float centroid[3], axes[9];
  // A builder that returned 0 is treated like an empty set: the moments stay 0 and the function
  // still returns 1. Only an unknown kind gives 0.
  gaussian_moments(made == 1 ? count : 0, set, out, centroid, axes);
  // The block was allocated under the molecule, so it is released through that owner. The shared
  // workspaces remain for the next call.
  if (set != nullptr) release_pointer(molecule, set);
  return 1;
}

int molecule_gaussian_frame(object_handle molecule, const char* kind, shape_moment_set* out) {
  return make_molecule_gaussians(molecule, out, kind, 0);
}

}  // namespace pbq
