// The runner: macro runs on molecule objects, parameter texts and files,
// refusals, the interpreter's commands and repeated runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/result_list.h"
#include "pbq/front/run.h"
#include "pbq/grid/grid_files.h"
#include "pbq/molecule/molecule.h"

namespace {

// Drives the runner end to end on tiny molecules and checks return codes, energies, forces, log
// text, written files and what stays allocated afterwards. A molecule comes either from memory
// through molecule() or from a file through write_delphi(). It is attached to a calculation object
// or named in a parameter text, pbq_run works on that object, and the getters read the results
// back. The fixture's calc_ and working directory are shared by the helpers, and results collect
// on the object from one run to the next. The rotation table is tested directly, without a run.
struct test_atom {
  float x, y, z, q, r;
};

// Coordinates, radii and charges exactly representable with the digits of a
// delphi PDB line, so that a file written from them reads back bit for bit.
const std::vector<test_atom> small = {{0.5f, 0.25f, 0.0f, 0.5f, 1.5f},
                                      {1.75f, 0.25f, 0.0f, -0.25f, 1.75f},
                                      {1.0f, 1.5f, 0.5f, -0.25f, 1.25f},
                                      {-0.5f, -1.0f, 0.25f, 0.75f, 1.5f}};

class RunTest : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    // Process id and test name together keep tests, and test processes running side by side, from
    // sharing files.
    dir_ = ::testing::TempDir() + "pbq_run_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string cmd = "mkdir -p '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The working directory belongs to the whole process, so relative names such as mol.pdb, in
    // the tests and inside parameter texts, resolve here.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    calc_ = pbq::pbq_create();
  }
  void TearDown() override {
    pbq::pbq_free(calc_);
    FrontTest::TearDown();
  }

  // Coordinates are interleaved, with atom i at xyz[3 * i]. The array setters receive a bare
  // pointer and no length, so the atom count is set before them.
  pbq::object_handle molecule(const std::vector<test_atom>& atoms) {
    const pbq::object_handle m = pbq::km_create_molecule();
    const int n = static_cast<int>(atoms.size());
    std::vector<float> xyz, q, r;
    for (const test_atom& a : atoms) {
      xyz.insert(xyz.end(), {a.x, a.y, a.z});
      q.push_back(a.q);
      r.push_back(a.r);
    }
    pbq::km_set_molecule_atom_count(n, m);
    pbq::km_set_molecule_coordinates(xyz.data(), m);
    pbq::km_set_molecule_charges(q.data(), m);
    pbq::km_set_molecule_radii(r.data(), m);
    return m;
  }

  // The radius is written before the charge, the reverse of the order in test_atom: the first atom
  // of small ends in 1.50 and then 0.50. Only three decimals of a coordinate and two of a radius
  // or charge survive.
  void write_delphi(const std::string& path, const std::vector<test_atom>& atoms) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    for (std::size_t i = 0; i < atoms.size(); ++i)
      std::fprintf(f, "ATOM  %5d  C   ALA     1    %8.3f%8.3f%8.3f%6.2f%6.2f\n", static_cast<int>(i + 1),
                   atoms[i].x, atoms[i].y, atoms[i].z, atoms[i].r, atoms[i].q);
    std::fclose(f);
  }

  std::vector<float> forces(pbq::object_handle h) {
    // A negative count is clamped to zero, since cast to size_t it would ask for an enormous
    // vector. The count is of components, three per atom.
    std::vector<float> f(static_cast<std::size_t>(std::max(pbq::pbq_get_force_count(h), 0)));
    for (std::size_t i = 0; i < f.size(); ++i) pbq::pbq_get_force(&f[i], static_cast<int>(i), h);
    return f;
  }

  std::string run_logged(const std::string& text) {
    pbq::set_object_verbosity("standard", calc_);
    // Discards earlier log text, so that the string returned belongs to this run alone.
    take_output();
    last_result_ = pbq::pbq_run(text.c_str(), calc_);
    return take_output();
  }

  std::string dir_;
  pbq::object_handle calc_ = 0;
  // Return code of the latest run_logged call, which itself returns the log. The starting value -1
  // differs from both codes the tests expect, 0 and 1.
  int last_result_ = -1;
};

TEST_F(RunTest, ForcesMacroOnAMoleculeObject) {
  pbq::pbq_set_molecule(molecule(small), calc_);
  ASSERT_EQ(pbq::pbq_run("forces", calc_), 1);
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(calc_), 1);
  float e = 0.0f;
  pbq::pbq_get_solvation_energies(&e, 1, calc_);
  EXPECT_LT(e, -50.0f);
  const std::vector<float> f = forces(calc_);
  // Four atoms with three components each.
  ASSERT_EQ(f.size(), 12u);
  for (float v : f) EXPECT_TRUE(std::isfinite(v));
  // Capitals select the same macro.
  pbq::pbq_run("FORCES", calc_);
  // Energies are appended, not replaced: the second run on the same object adds a second entry.
  ASSERT_EQ(pbq::pbq_get_solvation_energy_count(calc_), 2);
  float two[2];
  pbq::pbq_get_solvation_energies(two, 2, calc_);
  // Compares the bits, not just near values: state left by the first run must not alter the
  // second.
  EXPECT_EQ(std::memcmp(&two[0], &two[1], sizeof(float)), 0);
}

TEST_F(RunTest, ComposedTextFromAParameterFileGivesTheSameResults) {
  pbq::pbq_set_molecule(molecule(small), calc_);
  const std::string text = pbq::pbq_compose_macro_text("forces", calc_);
  EXPECT_EQ(text,
            "!macro type=forces\n"
            "physical properties: interior dielectric=1.0\n"
            "physical properties: exterior dielectric=80.0\n"
            "dielectric model=gaussian_exp\n"
            "grid:spacing=0.50\n"
            "grid:buffer distances=2 2 2\n"
            "grid:quadratic interpolation\n"
            "boundary=dipolar\n"
            "action:forces\n"
            "action: solve, convergence= 0.05\n");
  ASSERT_EQ(pbq::pbq_run("forces", calc_), 1);
  float e_macro = 0.0f;
  pbq::pbq_get_solvation_energies(&e_macro, 1, calc_);
  const std::vector<float> f_macro = forces(calc_);

  write_delphi("mol.pdb", small);
  {
    // The inner block closes the stream, so the text is flushed to disk before pbq_run opens the
    // file.
    std::ofstream p("forces.prm");
    // Commands are carried out in order, so the atoms must be read before the solve step contained
    // in the composed text.
    p << "input: atoms, file=mol.pdb, format=delphi\n"
      << "output: result, type=solvation, file=solvation.txt\n"
      << text;
  }
  // A new object has no molecule attached, so its atoms can only come from the file.
  const pbq::object_handle other = pbq::pbq_create();
  ASSERT_EQ(pbq::pbq_run("file forces.prm", other), 1);
  EXPECT_EQ(forces(other), f_macro);  // bit for bit
  std::ifstream in("solvation.txt");
  float e_file = 0.0f;
  ASSERT_TRUE(in >> e_file);
  // Rounding to five decimals moves the value by at most 0.000005, which is inside the tolerance.
  EXPECT_NEAR(e_file, e_macro, 1e-5f);  // the file holds five decimals
  pbq::pbq_free(other);
}

TEST_F(RunTest, RefusedRuns) {
  enable_log(calc_);
  const pbq::object_handle m = molecule(small);
  pbq::set_object_verbosity("standard", m);
  take_output();
  // A molecule handle stands where a calculation handle is expected, which exercises the type
  // check. Verbosity was raised on m because it is the handle passed in.
  EXPECT_EQ(pbq::pbq_run("forces", m), 0);
  EXPECT_NE(take_output().find("incorrect type of handle sent to pbq!= 3"), std::string::npos);

  pbq::set_object_verbosity("standard", calc_);
  // A macro name must match in full: one letter short of "forces" is refused.
  EXPECT_EQ(pbq::pbq_run("force", calc_), 0);
  EXPECT_NE(take_output().find("no such macro as: force"), std::string::npos);
  // No molecule attached.
  EXPECT_EQ(pbq::pbq_run("forces", calc_), 0);
  EXPECT_NE(take_output().find("No molecule object attached to pbq calculations!"), std::string::npos);
  // A job-file name longer than the object's field is refused, never cut.
  const std::string long_name = "file " + std::string(81, 'a');
  EXPECT_EQ(pbq::pbq_run(long_name.c_str(), calc_), 0);
  EXPECT_NE(take_output().find("longer than 80 characters"), std::string::npos);
  EXPECT_EQ(pbq::pbq_has_job_file(calc_), 0);
  // "file" alone: an empty name, whose parse fails.
  EXPECT_EQ(pbq::pbq_run("file", calc_), 0);
  EXPECT_NE(take_output().find("quitting"), std::string::npos);
  // A molecule without charges: "no charges!" and 0.
  const pbq::object_handle fresh = pbq::pbq_create();
  pbq::pbq_set_molecule(molecule({{0, 0, 0, 0.0f, 1.5f}}), fresh);
  EXPECT_EQ(pbq::pbq_run("forces", fresh), 0);
  // The refused run adds no energy entry.
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(fresh), 0);
  pbq::pbq_free(fresh);
}

// The interpreter's commands, each kind once, with the refused forms.
TEST_F(RunTest, InterpreterCommandTable) {
  write_delphi("mol.pdb", small);
  struct row {
    const char* text;
    const char* expect;     // a log line the command gives
    const char* not_after;  // a line that must not follow (empty: none)
  };
  // All rows run on the one calc_, in this order. Atom numbers in commands start at 1 while the
  // log counts from 0, so synchatom=7 is reported as atom 6. Rotation 61 is one past the last
  // valid number.
  const row rows[] = {
      {"center: xyz = 1 2 3\n", "define center of model to be 1.000000 2.000000 3.000000", ""},
      {"input: atoms, file=mol.pdb, format=delphi\ncenter: all of molecule\n", "by all atoms=", ""},
      {"input: atoms, file=mol.pdb, format=delphi\ncenter: fraction of molecule: 3-9\n", "command skipped",
       ""},
      {"input: atoms, file=mol.pdb, format=delphi\ncenter: synchatom=7\n",
       "Only 4 atoms read so far, therefore cannot synch to atom 6", ""},
      {"flow: goto there\nphysical properties: salt concentration=0.1\nflow: label there\n"
       "physical properties: temperature=300\n",
       "jumping to label", "salt concentration to"},
      {"flow: label back\nflow: goto nowhere\n", "could not find label: nowhere", ""},
      {"input: atoms, file=mol.pdb, format=delphi\naction: rotate 61\n", "no icosahedral rotation 61", ""},
      {"flow: endlist\n", "exiting PBQ", ""},
      {"input: atoms, file=mol.pdb, format=delphi\naction: expand map 1 9 9\n", "cannot expand", ""},
      {"input: atoms\n", "no file name associated with input of atoms", ""},
      {"output: result, type=solvation\n", "no file name associated with output of result", ""},
      {"input: atoms, file=mol.pdb, format=delphi\naction: subtract maps\n", " ...can't!gridB not assigned",
       ""},
      // After an action the charge summary runs: a run without charges ends with 0.
      {"action: noforces\n", "no charges!", ""},
      {"boundary=full coulombic\ngrid: spacing=0.75\nphysical properties: interior dielectric=4\n",
       "interior dielectric to 4.000000", ""},
      {"action: exit\nphysical properties: salt concentration=0.1\n", "Exiting PBQ", "salt concentration to"},
  };
  for (const row& r : rows) {
    const std::string out = run_logged(r.text);
    // Only the run without charges returns 0. A command that cannot be carried out, such as a jump
    // to an unknown label, is logged and the run still returns 1.
    EXPECT_EQ(last_result_, std::strcmp(r.expect, "no charges!") == 0 ? 0 : 1) << r.text;
    const std::size_t at = out.find(r.expect);
    EXPECT_NE(at, std::string::npos) << r.text << "\n" << out;
    // An empty not_after starts with the terminating zero and skips the check. The npos test
    // matters because npos + 1 wraps to 0 and would search the whole log. Starting at at + 1 makes
    // only text after the expected line count.
    if (r.not_after[0] && at != std::string::npos) {
      EXPECT_EQ(out.find(r.not_after, at + 1), std::string::npos) << r.text;
    }
  }
}

TEST_F(RunTest, SolvationMacroLoopsOverAMoleculeList) {
  // Three molecules of 1, 3 and 2 atoms: one energy per molecule, each the
  // energy of that molecule alone.
  const std::vector<std::vector<test_atom>> mols = {
      {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}},
      {{0.5f, 0.25f, 0.0f, 0.5f, 1.5f},
       {1.75f, 0.25f, 0.0f, -0.25f, 1.75f},
       {1.0f, 1.5f, 0.5f, -0.75f, 1.25f}},
      {{-0.5f, -1.0f, 0.25f, 0.75f, 1.5f}, {1.0f, 0.0f, 0.0f, -0.25f, 1.5f}}};
  const pbq::object_handle list = pbq::list_create();
  std::vector<pbq::object_handle> handles;
  for (std::size_t k = 0; k < mols.size(); ++k) {
    handles.push_back(molecule(mols[k]));
    // No such file is written; the name is set because the loop prints it in the log checked
    // below.
    pbq::km_set_molecule_file_name(("mol" + std::to_string(k) + ".pdb").c_str(), handles.back());
    pbq::list_add(handles.back(), list);
  }
  pbq::pbq_set_molecule_list(list, calc_);
  const std::string text = pbq::pbq_compose_macro_text("solvation", calc_);
  // Only the solve step stands between dolist and endlist, so it is what repeats for each
  // molecule.
  EXPECT_NE(
      text.find("boundary=full coulombic\nflow:dolist\naction: solve, convergence= 0.05\nflow:endlist\n"),
      std::string::npos)
      << text;
  const std::string out = run_logged("solvation");
  ASSERT_EQ(last_result_, 1);
  // The log counts molecules from 1, so number 3 is mols[2], named mol2.pdb.
  EXPECT_NE(out.find("Incrementing list loop to 3, molecule from file mol2.pdb"), std::string::npos);
  EXPECT_NE(out.find("restoring atom + list pointers, exiting list loop"), std::string::npos);
  ASSERT_EQ(pbq::pbq_get_solvation_energy_count(calc_), 3);
  float e[3];
  pbq::pbq_get_solvation_energies(e, 3, calc_);
  for (std::size_t k = 0; k < mols.size(); ++k) {
    // A new object per molecule gives a reference untouched by the other molecules.
    const pbq::object_handle one = pbq::pbq_create();
    pbq::pbq_set_molecule(handles[k], one);
    ASSERT_EQ(pbq::pbq_run("solvation", one), 1);
    float alone = 0.0f;
    pbq::pbq_get_solvation_energies(&alone, 1, one);
    // Exact equality, which also fixes the order: energy k belongs to the k-th molecule added to
    // the list.
    EXPECT_EQ(e[k], alone) << k;
    pbq::pbq_free(one);
  }
}

TEST_F(RunTest, BinaryGridOutputReadsBack) {
  write_delphi("mol.pdb", small);
  const std::string text =
      "input: atoms, file=mol.pdb, format=delphi\n"
      "dielectric model=gaussian_exp\n"
      "grid:spacing=0.50\n"
      "action: solve, iterations=2\n"
      "output: grid, file=pot.grd\n";
  ASSERT_EQ(pbq::pbq_run(text.c_str(), calc_), 1);
  // Zero-initialised, so val stays null unless the read fills it in.
  pbq::grid_record g{};
  const pbq::object_handle reader = pbq::pbq_create();
  ASSERT_EQ(pbq::read_grid_file(reader, &g, "pot.grd"), 1);
  ASSERT_NE(g.val, nullptr);
  // 0.5 is exact in binary, so plain equality is right here.
  EXPECT_EQ(g.spacing, 0.5f);
  float largest = 0.0f;
  for (std::int64_t p = 0; p < pbq::grid_point_count(g); ++p)
    largest = std::max(largest, std::fabs(g.val[p]));
  // Rules out a grid that has the right shape but holds only zeros.
  EXPECT_GT(largest, 1.0f);
  pbq::pbq_free(reader);
}

TEST_F(RunTest, JobToolRunsAMacroOnAStructureFile) {
  write_delphi("mol.pdb", small);
  // The tool runs as a separate process that inherits the working directory, so both relative
  // names refer to this test's files.
  const std::string cmd = std::string(QRV_TOOLS_DIR) + "/pbq_job forces mol.pdb > job.out";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in("job.out");
  std::stringstream all;
  all << in.rdbuf();
  const std::string out = all.str();
  EXPECT_NE(out.find("result= 1"), std::string::npos);
  EXPECT_NE(out.find("energy 0= "), std::string::npos);
  EXPECT_NE(out.find("force 3= "), std::string::npos);
  // The tool numbers forces by atom from 0, so four atoms end at force 3 and a force 4 would be
  // one too many.
  EXPECT_EQ(out.find("force 4= "), std::string::npos);
}

TEST_F(RunTest, RotationTableHoldsTheIcosahedralGroup) {
  // Matrices are nine floats stored row by row. The first entries of rotation 1 are the cosine and
  // sine of 72 degrees, a fifth of a turn; rotation 2 begins with the cosine of 144 degrees.
  const float* r1 = pbq::icosahedral_rotation(1);
  EXPECT_NEAR(r1[0], 0.309018f, 1e-5f);
  EXPECT_NEAR(r1[1], 0.951056f, 1e-5f);
  EXPECT_NEAR(r1[3], -0.951056f, 1e-5f);
  EXPECT_NEAR(pbq::icosahedral_rotation(2)[0], -0.809016f, 1e-5f);
  EXPECT_NEAR(pbq::icosahedral_rotation(5)[1], -0.587783f, 1e-5f);
  const float* id = pbq::icosahedral_rotation(3);
  const float* half = pbq::icosahedral_rotation(48);
  for (int k = 0; k < 9; ++k) {
    // Indices 0, 4 and 8 are the diagonal, so rotation 3 is the identity.
    EXPECT_NEAR(id[k], (k % 4 == 0) ? 1.0f : 0.0f, 1e-6f);
    // Diagonal 1, -1, -1: a half turn about the x axis.
    EXPECT_NEAR(half[k], k == 0 ? 1.0f : (k == 4 || k == 8) ? -1.0f : 0.0f, 1e-6f);
  }
  for (int n = 46; n <= 50; ++n) EXPECT_NEAR(pbq::icosahedral_rotation(n)[8], -1.0f, 1e-6f);
  // Valid numbers run from 1 to 60; either neighbour outside that range gives null.
  EXPECT_EQ(pbq::icosahedral_rotation(0), nullptr);
  EXPECT_EQ(pbq::icosahedral_rotation(61), nullptr);
  // 60 distinct proper rotations, closed under products.
  auto find = [](const double* m) {
    for (int n = 1; n <= 60; ++n) {
      const float* r = pbq::icosahedral_rotation(n);
      bool same = true;
      for (int k = 0; k < 9; ++k) same = same && std::fabs(r[k] - m[k]) < 1e-4;
      if (same) return n;
    }
    return 0;
  };
  for (int a = 1; a <= 60; ++a) {
    const float* A = pbq::icosahedral_rotation(a);
    const double self[9] = {A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7], A[8]};
    // This proves the entries distinct: if two were equal, the search would return the lower
    // number and the higher one would fail.
    EXPECT_EQ(find(self), a);
    const double det = A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) +
                       A[2] * (A[3] * A[7] - A[4] * A[6]);
    // A determinant of +1 excludes reflections, which would give -1.
    EXPECT_NEAR(det, 1.0, 1e-5);
    // A step of 7 samples nine right-hand factors, 1, 8, 15 up to 57, giving 540 products instead
    // of 3600.
    for (int b = 1; b <= 60; b += 7) {
      const float* B = pbq::icosahedral_rotation(b);
      double p[9] = {};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 3; ++k) p[3 * i + j] += A[3 * i + k] * B[3 * k + j];
      EXPECT_NE(find(p), 0) << a << " " << b;
    }
  }
}

TEST_F(RunTest, RepeatedRunsLeaveNothingBehind) {
  // Built once and attached to every calculation, so it must survive each pbq_free(c).
  const pbq::object_handle m = molecule({{0.1f, 0.2f, 0.3f, 1.0f, 1.8f}, {2.1f, 0.2f, 0.3f, -0.5f, 1.6f}});
  auto one_run = [&]() {
    const pbq::object_handle c = pbq::pbq_create();
    // Twice the 0.50 spacing the macro text uses by default, so a given volume holds about an
    // eighth of the points.
    pbq::pbq_set_grid_spacing(1.0f, c);
    pbq::pbq_set_molecule(m, c);
    EXPECT_EQ(pbq::pbq_run("forces", c), 1);
    EXPECT_EQ(pbq::pbq_get_force_count(c), 6);
    pbq::pbq_free(c);
  };
  // One run before the counters are read, so anything set up once on first use is part of the
  // baseline.
  one_run();
  const int objects = pbq::object_count();
  const std::int64_t memory = pbq::object_memory_total();
  const int tables = pbq::memory_table_count();
  const std::int64_t tracked = pbq::km_memory_total();
  // The counters must match exactly afterwards; a single object left per run would raise the count
  // by 1000.
  for (int i = 0; i < 1000; ++i) one_run();
  EXPECT_EQ(pbq::object_count(), objects);
  EXPECT_EQ(pbq::object_memory_total(), memory);
  EXPECT_EQ(pbq::memory_table_count(), tables);
  EXPECT_EQ(pbq::km_memory_total(), tracked);
}

}  // namespace
