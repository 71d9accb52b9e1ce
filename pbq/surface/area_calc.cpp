// The area calculation of the area object: dots on every atom's enlarged
// sphere, buried first by the atom's close neighbours and then by the atoms of
// the proximity-grid cell each surviving dot falls in.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/foundation/units.h"
#include "pbq/grid/grid_record.h"
#include "pbq/grid/sphere_map.h"
#include "pbq/molecule/elements.h"
#include "pbq/molecule/molecule.h"
#include "pbq/surface/area_object.h"
#include "pbq/surface/sphere_points.h"

namespace pbq {
namespace {

// Parameters shared by every calculation of the process. A setting found on
// an area object is written here and stays for later objects.
struct area_parameters {
  double p = 2.7;       // height of the atomic gaussians
  double b = 440.0;     // scale of the burial sum in the exposure
  double probe = 1.4;   // added to every atomic radius
  double d = 0.015;     // a dot whose burial sum exceeds d is buried
  float range = 40.0f;  // the table covers arguments up to range x the largest exponent
  float density = 200.0f;
  double volume = 0.0;  // V = 4 pi / (3 p)
  double volume_23 = 0.0;
  int sphere_level = 0;  // the level of the last calculation that set one
  // The exponential table: table[k] = p exp(-(k + 1/2) J), k < entries.
  float* table = nullptr;
  int entries = 0;
  float largest_exponent = 0.0f;
};

area_parameters params;

// The tracked blocks are freed by the reset itself; only forget them.
void forget_area_parameters() { params = area_parameters{}; }

void hook_reset() {
  static const bool hooked = (register_reset_hook(&forget_area_parameters), true);
  (void)hooked;
}

// Squared distances below which two atoms are close neighbours.
constexpr float gaussian_close_contact = 10.0f;
constexpr float dot_close_contact = 4.0f;
// Radius that keeps an atom out of the proximity lists.
constexpr float excluded_radius = -1000.0f;
constexpr float four_pi_area = 4.0f * pi_five_decimals_f;
constexpr float exponent_constant = 10.44661081647967f;

// A named block of the owner's table, re-used by the next calculation.
template <class T>
T* block(object_handle owner, std::int64_t count, const char* name, int mode = malloc_plain) {
  T* old = static_cast<T*>(find_pointer_by_name(name, owner));
  return malloc_Z_of<T>(owner, mode, std::max<std::int64_t>(count, 1), old, name);
}

// Lookup of p exp(-y) in the table; 0 beyond its range (and for NaN).
struct exp_lookup {
  const float* table;
  int entries;
  float inv_step;
  float operator()(float y) const {
    const float f = inv_step * y;
    return f < static_cast<float>(entries) ? table[static_cast<int>(f)] : 0.0f;
  }
};

// Makes the table for the largest exponent m unless the one there covers it.
exp_lookup ensure_exp_table(float m) {
  if (params.table == nullptr || m > params.largest_exponent) {
    // With no exponent at all the table still serves the exposure lookups.
    const float e = m > 0.0f ? m : 1.0f;
    const int w = std::max(1, static_cast<int>(params.range * e * params.density));
    const std::int64_t bytes = static_cast<std::int64_t>(w + 1) * sizeof(float);
    params.table = static_cast<float*>(params.table ? km_realloc(params.table, bytes) : km_malloc(bytes));
    params.entries = w;
    params.largest_exponent = e;
    const float step = params.range * e / static_cast<float>(w);
    int k = 0;
    for (; k < w; ++k) {
      const float x = static_cast<float>(k) * step + step / 2.0f;
      const float v = static_cast<float>(params.p * std::exp(-static_cast<double>(x)));
      if (v < 1e-8f) break;
      params.table[k] = v;
    }
    for (; k < w; ++k) params.table[k] = 0.0f;
    params.table[w] = static_cast<float>(params.p * std::exp(-static_cast<double>(params.range * e)));
  }
  const float step = params.range * params.largest_exponent / static_cast<float>(params.entries);
  return exp_lookup{params.table, params.entries, 1.0f / step};
}

inline float dist2(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// The unit directions of the dots as 3 floats each, chosen by the sphere
// level: unset, the built-in set; n >= 0 the icosahedral set of level n;
// -L the "tri" set of level L.
int make_dot_directions(const area_object& a, object_handle handle, std::vector<float>& dirs) {
  if (!a.sphere_level_set) {
    const float* set = builtin_sphere_points();
    dirs.assign(set, set + 3 * builtin_sphere_point_count);
    return builtin_sphere_point_count;
  }
  params.sphere_level = std::min(a.sphere_level, max_icosahedral_level);
  const int level = params.sphere_level;
  int n = 0;
  if (level < 0) {
    const int rings = std::min(-level, max_ring_level);
    const int want = sphere_points_count("tri", rings);
    float* f = block<float>(handle, 3 * static_cast<std::int64_t>(want), "fVertices");
    sphere_points(f, &n, "tri", rings);
    double* v = block<double>(handle, 3 * static_cast<std::int64_t>(n), "Vertices");
    for (int k = 0; k < 3 * n; ++k) v[k] = f[k];
    dirs.assign(f, f + 3 * n);
  } else {
    double* normals = static_cast<double*>(find_pointer_by_name("normals", handle));
    if (normals != nullptr) normals = static_cast<double*>(release_pointer(handle, normals));
    icosahedral_normals(level, &n, &normals, handle);
    dirs.resize(3 * static_cast<std::size_t>(n));
    for (int k = 0; k < 3 * n; ++k) dirs[k] = static_cast<float>(normals[k]);
  }
  return n;
}

}  // namespace

void init_area_constants() { params.volume = 4.0 * pi / (3.0 * params.p); }

area_exp_table_view area_exp_table() {
  if (params.table == nullptr) return {nullptr, 0, 0.0f, 0.0f};
  return {params.table, params.entries, params.largest_exponent,
          params.range * params.largest_exponent / static_cast<float>(params.entries)};
}

int km_area(object_handle handle) {
  hook_reset();
  const area_object* rec = find_area_object(handle);
  if (rec == nullptr) {
    illegitimate_handle(handle);
    return 0;
  }
  const area_object a = *rec;  // settings; results go through the accessors

  const bool gaussian = !a.mode_set || a.mode != 0;
  const float close_contact = gaussian ? gaussian_close_contact : dot_close_contact;
  init_area_constants();
  const bool forces = a.force_flag_set && a.force_flag >= 1;
  const bool radial = forces && a.radial_flag_set && a.radial_flag >= 1;
  const bool saving = a.save_points != 0;
  if (a.probe_set) params.probe = a.probe;
  if (a.param_b_set) params.b = a.param_b;
  if (a.param_d_set) params.d = a.param_d;
  if (a.gaussian_p_set) params.p = a.gaussian_p;
  const bool all_carbon = a.all_carbon_set && a.all_carbon != 0;
  const float probe = static_cast<float>(params.probe);

  if (!a.molecule_set) {
    toolkit_print("No molecule associated with area handle \n");
    return 0;
  }
  const object_handle mol = a.molecule;
  int n = 0;
  if (km_get_molecule_atom_count(&n, mol) != 1) n = 0;
  if (km_has_molecule_coordinates(mol) != 1) {
    toolkit_print("Area object has molecule with no coordinates!\n");
    return 0;
  }

  // Element codes, coordinates and radii of the atoms.
  char* element = static_cast<char*>(malloc_Z_plain(mol, std::max(n, 1), 1, "el_name:km_area",
                                                    find_pointer_by_name("el_name:km_area", mol)));
  std::memset(element, 0, static_cast<std::size_t>(std::max(n, 1)));
  if (all_carbon) {
    std::memset(element, 'C', static_cast<std::size_t>(n));
  } else {
    if (km_has_molecule_elements(mol) != 1) assign_elements(mol);
    if (km_has_molecule_elements(mol) == 1) km_get_molecule_elements(element, mol);
  }
  auto is_hydrogen = [&](int i) { return !all_carbon && element[i] == 'H'; };

  float* pos = block<float>(handle, 3 * static_cast<std::int64_t>(n), "apos:km_area");
  km_get_molecule_coordinates(pos, mol);
  float* radius = block<float>(handle, n, "radii:km_area");
  std::fill(radius, radius + std::max(n, 1), 0.0f);
  if (km_has_molecule_radii(mol) != 1) assign_radii_by_element(mol);
  if (km_has_molecule_radii(mol) == 1) km_get_molecule_radii(radius, mol);
  float* srad = block<float>(handle, n, "srad:km_area");
  std::int32_t* arad = block<std::int32_t>(handle, n, "arad:km_area");
  for (int i = 0; i < n; ++i) {
    srad[i] = (radius[i] + probe) * (radius[i] + probe);
    arad[i] = -1;
  }

  // Gaussian exponents and the exponential table.
  float* force = nullptr;
  float* radial_force = nullptr;
  float* alpha = nullptr;
  exp_lookup lookup{};
  if (gaussian) {
    if (forces) {
      force = block<float>(handle, 6 * static_cast<std::int64_t>(n), "g_force:km_area");
      std::fill(force, force + 3 * n, 0.0f);
    }
    if (radial) {
      radial_force = block<float>(handle, 2 * static_cast<std::int64_t>(n), "g_radial_force:km_area");
      std::fill(radial_force, radial_force + n, 0.0f);
    }
    params.volume_23 = std::pow(params.volume, 2.0 / 3.0);
    alpha = block<float>(handle, n, "exponent:km_area");
    int with_radius = 0;
    float largest = 0.0f;
    for (int i = 0; i < n; ++i) {
      alpha[i] = 0.0f;
      if (radius[i] == 0.0f) continue;
      ++with_radius;
      if (is_hydrogen(i)) continue;
      const float r = radius[i] + probe;
      alpha[i] = static_cast<float>(exponent_constant / (params.volume_23 * r * r));
      largest = std::max(largest, alpha[i]);
    }
    if (with_radius == 0) {
      toolkit_print("there are no atoms of non-zero radii! radii must be assigned\n");
      return 0;
    }
    lookup = ensure_exp_table(largest);
  }
  const float b = static_cast<float>(params.b);
  const float d = static_cast<float>(params.d);
  const float p = static_cast<float>(params.p);

  // The dots.
  std::vector<float> dirs;
  const int dots = make_dot_directions(a, handle, dirs);
  set_area_point_count(dots, handle);
  std::int32_t* dot_index = block<std::int32_t>(handle, dots, "rad_index");
  std::int32_t* dot_cell = block<std::int32_t>(handle, dots, "pplist:km_area");
  float* dot_pos = block<float>(handle, 3 * static_cast<std::int64_t>(dots), "scoord:km_area");
  float* dot_s = gaussian ? block<float>(handle, dots, "g_save:km_area") : nullptr;
  float* saved_dots = nullptr;
  float* saved_strength = nullptr;
  std::int32_t* saved_index = nullptr;
  std::int64_t saved = 0;
  if (saving) {
    const std::int64_t all = static_cast<std::int64_t>(n) * dots;
    saved_dots = block<float>(handle, 3 * all, "g_dots:km_area");
    saved_index = block<std::int32_t>(handle, n, "g_saved_index:km_area", malloc_zeroed);
    if (gaussian) saved_strength = block<float>(handle, all, "g_strength:km_area");
  }

  // Cell lists of the atoms that can bury: hydrogens (unless all atoms count
  // as carbon) and atoms without radius are left out.
  std::vector<float> list_radius(radius, radius + n);
  for (int i = 0; i < n; ++i)
    if (is_hydrogen(i) || list_radius[i] == 0.0f) list_radius[i] = excluded_radius;
  grid_record grid{};
  grid.ival = static_cast<std::int32_t*>(find_pointer_by_name("prox_grid", handle));
  std::int32_t* list = static_cast<std::int32_t*>(find_pointer_by_name("prox_list", handle));
  const int made =
      make_proximity_grid(handle, pos, list_radius.data(), n, gaussian ? probe + 1.5f : probe + 1.1f, &grid,
                          gaussian ? 1.4f : 1.6f, 2.0f, item_coordinates, &list);
  static const std::int32_t empty_list[1] = {0};
  const std::int32_t* cells = list;
  if (made != 1) {
    grid.ival = nullptr;  // every lookup then finds the empty list
    cells = empty_list;
  }

  std::vector<std::int32_t> close;  // close neighbours of the current atom
  std::vector<float> close_srad;
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    if (is_hydrogen(i)) {
      set_area_atom_area(0.0f, i, handle);
      continue;
    }
    const float* xi = pos + 3 * i;
    std::int32_t own_cell = 0;
    grid_int_values_at_points(xi, 1, &grid, item_coordinates, &own_cell);
    if (own_cell == 0) toolkit_print("FLAGGING ERROR %f %f %f\n", xi[0], xi[1], xi[2]);
    close.clear();
    close_srad.clear();
    for (int q = own_cell; cells[q] != 0; ++q) {
      const int j = cells[q] - 1;
      if (j == i || dist2(xi, pos + 3 * j) >= close_contact) continue;
      close.push_back(j);
      close_srad.push_back(srad[j]);
      srad[j] = 0.0f;
      arad[j] = i;
    }
    const float own_srad = srad[i];
    srad[i] = 0.0f;
    arad[i] = i;
    const float R = radius[i] + probe;
    const int nclose = static_cast<int>(close.size());

    // First filter: the close neighbours bury most dots.
    int surviving = 0;
    for (int k = 0; k < dots; ++k) {
      float pt[3] = {xi[0] + R * dirs[3 * k], xi[1] + R * dirs[3 * k + 1], xi[2] + R * dirs[3 * k + 2]};
      bool buried = false;
      float s = 0.0f;
      for (int c = 0; c < nclose && !buried; ++c) {
        const float r2 = dist2(pt, pos + 3 * close[c]);
        if (gaussian) {
          s += lookup(alpha[close[c]] * r2);
          buried = s > d;
        } else {
          buried = r2 < close_srad[c];
        }
      }
      if (buried) continue;
      std::memcpy(dot_pos + 3 * surviving, pt, sizeof pt);
      dot_index[surviving] = k;
      if (gaussian) dot_s[surviving] = s;
      ++surviving;
    }
    grid_int_values_at_points(dot_pos, surviving, &grid, item_coordinates, dot_cell);

    // Second filter: the atoms of each dot's cell.
    const double before = total;
    const float w0 =
        gaussian ? static_cast<float>(1.0 / params.p) * R * R * four_pi_area / static_cast<float>(dots)
                 : four_pi_area * R * R / static_cast<float>(dots);
    for (int m = 0; m < surviving; ++m) {
      const float* pt = dot_pos + 3 * m;
      const std::int32_t first = dot_cell[m];
      if (!gaussian) {
        bool buried = false;
        for (int q = first; cells[q] != 0 && !buried; ++q) {
          const int j = cells[q] - 1;
          if (arad[j] == i) continue;
          buried = dist2(pt, pos + 3 * j) < srad[j];
        }
        if (buried) continue;
        total += w0;
        if (saving) {
          std::memcpy(saved_dots + 3 * saved, pt, 3 * sizeof(float));
          ++saved;
          ++saved_index[i];
        }
        continue;
      }
      const float* u = dirs.data() + 3 * dot_index[m];
      float s = forces ? 0.0f : dot_s[m];
      bool buried = false;
      for (int q = first; cells[q] != 0 && !buried; ++q) {
        const int j = cells[q] - 1;
        if (forces ? j == i : arad[j] == i) continue;
        const float r2 = dist2(pt, pos + 3 * j);
        const float t = lookup(alpha[j] * r2);
        s += t;
        if (forces) {
          const float g = 2.0f * alpha[j] * t;
          float* scratch = force + 3 * n + 3 * j;
          for (int c = 0; c < 3; ++c) scratch[c] = (pt[c] - pos[3 * j + c]) * g;
          if (radial) {
            const float along = (pt[0] - pos[3 * j]) * u[0] + (pt[1] - pos[3 * j + 1]) * u[1] +
                                (pt[2] - pos[3 * j + 2]) * u[2];
            radial_force[n + j] = -r2 * g / (radius[j] + probe) + g * along;
          }
        }
        buried = s > d;
      }
      if (buried) continue;
      const float strength = lookup(b * s);
      const float w = w0 * strength;
      total += w;
      if (radial) radial_force[i] += 2.0f * w / R;
      if (forces) {
        // The weight falls as exp(-b s): each walked atom's pull on the dot
        // is b w ds/dx_j, and the dot (carried by atom i) feels the opposite.
        const float wb = w * b;
        for (int q = first; cells[q] != 0; ++q) {
          const int j = cells[q] - 1;
          if (j == i) continue;
          const float* scratch = force + 3 * n + 3 * j;
          for (int c = 0; c < 3; ++c) {
            force[3 * j + c] += wb * scratch[c];
            force[3 * i + c] -= wb * scratch[c];
          }
          if (radial) radial_force[j] += wb * radial_force[n + j];
        }
      }
      if (saving && w > 0.0f) {
        std::memcpy(saved_dots + 3 * saved, pt, 3 * sizeof(float));
        saved_strength[saved] = strength / p;
        ++saved;
        ++saved_index[i];
      }
    }
    set_area_atom_area(static_cast<float>(total - before), i, handle);
    srad[i] = own_srad;
    for (int c = 0; c < nclose; ++c) srad[close[c]] = close_srad[c];
  }

  set_area_total(static_cast<float>(total), handle);
  if (gaussian) {
    if (forces)
      for (int k = 0; k < 3 * n; ++k) add_area_atom_force(force[k], handle);
    if (radial)
      for (int i = 0; i < n; ++i) add_area_radial_force(radial_force[i], handle);
  }
  return 0;
}

}  // namespace pbq
