// The command loop of a run: every section but the multi-run macros, the
// actions other than the solve, and the close of the run.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/units.h"
#include "pbq/foundation/util.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/descriptors.h"
#include "pbq/front/macros.h"
#include "pbq/front/run.h"
#include "pbq/front/solve.h"
#include "pbq/grid/boundary_potential.h"
#include "pbq/grid/grid_files.h"
#include "pbq/grid/grid_interp.h"
#include "pbq/grid/grid_setup.h"
#include "pbq/molecule/atom_utils.h"
#include "pbq/molecule/structure_read.h"
#include "pbq/molecule/structure_write.h"

namespace pbq {
namespace {

// An exact, case-sensitive match. Neither pointer may be null.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Copies what fits and always terminates.
void copy_text(char* dst, std::size_t capacity, const char* src) { std::snprintf(dst, capacity, "%s", src); }

// The 60 proper rotations of an icosahedron with a five-fold axis along z
// and a two-fold axis along x, generated once: entries 1-5 the turns about
// z, 46-50 the half-turns about the axes in the xy-plane, the others the
// rest of the group in the order the closure finds them.
struct rotation_table {
  // Each matrix is stored row by row and multiplies a column vector, which is how rotate_atoms
  // applies it.
  float m[60][9];
  rotation_table() {
    using mat = std::array<double, 9>;
    auto mul = [](const mat& a, const mat& b) {
      mat c{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
      return c;
    };
    // The axis-angle formula, valid only for an axis of unit length. The vertex passed below is
    // built from sines and cosines and so has length 1.
    auto about = [](const double axis[3], double angle) {
      const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
      const double x = axis[0], y = axis[1], z = axis[2];
      return mat{t * x * x + c,     t * x * y - s * z, t * x * z + s * y, t * x * y + s * z, t * y * y + c,
                 t * y * z - s * x, t * x * z - s * y, t * y * z + s * x, t * z * z + c};
    };
    // Products of the same rotation reached by different paths differ by rounding only, while two
    // distinct members of the group differ by far more than this tolerance.
    auto same = [](const mat& a, const mat& b) {
      for (int i = 0; i < 9; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-6) return false;
      return true;
    };
    constexpr double pi = pbq::pi;
    // Turns about z, stored with first row (cos a, sin a, 0).
    auto z_turn = [](double a) {
      // The sine signs are opposite to those of about(), so z_turn(a) equals about() round z with
      // the angle -a. Mixing the two up would change which number stands for which rotation.
      return mat{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
    };
    auto half_turn = [](double a) {  // about the axis at azimuth a in the xy-plane
      return mat{std::cos(2 * a), std::sin(2 * a), 0, std::sin(2 * a), -std::cos(2 * a), 0, 0, 0, -1};
    };
    // Fixed holds the final numbering and taken marks its filled slots. The ten prescribed
    // rotations go in first, so that the search below can only fill the gaps.
    std::vector<mat> fixed(60);
    std::vector<bool> taken(60, false);
    // In degrees: 72, 144, 0, -72 and -144. The third entry is the identity, so rotation number 3
    // leaves a molecule as it is.
    const double z_angles[5] = {0.4 * pi, 0.8 * pi, 0.0, -0.4 * pi, -0.8 * pi};
    for (int n = 0; n < 5; ++n) {
      fixed[n] = z_turn(z_angles[n]);
      taken[n] = true;
    }
    // Azimuths of the half-turn axes, 72 degrees apart. Opposite directions are the same axis, and
    // no two of these five are opposite, so they give five different half-turns.
    const double h_angles[5] = {-0.8 * pi, -0.4 * pi, 0.0, 0.4 * pi, 0.8 * pi};
    for (int n = 0; n < 5; ++n) {
      fixed[45 + n] = half_turn(h_angles[n]);
      taken[45 + n] = true;
    }
    // A neighbouring five-fold axis: a vertex at polar angle atan(2) on the
    // ring whose azimuths are -18 + 72 k degrees.
    const double theta = std::atan(2.0), phi = -0.1 * pi;
    const double v[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    // The closure starts from the identity, multiplies each member found so far by the three
    // generators and appends every product not seen before. New members are multiplied in their
    // turn, until 60 are known.
    std::vector<mat> group = {mat{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // The order of the generators decides the order in which members are found, and with it the
    // numbers of the fifty rotations not fixed above. Changing it would renumber them.
    const mat gens[3] = {z_turn(0.4 * pi), half_turn(0.0), about(v, 0.4 * pi)};
    for (std::size_t i = 0; i < group.size() && group.size() < 60; ++i)
      for (const mat& g : gens) {
        const mat p = mul(group[i], g);
        bool seen = false;
        for (const mat& q : group) seen = seen || same(p, q);
        if (!seen) group.push_back(p);
      }
    int next = 0;
    for (const mat& g : group) {
      bool placed = false;
      // Members that already have a prescribed slot are skipped, or they would appear twice and
      // push others out. Ten are skipped, and the remaining fifty fill the free slots from the
      // lowest up.
      for (int n = 0; n < 60; ++n) placed = placed || (taken[n] && same(fixed[n], g));
      if (placed) continue;
      while (next < 60 && taken[next]) ++next;
      if (next >= 60) break;
      fixed[next] = g;
      taken[next] = true;
    }
    // The conversion to float comes last, so that the comparisons above work on double values.
    for (int n = 0; n < 60; ++n)
      for (int k = 0; k < 9; ++k) m[n][k] = static_cast<float>(fixed[n][k]);
  }
};

// Sized for the largest molecule known, not just the current one, so the arrays still fit when a
// list loop moves on. Without atoms it does nothing, which is why both the dielectric and the
// input command call it: whichever comes second does the sizing.
void size_gaussian_arrays(RunState& rs) {
  if (rs.atom_count < 1) return;
  const std::int64_t n = std::max(rs.atom_count, rs.largest_molecule_atoms);
  rs.gwidth = static_cast<float*>(malloc_Z_plain(rs.handle, n, sizeof(float), "gwidth", rs.gwidth));
  rs.gpre = static_cast<float*>(malloc_Z_plain(rs.handle, n, sizeof(float), "gpre", rs.gpre));
}

// The four synch commands only set or clear the synchronization point and return early. The others
// place the centre of the potential grid and note in the request that a centre was set.
void center_command(RunState& rs, const control_center& r) {
  const object_handle h = rs.handle;
  grid_record& pg = rs.potential_grid;
  // Takes the centre as it stands now. A centre command that comes later does not move the stored
  // point.
  if (is(r.type, "synch")) {
    rs.grid_shift_state = 1;
    rs.sync_point[0] = pg.center_x;
    rs.sync_point[1] = pg.center_y;
    rs.sync_point[2] = pg.center_z;
    object_log(h, "grid synchronized to current center= %f %f %f\n", pg.center_x, pg.center_y, pg.center_z);
    return;
  }
  if (is(r.type, "synchvalues")) {
    rs.grid_shift_state = 1;
    rs.sync_point[0] = r.x;
    rs.sync_point[1] = r.y;
    rs.sync_point[2] = r.z;
    object_log(h, "grid synchronized to %f %f %f\n", r.x, r.y, r.z);
    return;
  }
  if (is(r.type, "synchatom")) {
    // The record counts atoms from 0, while the success message prints a + 1 for the reader.
    const std::int32_t a = r.first_atom;
    if (rs.atom_count <= 0 || !rs.atoms) {
      object_log(h, "No atoms read so far, therefore cannot synch to atom %d\n", a);
      object_log(h, "NOT GRID SYNCHED!!\n");
    } else if (a < 0 || a >= rs.atom_count) {
      object_log(h, "Only %d atoms read so far, therefore cannot synch to atom %d\n", rs.atom_count, a);
      object_log(h, "NOT GRID SYNCHED!!\n");
    } else {
      rs.grid_shift_state = 1;
      rs.sync_point[0] = rs.atoms[a].x;
      rs.sync_point[1] = rs.atoms[a].y;
      rs.sync_point[2] = rs.atoms[a].z;
      object_log(h, "grid synchronized to atom %d\n", a + 1);
    }
    return;
  }
  if (is(r.type, "nosynch")) {
    rs.grid_shift_state = 0;
    object_log(h, "grid synchronization turned off\n");
    return;
  }
  // Starts a log line that the chosen branch completes.
  object_log(h, "define center of model ");
  if (is(r.type, "xyz")) {
    pg.center_x = r.x;
    pg.center_y = r.y;
    pg.center_z = r.z;
    rs.request.centre_set = 1;
    object_log(h, "to be %f %f %f\n", r.x, r.y, r.z);
  } else if (is(r.type, "all of molecule")) {
    // The start values are exact opposites, so if no atom widens the box its middle is 0.5 *
    // (-1000000 + 1000000) = 0, which is the zero centre the warning speaks of.
    float hi[3] = {-1000000.0f, -1000000.0f, -1000000.0f}, lo[3] = {1000000.0f, 1000000.0f, 1000000.0f};
    bool any = false;
    for (std::int32_t a = 0; a < rs.atom_count; ++a) {
      const float rad = rs.atom_radii ? rs.atom_radii[a] : 0.0f;
      // Atoms of radius zero do not shape the box, and missing radii make every atom such a one.
      if (rad == 0.0f) continue;
      any = true;
      const float x[3] = {rs.atoms[a].x, rs.atoms[a].y, rs.atoms[a].z};
      for (int d = 0; d < 3; ++d) {
        // The box encloses whole spheres, not just atom centres. On one axis, an atom at 0 with
        // radius 1 and one at 10 with radius 2 span -1 to 12, so the centre is 5.5.
        hi[d] = std::max(hi[d], x[d] + rad);
        lo[d] = std::min(lo[d], x[d] - rad);
      }
    }
    if (!any) object_log(h, "WARNING! no atoms had non-zero radius. center set to zero\n");
    pg.center_x = 0.5f * (hi[0] + lo[0]);
    pg.center_y = 0.5f * (hi[1] + lo[1]);
    pg.center_z = 0.5f * (hi[2] + lo[2]);
    rs.request.centre_set = 1;
    object_log(h, "by all atoms= %f %f %f\n", pg.center_x, pg.center_y, pg.center_z);
  } else if (is(r.type, "fraction of molecule")) {
    const std::int32_t a0 = r.first_atom, a1 = r.last_atom;
    // Both ends are 0-based and included. An empty or reversed range, or one past the last atom,
    // leaves the centre as it was.
    if (a0 < 0 || a1 < a0 || a1 >= rs.atom_count || !rs.atoms) {
      object_log(h, "\natoms %d to %d are not among the %d atoms read: command skipped\n", a0 + 1, a1 + 1,
                 rs.atom_count);
      return;
    }
    const float r0 = rs.atom_radii ? rs.atom_radii[a0] : 0.0f;
    // Starting from the first atom's own extent avoids artificial start values, because the range
    // holds at least one atom. Unlike with the whole molecule, atoms of radius zero count here as
    // points.
    float hi[3] = {rs.atoms[a0].x + r0, rs.atoms[a0].y + r0, rs.atoms[a0].z + r0};
    float lo[3] = {rs.atoms[a0].x - r0, rs.atoms[a0].y - r0, rs.atoms[a0].z - r0};
    for (std::int32_t a = a0; a <= a1; ++a) {
      const float rad = rs.atom_radii ? rs.atom_radii[a] : 0.0f;
      const float x[3] = {rs.atoms[a].x, rs.atoms[a].y, rs.atoms[a].z};
      for (int d = 0; d < 3; ++d) {
        hi[d] = std::max(hi[d], x[d] + rad);
        lo[d] = std::min(lo[d], x[d] - rad);
      }
    }
    pg.center_x = 0.5f * (hi[0] + lo[0]);
    pg.center_y = 0.5f * (hi[1] + lo[1]);
    pg.center_z = 0.5f * (hi[2] + lo[2]);
    rs.request.centre_set = 1;
    if (a0 != a1)
      object_log(h, "by atoms %d to %d =%f %f %f\n", a0, a1, pg.center_x, pg.center_y, pg.center_z);
    else
      object_log(h, "by atom %d = %f %f %f\n", a0, pg.center_x, pg.center_y, pg.center_z);
  }
}

// Stores the model name that later steps compare against, together with the parameters of that
// model. An unknown model name leaves the earlier model in place.
void dielectric_command(RunState& rs, const control_epsmodel& r) {
  const object_handle h = rs.handle;
  object_log(h, "define dielectric model ");
  auto set_name = [&](const char* n) { copy_text(rs.model_name, 40, n); };
  if (is(r.model, "molecular") || is(r.model, "accessible") || is(r.model, "vanderwaals")) {
    set_name(r.model);
    object_log(h, "to %s\n", r.model);
    // A probe radius set on the calculation object wins over the one in the command.
    if (pbq_has_probe_radius(h) != 1) rs.probe_radius = r.probe_radius;
    object_log(h, "probe radius= %f\n", rs.probe_radius);
  } else if (is(r.model, "gaussian cutoff")) {
    set_name("gaussian cutoff");
    object_log(h, "to a gaussian model with dielectric cut-off\n");
    size_gaussian_arrays(rs);
  } else if (is(r.model, "gaussian exponential")) {
    set_name("gaussian exponential");
    // A factor of 0 asks for internally calculated parameters. The flag may already be on, and
    // then the command's factor and weight are not used.
    if (r.exponential_factor == 0.0f) rs.default_ab = 1;
    if (rs.default_ab) {
      object_log(h, "to a gaussian model with internally calculated parameters\n");
    } else {
      object_log(h, "to a gaussian model with exponential factor %f\n", r.exponential_factor);
      // The cut-off field carries the midpoint rule in its sign. Zero asks for exact midpoints;
      // 0.3 interpolates with the weights 1.3 and 0.7; -0.3 scales the gradient by 0.3. The sign
      // is kept in rs.face_weighting.
      const float w = r.cutoff;
      if (std::fabs(w) <= 1e-20f) {
        object_log(h, "exact gaussian midpoints to be calculated\n");
        rs.midpoint_faces = 1;
      } else if (w > 0.0f) {
        object_log(h, "interpolation to midpoints with %f/%f weightings\n", 1 + w, 1 - w);
        rs.face_weighting = w;
        rs.midpoint_faces = 0;
      } else {
        object_log(h, "interpolation to midpoints with %f gradient scaling \n", -w);
        rs.face_weighting = w;
        rs.midpoint_faces = 0;
      }
      rs.exponential_factor = r.exponential_factor;
    }
    size_gaussian_arrays(rs);
  }
  // Stored for every model, including those the branches above do not know.
  copy_text(rs.smoothing_name, sizeof rs.smoothing_name, r.smoothing);
}

void input_command(RunState& rs, const control_input& r) {
  const object_handle h = rs.handle;
  object_log(h, "input data: ");
  const char* f = r.fname;
  // Keeps a pointer into the Control record rather than a copy, so it is good only while the
  // record's arrays live.
  if (f) rs.last_command_file = const_cast<char*>(f);
  if (!f || f[0] == '\0') {
    object_log(h, "no file name associated with input of %s\n", r.type);
    object_log(h, "skipping command\n");
    return;
  }
  // Shared by the four per-atom tables. It reads name patterns with values, assigns them to the
  // atoms and returns whether that happened. A null target counts as a failure, so commands that
  // come before any atoms end here. The texts reading and missing are formats that take the file
  // name.
  auto table = [&](float* values, int kind, const char* reading, const char* done, const char* missing) {
    object_log(h, reading, f);
    assignment_entry* entries = nullptr;
    int count = 0;
    if (read_assignment_table(h, f, &entries, &count, kind) != 1 || !values) {
      object_log(h, missing, f);
      return false;
    }
    assign_by_name_pattern(rs.atoms, rs.atom_count, entries, count, values);
    object_log(h, "%s", done);
    return true;
  };
  if (is(r.type, "charges")) {
    if (table(rs.atom_charges, assignment_table_charge, "read charge file %s\n",
              "read and assigned charges\n", "could not find charge file %s\n")) {
      // Two sums tell a neutral molecule from an uncharged one: charges +1 and -1 give a total of
      // 0 but an absolute sum of 2, and no warning.
      double sum = 0.0, abs_sum = 0.0;
      for (std::int32_t a = 0; a < rs.atom_count; ++a) {
        sum += rs.atom_charges[a];
        abs_sum += std::fabs(rs.atom_charges[a]);
      }
      object_log(h, "total charge on molecule= %f\n", static_cast<float>(sum));
      if (abs_sum == 0.0) object_log(h, "No Charge on molecule AT ALL!\n");
    }
  } else if (is(r.type, "grid")) {
    // The file goes to gridB, not to the potential grid. The actions "swap maps" and "subtract
    // maps" bring the two together.
    object_log(h, "potentials reading from binary file %s to gridB\n", f);
    if (read_grid_file(h, &rs.gridB, f) == 1)
      object_log(h, "potentials read from binary file %s to gridB\n", f);
    else
      object_log(h, "error reading potentials from binary file %s \n", f);
  } else if (is(r.type, "gaussian widths")) {
    // Only values that were read count as given: a failed read leaves the
    // solve to compute them.
    size_gaussian_arrays(rs);
    if (table(rs.gwidth, assignment_table_radius, "read gaussian width file %s\n",
              "read and assigned gaussian width \n", "could not find gaussian widths file %s\n"))
      rs.widths_given = rs.atom_count;
  } else if (is(r.type, "gaussian prefactors")) {
    // The array must be sized before the call below, because rs.gpre is passed by value and a
    // later change of the pointer would not reach table().
    size_gaussian_arrays(rs);
    if (table(rs.gpre, assignment_table_radius, "read gaussian prefactors file %s\n",
              "read and assigned gaussian prefactors\n", "could not find gaussian prefactors file %s\n"))
      rs.prefactors_given = rs.atom_count;
  } else if (is(r.type, "radii")) {
    table(rs.atom_radii, assignment_table_radius, "read radii file %s\n", "read and assigned radii\n",
          "could not find radii file %s\n");
  } else if (is(r.type, "atoms")) {
    if (is(r.format, "macromodel")) {
      object_log(h, "not yet implemented macromodel read\n");
    } else {
      const bool delphi = is(r.format, "delphi");
      object_log(h, delphi ? "read atoms from file %s\n" : "read molecule from file %s\n", f);
      int count = 0;
      // Fresh blocks: the records of the molecule object (if any) stay as they were.
      atom_record* atoms = nullptr;
      float *radii = nullptr, *charges = nullptr;
      // The results arrive in locals and are taken over together only on success, so after a
      // failed read the atoms, radii, charges and count of the earlier molecule still belong
      // together.
      if (read_pdb(h, f, delphi ? 1 : 2, &atoms, &count, &radii, &charges) == 1) {
        rs.atoms = atoms;
        rs.atom_count = count;
        rs.atom_radii = radii;
        rs.atom_charges = charges;
        rs.largest_molecule_atoms = std::max(rs.largest_molecule_atoms, count);
        object_log(h, delphi ? "%d atoms,plus radii and charge read from %s\n" : "%d atoms read from %s\n",
                   count, f);
      }
      reset_grid_request(&rs.request, 0);
    }
  } else if (is(r.type, "target_atoms")) {
    object_log(h, "read target molecule from file %s\n", f);
    const bool delphi = is(r.format, "delphi");
    object_log(
        h, delphi ? "read target atoms,radii and charges from file %s\n" : "read target atoms from file %s\n",
        f);
    // The target molecule has its own fields. Reading it leaves the current atoms, their count and
    // the grid request alone.
    int count = 0;
    atom_record* atoms = nullptr;
    float *radii = nullptr, *charges = nullptr;
    if (read_pdb(h, f, delphi ? 1 : 2, &atoms, &count, &radii, &charges) == 1) {
      rs.target_atoms = atoms;
      rs.target_atom_count = count;
      rs.target_radii = radii;
      rs.target_charges = charges;
      object_log(
          h,
          delphi ? "%d target atoms,plus radii and charge read from %s\n" : "%d target atoms read from %s\n",
          count, f);
    }
  } else if (is(r.type, "list_of_pdb") || is(r.type, "binary_list_of_pdb")) {
    object_log(h, "read list of molecules from file %s, %s\n", f, r.type);
    const bool delphi = is(r.format, "delphi");
    const char* const joined_line =
        delphi ? "number of charge+radii assigned molecules, atoms in list = %d, %d\n"
               : "number of molecules, atoms in list = %d, %d\n";
    file_list list{0, nullptr, nullptr};
    alist_entry* counts = nullptr;
    atom_record* atoms = nullptr;
    float *radii = nullptr, *charges = nullptr;
    int total = 0;
    if (is(r.type, "list_of_pdb")) {
      if (read_file_list(h, f, &list) != 1 || list.count <= 0) return;
      object_log(h, "number of files listed in %s = %d\n", f, list.count);
      // One running total per file, not one count per file: the entry of a molecule is the end of
      // its atoms in the joined arrays and the start of the next one's.
      counts = malloc_Z_of<alist_entry>(h, malloc_zeroed, list.count, nullptr, "alist");
      read_pdbs(h, list.count, list.names, list.offsets, delphi ? 1 : 2, &atoms, &total, counts, &radii,
                &charges);
    } else {
      // The binary atom-list file that "output: atoms, format=binary" (or
      // binary_delphi, with radii and charges) writes.
      const int ok = delphi ? read_atom_list_file_charged(h, f, &list, &atoms, &counts, &radii, &charges)
                            : read_atom_list_file(h, f, &list, &atoms, &counts);
      // Returning here leaves the earlier atoms and list in place, since nothing has been stored
      // in rs yet.
      if (ok != 1 || list.count <= 0) {
        object_log(h, "could not read the atom list file %s\n", f);
        return;
      }
      // The last running total is the number of atoms in the whole list.
      total = counts[list.count - 1];
      if (!delphi) {
        // This format brings no charges or radii, but a list loop steps through these arrays
        // alongside the atoms, so zeroed ones of the full length are made.
        charges = malloc_Z_of<float>(h, malloc_zeroed, std::max(total, 1), nullptr, "charge");
        radii = malloc_Z_of<float>(h, malloc_zeroed, std::max(total, 1), nullptr, "radii");
      }
    }
    // List, totals, atoms, radii and charges are exchanged together, since the loop uses the
    // totals as offsets into the arrays.
    rs.run_file_list = list;
    rs.cumulative_atom_counts = counts;
    rs.atoms = atoms;
    rs.atom_radii = radii;
    rs.atom_charges = charges;
    object_log(h, joined_line, list.count, total);
    reset_grid_request(&rs.request, 0);
    object_log(h, "total number of atoms from all molecules= %d\n", total);
    const alist_entry* c = rs.cumulative_atom_counts;
    // The arrays hold the whole list, but atom_count covers the first molecule only, so commands
    // before "dolist" act on that one. Running totals of 10, 25 and 32 mean sizes of 10, 15 and 7:
    // atom_count becomes 10 and the largest 15.
    rs.atom_count = rs.largest_molecule_atoms = c[0];
    if (list.count > 1) {
      for (int k = 1; k < list.count; ++k)
        rs.largest_molecule_atoms = std::max(rs.largest_molecule_atoms, c[k] - c[k - 1]);
      object_log(h, "maximum number of atoms in a molecule= %d\n", rs.largest_molecule_atoms);
    }
  }
  // If a gaussian model was chosen before the atoms were read, its arrays get their size here.
  if (rs.model_name && find_substring("gaussian", rs.model_name) != 0) size_gaussian_arrays(rs);
}

// Only switches the output on and notes the file; nothing is opened here. The name would be cut if
// too long, so output_command checks its length first.
void set_result(result_output& out, const char* f) {
  out.on = 1;
  copy_text(out.file, sizeof out.file, f);
}

// The dielectric-boundary points of the last solve as pseudo-atoms, with
// that solve's two values per point (the halved surface-charge energy and
// the induced surface charge, when the solve computed them; 0 otherwise).
void boundary_points_output(RunState& rs, const char* f) {
  const object_handle h = rs.handle;
  const darray& list = rs.level_darray[0].list;
  const grid_record& pg = rs.potential_grid;
  object_log(h, "boundary points ");
  if (list.count <= 0 || !list.v) {
    object_log(h, "\nnothing! no boundary points from a solve\n");
    return;
  }
  // The list belongs to the grid of the solve. With other dimensions its entries would turn into
  // wrong coordinates, so a changed grid ends the command.
  if (list.nx != pg.nx || list.ny != pg.ny || list.nz != pg.nz) {
    object_log(h, "\nthe grid has changed since the solve that made the boundary points: nothing written\n");
    return;
  }
  const std::int32_t n = list.count;
  // Coordinates kept from the solve are used when still current. Otherwise they are made here, and
  // only that temporary block is freed below; the kept one stays with rs.
  float* coords = rs.boundary_coords_current ? rs.boundary_point_coords : nullptr;
  float* made = nullptr;
  if (!coords) {
    boundary_points_to_coordinates(h, list, pg, &made, 0);
    coords = made;
  }
  points_to_atoms(h, coords, n, &rs.boundary_point_atoms);
  // Both values are written or neither: the flag says they belong to this solve, and the two
  // arrays must exist.
  const bool values = rs.surface_values_current && rs.surface_potentials && rs.surface_charges;
  write_pdb_atoms(f, pdb_write_two_values, rs.boundary_point_atoms, n,
                  values ? rs.surface_potentials : nullptr, values ? rs.surface_charges : nullptr);
  if (made) free_Z(h, made);
  object_log(h, "%d points, in pdb format with %s to file %s\n", n,
             values ? "surface energies and charges" : "no surface values (zeros)", f);
}

void output_command(RunState& rs, const control_output& r) {
  const object_handle h = rs.handle;
  const char* f = r.fname;
  if (f) rs.last_command_file = const_cast<char*>(f);
  // A name that begins with a blank also counts as missing here, so no file with a blank name is
  // created.
  if (!f || f[0] == '\0' || f[0] == ' ') {
    object_log(h, "no file name associated with output of %s\n", r.type);
    object_log(h, "skipping command\n");
    return;
  }
  object_log(h, "output ");
  if (is(r.type, "result")) {
    object_log(h, "%s results to file %s\n", r.format, f);
    // Checked before the copy, which would otherwise shorten the name silently and send the
    // results to another file. The size includes the terminator, so a name of exactly that length
    // is too long as well.
    if (std::strlen(f) >= sizeof rs.solvation_output.file) {
      object_log(h, "result file name longer than %d characters: skipped\n",
                 static_cast<int>(sizeof rs.solvation_output.file) - 1);
      return;
    }
    if (is(r.format, "solvation")) set_result(rs.solvation_output, f);
    if (is(r.format, "grid_energy")) set_result(rs.grid_energy_output, f);
    if (is(r.format, "qq")) set_result(rs.charge_squared_output, f);
    if (is(r.format, "force")) set_result(rs.force_output, f);
    // The binding result also turns on the subgrid, which the other results do not.
    if (is(r.format, "bind")) {
      set_result(rs.bind_output, f);
      rs.use_subgrid = 1;
    }
  } else if (is(r.type, "forces")) {
    object_log(h, "forces ");
    // The pointer alone does not prove that forces exist. The memory table is asked too, and a
    // size of 0 means that no live block stands behind it.
    if (rs.atom_count <= 0 || !rs.pb_forces || pointer_allocated_size(h, rs.pb_forces) == 0) {
      object_log(h, "\nHowever, no forces have been calculated!!\n");
    } else if (is(r.format, "graspvector")) {
      write_grasp_vectors(f, grasp_items_atoms, rs.pb_forces, rs.atoms, rs.atom_count);
      object_log(h, "in grasp vector format to file %s\n", f);
    }
  } else if (is(r.type, "atoms")) {
    object_log(h, "atoms ");
    if (is(r.format, "pdb")) {
      write_pdb_atoms(f, 0, rs.atoms, rs.atom_count, nullptr, nullptr);
      object_log(h, "in pdb format to file %s\n", f);
    } else if (is(r.format, "delphi") || is(r.format, "charge and radii pdb")) {
      write_pdb_atoms(f, 1, rs.atoms, rs.atom_count, rs.atom_radii, rs.atom_charges);
      object_log(h, is(r.format, "delphi") ? "in delphi format to file %s\n" : "with charges and radii\n", f);
    } else if (is(r.format, "potential energy")) {
      if (!rs.potential_grid.val) {
        object_log(h, "nothing! no grid to map potentials from\n");
        return;
      }
      rs.atom_potentials = malloc_Z_of<float>(h, malloc_zeroed, rs.atom_count, rs.atom_potentials, "apot");
      rs.atom_energies = malloc_Z_of<float>(h, malloc_zeroed, rs.atom_count, rs.atom_energies, "apen");
      grid_to_points(rs.atoms, rs.atom_count, rs.atom_potentials, rs.potential_grid,
                     rs.atom_interpolation == 1 ? points_atoms_quadratic : points_atoms_linear);
      double total = 0.0;
      for (std::int32_t a = 0; a < rs.atom_count; ++a) {
        // Half of potential times charge, so that the interaction of a pair, which shows up at
        // both atoms, is counted once in the total. A potential of 2 at a charge of -0.5 gives
        // -0.5.
        rs.atom_energies[a] = 0.5f * rs.atom_potentials[a] * rs.atom_charges[a];
        total += rs.atom_energies[a];
      }
      // Potentials of 100 kT/e and more need the wide columns.
      write_pdb_atoms(f, pdb_write_two_values, rs.atoms, rs.atom_count, rs.atom_potentials, rs.atom_energies);
      object_log(h, "pdb format with potentials and energy\n");
      object_log(h, "(total atom energy= %f)\n", static_cast<float>(total));
    } else if (is(r.format, "binary") || is(r.format, "delphi_binary")) {
      // The file holds the whole list: inside a list loop the current atoms
      // are one molecule's slice of the arrays the loop saved.
      const bool in_loop = rs.loop_saved_atoms != nullptr;
      const atom_record* atoms = in_loop ? rs.loop_saved_atoms : rs.atoms;
      const float* radii = in_loop ? rs.loop_saved_radii : rs.atom_radii;
      const float* charges = in_loop ? rs.loop_saved_charges : rs.atom_charges;
      // The number of atoms in the whole list, or 0 without a list. It is the length each array
      // must have before it may be written.
      const std::int64_t total = rs.run_file_list.count > 0 && rs.cumulative_atom_counts
                                     ? rs.cumulative_atom_counts[rs.run_file_list.count - 1]
                                     : 0;
      // Asks the memory table whether a block really holds that many bytes. Atoms read singly
      // after the list would be fewer, and writing the full length would run past their end.
      auto holds = [&](const void* p, std::int64_t bytes) {
        return p != nullptr && pointer_used_size(h, p) >= bytes;
      };
      if (rs.atom_count <= 0 || rs.run_file_list.count <= 0 || !rs.cumulative_atom_counts) {
        object_log(h, "\nno atoms, or no list of molecules, therefore cannot construct binary file\n");
      } else if (!holds(atoms, total * static_cast<std::int64_t>(sizeof(atom_record)))) {
        object_log(
            h,
            "\nthe atoms are not those of the list of molecules, therefore cannot construct binary file\n");
      } else if (is(r.format, "delphi_binary") && holds(radii, total * 4) && holds(charges, total * 4)) {
        write_atom_list_file_charged(f, rs.run_file_list, atoms, rs.cumulative_atom_counts, charges, radii);
        object_log(h, " and charge and radii, in binary format to file %s\n", f);
      } else {
        // Arrives here with "delphi_binary" only when the radii or charges are missing or too
        // short. The atoms are then written without them rather than not at all.
        if (is(r.format, "delphi_binary")) {
          object_log(h, "\ncharge and radii do not seem to be assigned\n");
          object_log(h, "therefore, defaulting to unappended binary write to file %s\n", f);
        }
        write_atom_list_file(f, rs.run_file_list, atoms, rs.cumulative_atom_counts);
        object_log(h, "in binary format to file %s\n", f);
      }
    }
  } else if (is(r.type, "boundary points")) {
    boundary_points_output(rs, f);
  } else if (is(r.type, "grid")) {
    object_log(h, "writing grid in ");
    if (!rs.potential_grid.val) {
      object_log(h, "nothing! no potential grid to write\n");
      return;
    }
    int ok = 1;
    if (is(r.format, "grasp")) {
      object_log(h, "grasp format to file %s\n", f);
    } else if (is(r.format, "ascii")) {
      object_log(h, "ascii format to file %s\n", f);
      ok = write_grid_file(h, rs.potential_grid, 2, f, 5);
    } else {
      object_log(h, "binary format to file %s\n", f);
      // The values are written with the header, so that the grid reads back.
      ok = write_grid_file(h, rs.potential_grid, 1, f, grid_kind_floats);
    }
    if (ok != 1) object_log(h, "error in grid write!\n");
  }
}

// Spacing and dimensions go straight into the potential grid with a flag in the request. Extents,
// offsets and buffers are only noted in the request, for the later grid set-up.
void grid_command(RunState& rs, const control_grid& r) {
  const object_handle h = rs.handle;
  grid_record& pg = rs.potential_grid;
  object_log(h, "setting grid ");
  if (is(r.type, "linear_interp")) {
    rs.atom_interpolation = 0;
    object_log(h, "interpolation methods to linear\n");
  } else if (is(r.type, "quadratic_interp")) {
    rs.atom_interpolation = 1;
    object_log(h, "interpolation methods to quadratic\n");
  } else if (is(r.type, "spacing")) {
    // Goes through the setter because the record also carries the inverse spacing, which has to
    // agree with it.
    set_grid_record_spacing(pg, r.spacing);
    rs.request.spacing_given = 1;
    object_log(h, "spacing, which is %f\n", r.spacing);
  } else if (is(r.type, "dimensions")) {
    // Changes the numbers only; the values of the grid are not resized here. After this,
    // boundary_points_output refuses a point list made with other dimensions.
    pg.nx = r.dimensions[0];
    pg.ny = r.dimensions[1];
    pg.nz = r.dimensions[2];
    rs.request.dimensions_given = 1;
    object_log(h, "dimensions, which are %d %d %d\n", pg.nx, pg.ny, pg.nz);
  } else if (is(r.type, "extents")) {
    rs.request.extent_x = r.extents[0];
    rs.request.extent_y = r.extents[1];
    rs.request.extent_z = r.extents[2];
    rs.request.extents_given = 1;
    object_log(h, "extents, which are %f %f %f\n", r.extents[0], r.extents[1], r.extents[2]);
  } else if (is(r.type, "fractional offset")) {
    rs.request.offset_x = r.offset[0];
    rs.request.offset_y = r.offset[1];
    rs.request.offset_z = r.offset[2];
    object_log(h, "fractional offsets, which are %f %f %f\n", r.offset[0], r.offset[1], r.offset[2]);
  } else if (is(r.type, "buffer points")) {
    rs.request.buffer_points_x = r.buffer_points[0];
    rs.request.buffer_points_y = r.buffer_points[1];
    rs.request.buffer_points_z = r.buffer_points[2];
    object_log(h, "buffer points, which are %d %d %d\n", r.buffer_points[0], r.buffer_points[1],
               r.buffer_points[2]);
  } else if (is(r.type, "buffer distances")) {
    rs.request.buffer_distance_x = r.buffer_distances[0];
    rs.request.buffer_distance_y = r.buffer_distances[1];
    rs.request.buffer_distance_z = r.buffer_distances[2];
    object_log(h, "buffer distances, which are %f %f %f\n", r.buffer_distances[0], r.buffer_distances[1],
               r.buffer_distances[2]);
  }
}

// Stores a code from 0 to 3. A type not listed leaves the earlier choice in force.
void boundary_command(RunState& rs, const control_boundary& r) {
  const object_handle h = rs.handle;
  object_log(h, "setting boundary potentials ");
  if (is(r.type, "dipolar")) {
    rs.boundary_type = 1;
    object_log(h, "to dipolar conditions\n");
  } else if (is(r.type, "full")) {
    rs.boundary_type = 2;
    object_log(h, "to full coulombic conditions\n");
  } else if (is(r.type, "zero")) {
    rs.boundary_type = 0;
    object_log(h, "to zero\n");
  } else if (is(r.type, "previous")) {
    rs.boundary_type = 3;
    object_log(h, "from previous grid\n");
  }
}

// Each command sets one parameter and leaves the other three alone. The values are stored as
// given, without a range test.
void physics_command(RunState& rs, const control_physics& r) {
  const object_handle h = rs.handle;
  object_log(h, "setting physical parameter: ");
  if (is(r.type, "epsin")) {
    rs.epsin = r.interior_dielectric;
    object_log(h, "interior dielectric to %f\n", rs.epsin);
  } else if (is(r.type, "epsout")) {
    rs.epsout = r.exterior_dielectric;
    object_log(h, "exterior dielectric to %f\n", rs.epsout);
  } else if (is(r.type, "salt")) {
    rs.salt = r.salt;
    object_log(h, "salt concentration to %f\n", rs.salt);
  } else if (is(r.type, "temp")) {
    rs.run_temperature = r.temperature;
    object_log(h, "temperature to %f K\n", rs.run_temperature);
  }
}

// Returns the new loop index.
int flow_command(RunState& rs, const control_flow& r, int i) {
  // The caller's loop adds 1 to whatever is returned, so i means "go on with the next command" and
  // a jump must return the index just before the one to run.
  const object_handle h = rs.handle;
  const Control& c = rs.control;
  const char* name_of = nullptr;
  // All names lie in one character block; offsets[k] is where name k starts.
  auto file_name = [&](int k) { return rs.run_file_list.names + rs.run_file_list.offsets[k]; };
  if (is(r.type, "dolist")) {
    if (rs.run_file_list.count <= 0 || !rs.run_file_list.names || !rs.cumulative_atom_counts) {
      object_log(h, "no list to loop over!\n");
      return i;
    }
    name_of = file_name(0);
    object_log(h, "Starting a loop over the list of molecules with that from %s\n", name_of);
    rs.current_molecule_file = const_cast<char*>(name_of);
    // The start of the joined arrays is kept so that each pass can count its offsets from there. A
    // non-null loop_saved_atoms also marks the loop as open, which "endlist" and the binary atom
    // output rely on.
    rs.loop_saved_atoms = rs.atoms;
    rs.loop_saved_radii = rs.atom_radii;
    rs.loop_saved_charges = rs.atom_charges;
    // The first command of the loop body. The first molecule needs no set-up, because reading the
    // list already made it the current one.
    rs.loop_start = i + 1;
    rs.loop_position = 0;
    return i;
  }
  if (is(r.type, "endlist")) {
    // Stays silent without a list, because "dolist" has already reported that.
    if (rs.run_file_list.count <= 0 || !rs.run_file_list.names) return i;
    if (!rs.loop_saved_atoms) {
      object_log(h, "endlist without a dolist: command skipped\n");
      return i;
    }
    rs.loop_position += 1;
    // After the last molecule the pointers go back to the joined arrays and the null marks the
    // loop as closed, so a stray second "endlist" is caught by the test above.
    if (rs.loop_position >= rs.run_file_list.count) {
      rs.atoms = rs.loop_saved_atoms;
      rs.atom_radii = rs.loop_saved_radii;
      rs.atom_charges = rs.loop_saved_charges;
      rs.loop_saved_atoms = nullptr;
      rs.loop_position = 0;
      object_log(h, "restoring atom + list pointers, exiting list loop\n");
      return i;
    }
    const int k = rs.loop_position;
    const alist_entry* cum = rs.cumulative_atom_counts;
    rs.current_molecule_file = file_name(k);
    // Molecule k begins where the one before it ends. With running totals 10, 25 and 32, k = 1
    // starts at atom 10 and has 25 - 10 = 15 atoms. Radii and charges must move by the same offset
    // to stay matched.
    rs.atoms = rs.loop_saved_atoms + cum[k - 1];
    rs.atom_radii = rs.loop_saved_radii + cum[k - 1];
    rs.atom_charges = rs.loop_saved_charges + cum[k - 1];
    reset_grid_request(&rs.request, 0);
    rs.atom_count = cum[k] - cum[k - 1];
    object_log(h, "Incrementing list loop to %d, molecule from file %s\n", k + 1, rs.current_molecule_file);
    // One less than the start of the body, since the caller's loop adds the 1 back.
    return rs.loop_start - 1;
  }
  if (is(r.type, "goto")) {
    copy_text(rs.goto_label, sizeof rs.goto_label, r.label);
    object_log(h, "looking for label: %s", rs.goto_label);
    // The section must be tested first: conpos is an index into the array of its own section, and
    // using it on c.flow is right only for a flow command.
    auto matches = [&](int j) {
      return c.list.contype[j] == section::flow && is(c.flow[c.list.conpos[j]].type, "label") &&
             is(c.flow[c.list.conpos[j]].label, rs.goto_label);
    };
    int examined = 0;
    // Looks ahead first and then from the start up to the "goto" itself. If a label occurs twice,
    // the nearest one behind the "goto" is taken.
    for (int j = i + 1; j < c.list.num; ++j, ++examined)
      if (matches(j)) {
        object_log(h, "%d commands skipped and jumping to label: %s", examined, rs.goto_label);
        return j;
      }
    object_log(h, "checking from the beginning\n");
    for (int j = 0; j < i; ++j, ++examined)
      if (matches(j)) {
        object_log(h, "%d commands skipped and jumping to label: %s", examined, rs.goto_label);
        return j;
      }
    // An unknown label is no error; the run goes on with the command after the "goto". Records of
    // type "label" do nothing themselves and reach the plain return below.
    object_log(h, "could not find label: %s..continuing\n", rs.goto_label);
  }
  return i;
}

// Turns the molecule about the plain mean of its atom positions, so that mean stays where it was.
// The coordinates change in place, and inside a list loop this alters the joined list too.
void rotate_atoms(RunState& rs, int n) {
  const float* m = icosahedral_rotation(n);
  if (!m) {
    object_log(rs.handle, "no icosahedral rotation %d (1 to 60): command skipped\n", n);
    return;
  }
  object_log(rs.handle, "molecule rotated by icos rotation %d\n", n);
  double mean[3] = {0, 0, 0};
  for (std::int32_t a = 0; a < rs.atom_count; ++a) {
    mean[0] += rs.atoms[a].x;
    mean[1] += rs.atoms[a].y;
    mean[2] += rs.atoms[a].z;
  }
  // Guards the division; without atoms both loops are empty.
  if (rs.atom_count > 0)
    for (double& v : mean) v /= rs.atom_count;
  const float c[3] = {static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2])};
  for (std::int32_t a = 0; a < rs.atom_count; ++a) {
    // All three old coordinates are taken before any is written, since each new one depends on all
    // of them.
    const float x = rs.atoms[a].x - c[0], y = rs.atoms[a].y - c[1], z = rs.atoms[a].z - c[2];
    rs.atoms[a].x = m[0] * x + m[1] * y + m[2] * z + c[0];
    rs.atoms[a].y = m[3] * x + m[4] * y + m[5] * z + c[1];
    rs.atoms[a].z = m[6] * x + m[7] * y + m[8] * z + c[2];
  }
  object_log(rs.handle, "molecule rotated by icos rotation %d\n", n);
}

void expand_map(RunState& rs, const control_action& r) {
  const object_handle h = rs.handle;
  grid_record& pg = rs.potential_grid;
  const std::int32_t n2[3] = {r.first, r.second, r.third};
  object_log(h, "change grid to %d %d %d\n", n2[0], n2[1], n2[2]);
  // Every dimension needs at least two points, because the spacing below divides by the number of
  // intervals, which is one less than the number of points.
  if (!pg.val || grid_point_count(pg) == 0 || n2[0] < 2 || n2[1] < 2 || n2[2] < 2 || pg.nx < 2 || pg.ny < 2 ||
      pg.nz < 2) {
    object_log(h, "cannot expand: %s\n",
               !pg.val ? "no grid values yet" : "every dimension must be 2 or more");
    return;
  }
  const std::int32_t n[3] = {pg.nx, pg.ny, pg.nz};
  // Finds the longest axis; on a tie the later one wins. A grid has a single spacing, so only this
  // axis is sure to keep its length.
  int axis = 0;
  for (int a = 0; a < 3; ++a)
    if (n[a] >= n[axis]) axis = a;
  grid_record& t = rs.grid_temp;
  // The product is formed in 64 bits so that large dimensions do not overflow. The block from an
  // earlier call is passed in for reuse.
  t.val = static_cast<float*>(malloc_Z_plain(h, static_cast<std::int64_t>(n2[0]) * n2[1] * n2[2],
                                             sizeof(float), "grid_temp.val", t.val));
  t.nx = n2[0];
  t.ny = n2[1];
  t.nz = n2[2];
  t.center_x = pg.center_x;
  t.center_y = pg.center_y;
  t.center_z = pg.center_z;
  // Keeps the length of the chosen axis: 65 points at spacing 1 span 64, so 129 points need 64 /
  // 128 = 0.5.
  set_grid_record_spacing(t, pg.spacing * static_cast<float>(n[axis] - 1) / static_cast<float>(n2[axis] - 1));
  interpolate_grid(pg, t, interp_linear_interior);
  // The blocks are exchanged instead of copied. The old values end up in grid_temp, where the next
  // call can reuse their memory. The centre of the grid needs no update, as it was copied from
  // there.
  std::swap(pg.val, t.val);
  pg.nx = t.nx;
  pg.ny = t.ny;
  pg.nz = t.nz;
  pg.spacing = t.spacing;
  pg.inv_spacing = t.inv_spacing;
}

// 1 go on, 0 end the run with 0, 2 end the run with 1 at once.
int action_command(RunState& rs, const control_action& r) {
  const object_handle h = rs.handle;
  object_log(h, "action item: ");
  grid_record& pg = rs.potential_grid;
  // The prefix takes characters 0 to 9, the axis letter is character 10 and the text must end at
  // 11, so a longer name does not match.
  if (r.type[0] == 't' && std::strncmp(r.type, "translate_", 10) == 0 && r.type[11] == '\0') {
    const char axis = r.type[10];
    if (axis >= 'x' && axis <= 'z') {
      // The letters x, y and z become 0, 1 and 2. Only this component changes, so three commands
      // build up a full shift. The form with "0" turns the shift off but keeps the stored
      // components.
      rs.translate_offset[axis - 'x'] = r.value;
      rs.translate_on = 1;
      object_log(h, "translate center by %f %f %f grid units\n", rs.translate_offset[0],
                 rs.translate_offset[1], rs.translate_offset[2]);
    } else if (axis == '0') {
      object_log(h, "removing translational offset\n");
      rs.translate_on = 0;
    }
  } else if (is(r.type, "rotate")) {
    rotate_atoms(rs, r.first);
  } else if (is(r.type, "expand map")) {
    expand_map(rs, r);
  } else if (is(r.type, "swap maps")) {
    // The whole records change places, but the name belongs to the potential grid and not to its
    // values, so it is saved and put back.
    char* name = pg.name;
    rs.grid_temp = pg;
    pg = rs.gridB;
    rs.gridB = rs.grid_temp;
    pg.name = name;
    rs.gridB.name = nullptr;
    // Cleared because it still points to the values now held by gridB, and expand_map would
    // otherwise resize that shared block as its own.
    rs.grid_temp = grid_record{};
    object_log(h, " swopped maps grid and gridB\n");
  } else if (is(r.type, "subtract maps")) {
    const grid_record& b = rs.gridB;
    if (b.val && pg.val && grid_point_count(b) == grid_point_count(pg)) {
      const std::int64_t n = grid_point_count(pg);
      // Done in place: the potential grid keeps the difference and gridB stays unchanged.
      for (std::int64_t p = 0; p < n; ++p) pg.val[p] -= b.val[p];
      object_log(h, " subtracted map gridB from grid\n");
    } else {
      object_log(h, " ...can't!");
      if (!b.val) object_log(h, "gridB not assigned\n");
      if (!pg.val) object_log(h, "grid not assigned\n");
      if (b.val && pg.val) object_log(h, "grids of unequal sizes\n");
    }
  } else if (is(r.type, "forces")) {
    rs.forces_on = 1;
  } else if (is(r.type, "noforces")) {
    rs.forces_on = 0;
  } else if (is(r.type, "uniform")) {
    rs.uniform_lookup = 1;
    object_log(h, "set to calculate uniform grid energies via lookup\n");
  } else if (is(r.type, "nouniform")) {
    rs.uniform_lookup = 0;
    object_log(h, "set to not calculate uniform grid energies via lookup\n");
  } else if (is(r.type, "scharge")) {
    rs.surface_charge_on = 1;
  } else if (is(r.type, "noscharge")) {
    rs.surface_charge_on = 0;
  } else if (is(r.type, "memory")) {
    print_memory_table(h);
  } else if (is(r.type, "exit")) {
    object_log(h, "Exiting PBQ\n");
    // Leaves before after_action runs, and makes the command loop return 1 at once.
    return 2;
  }
  // Runs after every action except "exit", including types no branch above knows, such as the
  // solve. Its end_run and failed outcomes both stop the run.
  const action_outcome o = after_action(rs, r);
  return o == action_outcome::end_run || o == action_outcome::failed ? 0 : 1;
}

}  // namespace

const float* icosahedral_rotation(int n) {
  // Built on the first call and kept for the rest of the program. The initialization of a local
  // static is thread-safe.
  static const rotation_table table;
  if (n < 1 || n > 60) return nullptr;
  return table.m[n - 1];
}

// Runs the commands in text order. The flow and macro handlers may set the loop index themselves,
// which is how lists, jumps and multi-run macros repeat or skip commands. The return value is 0
// when an action stopped the run and 1 otherwise.
int run_command_loop(RunState& rs) {
  const object_handle h = rs.handle;
  Control& c = rs.control;
  object_log(h, "*****************************************\n");
  for (int i = 0; i < c.list.num; ++i) {
    // The position counts within the array of the command's own section, so it has a meaning only
    // together with the type.
    const int p = c.list.conpos[i];
    const int type = c.list.contype[i];
    switch (type) {
      case section::center: center_command(rs, c.center[p]); break;
      case section::dielectric_model: dielectric_command(rs, c.epsmodel[p]); break;
      case section::input: input_command(rs, c.input[p]); break;
      case section::output: output_command(rs, c.output[p]); break;
      case section::grid: grid_command(rs, c.grid[p]); break;
      case section::boundary: boundary_command(rs, c.boundary[p]); break;
      case section::physics: physics_command(rs, c.physics[p]); break;
      case section::flow: i = flow_command(rs, c.flow[p], i); break;
      case section::macro: i = run_macro_step(rs, i); break;
      case section::action: {
        const int r = action_command(rs, c.action[p]);
        // An action that ends the run returns directly, without the purge and the closing message
        // below.
        if (r == 0) return 0;
        if (r == 2) return 1;
        break;
      }
      default: break;
    }
  }
  // Has to come last: the arrays of the Control record are in this table as well, so neither the
  // commands nor the atoms may be used afterwards.
  purge_memory_table(h);
  object_log(h, "exiting PBQ\n");
  return 1;
}

}  // namespace pbq
