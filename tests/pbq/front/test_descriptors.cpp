// Descriptor rows and files, the surface-charge block and the qscore block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pbq/foundation/memtable.h"
#include "pbq/front/descriptors.h"
#include "pbq/front/run.h"
#include "pbq/grid/grid_record.h"
#include "pbq/molecule/molecule.h"
#include "solve_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using pbq::object_handle;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The settings that have no set operation, written as the interpreter of a
// parameter file would leave them.
pbq::pbq_object& settings(object_handle h) { return const_cast<pbq::pbq_object&>(*pbq::pbq_find_object(h)); }

// The comma-separated values of a row.
std::vector<double> row_values(const std::string& row) {
  std::vector<double> v;
  std::stringstream s(row);
  std::string field;
  std::getline(s, field, ',');  // the name
  while (std::getline(s, field, ',')) v.push_back(std::stod(field));
  return v;
}

TEST(DescriptorPieces, NameField) {
  EXPECT_EQ(pbq::descriptor_name_field("dir/sub/abc.pdb"), "abc            ");
  EXPECT_EQ(pbq::descriptor_name_field("averyverylongmoleculename.pdb"), "avery...ulename");
  EXPECT_EQ(pbq::descriptor_name_field("a.b.c"), "a.b            ");
  EXPECT_EQ(pbq::descriptor_name_field("exactlyfifteen1"), "exactlyfifteen1");
  EXPECT_EQ(pbq::descriptor_name_field(nullptr), std::string(15, ' '));
}

TEST(DescriptorPieces, ChargeClassesAndDefaultThresholds) {
  struct Case {
    float sum;
    int q;
  };
  for (const Case c : {Case{-2.4f, -2}, Case{0.49f, 0}, Case{0.5f, 1}, Case{7.0f, 3}, Case{-9.0f, -3}})
    EXPECT_EQ(pbq::descriptor_charge_class(c.sum), c.q) << c.sum;

  float t[5] = {9, 9, 9, 9, 9};
  EXPECT_TRUE(pbq::default_descriptor_thresholds(1, 4, 0, t));
  EXPECT_EQ(t[0], -0.23f);
  EXPECT_EQ(t[3], 0.193f);
  EXPECT_EQ(t[4], 9.0f);
  EXPECT_TRUE(pbq::default_descriptor_thresholds(2, 2, 1, t));
  EXPECT_EQ(t[0], 1.06f);
  EXPECT_EQ(t[1], 5.75f);
  EXPECT_TRUE(pbq::default_descriptor_thresholds(2, 5, -3, t));
  EXPECT_EQ(t[4], -3.12f);
  t[0] = 42.0f;
  EXPECT_FALSE(pbq::default_descriptor_thresholds(1, 6, 0, t));
  EXPECT_FALSE(pbq::default_descriptor_thresholds(0, 4, 0, t));
  EXPECT_EQ(t[0], 42.0f);
}

TEST(DescriptorPieces, HeaderLine) {
  EXPECT_EQ(pbq::descriptor_header_line(2, false, false),
            "MOLECULE NAME,  Solv. E., AsumQ,  sumQ, s. area,  %r1,  %r2,  %r3, #pch-, %#1-, #pch+, %#1+");
  const std::string wide = pbq::descriptor_header_line(10, true, true);
  EXPECT_NE(wide.find(" s. area,     p1,"), std::string::npos);
  EXPECT_NE(wide.find("     p9,    p10,  %r1,"), std::string::npos);
  EXPECT_NE(wide.find("  %r9, %r10, %r11, #pch-"), std::string::npos);
  EXPECT_NE(wide.find("%#1+,0.01v,   q1,   q2,   q3,   o1,   o2,   o3"), std::string::npos);
  // Beyond fifteen the labels go on in the same form.
  const std::string many = pbq::descriptor_header_line(20, true, false);
  EXPECT_NE(many.find("    p20,  %r1,"), std::string::npos);
  EXPECT_NE(many.find(" %r21, #pch-"), std::string::npos);
}

TEST(DescriptorPieces, LegendParameterLines) {
  pbq::RunState rs;
  rs.descriptor_surface_kind = 2;
  for (int k = 0; k < 6; ++k) rs.thresholds[k] = 0.5f * k;
  struct Case {
    float spacing;
    const char* line;
  };
  for (const Case c : {Case{1.0f, "Surface resolution=coarse\n"}, Case{0.5f, "Surface resolution=fine\n"},
                       Case{0.7f, nullptr}}) {
    rs.potential_grid.spacing = c.spacing;
    const std::string legend = pbq::descriptor_legend(rs, 4);
    EXPECT_NE(legend.find("Type of surface = Molecular\n"), std::string::npos);
    if (c.line) {
      EXPECT_NE(legend.find(c.line), std::string::npos) << c.spacing;
    } else {
      EXPECT_EQ(legend.find("Surface resolution"), std::string::npos);
    }
    EXPECT_NE(legend.find("fourth threshold= 1.500000\nnegative patch threshold= 2.000000\n"
                          "positive patch threshold= 2.500000\n"),
              std::string::npos);
    EXPECT_EQ(legend.find("Surface thresholds set to defaults"), std::string::npos);
    EXPECT_EQ(legend.substr(legend.size() - 14), "\nDESCRIPTORS:\n");
  }
}

// A small molecule whose potential grid holds the Coulomb potential of its
// charges (in kT/e at eps 80): the descriptor row without a solve.
class Descriptors : public SolveTest {
 protected:
  void small_molecule(pbq::RunState& rs) {
    prepare(
        rs,
        {{0.0f, 0.0f, 0.0f, 0.6f, 1.7f}, {1.4f, 0.3f, 0.0f, -0.4f, 1.6f}, {-0.9f, 1.1f, 0.4f, -0.7f, 1.5f}},
        0.5f, 41);
    pbq::grid_record& g = rs.potential_grid;
    g.val =
        pbq::malloc_Z_of<float>(handle_, pbq::malloc_zeroed, pbq::grid_point_count(g), nullptr, "grid.val");
    for (int k = 0; k < g.nz; ++k)
      for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i) {
          const float p[3] = {pbq::grid_position(g, 0, i), pbq::grid_position(g, 1, j),
                              pbq::grid_position(g, 2, k)};
          double phi = 0.0;
          for (int a = 0; a < rs.atom_count; ++a) {
            const double d = std::hypot(p[0] - rs.atoms[a].x, p[1] - rs.atoms[a].y, p[2] - rs.atoms[a].z);
            phi += 560.73706 * rs.atom_charges[a] / (80.0 * std::max(d, 0.5));
          }
          g.val[pbq::grid_index(g, i, j, k)] = static_cast<float>(phi);
        }
    rs.descriptor_mode = 1;
    std::strcpy(rs.descriptor_scheme, "patch");
    rs.solvation_kcal = -12.345f;
    std::strcpy(file_, "inputs/small_mol.pdb");
    rs.current_molecule_file = file_;
  }
  void to_file(const std::string& path, int header) {
    std::snprintf(settings(handle_).descriptor_output.value, 81, "%s", path.c_str());
    settings(handle_).descriptor_output.set = 1;
    pbq::pbq_set_descriptor_header(header, handle_);
  }

  qrvtest::ScratchDir scratch_{"pbq_descriptors"};
  const std::string dir_ = scratch_.path();
  char file_[64] = {};
};

TEST_F(Descriptors, GoldenFileWithLegendHeaderAndRow) {
  pbq::RunState rs;
  small_molecule(rs);
  const std::string path = dir_ + "/descriptors.txt";
  to_file(path, 1);
  ASSERT_TRUE(pbq::descriptor_block(rs));
  const std::string out = take_output();
  EXPECT_NE(out.find("THRESHOLD NUMBER= 4, default= 0\n"), std::string::npos);
  EXPECT_NE(out.find("Calculating descriptors for inputs/small_mol.pdb\n"), std::string::npos);
  const std::string written = read_file(path);
  const std::string golden = read_file(std::string(QRV_TEST_DATA) + "/descriptors/small_molecule.txt");
  EXPECT_EQ(written, golden);
  // The header switch was used up: the next row is appended without legend.
  int header = -1;
  EXPECT_EQ(pbq::pbq_get_descriptor_header(&header, handle_), 1);
  EXPECT_EQ(header, 0);
  pbq::RunState again;
  small_molecule(again);
  ASSERT_TRUE(pbq::descriptor_block(again));
  const std::string two = read_file(path);
  ASSERT_GT(two.size(), written.size());
  EXPECT_EQ(two.substr(0, written.size()), written);
  const std::string last = two.substr(written.size());
  EXPECT_EQ(last, written.substr(written.rfind("small_mol")));
}

// Invariants of a row with surface work: the band fractions add up to 1, the
// area is 0.678 h^2 per surface point, the row kept on the object is the one
// written.
TEST_F(Descriptors, RowInvariants) {
  pbq::RunState rs;
  small_molecule(rs);
  ASSERT_TRUE(pbq::descriptor_block(rs));
  const std::string out = take_output();
  const char* full = pbq::pbq_get_descriptor_line(1, handle_);
  const char* line = pbq::pbq_get_descriptor_line(0, handle_);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(line, nullptr);
  EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos);
  const std::vector<double> v = row_values(full);
  ASSERT_EQ(v.size(), 4u + 5u + 4u);
  EXPECT_NEAR(v[0], -12.345, 1e-4);
  EXPECT_NEAR(v[1], 1.7, 1e-5);
  EXPECT_NEAR(v[2], -0.5, 1e-5);
  ASSERT_GT(rs.surface_atom_count, 100);
  EXPECT_NEAR(v[3], 0.25 * 0.678 * rs.surface_atom_count, 1e-3);
  double fractions = 0.0;
  for (int k = 4; k < 9; ++k) fractions += v[k];
  EXPECT_NEAR(fractions, 1.0, 1e-5);
  // A patch holds points of its side of the threshold only: the largest
  // shares are bounded by the outer bands (the patch thresholds are the
  // first and the last threshold).
  EXPECT_LE(v[10], v[4] + 1e-6);
  EXPECT_GE(v[11], 1.0);  // the molecule has a positive patch
  EXPECT_GT(v[12], 0.0);
  EXPECT_LE(v[12], v[8] + 1e-6);
}

TEST_F(Descriptors, RowWithoutSurfaceWorkToStandardOutput) {
  pbq::RunState rs;
  small_molecule(rs);
  std::strcpy(rs.descriptor_scheme, "plain");
  pbq::pbq_set_descriptor_header(1, handle_);
  ASSERT_TRUE(pbq::descriptor_block(rs));
  const std::string out = take_output();
  const std::string header = pbq::descriptor_header_line(4, false, false);
  const std::string row =
      "small_mol      ,  -12.35,  1.70, -0.50,    0.00, 0.00, 0.00, 0.00, 0.00, 0.00,     0, 0.00,     0, "
      "0.00\n";
  EXPECT_NE(out.find("THRESHOLD NUMBER= 4, default= 0\n" + header + "\n" + row), std::string::npos) << out;
}

// Twenty listed thresholds with patch and shape columns: a row longer than
// the record fields is kept whole, and the legend names only fifteen.
TEST_F(Descriptors, ManyThresholdsAndShapeColumns) {
  pbq::RunState rs;
  small_molecule(rs);
  pbq::pbq_object& s = settings(handle_);
  s.threshold_count = 20;
  for (int k = 0; k < 20; ++k) s.thresholds[k] = -5.0f + 0.5f * k;
  s.patch_columns_wanted = {1, 1};
  s.shape_descriptor = {1, 1};
  const std::string path = dir_ + "/many.txt";
  to_file(path, 1);
  ASSERT_TRUE(pbq::descriptor_block(rs));
  const std::string written = read_file(path);
  EXPECT_NE(written.find("fifthteenth threshold= 2.000000\n"), std::string::npos);
  EXPECT_EQ(written.find("fraction greater than"), std::string::npos);  // the 20th has no words
  EXPECT_NE(written.find("negative patch threshold= -5.000000\npositive patch threshold= 4.500000\n"),
            std::string::npos);
  const std::string line = pbq::pbq_get_descriptor_line(0, handle_);
  EXPECT_GT(line.size(), 320u);
  EXPECT_NE(written.find(line + "\n"), std::string::npos);
  const std::vector<double> v = row_values(pbq::pbq_get_descriptor_line(1, handle_));
  ASSERT_EQ(v.size(), 4u + 20u + 21u + 4u + 7u);
  for (int k = 4; k < 23; ++k) EXPECT_LE(v[k], v[k + 1]);  // equipartition values ascend
  // 0.01 x the volume of the atom gaussians: the shape molecule is made
  // from the atom records alone, so its radii are the element radii of the
  // (blank) names, 1.9.
  EXPECT_NEAR(v[49], 0.01 * 3.0 * 4.0 * M_PI * 1.9 * 1.9 * 1.9 / 3.0, 1e-4);
}

TEST_F(Descriptors, FileThatCannotBeOpenedFailsTheRun) {
  pbq::RunState rs;
  small_molecule(rs);
  enable_log(handle_);
  to_file(dir_ + "/no/such/dir/out.txt", 1);
  float* kept_grid = rs.potential_grid.val;
  ASSERT_NE(pbq::find_pointer_by_name("grid.val", handle_), nullptr);
  EXPECT_FALSE(pbq::after_solve_blocks(rs));
  const std::string out = take_output();
  EXPECT_NE(out.find("Cannot open file " + dir_ + "/no/such/dir/out.txt\n"), std::string::npos);
  EXPECT_NE(out.find("exiting PBQ\n"), std::string::npos);
  EXPECT_EQ(pbq::find_pointer_by_name("grid.val", handle_), nullptr);  // purged
  (void)kept_grid;
}

// The induced surface charge of a Born ion (radius 2, epsin 1, epsout 80)
// is -q (1 - 1/eps).
TEST_F(Descriptors, BornIonSurfaceCharge) {
  pbq::RunState rs;
  prepare(rs, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}}, 0.5f, 41);
  vanderwaals(rs, 1.0f, 80.0f);
  std::strcpy(rs.smoothing_name, "harmonic");
  pbq::control_action a = solve_action(40, 1e-4f);
  a.second = 1;  // solvation: keep the boundary points
  solve(rs, a);
  enable_log(handle_);
  take_output();
  pbq::surface_charge_block(rs);
  const std::string out = take_output();
  const double want = -(1.0 - 1.0 / 80.0);
  std::printf("Born ion surface charge %.4f (analytic %.4f)\n", rs.surface_charge_total, want);
  RecordProperty("born_surface_charge", std::to_string(rs.surface_charge_total));
  EXPECT_NEAR(rs.surface_charge_total, want, 0.1 * std::fabs(want));
  EXPECT_NE(out.find("total surface charge = "), std::string::npos);
  EXPECT_NE(out.find("total scaled surface charge energy= "), std::string::npos);
  EXPECT_EQ(out.find("total surface charge assigned="), std::string::npos);
}

// With "scharge" the charge assigned to the atoms goes to "scrg.pdb" in the
// working directory.
TEST_F(Descriptors, AssignedSurfaceChargeFile) {
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  pbq::RunState rs;
  prepare(rs, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}, {2.5f, 0.0f, 0.0f, -0.5f, 1.5f}}, 0.5f, 41);
  gaussian(rs, 1.0f, 80.0f);
  rs.surface_charge_on = 1;
  pbq::control_action a = solve_action(20, 1e-4f);
  a.second = 1;
  solve(rs, a);
  enable_log(handle_);
  take_output();
  const std::vector<float> potential(rs.potential_grid.val,
                                     rs.potential_grid.val + pbq::grid_point_count(rs.potential_grid));
  pbq::surface_charge_block(rs);
  const std::string out = take_output();
  const std::string pdb = read_file("scrg.pdb");
  // The potential the forces read next is left as the solve made it.
  EXPECT_EQ(std::vector<float>(rs.potential_grid.val, rs.potential_grid.val + potential.size()), potential);
  ASSERT_EQ(::chdir(here), 0);
  EXPECT_NE(out.find("printing surface charge file\n"), std::string::npos);
  EXPECT_NE(out.find("total surface charge assigned= "), std::string::npos);
  ASSERT_FALSE(pdb.empty());
  // One line per atom; the radius column holds the atom's charge.
  int lines = 0;
  for (char c : pdb) lines += c == '\n';
  EXPECT_GE(lines, 2);
  EXPECT_NE(pdb.find("  1.00"), std::string::npos);
  EXPECT_NE(pdb.find(" -0.50"), std::string::npos);
  double assigned = 0.0;
  for (int i = 0; i < rs.atom_count; ++i) assigned += rs.assigned_surface_charge[i];
  EXPECT_LT(assigned, 0.0);  // the induced charge opposes the net +0.5
}

TEST_F(Descriptors, QscoreBlockLeavesThePotentialGrid) {
  pbq::RunState rs;
  small_molecule(rs);
  const pbq::grid_record before = rs.potential_grid;
  rs.qscore_mode = 1;
  pbq::qscore_block(rs);
  std::string out = take_output();
  EXPECT_NE(out.find("acc grid "), std::string::npos);
  EXPECT_EQ(rs.potential_grid.val, before.val);
  EXPECT_EQ(rs.potential_grid.nx, before.nx);
  rs.solvation_option = 1;
  pbq::qscore_block(rs);
  out = take_output();
  EXPECT_NE(out.find("FIRST ATOM: "), std::string::npos);
  EXPECT_NE(out.find("GRID  :  0.000000 0.000000 0.000000\n"), std::string::npos);
}

}  // namespace

namespace {

// The "descriptors" macro through the runner: a solve, then one row.
TEST_F(Descriptors, DescriptorsMacroWritesARow) {
  const object_handle m = pbq::km_create_molecule();
  const std::vector<float> xyz = {0.5f, 0.25f, 0.0f, 1.75f, 0.25f, 0.0f, 1.0f, 1.5f, 0.5f};
  const std::vector<float> q = {0.5f, -0.25f, -0.75f}, r = {1.5f, 1.75f, 1.25f};
  pbq::km_set_molecule_atom_count(3, m);
  pbq::km_set_molecule_coordinates(xyz.data(), m);
  pbq::km_set_molecule_charges(q.data(), m);
  pbq::km_set_molecule_radii(r.data(), m);
  pbq::km_set_molecule_file_name("mols/three.pdb", m);
  pbq::pbq_set_molecule(m, handle_);
  pbq::pbq_set_descriptor_header(1, handle_);
  take_output();
  ASSERT_EQ(pbq::pbq_run("descriptors", handle_), 1);
  const std::string out = take_output();
  const char* full = pbq::pbq_get_descriptor_line(1, handle_);
  ASSERT_NE(full, nullptr);
  EXPECT_NE(out.find("THRESHOLD NUMBER= 4, default= 0\n" + pbq::descriptor_header_line(4, false, false) +
                     "\n" + pbq::pbq_get_descriptor_line(0, handle_) + "\n"),
            std::string::npos)
      << out;
  const std::vector<double> v = row_values(full);
  ASSERT_EQ(v.size(), 13u);
  EXPECT_GT(v[0], 0.0);  // kcal of a favourable solvation, reported positive
  EXPECT_NEAR(v[1], 1.5, 1e-5);
  EXPECT_NEAR(v[2], -0.5, 1e-5);
  EXPECT_GT(v[3], 100.0);
  EXPECT_NEAR(v[4] + v[5] + v[6] + v[7] + v[8], 1.0, 1e-5);

  // A descriptor file that cannot be opened makes the run fail.
  std::snprintf(settings(handle_).descriptor_output.value, 81, "%s", (dir_ + "/missing/rows.txt").c_str());
  settings(handle_).descriptor_output.set = 1;
  EXPECT_EQ(pbq::pbq_run("descriptors", handle_), 0);
}

}  // namespace
