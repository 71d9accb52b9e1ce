// The area object (object type 8, "area"): the solvent-accessible surface of
// one molecule object from dots on the atoms' spheres enlarged by a probe
// radius, as atom areas, a total and, when asked, area forces.
//
// Area forces are true forces: component c of atom j is -dA/dx_jc, minus the
// derivative of the total area A with respect to the atom's coordinate. An
// energy term s*A therefore has the gradient -s times these values.
//
// Two exposure measures exist. The default, gaussian mode, weights each dot
// by exp(-b s), s the sum of the other atoms' gaussian densities at the dot,
// which makes the area a smooth function of the coordinates and gives it
// forces; dot mode counts the dots outside every other sphere.
//
// Return convention of the accessors: -1 for a handle that names no area
// object (after the line "illegitimate handle!: %d"), otherwise as stated.
// Data arguments come first, the handle last. Everything runs on one thread:
// the calculation's parameters and its exponential table are process-wide.
#pragma once

#include <cstdint>

#include "pbq/foundation/object.h"

namespace pbq {

struct area_object {
  static constexpr int type_tag = tag::area;
  static constexpr const char* type_name = "area";
  static constexpr int growth_step = 100;

  std::int32_t molecule, molecule_set;
  std::int32_t spare0[2];
  std::int32_t mode, mode_set;  // 1 gaussian exposure, 0 dots; unset: gaussian
  float param_b;
  std::int32_t param_b_set;
  std::int32_t spare1[4];
  float param_d;
  std::int32_t param_d_set;
  std::int32_t spare2[2];
  float probe;  // 1.4 on a new object, not set
  std::int32_t probe_set;
  float gaussian_p;
  std::int32_t gaussian_p_set;
  std::int32_t sphere_level, sphere_level_set;
  std::int32_t point_count, point_count_set;
  std::int32_t all_carbon, all_carbon_set;
  float total;
  std::int32_t total_set;
  float* atom_area;  // "area.atom_area", one per atom
  std::int32_t atom_area_count;
  float* atom_force;  // "area.atom_force", x y z per atom, appended per calculation
  std::int32_t atom_force_count;
  float* radial_force;  // "area.radial_force", one per atom, appended
  std::int32_t radial_force_count;
  std::int32_t spare3[2];
  std::int32_t force_flag, force_flag_set;
  std::int32_t radial_flag, radial_flag_set;
  std::int32_t spare4[2];
  std::int32_t save_points;
  std::int32_t spare5;
};

// Lifecycle.
int register_area_type();
object_handle new_area_object();
// Clears record `index` of the type's array: every field 0, the probe 1.4.
void clear_area_object(int index);
// 1 when the object was deleted, else 0.
int delete_area_object(object_handle handle);

// Setters: store the value and its is-set word; 1.
int set_area_molecule(object_handle molecule, object_handle handle);
int set_area_sphere_level(int level, object_handle handle);
int set_area_point_count(int count, object_handle handle);
int set_area_total(float total, object_handle handle);
int set_area_force_flag(int flag, object_handle handle);
// 1 gaussian exposure, 0 hard dots.
int set_area_mode(int mode, object_handle handle);

// Is-set words.
int area_molecule_is_set(object_handle handle);
int area_mode_is_set(object_handle handle);
int area_param_b_is_set(object_handle handle);
int area_param_d_is_set(object_handle handle);
int area_probe_is_set(object_handle handle);
int area_gaussian_p_is_set(object_handle handle);
int area_sphere_level_is_set(object_handle handle);
int area_all_carbon_is_set(object_handle handle);

// Getters: copy the value and answer 1 when it is set, else 0 and nothing
// copied.
int get_area_molecule(object_handle* out, object_handle handle);
int get_area_param_b(float* out, object_handle handle);
int get_area_param_d(float* out, object_handle handle);
int get_area_probe(float* out, object_handle handle);
int get_area_gaussian_p(float* out, object_handle handle);
int get_area_sphere_level(int* out, object_handle handle);
int get_area_all_carbon(int* out, object_handle handle);
int get_area_total(float* out, object_handle handle);
int get_area_force_flag(int* out, object_handle handle);
int get_area_radial_flag(int* out, object_handle handle);
// The mode when set, else 0.
int get_area_mode(object_handle handle);
int get_area_save_points(object_handle handle);

// Results. set_area_atom_area stores the area of atom `index` in
// "area.atom_area" (sized to the molecule's atom count and cleared whole when
// that count changed); 0 when the molecule has no atom count or the index is
// outside it. The add operations append one value ("area.atom_force",
// "area.radial_force"). get_area_atom_force answers 1 and entry `index` of
// the appended area forces (-dA/dx, see above) when 0 <= index < count,
// else 0.
int set_area_atom_area(float area, int index, object_handle handle);
int add_area_atom_force(float value, object_handle handle);
int add_area_radial_force(float value, object_handle handle);
int get_area_atom_force(float* out, int index, object_handle handle);

// Read access to the record (null for a handle that names no area object).
// The address is valid until the next area object is made or deleted.
const area_object* find_area_object(object_handle handle);

// V := 4 pi / (3 p) from the process-wide gaussian height p.
void init_area_constants();

// Computes the areas of the object's molecule: each atom's area
// ("area.atom_area"), the total and, with the forces flag at 1 or more in
// gaussian mode, appends 3 area forces per atom (x, y, z, atom by atom) to
// "area.atom_force". Hydrogens (element code 'H') get no dots and bury
// nothing unless the all-carbon option is on. The sphere level selects the
// dots: unset, the 162 built-in directions; n >= 0 the 20 x 4^n icosahedral
// set (n clamped to 5); -L the "tri" set of level L (L clamped to 71).
// Prints a line and writes no result when the object has no molecule, the
// molecule no coordinates or (gaussian mode) no atom a radius; a handle that
// names no area object gets the illegitimate-handle line. Returns 0.
int km_area(object_handle handle);

// The process-wide exponential table of the gaussian mode, for inspection:
// table[k] = p exp(-(k + 1/2) step) for k < entries, covering arguments up to
// 40 times the largest exponent it was built for. Null before the first
// gaussian calculation.
struct area_exp_table_view {
  const float* table;
  int entries;
  float largest_exponent;
  float step;
};
area_exp_table_view area_exp_table();

}  // namespace pbq
