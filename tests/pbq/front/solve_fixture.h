// A calculation object with a filled run state, so that the solve can be
// driven without the command interpreter.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "pbq/foundation/memtable.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/result_list.h"
#include "pbq/front/solve.h"

struct test_atom {
  float x, y, z, q, r;
};

// The atoms of a PQR file: the last five fields of each ATOM line are x, y,
// z, charge and radius.
inline std::vector<test_atom> read_pqr(const std::string& path) {
  std::vector<test_atom> atoms;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return atoms;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "ATOM", 4) != 0) continue;
    std::vector<float> v;
    for (char* t = std::strtok(line, " \t\r\n"); t; t = std::strtok(nullptr, " \t\r\n"))
      v.push_back(std::strtof(t, nullptr));
    const std::size_t n = v.size();
    if (n >= 8) atoms.push_back({v[n - 5], v[n - 4], v[n - 3], v[n - 2], v[n - 1]});
  }
  std::fclose(f);
  return atoms;
}

class SolveTest : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    handle_ = pbq::pbq_create();
  }
  void TearDown() override {
    pbq::pbq_free(handle_);
    FrontTest::TearDown();
  }

  // A fresh run state on the object: the atoms as named allocations, a grid
  // of n points per axis and spacing h centred at the origin.
  void prepare(pbq::RunState& rs, const std::vector<test_atom>& atoms, float h, int n) {
    rs = pbq::RunState{};
    rs.handle = handle_;
    const int count = static_cast<int>(atoms.size());
    rs.atoms = pbq::malloc_Z_of<pbq::atom_record>(handle_, pbq::malloc_zeroed, count, nullptr, "atoms");
    rs.atom_radii = pbq::malloc_Z_of<float>(handle_, pbq::malloc_zeroed, count, nullptr, "radii");
    rs.atom_charges = pbq::malloc_Z_of<float>(handle_, pbq::malloc_zeroed, count, nullptr, "charge");
    for (int a = 0; a < count; ++a) {
      rs.atoms[a].x = atoms[a].x;
      rs.atoms[a].y = atoms[a].y;
      rs.atoms[a].z = atoms[a].z;
      rs.atom_radii[a] = atoms[a].r;
      rs.atom_charges[a] = atoms[a].q;
    }
    rs.atom_count = count;
    rs.potential_grid = pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, n, n, n, h);
    rs.request.centre_set = 1;
    rs.request.dimensions_given = 1;
    rs.request.spacing_given = 1;
    std::strcpy(rs.run_macro_type, "forces");
  }

  // A Born ion: charge 1, radius 2 A at the centre of a 49^3 grid of
  // 0.25 A, van der Waals surface at 1 : 78.54 with harmonic faces.
  void born_ion(pbq::RunState& rs) {
    prepare(rs, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}}, 0.25f, 49);
    vanderwaals(rs, 1.0f, 78.54f);
    std::strcpy(rs.smoothing_name, "harmonic");
  }
  // Villin's atoms on a 65^3 grid of 0.5 A around the protein, van der
  // Waals surface at 1 : 80 with the named faces.
  void villin_vdw(pbq::RunState& rs, const std::vector<test_atom>& atoms, const char* smoothing) {
    prepare(rs, atoms, 0.5f, 65);
    rs.potential_grid.center_x = 24.825f;
    rs.potential_grid.center_y = 23.18f;
    rs.potential_grid.center_z = 18.755f;
    vanderwaals(rs, 1.0f, 80.0f);
    std::strcpy(rs.smoothing_name, smoothing);
  }

  // The models as the interpreter leaves them.
  static void vanderwaals(pbq::RunState& rs, float epsin, float epsout) {
    set_model(rs, "vanderwaals");
    rs.probe_radius = 0.0f;
    rs.epsin = epsin;
    rs.epsout = epsout;
    rs.boundary_type = 2;
  }
  static void gaussian(pbq::RunState& rs, float epsin, float epsout) {
    set_model(rs, "gaussian exponential");
    rs.default_ab = 1;
    rs.epsin = epsin;
    rs.epsout = epsout;
    rs.boundary_type = 1;
    rs.atom_interpolation = 1;
  }
  static void set_model(pbq::RunState& rs, const char* name) {
    if (!rs.model_name)
      rs.model_name = pbq::malloc_Z_of<char>(rs.handle, pbq::malloc_zeroed, 40, nullptr, "grid.name");
    std::strcpy(rs.model_name, name);
  }

  static pbq::control_action solve_action(int iterations = 0, float convergence = 0.0f) {
    pbq::control_action a{};
    std::strcpy(a.type, "solve");
    a.first = iterations;
    a.value = convergence;
    return a;
  }

  // Runs one solve and answers its solvation energy d (kT).
  float solve(pbq::RunState& rs, const pbq::control_action& action) {
    pbq::after_action(rs, action);
    return rs.grid_energy - rs.uniform_energy;
  }

  std::vector<float> stored_forces() {
    std::vector<float> f;
    float v = 0.0f;
    for (int i = 0; pbq::pbq_get_force(&v, i, handle_) == 1; ++i) f.push_back(v);
    return f;
  }

  pbq::object_handle handle_ = 0;
};
