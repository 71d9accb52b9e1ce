// The multi-run macros: test, focussing, binding, random and duplex runs,
// and the qscore hand-over of a molecular-surface solve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/memtable.h"
#include "pbq/front/calc_object.h"
#include "pbq/front/run.h"
#include "solve_fixture.h"

namespace {

// Fixture for tests that run whole macros. It adds a private working directory to SolveTest, since
// the macros and parameter files here read and write by relative name (r_r_energies, bind.txt,
// solv.txt), and a helper that feeds parameter text to a run state which prepare() has already
// filled with atoms and a grid.
class MacroTest : public SolveTest {
 protected:
  void SetUp() override {
    SolveTest::SetUp();
    // Process id and test name together keep directories apart, both for test processes running
    // side by side and for tests in one process. With a shared directory, one test could read the
    // r_r_energies or solv.txt of another.
    dir_ = ::testing::TempDir() + "pbq_macro_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string cmd = "mkdir -p '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // chdir acts on the whole process; from here on, relative names in the test bodies and in the
    // parameter files resolve to dir_.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  // Parses the text into the run state and runs its command list.
  int run_text(pbq::RunState& rs, const std::string& text) {
    // The reset flag 1 drops commands of an earlier text. The positive length marks the argument
    // as text rather than a file name, and the text must end in a newline because an unfinished
    // last line is not executed.
    pbq::pbq_read_parameter_file(handle_, text.c_str(), &rs.control, 1, static_cast<int>(text.size()));
    return pbq::run_command_loop(rs);
  }
  std::string dir_;
};

TEST_F(MacroTest, RandomRotationsOfASphericalIonAgree) {
  pbq::RunState rs;
  // An atom is x, y, z, charge, radius: here a unit charge of radius 2 placed off the grid points.
  // The grid has 33 points a side at 0.5 A, an edge of 32 * 0.5 = 16 A.
  prepare(rs, {{0.3f, -0.2f, 0.1f, 1.0f, 2.0f}}, 0.5f, 33);
  gaussian(rs, 1.0f, 80.0f);
  rs.request.centre_set = 0;  // each solve centres on the ion
  enable_log(handle_);
  take_output();
  ASSERT_EQ(run_text(rs, "macro: random rotate=3\n"), 1);
  const std::string out = take_output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '!') >= 3, true);
  std::ifstream in("r_r_energies");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  std::istringstream fields(line);
  std::string label;
  float mean, sd, low, high;
  // No file was named: the label is empty and the numbers follow.
  ASSERT_TRUE(fields >> mean >> sd >> low >> high) << line;
  // For scale, a sharp sphere has the Born energy -560.737 / (2 * 2) * (1 - 1/80), about -138.4.
  // The limit of -100 leaves room for the smooth Gaussian boundary.
  EXPECT_LT(mean, -100.0f);
  // Turning a single sphere about its own centre cannot change its energy, so the spread over the
  // runs is numerical noise. The mean is negative, hence fabs in the bound.
  EXPECT_LT(sd, 1e-3f * std::fabs(mean));
  EXPECT_LE(low, mean);
  EXPECT_GE(high, mean);
  // The macro writes one row of statistics for all its runs together, so a second row is an error.
  EXPECT_FALSE(std::getline(in, line));
  RecordProperty("random_rotation_mean_sd", std::to_string(mean) + " " + std::to_string(sd));
}

TEST_F(MacroTest, DuplexPairsSolveOnTwoGridsHalfACellApart) {
  pbq::RunState rs;
  prepare(rs, {{0.3f, -0.2f, 0.1f, 1.0f, 2.0f}, {1.9f, 0.4f, 0.2f, -0.4f, 1.5f}}, 0.5f, 33);
  gaussian(rs, 1.0f, 80.0f);
  enable_log(handle_);
  take_output();
  ASSERT_EQ(run_text(rs, "macro: duplex random=2\n"), 1);
  const std::string out = take_output();
  int solves = 0;
  for (std::size_t p = out.find("Solve PB"); p != std::string::npos; p = out.find("Solve PB", p + 1))
    ++solves;
  // random=2 asks for two samples, and a duplex sample is a pair of solves, the second on a grid
  // moved by half a cell: 2 * 2 = 4.
  EXPECT_EQ(solves, 4);
  EXPECT_NE(out.find("Solve after half cube translation!"), std::string::npos);
  std::ifstream in("r_r_energies");
  float mean, sd, low, high;
  ASSERT_TRUE(in >> mean >> sd >> low >> high);
  EXPECT_LE(low, high);
  // The mean of two values is the midpoint of the lowest and highest. This ties the statistics to
  // two samples, one for each pair; four separate values would not in general meet it.
  EXPECT_NEAR(mean, 0.5f * (low + high), 1e-3f);  // two samples
}

TEST_F(MacroTest, BindingOfTwoIonsIsTheScreenedCoulombEnergy) {
  {
    // The inner block closes the three streams before pbq_run opens the files; otherwise their
    // text could still sit in the stream buffers. In these atom lines the radius comes before the
    // charge, the reverse of the test_atom order.
    std::ofstream t("target.pdb"), l("ligand.pdb"), p("bind.prm");
    t << "ATOM      1  NA  NA      1       0.000   0.000   0.000  2.00  1.00\n";
    l << "ATOM      1  CL  CL      1      10.000   0.000   0.000  2.00 -1.00\n";
    // The 10 A buffers carry the target grid past the ligand at x = 10. With 2 A buffers the same
    // pair is refused, as BindingRefusesALigandOutsideTheTargetGrids shows.
    p << "input: target_atoms, file=target.pdb, format=delphi\n"
      << "input: atoms, file=ligand.pdb, format=delphi\n"
      << "physical properties: interior dielectric=1.0\n"
      << "physical properties: exterior dielectric=80.0\n"
      << "dielectric model=gaussian_exp\n"
      << "grid:spacing=0.50\n"
      << "grid:buffer distances=10 10 10\n"
      << "grid:quadratic interpolation\n"
      << "output: result, type=bind, file=bind.txt\n"
      << "macro:binding\n";
  }
  ASSERT_EQ(pbq::pbq_run("file bind.prm", handle_), 1);
  std::ifstream in("bind.txt");
  float total = 0, desolvation = 0, coulomb = 0;
  ASSERT_TRUE(in >> total >> desolvation >> coulomb);
  // Charges +1 and -1 at 10 A give -56.07 in vacuum and, divided by the exterior dielectric of 80,
  // about -0.70 in the solvent.
  const float vacuum = -560.73706f / 10.0f, screened = vacuum / 80.0f;
  EXPECT_NEAR(coulomb, vacuum, 1e-3f);
  EXPECT_GT(desolvation, 0.0f);
  // The solvent has to cancel nearly all of the vacuum attraction: the total must come within 0.05
  // of -0.70 while the Coulomb part alone is -56.07.
  EXPECT_NEAR(total, screened, 0.05f);
  RecordProperty("binding", std::to_string(total) + " screened " + std::to_string(screened));
}

TEST_F(MacroTest, StatisticsMacroCountsAreChecked) {
  pbq::RunState rs;
  prepare(rs, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}}, 0.5f, 17);
  gaussian(rs, 1.0f, 80.0f);
  enable_log(handle_);
  take_output();
  // One run has no spread, so the macro is refused with a message. That is not an error of the
  // whole run: the loop still returns 1 and carries out the temperature command after it.
  EXPECT_EQ(run_text(rs, "macro: random rotate=1\nphysical properties: temperature=300\n"), 1);
  const std::string out = take_output();
  EXPECT_NE(out.find("needs a count of at least 2"), std::string::npos);
  EXPECT_NE(out.find("temperature to 300"), std::string::npos);  // the run goes on
  // The count is checked before any work is done, so no solve may show up in the log.
  EXPECT_EQ(out.find("Solve PB"), std::string::npos);
  pbq::RunState big;
  prepare(big, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}}, 0.5f, 17);
  // Too many runs, unlike too few, ends the program, which arrives here as a ToolkitExit carrying
  // the exit code. ADD_FAILURE is reached only when nothing was thrown.
  try {
    run_text(big, "macro: random rotate=1001\n");
    ADD_FAILURE() << "1001 runs accepted";
  } catch (const pbq::ToolkitExit& e) {
    EXPECT_EQ(e.code(), pbq::exit_code::too_many_runs);
  }
}

TEST_F(MacroTest, TestMacroRunsItsFourSteps) {
  pbq::RunState rs;
  prepare(rs, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}}, 0.5f, 17);
  enable_log(handle_);
  take_output();
  run_text(rs, "macro: test\n");
  const std::string out = take_output();
  EXPECT_NE(out.find("macro test step: 4"), std::string::npos);
  EXPECT_NE(out.find("end of macro -> test"), std::string::npos);
  // The grid was prepared at 0.5 A, so 0.25 shows that the steps changed it. Both numbers are
  // exact in binary, which allows comparison without a tolerance.
  EXPECT_EQ(rs.potential_grid.spacing, 0.25f);
}

TEST_F(MacroTest, FocussingFromFourSpacingsAgreesWithADirectFineSolve) {
  const std::vector<test_atom> pair = {{-1.1f, 0.2f, 0.1f, 1.0f, 1.8f}, {1.3f, -0.1f, 0.0f, -0.6f, 1.6f}};
  const float h = 0.5f;
  pbq::RunState rs;
  prepare(rs, pair, 4.0f * h, 33);  // the coarse grid, as the focussing set-up leaves it
  gaussian(rs, 2.0f, 80.0f);
  // These three fields are set by hand because the text holds nothing but the macro line, with no
  // target atoms from which a focussing set-up could derive them.
  rs.focussing_mode = 1;
  rs.focus_fine_spacing = h;
  rs.focus_convergence = 0.001f;
  enable_log(handle_);
  take_output();
  ASSERT_EQ(run_text(rs, "macro: focussing\n"), 1);
  const std::string out = take_output();
  int solves = 0;
  for (std::size_t p = out.find("Solve PB"); p != std::string::npos; p = out.find("Solve PB", p + 1))
    ++solves;
  // The spacing is halved from level to level until it reaches h: 2.0, 1.0 and 0.5 A make three
  // solves.
  EXPECT_EQ(solves, 3);
  EXPECT_EQ(rs.potential_grid.spacing, h);
  // Subtracting the uniform-dielectric energy removes the self-energy of charges spread on a grid,
  // which depends on the spacing. It is copied here, before the handle that rs was prepared on is
  // freed.
  const float focussed = rs.grid_energy - rs.uniform_energy;
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 1);  // only the fine solve is stored

  // A new object keeps the focussed grids and stored energies out of the direct solve.
  pbq::pbq_free(handle_);
  handle_ = pbq::pbq_create();
  pbq::RunState direct;
  prepare(direct, pair, h, 97);  // the whole coarse box at the fine spacing
  gaussian(direct, 2.0f, 80.0f);
  // The tolerance equals focus_convergence above, so the two energies are not set apart by a
  // different stopping point.
  const float fine = solve(direct, solve_action(0, 0.001f));
  RecordProperty("focussing", std::to_string(focussed) + " direct " + std::to_string(fine));
  EXPECT_NEAR(focussed, fine, 0.02f * std::fabs(fine));
}

TEST_F(MacroTest, BindingRefusesALigandOutsideTheTargetGrids) {
  // With the 2 A buffer the target grids end some 5 A from the target ion:
  // the ligand 10 A away lies outside them, with or without the sub-grid
  // (which a "bind" result output asks for).
  for (const bool subgrid : {false, true}) {
    // Each pass starts from an empty object; otherwise the second could see grids or results of
    // the first.
    pbq::pbq_free(handle_);
    handle_ = pbq::pbq_create();
    {
      std::ofstream t("target.pdb"), l("ligand.pdb"), p("bind.prm");
      t << "ATOM      1  NA  NA      1       0.000   0.000   0.000  2.00  1.00\n";
      l << "ATOM      1  CL  CL      1      10.000   0.000   0.000  2.00 -1.00\n";
      p << "input: target_atoms, file=target.pdb, format=delphi\n"
        << "input: atoms, file=ligand.pdb, format=delphi\n"
        << "physical properties: interior dielectric=1.0\n"
        << "physical properties: exterior dielectric=80.0\n"
        << "dielectric model=gaussian_exp\n"
        << "grid:spacing=0.50\n"
        << "grid:buffer distances=2 2 2\n"
        << "grid:quadratic interpolation\n"
        << (subgrid ? "output: result, type=bind, file=bind.txt\n" : "") << "macro:binding\n"
        << "physical properties: temperature=300\n";
    }
    // A bind.txt present before the run would make the check for its absence fail for the wrong
    // reason.
    std::remove("bind.txt");
    enable_log(handle_);
    take_output();
    EXPECT_EQ(pbq::pbq_run("file bind.prm", handle_), 1) << subgrid;
    const std::string out = take_output();
    EXPECT_NE(
        out.find(
            "ligand atom 1 at 10.000000 0.000000 0.000000 (radius 2.000000) lies outside the target grid"),
        std::string::npos)
        << subgrid;
    EXPECT_EQ(out.find("TOTAL ELECTROSTATIC BINDING ENERGY"), std::string::npos) << subgrid;
    EXPECT_NE(out.find("temperature to 300"), std::string::npos) << subgrid;  // the run goes on
    EXPECT_FALSE(std::ifstream("bind.txt").good()) << subgrid;
    // The refusal must also leave the object without a binding result, so that a caller reading it
    // does not find a half-finished entry.
    EXPECT_EQ(pbq::pbq_find_object(handle_)->desolvation_penalty.count, 0) << subgrid;
  }
}

TEST_F(MacroTest, FocussingFromAParameterFileSolvesEveryLevel) {
  // A Born ion with a neutral sphere 10 A away; the fine grid is placed
  // around the ion (the target) and starts at the spacing whose grid holds
  // both: 4, 2, 1 and 0.5 A.
  {
    // The second sphere carries no charge. It only displaces solvent and forces the starting grid
    // to be large enough to hold an atom 10 A from the target.
    std::ofstream ion("ion.pdb"), pair("pair.pdb");
    ion << "ATOM      1  NA  NA      1       0.000   0.000   0.000  2.00  1.00\n";
    pair << "ATOM      1  NA  NA      1       0.000   0.000   0.000  2.00  1.00\n"
         << "ATOM      2  C   ALA     2      10.000   0.000   0.000  1.50  0.00\n";
  }
  // The atoms line has to stay first: the list run below removes it by cutting this string after
  // its first newline.
  const std::string common =
      "input: atoms, file=pair.pdb, format=delphi\n"
      "physical properties: interior dielectric=1.0\n"
      "physical properties: exterior dielectric=80.0\n"
      "dielectric model=gaussian_exp\n"
      "grid:spacing=0.50\n"
      "grid:quadratic interpolation\n"
      "output: result, type=solvation, file=solv.txt\n";
  {
    std::ofstream p("focus.prm");
    p << "input: target_atoms, file=ion.pdb, format=delphi\n"
      << common << "grid:buffer distances=2 2 2\n"
      << "boundary=dipolar\n"
      << "macro:focussing\n";
  }
  enable_log(handle_);
  take_output();
  ASSERT_EQ(pbq::pbq_run("file focus.prm", handle_), 1);
  const std::string out = take_output();
  std::vector<float> spacings;
  // The search text is 14 characters long, so p + 14 is the first character of the number; stof
  // stops where the number ends.
  for (std::size_t p = out.find("grid spacing: "); p != std::string::npos;
       p = out.find("grid spacing: ", p + 1))
    spacings.push_back(std::stof(out.substr(p + 14)));
  EXPECT_EQ(spacings, (std::vector<float>{4.0f, 2.0f, 1.0f, 0.5f}));
  std::vector<float> levels;
  {
    std::ifstream in("solv.txt");
    for (float e; in >> e;) levels.push_back(e);
  }
  // Fatal on a wrong count, because levels[0] to levels[3] are read below. Every level adds its
  // energy to the same file, coarsest first.
  ASSERT_EQ(levels.size(), 4u);

  // The same molecule solved directly at the fine spacing on a grid that
  // holds both atoms with a wide margin.
  std::remove("solv.txt");
  {
    std::ofstream p("direct.prm");
    // At 0.5 A, 65 points span 32 A; centred on x = 4 the grid runs from -12 to 20. That leaves 12
    // A beyond the ion's centre at 0 and 10 A beyond the neutral sphere's at 10.
    p << common << "center= 4.0 0.0 0.0\n"
      << "grid:dimensions= 65 65 65\n"
      << "boundary=full coulombic\n"
      << "action: solve, convergence=0.01, iterations=40\n";
  }
  pbq::pbq_free(handle_);
  handle_ = pbq::pbq_create();
  ASSERT_EQ(pbq::pbq_run("file direct.prm", handle_), 1);
  float direct = 0.0f;
  {
    std::ifstream in("solv.txt");
    ASSERT_TRUE(in >> direct);
  }
  RecordProperty("focussing_levels", std::to_string(levels[0]) + " " + std::to_string(levels[1]) + " " +
                                         std::to_string(levels[2]) + " " + std::to_string(levels[3]) +
                                         " direct " + std::to_string(direct));
  EXPECT_NEAR(levels[3], direct, 0.005f * std::fabs(direct));
  // The coarse levels are far from it.
  EXPECT_GT(std::fabs(levels[0] - direct), 0.1f * std::fabs(direct));

  // In a list loop every molecule gets its levels: two copies of the pair
  // give the same four energies twice.
  {
    std::ofstream list("pairs.list"), p("focus_list.prm");
    list << "pair.pdb\npair.pdb\n";
    // The list replaces the single atoms file, so the first line of common is cut off. The macro
    // stands between dolist and endlist and so runs once for each molecule.
    p << "input: target_atoms, file=ion.pdb, format=delphi\n"
      << "input: list atoms, file=pairs.list, format=delphi\n"
      << common.substr(common.find('\n') + 1) << "grid:buffer distances=2 2 2\n"
      << "boundary=dipolar\n"
      << "flow: dolist\n"
      << "macro:focussing\n"
      << "flow: endlist\n";
  }
  // Removes the energy of the direct run, which could otherwise be read as part of the list's
  // results.
  std::remove("solv.txt");
  pbq::pbq_free(handle_);
  handle_ = pbq::pbq_create();
  ASSERT_EQ(pbq::pbq_run("file focus_list.prm", handle_), 1);
  std::vector<float> twice;
  {
    std::ifstream in("solv.txt");
    for (float e; in >> e;) twice.push_back(e);
  }
  std::vector<float> expected = levels;
  expected.insert(expected.end(), levels.begin(), levels.end());
  // Exact equality is meant: the second molecule has to start again at 4 A. If it began at the 0.5
  // A left by the first, its energies would differ.
  EXPECT_EQ(twice, expected);
}

TEST_F(MacroTest, QscoreKeepsTheMolecularSurfacePointsOfASingleIon) {
  // A single ion: every surface point is alike. The accessible points lie
  // on the sphere of radius r + probe, each molecular point on the probe
  // sphere of its accessible point, and the induced charge is the Born
  // polarisation charge q (1/80 - 1).
  for (const int qscore : {0, 1}) {
    pbq::pbq_free(handle_);
    handle_ = pbq::pbq_create();
    pbq::RunState rs;
    prepare(rs, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}}, 0.5f, 33);
    set_model(rs, "molecular");
    std::strcpy(rs.smoothing_name, "harmonic");
    rs.probe_radius = 1.4f;
    rs.epsin = 1.0f;
    rs.epsout = 80.0f;
    rs.boundary_type = 1;
    rs.uniform_lookup = 0;
    rs.qscore_mode = qscore;
    pbq::control_action a = solve_action(10, 0.05f);
    a.second = 1;  // the solvation option of the qscore composition
    take_output();
    solve(rs, a);
    const std::string out = take_output();
    // Without qscore the surface points are not handed over, so both counts stay zero and the
    // checks below have nothing to work on.
    if (!qscore) {
      EXPECT_EQ(rs.qs_mol_count, 0);
      EXPECT_EQ(rs.qs_acc_count, 0);
      continue;
    }
    EXPECT_NE(out.find("FIRST ATOM: "), std::string::npos);
    ASSERT_GT(rs.qs_acc_count, 100);
    ASSERT_GT(rs.qs_mol_count, 100);
    // The molecular points match the surface list of level 0 one for one.
    ASSERT_EQ(rs.qs_mol_count, rs.level_darray[0].list.count);
    ASSERT_NE(rs.mac_index, nullptr);
    auto norm = [](const float* p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); };
    // Radius 2.0 plus probe 1.4 gives 3.4 for every accessible point.
    for (int i = 0; i < rs.qs_acc_count; ++i) EXPECT_NEAR(norm(rs.qs_acc + 3 * i), 3.4f, 1e-3f) << i;
    double charge = 0.0;
    int on_probe_sphere = 0;
    for (int i = 0; i < rs.qs_mol_count; ++i) {
      // mac_index gives, for molecular point i, the accessible point it belongs to. The range is
      // asserted first because k then indexes the coordinates in qs_acc.
      const int k = rs.mac_index[i];
      ASSERT_GE(k, 0);
      ASSERT_LT(k, rs.qs_acc_count);
      const float* p = rs.qs_mol + 3 * i;
      const float* c = rs.qs_acc + 3 * k;
      const float d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
      // A point moved onto the probe sphere of its accessible point touches
      // the ion's sphere there.
      if (std::fabs(norm(d) - 1.4f) < 1e-3f) {
        // Not every point has to lie on its probe sphere, so they are counted and at least 95
        // percent is required. For those that do, 3.4 - 1.4 = 2.0 is the distance from the centre,
        // met within half a cell (0.25 A).
        ++on_probe_sphere;
        EXPECT_NEAR(norm(p), 2.0f, 0.25f) << i;
      }
      charge += rs.surface_charges[i];
    }
    RecordProperty("qscore_points",
                   std::to_string(on_probe_sphere) + " of " + std::to_string(rs.qs_mol_count));
    EXPECT_GE(on_probe_sphere, 0.95 * rs.qs_mol_count);
    RecordProperty("qscore_surface_charge", std::to_string(charge));
    // The sum over all surface charges is the polarisation charge of the unit ion: 1/80 - 1 =
    // -0.9875.
    EXPECT_NEAR(charge, 1.0 / 80.0 - 1.0, 0.01);
  }
}

}  // namespace
