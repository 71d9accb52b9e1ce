// The multi-run macros: test, focussing, random and duplex runs.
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
#include "pbq/front/run.h"
#include "solve_fixture.h"

namespace {

class MacroTest : public SolveTest {
 protected:
  void SetUp() override {
    SolveTest::SetUp();
    dir_ = ::testing::TempDir() + "pbq_macro_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string cmd = "mkdir -p '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  // Parses the text into the run state and runs its command list.
  int run_text(pbq::RunState& rs, const std::string& text) {
    pbq::pbq_read_parameter_file(handle_, text.c_str(), &rs.control, 1, static_cast<int>(text.size()));
    return pbq::run_command_loop(rs);
  }
  std::string dir_;
};

TEST_F(MacroTest, RandomRotationsOfASphericalIonAgree) {
  pbq::RunState rs;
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
  EXPECT_LT(mean, -100.0f);
  EXPECT_LT(sd, 1e-3f * std::fabs(mean));
  EXPECT_LE(low, mean);
  EXPECT_GE(high, mean);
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
  EXPECT_EQ(solves, 4);
  EXPECT_NE(out.find("Solve after half cube translation!"), std::string::npos);
  std::ifstream in("r_r_energies");
  float mean, sd, low, high;
  ASSERT_TRUE(in >> mean >> sd >> low >> high);
  EXPECT_LE(low, high);
  EXPECT_NEAR(mean, 0.5f * (low + high), 1e-3f);  // two samples
}

TEST_F(MacroTest, BindingOfTwoIonsIsTheScreenedCoulombEnergy) {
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
      << "grid:buffer distances=10 10 10\n"
      << "grid:quadratic interpolation\n"
      << "output: result, type=bind, file=bind.txt\n"
      << "macro:binding\n";
  }
  ASSERT_EQ(pbq::pbq_run("file bind.prm", handle_), 1);
  std::ifstream in("bind.txt");
  float total = 0, desolvation = 0, coulomb = 0;
  ASSERT_TRUE(in >> total >> desolvation >> coulomb);
  const float vacuum = -560.73706f / 10.0f, screened = vacuum / 80.0f;
  EXPECT_NEAR(coulomb, vacuum, 1e-3f);
  EXPECT_GT(desolvation, 0.0f);
  EXPECT_NEAR(total, screened, 0.05f);
  RecordProperty("binding", std::to_string(total) + " screened " + std::to_string(screened));
}

TEST_F(MacroTest, StatisticsMacroCountsAreChecked) {
  pbq::RunState rs;
  prepare(rs, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}}, 0.5f, 17);
  gaussian(rs, 1.0f, 80.0f);
  enable_log(handle_);
  take_output();
  EXPECT_EQ(run_text(rs, "macro: random rotate=1\nphysical properties: temperature=300\n"), 1);
  const std::string out = take_output();
  EXPECT_NE(out.find("needs a count of at least 2"), std::string::npos);
  EXPECT_NE(out.find("temperature to 300"), std::string::npos);  // the run goes on
  EXPECT_EQ(out.find("Solve PB"), std::string::npos);
  pbq::RunState big;
  prepare(big, {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}}, 0.5f, 17);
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
  EXPECT_EQ(rs.potential_grid.spacing, 0.25f);
}

TEST_F(MacroTest, FocussingFromFourSpacingsAgreesWithADirectFineSolve) {
  const std::vector<test_atom> pair = {{-1.1f, 0.2f, 0.1f, 1.0f, 1.8f}, {1.3f, -0.1f, 0.0f, -0.6f, 1.6f}};
  const float h = 0.5f;
  pbq::RunState rs;
  prepare(rs, pair, 4.0f * h, 33);  // the coarse grid, as the focussing set-up leaves it
  gaussian(rs, 2.0f, 80.0f);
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
  EXPECT_EQ(solves, 3);
  EXPECT_EQ(rs.potential_grid.spacing, h);
  const float focussed = rs.grid_energy - rs.uniform_energy;
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 1);  // only the fine solve is stored

  pbq::pbq_free(handle_);
  handle_ = pbq::pbq_create();
  pbq::RunState direct;
  prepare(direct, pair, h, 97);  // the whole coarse box at the fine spacing
  gaussian(direct, 2.0f, 80.0f);
  const float fine = solve(direct, solve_action(0, 0.001f));
  RecordProperty("focussing", std::to_string(focussed) + " direct " + std::to_string(fine));
  EXPECT_NEAR(focussed, fine, 0.02f * std::fabs(fine));
}

}  // namespace
