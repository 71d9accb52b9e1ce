// Parameter-file jobs through the runner: forces per dielectric model,
// failed table inputs, the density copies of one solve, atom-list files
// written and read inside list loops, and the boundary-point and
// atom-potential outputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front_fixture.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/result_list.h"
#include "pbq/front/run.h"
#include "pbq/molecule/structure_read.h"

namespace {

// Each test writes its atoms to disk, composes a job as parameter-file text and hands it to
// run_file, which runs it on a new calculation object. The checks then compare three things: the
// return value kept in last_result_, the captured log, and the numbers or ATOM lines read back
// from the output files. File names in the jobs are relative, so they depend on the working
// directory that SetUp changes for the whole process. The calculation object is replaced between
// runs but the files stay, so tests that reuse an output name delete the old file where a stale
// one could pass for a new result.
struct test_atom {
  float x, y, z, q, r;
};

// The charges add up to -0.5, which the boundary-point test relies on for the sign of the induced
// charge. Coordinates, charges and radii are multiples of 0.25, so they pass through the three-
// and two-decimal columns of write_delphi without rounding.
const std::vector<test_atom> small = {
    {0.5f, 0.25f, 0.0f, 0.5f, 1.5f}, {1.75f, 0.25f, 0.0f, -0.25f, 1.75f}, {1.0f, 1.5f, 0.5f, -0.75f, 1.25f}};

class RunJobs : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    // The process id and the test name make the directory distinct, so tests running in parallel
    // processes don't overwrite each other's job.prm.
    dir_ = ::testing::TempDir() + "pbq_jobs_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string cmd = "mkdir -p '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // From here on relative names, both in this file and in the job text, resolve inside dir_.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    calc_ = pbq::pbq_create();
  }
  void TearDown() override {
    pbq::pbq_free(calc_);
    FrontTest::TearDown();
  }

  static void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
  }
  // A file that can't be opened gives an empty string, the same as an empty file, so an emptiness
  // check does not tell the two apart.
  static std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Writes fixed columns: x, y and z start at offsets 30, 38 and 46, the radius at 54 and the
  // charge at 60. The radius comes before the charge here, the reverse of their order in
  // test_atom.
  static void write_delphi(const std::string& path, const std::vector<test_atom>& atoms) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    for (std::size_t i = 0; i < atoms.size(); ++i)
      std::fprintf(f, "ATOM  %5d  C   ALA     1    %8.3f%8.3f%8.3f%6.2f%6.2f\n", static_cast<int>(i + 1),
                   atoms[i].x, atoms[i].y, atoms[i].z, atoms[i].r, atoms[i].q);
    std::fclose(f);
  }
  static int count(const std::string& text, const std::string& word) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches would be counted
    // too.
    for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) ++n;
    return n;
  }
  // The numbers of a result file, one per line.
  static std::vector<float> numbers(const std::string& path) {
    std::vector<float> v;
    std::ifstream in(path);
    // Reading ends at the first token that is not a number. A missing file gives an empty vector,
    // so an empty result means that no leading number was there, not that the file exists.
    for (float x; in >> x;) v.push_back(x);
    return v;
  }

  // Runs the text as a parameter file on a fresh calculation object and
  // answers the log; the result is in last_result_.
  std::string run_file(const std::string& text) {
    // The stream inside write_file closes on return, so the text is on disk before pbq_run opens
    // it.
    write_file("job.prm", text);
    pbq::pbq_free(calc_);
    calc_ = pbq::pbq_create();
    pbq::set_object_verbosity("standard", calc_);
    // The text captured so far is dropped, so the log returned below belongs to this run alone.
    take_output();
    last_result_ = pbq::pbq_run("file job.prm", calc_);
    return take_output();
  }

  std::string dir_;
  pbq::object_handle calc_ = 0;
  // Starts at -1, a value the tests never expect, since they compare the result of a run with 0 or
  // 1.
  int last_result_ = -1;
};

// The same job runs once per model line. Because only that line differs, a change of outcome comes
// from the dielectric model and not from the grid or the atoms.
TEST_F(RunJobs, ForcesAreRefusedForTheSphereModelsAndGivenForTheGaussianOnes) {
  write_delphi("mol.pdb", small);
  struct row {
    const char* model_line;
    int result;
  };
  const row rows[] = {{"dielectric model=molecular,smoothing=harmonic\n", 0},
                      {"dielectric model=accessible\n", 0},
                      {"dielectric model=vanderwaals\n", 0},
                      {"dielectric model=gaussian_exp\n", 1}};
  for (const row& r : rows) {
    const std::string out = run_file(std::string("input: atoms, file=mol.pdb, format=delphi\n") +
                                     "physical properties: interior dielectric=1.0\n"
                                     "physical properties: exterior dielectric=80.0\n" +
                                     r.model_line +
                                     "grid:spacing=0.50\n"
                                     "grid:buffer distances=2 2 2\n"
                                     "grid:quadratic interpolation\n"
                                     "output: result, type=force, file=force.txt\n"
                                     "action: forces\n"
                                     "action: solve, iterations=3\n");
    EXPECT_EQ(last_result_, r.result) << r.model_line;
    if (r.result == 0) {
      // One refusal and no "Solve PB" line: the job has to stop before the solve announces itself,
      // not after computing something.
      EXPECT_EQ(count(out, "solve refused"), 1) << r.model_line;
      EXPECT_EQ(count(out, "Solve PB"), 0) << r.model_line;
      EXPECT_TRUE(numbers("force.txt").empty()) << r.model_line;
    } else {
      // Three atoms would give nine force components, so exactly three numbers means the file
      // holds totals. They are checked only for being finite, as three iterations promise no
      // particular value.
      const std::vector<float> totals = numbers("force.txt");
      ASSERT_EQ(totals.size(), 3u);
      for (float v : totals) EXPECT_TRUE(std::isfinite(v));
    }
    // The next row reads the same name, and a file left by this one could be taken for its output.
    std::remove("force.txt");
  }
}

// A table that can't be found is reported but does not fail the job: the run returns 1 and its
// energy equals that of a job that never named a table.
TEST_F(RunJobs, AnUnreadableGaussianTableChangesNothing) {
  write_delphi("mol.pdb", small);
  const std::string head =
      "input: atoms, file=mol.pdb, format=delphi\n"
      "physical properties: interior dielectric=1.0\n"
      "physical properties: exterior dielectric=80.0\n"
      "dielectric model=gaussian_exp\n"
      "grid:spacing=0.50\n"
      "grid:quadratic interpolation\n"
      "output: result, type=solvation, file=solv.txt\n";
  const std::string solve = "action: solve, iterations=4\n";
  // The failed reads first, before any run has left widths in memory.
  std::vector<float> failed;
  for (const char* table : {"gaussian widths", "gaussian prefactors"}) {
    // With the old file gone, the energy read below must have been written by this pass.
    std::remove("solv.txt");
    const std::string out = run_file(head + "input: " + table + ", file=no_such_table.txt\n" + solve);
    EXPECT_EQ(last_result_, 1) << table;
    EXPECT_EQ(count(out, "could not find " + std::string(table) + " file no_such_table.txt"), 1) << table;
    const std::vector<float> e = numbers("solv.txt");
    ASSERT_EQ(e.size(), 1u) << table;
    failed.push_back(e[0]);
  }
  std::remove("solv.txt");
  run_file(head + solve);
  ASSERT_EQ(last_result_, 1);
  const std::vector<float> plain = numbers("solv.txt");
  ASSERT_EQ(plain.size(), 1u);
  // Compares exactly, without a tolerance: both failed reads must give the very float of the plain
  // run, so even a slight change of the widths or prefactors would show.
  EXPECT_EQ(failed, std::vector<float>(2, plain[0]));
}

TEST_F(RunJobs, SurfaceChargesAreAssignedOnlyFromTheirOwnSolvesDensity) {
  write_delphi("mol.pdb", small);
  // A gaussian solve keeps its density for the assignment; the molecular
  // solve that follows on a finer grid has none of its own.
  const std::string out = run_file(
      "input: atoms, file=mol.pdb, format=delphi\n"
      "physical properties: interior dielectric=1.0\n"
      "physical properties: exterior dielectric=80.0\n"
      "dielectric model=gaussian_exp\n"
      "grid:spacing=0.50\n"
      "action: surface charge\n"
      "action: solve, solvation, iterations=2\n"
      "dielectric model=molecular,smoothing=harmonic\n"
      "grid:spacing=0.25\n"
      "action: solve, solvation, iterations=2\n");
  EXPECT_EQ(last_result_, 1);
  // Two solves run but the density is saved once, by the gaussian one. The molecular solve must
  // not pick up that copy, which belongs to another grid spacing.
  EXPECT_EQ(count(out, "saving gaussian map for surface charge assignment"), 1);
  EXPECT_EQ(count(out, "no gaussian density of the solve: no surface charge is assigned"), 1);
  // Searching from the end finds the total printed for the second solve, past any total from the
  // first.
  const std::size_t last = out.rfind("total surface charge assigned= ");
  ASSERT_NE(last, std::string::npos);
  // The newline is part of the comparison, so the printed total must be exactly zero to its last
  // digit.
  const std::string zero = "total surface charge assigned= 0.000000\n";
  EXPECT_EQ(out.compare(last, zero.size(), zero), 0) << out.substr(last, 60);
}

// Three molecules of 1, 3 and 2 atoms in delphi files and a list naming them.
std::vector<std::vector<test_atom>> three_molecules() {
  // The sizes 1, 3 and 2 differ, so a mix-up of molecules shows in the running counts. The values
  // are exact in binary and in the delphi columns, which lets the test compare them with ==.
  return {{{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}},
          {{0.5f, 0.25f, 0.0f, 0.5f, 1.5f},
           {1.75f, 0.25f, 0.0f, -0.25f, 1.75f},
           {1.0f, 1.5f, 0.5f, -0.75f, 1.25f}},
          {{-0.5f, -1.0f, 0.25f, 0.75f, 1.5f}, {1.0f, 0.0f, 0.0f, -0.25f, 1.5f}}};
}

// Works in three stages: a list run writes two binary files from inside its loop, the readers
// check their contents directly, and the files then serve as the input of new list runs.
TEST_F(RunJobs, AtomListFilesInsideALoopHoldTheWholeListAndReadBack) {
  const auto mols = three_molecules();
  std::string list;
  for (std::size_t k = 0; k < mols.size(); ++k) {
    write_delphi("mol" + std::to_string(k) + ".pdb", mols[k]);
    list += "mol" + std::to_string(k) + ".pdb\n";
  }
  write_file("mols.list", list);
  const std::string solve_lines =
      "physical properties: interior dielectric=1.0\n"
      "physical properties: exterior dielectric=80.0\n"
      "dielectric model=gaussian_exp\n"
      "grid:spacing=0.50\n"
      "grid:buffer distances=2 2 2\n"
      "grid:quadratic interpolation\n"
      "output: result, type=solvation, file=solv.txt\n"
      "flow: dolist\n"
      "output: atoms, file=all_charged.bin, format=binary_delphi\n"
      "output: atoms, file=all_plain.bin, format=binary\n"
      "action: solve, iterations=3\n"
      "flow: endlist\n";
  run_file("input: list atoms, file=mols.list, format=delphi\n" + solve_lines);
  ASSERT_EQ(last_result_, 1);
  // One energy per molecule of the list. These are the reference for the run that starts from the
  // charged binary file.
  const std::vector<float> from_pdb = numbers("solv.txt");
  ASSERT_EQ(from_pdb.size(), 3u);

  // Both files, written last while the loop stood at the third molecule,
  // hold all six atoms of the list in order.
  for (const bool charged : {true, false}) {
    pbq::file_list names{0, nullptr, nullptr};
    pbq::atom_record* atoms = nullptr;
    pbq::alist_entry* counts = nullptr;
    float *radii = nullptr, *charges = nullptr;
    // A separate object does the reading, so nothing can come from the run's own calculation
    // object. The arrays are not freed one by one, and the checks are finished before the reader
    // is freed.
    const pbq::object_handle reader = pbq::pbq_create();
    const int ok = charged ? pbq::read_atom_list_file_charged(reader, "all_charged.bin", &names, &atoms,
                                                              &counts, &radii, &charges)
                           : pbq::read_atom_list_file(reader, "all_plain.bin", &names, &atoms, &counts);
    ASSERT_EQ(ok, 1) << charged;
    ASSERT_EQ(names.count, 3);
    // The counts are running totals: 1, then 1 + 3 = 4, then 4 + 2 = 6. Molecule k therefore ends
    // before index counts[k], and the last entry is the number of atoms.
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 4);
    ASSERT_EQ(counts[2], 6);
    // Runs on across the molecules without a reset, because the atoms lie in one array in list
    // order.
    int a = 0;
    for (const auto& m : mols)
      for (const test_atom& t : m) {
        EXPECT_EQ(atoms[a].x, t.x) << charged << " atom " << a;
        EXPECT_EQ(atoms[a].y, t.y) << charged << " atom " << a;
        // The plain reader has no radii or charges to fill, so both pointers are still null on
        // that pass.
        if (charged) {
          EXPECT_EQ(radii[a], t.r) << a;
          EXPECT_EQ(charges[a], t.q) << a;
        }
        ++a;
      }
    pbq::pbq_free(reader);
  }

  // The charged file as the input of a list run gives the energies of the
  // delphi files; the plain one has no charges.
  std::remove("solv.txt");
  // The same job without its two atom outputs, so the binary files are not rewritten while they
  // serve as input.
  const std::string lines_without_outputs =
      "physical properties: interior dielectric=1.0\n"
      "physical properties: exterior dielectric=80.0\n"
      "dielectric model=gaussian_exp\n"
      "grid:spacing=0.50\n"
      "grid:buffer distances=2 2 2\n"
      "grid:quadratic interpolation\n"
      "output: result, type=solvation, file=solv.txt\n"
      "flow: dolist\n"
      "action: solve, iterations=3\n"
      "flow: endlist\n";
  std::string out =
      run_file("input: binary list atoms, file=all_charged.bin, format=delphi\n" + lines_without_outputs);
  ASSERT_EQ(last_result_, 1);
  EXPECT_EQ(count(out, "number of charge+radii assigned molecules, atoms in list = 3, 6"), 1);
  EXPECT_EQ(numbers("solv.txt"), from_pdb);
  // The plain file is read in full, as its counts in the log show, yet the run ends with 0 because
  // there is nothing charged to solve for.
  out = run_file("input: binary list atoms, file=all_plain.bin\n" + lines_without_outputs);
  EXPECT_EQ(last_result_, 0);
  EXPECT_EQ(count(out, "number of molecules, atoms in list = 3, 6"), 1);
  EXPECT_EQ(count(out, "no charges!"), 1);
  // A text list offered as a binary one has to be reported as unreadable, not interpreted as
  // atoms.
  out = run_file("input: binary list atoms, file=mols.list, format=delphi\n" + lines_without_outputs);
  EXPECT_EQ(count(out, "could not read the atom list file mols.list"), 1);
}

// The PDB lines of a file, without the header and the closing TER.
std::vector<std::string> atom_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // File order is kept, so line i belongs to atom i where one line is written per atom.
  for (std::string l; std::getline(in, l);)
    if (l.compare(0, 4, "ATOM") == 0) lines.push_back(l);
  return lines;
}

TEST_F(RunJobs, AtomPotentialsAndEnergiesHaveColumnsOfTheirOwn) {
  write_delphi("mol.pdb", small);
  run_file(
      "input: atoms, file=mol.pdb, format=delphi\n"
      "physical properties: interior dielectric=1.0\n"
      "physical properties: exterior dielectric=80.0\n"
      "dielectric model=gaussian_exp\n"
      "grid:spacing=0.50\n"
      "grid:quadratic interpolation\n"
      "action: solve, iterations=3\n"
      "output: atoms, file=pot.pdb, format=potential energy\n");
  ASSERT_EQ(last_result_, 1);
  const std::vector<std::string> lines = atom_lines(read_file("pot.pdb"));
  ASSERT_EQ(lines.size(), small.size());
  for (std::size_t a = 0; a < lines.size(); ++a) {
    const std::string& l = lines[a];
    // The energy field ends at offset 66 + 10 = 76. A shorter line would make the substr calls
    // below throw or cut a number.
    ASSERT_GE(l.size(), 76u) << l;
    // The coordinates stay in their columns whatever the potential.
    EXPECT_FLOAT_EQ(std::stof(l.substr(30, 8)), small[a].x) << l;
    EXPECT_FLOAT_EQ(std::stof(l.substr(38, 8)), small[a].y) << l;
    EXPECT_FLOAT_EQ(std::stof(l.substr(46, 8)), small[a].z) << l;
    // The blanks at 54 and 65 keep the ten-character fields apart, so a wide potential can't run
    // into the z coordinate or the energy.
    EXPECT_EQ(l[54], ' ') << l;
    EXPECT_EQ(l[65], ' ') << l;
    const float potential = std::stof(l.substr(55, 10));
    const float energy = std::stof(l.substr(66, 10));
    // The lattice self-potential alone is some thousands of kT/e here.
    EXPECT_GT(std::fabs(potential), 100.0f) << l;
    // The energy is half of charge times potential: for the third atom, with charge -0.75, a
    // potential of 2000 would give -750. The tolerance scales with the potential, 0.2 in that
    // case, because both numbers come from rounded text.
    EXPECT_NEAR(energy, 0.5f * potential * small[a].q, 1e-4f * std::fabs(potential)) << l;
  }
}

TEST_F(RunJobs, BoundaryPointsOfTheLastSolveAreWrittenAsAtoms) {
  write_delphi("mol.pdb", small);
  const std::string head =
      "input: atoms, file=mol.pdb, format=delphi\n"
      "physical properties: interior dielectric=1.0\n"
      "physical properties: exterior dielectric=80.0\n"
      "grid:spacing=0.50\n"
      "grid:buffer distances=2 2 2\n";
  // Before any solve there is nothing to write.
  std::string out = run_file(head + "output: boundary points, file=early.pdb\naction: solve, iterations=1\n");
  // Commands take effect in file order: the output line stands before the solve, so it finds no
  // points although a solve follows.
  EXPECT_EQ(count(out, "nothing! no boundary points from a solve"), 1);
  EXPECT_TRUE(read_file("early.pdb").empty());

  struct row {
    const char* model_line;
    const char* solve_line;
    // Whether the points carry numbers other than zero in either of the two value columns.
    bool values;
    float reach;  // how far from the atom spheres the points may lie
  };
  // The solvation option places the points on the spheres; otherwise they
  // are the grid points of the boundary list, which for the gaussian model
  // spread over its smooth transition.
  const row rows[] = {
      {"dielectric model=vanderwaals\n", "action: solve, solvation, iterations=3\n", true, 0.05f},
      {"dielectric model=gaussian_exp\n", "action: solve, iterations=3\n", false, 3.0f}};
  for (const row& r : rows) {
    out = run_file(head + r.model_line + r.solve_line + "output: boundary points, file=points.pdb\n");
    ASSERT_EQ(last_result_, 1) << r.model_line;
    const std::size_t at = out.find("number of boundary points= ");
    ASSERT_NE(at, std::string::npos);
    // The label is 27 characters long, so atoi starts at the first character after it.
    const int n = std::atoi(out.c_str() + at + 27);
    ASSERT_GT(n, 0);
    const std::vector<std::string> lines = atom_lines(read_file("points.pdb"));
    ASSERT_EQ(static_cast<int>(lines.size()), n) << r.model_line;
    double charge = 0.0;
    bool any_value = false;
    for (const std::string& l : lines) {
      ASSERT_GE(l.size(), 76u) << l;
      const float x = std::stof(l.substr(30, 8)), y = std::stof(l.substr(38, 8)),
                  z = std::stof(l.substr(46, 8));
      // Becomes the smallest signed distance to a sphere surface: distance to the centre minus the
      // radius. The point (0.5, 0.25, 1.5) gives 1.5 - 1.5 = 0 for the first atom and larger
      // values for the others, so it lies on the surface. A point buried in a sphere gives a
      // negative value, which fabs below also limits.
      float nearest = 1e9f;
      for (const test_atom& a : small)
        nearest = std::min(
            nearest, std::sqrt((x - a.x) * (x - a.x) + (y - a.y) * (y - a.y) + (z - a.z) * (z - a.z)) - a.r);
      EXPECT_LT(std::fabs(nearest), r.reach) << l;
      const float first = std::stof(l.substr(55, 10)), second = std::stof(l.substr(66, 10));
      any_value = any_value || first != 0.0f || second != 0.0f;
      charge += second;
    }
    // Works both ways: the solvation solve must give some nonzero value, and the gaussian solve
    // must leave both columns at zero throughout.
    EXPECT_EQ(any_value, r.values) << r.model_line;
    // The induced charges of the solve oppose the net charge -0.5.
    if (r.values) {
      EXPECT_GT(charge, 0.0) << r.model_line;
    }
  }
}

}  // namespace
