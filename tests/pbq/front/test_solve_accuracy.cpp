// Accuracy and honesty of the solve: sphere-model faces that follow the
// surface exactly (on every axis, through grid points, for every edge
// middle), energies that stay put under a tiny move of the grid, Born ions
// against the analytic energy, tolerances met or reported, and the
// refusals: charges off the grid, iterations that run away or never settle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pbq/front/result_list.h"
#include "solve_fixture.h"

namespace {

constexpr float K = 560.73706f;

float born(float a, float eps) { return -K / (2.0f * a) * (1.0f - 1.0f / eps); }

class SolveAccuracy : public SolveTest {
 protected:
  // E(epsout) - E(epsout = epsin) of the van der Waals model, both solves on
  // the same grid, as a peer solver forms it.
  float two_solves(const std::vector<test_atom>& atoms, float h, int n, const float centre[3],
                   const char* smoothing, float epsout = 80.0f) {
    float e[2];
    for (int s = 0; s < 2; ++s) {
      pbq::pbq_free(handle_);
      handle_ = pbq::pbq_create();
      pbq::RunState rs;
      prepare(rs, atoms, h, n);
      rs.potential_grid.center_x = centre[0];
      rs.potential_grid.center_y = centre[1];
      rs.potential_grid.center_z = centre[2];
      vanderwaals(rs, 1.0f, s == 0 ? epsout : 1.0f);
      rs.uniform_lookup = 0;
      std::strcpy(rs.smoothing_name, smoothing);
      e[s] = solve(rs, solve_action(200, 1e-4f));
      EXPECT_EQ(rs.converged, 1);
    }
    return e[0] - e[1];
  }
};

// Cut points on grid lines far from the origin used to land on the wrong
// face (a 1e-6 guard against the rounding of (x - xmin) / h), so moving the
// grid by 1e-5 A moved villin's energy by about 1 %.
TEST_F(SolveAccuracy, EnergyStaysPutWhenTheGridMovesByATinyAmount) {
  const std::vector<test_atom> atoms = read_pqr(std::string(QRV_TEST_DATA) + "/pb/villin_amber.pqr");
  ASSERT_EQ(atoms.size(), 582u);
  const float centre[3] = {24.825f, 23.18f, 18.755f};
  const float moved[3] = {24.825f + 1e-5f, 23.18f + 1e-5f, 18.755f + 1e-5f};
  for (const char* smoothing : {"harmonic", "discrete"}) {
    const float a = two_solves(atoms, 0.5f, 65, centre, smoothing);
    const float b = two_solves(atoms, 0.5f, 65, moved, smoothing);
    RecordProperty(std::string("villin_") + smoothing, std::to_string(a) + " " + std::to_string(b));
    EXPECT_NEAR(a, b, 1e-4f * std::fabs(a)) << smoothing;
  }
}

// The Born ion, centred on a grid point: a sphere of radius 2 A passes
// through grid points at h 0.5 and 0.25, and its cuts there used to go to
// the x faces only (2 % off, and 2 % apart from a radius of 1.999 A).
TEST_F(SolveAccuracy, BornIonMeetsTheAnalyticEnergyForRadiiThroughAndBesideGridPoints) {
  struct row {
    float h;
    int n;
    float tolerance;  // relative, harmonic smoothing
  };
  const row rows[] = {{0.5f, 33, 0.03f}, {0.25f, 49, 0.01f}};
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  for (const row& r : rows) {
    float discrete[2];
    int k = 0;
    for (float a : {2.0f, 1.999f}) {
      const std::vector<test_atom> ion = {{0.0f, 0.0f, 0.0f, 1.0f, a}};
      const float want = born(a, 78.54f);
      const float harmonic = two_solves(ion, r.h, r.n, origin, "harmonic", 78.54f);
      RecordProperty("born_" + std::to_string(r.h) + "_" + std::to_string(a), std::to_string(harmonic));
      EXPECT_NEAR(harmonic, want, r.tolerance * std::fabs(want)) << r.h << " " << a;
      discrete[k++] = two_solves(ion, r.h, r.n, origin, "discrete", 78.54f);
    }
    // A radius 0.0005 A smaller changes the energy by about as much.
    EXPECT_NEAR(discrete[0], discrete[1], 1e-3f * std::fabs(discrete[0])) << r.h;
  }
}

// The discrete faces of a sphere model hold the dielectric of the side of
// each edge's middle, also on edges whose two points lie outside every
// sphere: a small sphere between grid points holds the middles of edges but
// no grid point.
TEST_F(SolveAccuracy, DiscreteFacesFollowTheEdgeMiddles) {
  pbq::RunState rs;
  // h 1, origin at a grid point; the small sphere at (0.5, 0.5, 0) holds the
  // middles (0.5, 0, 0), (0, 0.5, 0), (1, 0.5, 0) and (0.5, 1, 0) of four
  // edges but no grid point; the charge sits far from it.
  prepare(rs, {{0.5f, 0.5f, 0.0f, 0.0f, 0.6f}, {-4.0f, -4.0f, -4.0f, 1.0f, 1.0f}}, 1.0f, 17);
  vanderwaals(rs, 2.0f, 80.0f);
  std::strcpy(rs.smoothing_name, "discrete");
  pbq::solve_setup(rs, solve_action(1, 0.0f));
  const pbq::grid_record& g = rs.potential_grid;
  const pbq::level_maps& m = rs.level_eps[0];
  EXPECT_EQ(m.x[pbq::grid_index(g, 8, 8, 8)], 2.0f);  // edge (0,0,0)-(1,0,0)
  EXPECT_EQ(m.y[pbq::grid_index(g, 8, 8, 8)], 2.0f);  // edge (0,0,0)-(0,1,0)
  EXPECT_EQ(m.y[pbq::grid_index(g, 9, 8, 8)], 2.0f);  // edge (1,0,0)-(1,1,0)
  EXPECT_EQ(m.x[pbq::grid_index(g, 8, 9, 8)], 2.0f);  // edge (0,1,0)-(1,1,0)
  EXPECT_EQ(m.z[pbq::grid_index(g, 8, 8, 8)], 80.0f);
  EXPECT_EQ(m.x[pbq::grid_index(g, 7, 8, 8)], 80.0f);
}

// A tolerance without an iteration count is iterated to: the default budget
// of 10 iterations no longer cuts a solve short.
TEST_F(SolveAccuracy, AToleranceAloneIsIteratedTo) {
  pbq::RunState rs;
  born_ion(rs);
  solve(rs, solve_action(0, 1e-5f));
  EXPECT_EQ(rs.converged, 1);
  EXPECT_GT(rs.iterations_done, 10);
  int flag = -1;
  ASSERT_EQ(pbq::pbq_get_solvation_converged(&flag, 0, handle_), 1);
  EXPECT_EQ(flag, 1);
}

// The coarse maps are averaged through their faces only where plain
// averaging along the grid lines lets the iteration run away: the Born ion
// converges with plain ones (the in-plane filter of every sphere model made
// it take four times the iterations), villin's sharp surface needs more and
// gets it.
TEST_F(SolveAccuracy, CoarseMapsAreAveragedThroughTheirFacesOnlyWhenPlainOnesRunAway) {
  pbq::RunState ion;
  born_ion(ion);
  solve(ion, solve_action(100, 1e-3f));
  EXPECT_EQ(ion.converged, 1);
  EXPECT_EQ(ion.coarse_rule, 1);
  EXPECT_LT(ion.iterations_done, 20);

  const std::vector<test_atom> atoms = read_pqr(std::string(QRV_TEST_DATA) + "/pb/villin_amber.pqr");
  pbq::pbq_free(handle_);
  handle_ = pbq::pbq_create();
  enable_log(handle_);
  pbq::RunState rs;
  villin_vdw(rs, atoms, "discrete");
  take_output();
  solve(rs, solve_action(100, 1e-3f));
  EXPECT_EQ(rs.converged, 1);
  EXPECT_EQ(rs.coarse_rule, 3);
  EXPECT_NE(take_output().find("averaging them through their faces and starting again"), std::string::npos);
}

// The caller's own budget ending above the tolerance: the result stands,
// marked unconverged in the log and in the result list.
TEST_F(SolveAccuracy, TheCallersBudgetEndingAboveTheToleranceMarksTheResult) {
  enable_log(handle_);
  pbq::RunState rs;
  born_ion(rs);
  take_output();
  solve(rs, solve_action(2, 1e-6f));
  const std::string log = take_output();
  EXPECT_EQ(rs.converged, 0);
  EXPECT_EQ(rs.iterations_done, 2);
  EXPECT_NE(log.find("UNCONVERGED"), std::string::npos) << log;
  ASSERT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 1);
  int flag = -1;
  ASSERT_EQ(pbq::pbq_get_solvation_converged(&flag, 0, handle_), 1);
  EXPECT_EQ(flag, 0);
  // A count alone (no tolerance) has nothing to miss.
  pbq::RunState again;
  born_ion(again);
  solve(again, solve_action(2, 0.0f));
  ASSERT_EQ(pbq::pbq_get_solvation_converged(&flag, 1, handle_), 1);
  EXPECT_EQ(flag, 1);
}

// Charges outside the grid's interior were left out of the grid energy but
// not out of the uniform reference (an ion 100 A out gave -3172 against
// -1380 kT; a charge on a 7^3 grid's face about -2e5 kT), and reported as a
// result. Such a solve is refused and stores nothing.
TEST_F(SolveAccuracy, ChargesOffTheGridAreRefused) {
  struct row {
    const char* what;
    std::vector<test_atom> atoms;
    float h;
    int n;
    int interpolation;
  };
  const std::vector<row> rows = {
      {"ion 100 A out", {{0.0f, 0.0f, 0.0f, 1.0f, 2.0f}, {100.0f, 0.0f, 0.0f, -1.0f, 2.0f}}, 0.5f, 33, 0},
      {"on the boundary face",
       {{0.0f, 0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.5f, -1.0f, 1.0f}},
       0.5f,
       7,
       0},
      {"linear stencil reaching the face",
       {{0.0f, 0.0f, 0.0f, 1.0f, 1.0f}, {1.2f, 0.0f, 0.0f, -1.0f, 1.0f}},
       0.5f,
       7,
       0},
      {"quadratic stencil reaching the face",
       {{0.0f, 0.0f, 0.0f, 1.0f, 1.0f}, {0.8f, 0.0f, 0.0f, -1.0f, 1.0f}},
       0.5f,
       7,
       1},
  };
  for (const row& r : rows) {
    pbq::pbq_free(handle_);
    handle_ = pbq::pbq_create();
    enable_log(handle_);
    pbq::RunState rs;
    prepare(rs, r.atoms, r.h, r.n);
    vanderwaals(rs, 1.0f, 80.0f);
    rs.atom_interpolation = r.interpolation;
    std::strcpy(rs.smoothing_name, "harmonic");
    take_output();
    EXPECT_THROW(solve(rs, solve_action(10, 0.0f)), pbq::ToolkitExit) << r.what;
    EXPECT_NE(take_output().find("lies off the grid"), std::string::npos) << r.what;
    EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 0) << r.what;
  }
  // The same charges on a grid that holds them are solved.
  pbq::pbq_free(handle_);
  handle_ = pbq::pbq_create();
  pbq::RunState rs;
  prepare(rs, {{0.0f, 0.0f, 0.0f, 1.0f, 1.0f}, {0.8f, 0.0f, 0.0f, -1.0f, 1.0f}}, 0.5f, 9);
  vanderwaals(rs, 1.0f, 80.0f);
  rs.atom_interpolation = 1;
  std::strcpy(rs.smoothing_name, "harmonic");
  EXPECT_NO_THROW(solve(rs, solve_action(10, 0.0f)));
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 1);
}

}  // namespace

namespace {

// The runaway test on energy sequences: shrinking changes and changes at
// the energy's rounding go on; growth three times in a row, a jump to a
// thousand times the smallest change, or a value that is not a number stop.
TEST(RunawayMonitor, TellsARunawayFromAConvergingIteration) {
  struct row {
    const char* what;
    std::vector<float> changes;
    float energy;
    int stops_at;  // index of the change that stops, -1 for none
  };
  const float nan = std::nanf("");
  const std::vector<row> rows = {
      {"shrinking", {500.0f, 120.0f, 30.0f, 8.0f, 2.0f, 0.5f, 0.1f}, -1400.0f, -1},
      {"shrinking with a bump", {500.0f, 120.0f, 150.0f, 30.0f, 8.0f, 9.0f, 2.0f}, -1400.0f, -1},
      {"growing three times", {50.0f, 20.0f, 25.0f, 40.0f, 90.0f, 200.0f}, -1400.0f, 4},
      {"growing at the rounding", {1e-3f, 2e-3f, 3e-3f, 4e-3f, 5e-3f, 6e-3f}, -1400.0f, -1},
      {"a jump", {50.0f, 5.0f, 0.2f, 0.05f, 60.0f}, -1400.0f, 4},
      {"energy not a number", {50.0f, 5.0f}, nan, 0},
      {"change not a number", {50.0f, nan}, -1400.0f, 1},
      {"oscillating and growing", {900.0f, 40.0f, 60.0f, 45.0f, 70.0f, 80.0f, 95.0f}, -1400.0f, 6},
  };
  for (const row& r : rows) {
    pbq::runaway_monitor m;
    int stopped = -1;
    for (std::size_t i = 0; i < r.changes.size() && stopped < 0; ++i)
      if (m.diverges(r.changes[i], r.energy)) stopped = static_cast<int>(i);
    EXPECT_EQ(stopped, r.stops_at) << r.what;
  }
}

// With a tolerance and no count of the caller's, a solve that has not met
// the tolerance when the toolkit's own budget runs out is refused.
TEST_F(SolveAccuracy, AToleranceNotMetWithinTheToolkitsBudgetIsRefused) {
  enable_log(handle_);
  pbq::RunState rs;
  born_ion(rs);
  rs.tolerance_iteration_cap = 12;
  take_output();
  EXPECT_THROW(solve(rs, solve_action(0, 1e-9f)), pbq::ToolkitExit);
  EXPECT_NE(take_output().find("did not settle within 12 iterations"), std::string::npos);
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 0);
}

}  // namespace
