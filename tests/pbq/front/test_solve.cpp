// The solve's settings, iteration semantics, results and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "pbq/foundation/memtable.h"
#include "solve_fixture.h"

namespace {

// Calls the solve action directly on a RunState, without a parameter file, and checks what it
// leaves in the state, the log and the result lists. A test first calls prepare for atoms and
// grid, then usually picks a dielectric model, then solves, since the action reads these settings
// from the state. Settings live in the RunState and carry over to its next solve, while results
// accumulate in the calculation object behind handle_. Expected list counts therefore depend on
// the earlier solves of the same test, and a test that needs empty lists replaces the object.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The positive ion comes first, which the check on atom_potentials[0] depends on. The centres are
// about 2.4 apart and the radii add up to 3.4, so the spheres overlap.
const std::vector<test_atom> pair_of_ions = {{-1.1f, 0.2f, 0.1f, 1.0f, 1.8f},
                                             {1.3f, -0.1f, 0.0f, -0.5f, 1.6f}};

class SolveRun : public SolveTest {
 protected:
  // Returns the log of this one action: text captured earlier is dropped first. The action's
  // outcome is not passed on, so tests that need it call after_action themselves.
  std::string run(pbq::RunState& rs, const pbq::control_action& action) {
    enable_log(handle_);
    take_output();
    pbq::after_action(rs, action);
    return take_output();
  }
};

TEST_F(SolveRun, IterationCountsAndConvergence) {
  struct row {
    int iterations;
    float convergence;
    int limit;
    int final_iteration;  // 0: stops early, before the limit
    // A value of -1 leaves the lines uncounted, as their number isn't known when the solve may
    // stop early.
    int per_iteration_lines;
  };
  const row rows[] = {
      {0, 0.0f, 10, 10, 9},   // a fresh run: the default 10, exactly
      {1, 0.0f, 1, 1, 0},     // limit 1: no per-iteration line
      {-3, 0.0f, 10, 10, 9},  // a count of 0 or below is no count
      {0, 0.05f, 10, 0, -1},  // convergence alone keeps the limit and may stop early
  };
  for (const row& r : rows) {
    // A new state per row, since a limit or convergence set by one row would otherwise carry into
    // the next.
    pbq::RunState rs;
    prepare(rs, pair_of_ions, 0.5f, 33);
    gaussian(rs, 2.0f, 80.0f);
    const std::string out = run(rs, solve_action(r.iterations, r.convergence));
    EXPECT_EQ(rs.iteration_limit, r.limit) << r.iterations;
    if (r.final_iteration > 0) {
      EXPECT_EQ(rs.iterations_done, r.final_iteration) << r.iterations;
      EXPECT_NE(out.find("FINAL grid energy at iteration " + std::to_string(r.final_iteration) + " is"),
                std::string::npos);
    } else {
      EXPECT_LT(rs.iterations_done, 10);
      EXPECT_EQ(rs.converged, 1);
      EXPECT_NE(out.find("convergence criteria by grid energy met after"), std::string::npos);
      // Convergence is judged by the change of the grid energy between the last two iterations,
      // which must be below the requested 0.05.
      EXPECT_LT(std::fabs(rs.grid_energy - rs.previous_grid_energy), 0.05f);
    }
    if (r.per_iteration_lines >= 0) {
      // The FINAL line contains the same phrase, hence the 1 added: a limit of 10 gives 9 + 1 = 10
      // matches, a limit of 1 gives 0 + 1.
      EXPECT_EQ(count_of(out, "grid energy at iteration"), r.per_iteration_lines + 1);
    }
    EXPECT_EQ(out.find("set to default"), std::string::npos);
  }
}

TEST_F(SolveRun, SettingsPersistBetweenSolvesOfARun) {
  pbq::RunState rs;
  prepare(rs, pair_of_ions, 0.5f, 33);
  gaussian(rs, 2.0f, 80.0f);
  pbq::after_action(rs, solve_action(4, 0.0f));
  EXPECT_EQ(rs.iterations_done, 4);
  // A criterion of 1e-9 is too tight to be met here, so the solve uses up its four iterations.
  pbq::after_action(rs, solve_action(0, 1e-9f));  // convergence alone keeps the limit of 4
  EXPECT_EQ(rs.iteration_limit, 4);
  EXPECT_EQ(rs.iterations_done, 4);
  pbq::after_action(rs, solve_action(2, 0.0f));  // a count alone keeps the convergence
  EXPECT_EQ(rs.convergence, 1e-9f);
  EXPECT_EQ(rs.iterations_done, 2);
  // One entry per solve, whether or not the solve met its convergence criterion.
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 3);
}

TEST_F(SolveRun, SameInputGivesBitIdenticalEnergies) {
  float e[2], f0[2];
  for (int rep = 0; rep < 2; ++rep) {
    pbq::pbq_free(handle_);
    // Both repetitions begin with an empty object, so index 0 below is the force of the current
    // solve and not one left by the first.
    handle_ = pbq::pbq_create();
    pbq::RunState rs;
    prepare(rs, pair_of_ions, 0.5f, 33);
    gaussian(rs, 2.0f, 80.0f);
    rs.forces_on = 1;
    e[rep] = solve(rs, solve_action(0, 0.05f));
    pbq::pbq_get_force(&f0[rep], 0, handle_);
  }
  // memcmp compares the bits themselves, so it is stricter than == and would tell 0.0 from -0.0.
  EXPECT_EQ(std::memcmp(&e[0], &e[1], sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(&f0[0], &f0[1], sizeof(float)), 0);
}

// The single atom has a radius but no charge. The same state is solved twice, and descriptor_mode
// alone decides whether the run ends or goes on to the descriptors.
TEST_F(SolveRun, NoChargesEndsTheRunUnlessDescriptorsFollow) {
  pbq::RunState rs;
  prepare(rs, {{0, 0, 0, 0.0f, 1.5f}}, 0.5f, 17);
  enable_log(handle_);
  take_output();
  EXPECT_EQ(pbq::after_action(rs, solve_action()), pbq::action_outcome::end_run);
  EXPECT_NE(take_output().find("no charges!"), std::string::npos);
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 0);
  rs.descriptor_mode = 1;
  EXPECT_EQ(pbq::after_action(rs, solve_action()), pbq::action_outcome::descriptors);
}

TEST_F(SolveRun, DefaultModelAndGaussianParameters) {
  EXPECT_FLOAT_EQ(pbq::default_gaussian_a(80.0f, 5.0f), 11.8f);
  // For 78 the value follows a power law, about 11.71, close to the fixed 11.8 expected for 80.
  EXPECT_FLOAT_EQ(pbq::default_gaussian_a(78.0f, 5.0f), 3.131f * std::pow(78.0f, 0.307f) * 0.9816356f);
  EXPECT_FLOAT_EQ(pbq::default_gaussian_a(1.0f, 5.0f), 0.0f);
  EXPECT_FLOAT_EQ(pbq::default_gaussian_a(0.5f, 5.0f), 2.4f);
  // Here the result equals the second argument, whereas 0.5 and 1.0 have values of their own.
  EXPECT_FLOAT_EQ(pbq::default_gaussian_a(0.7f, 5.0f), 5.0f);

  pbq::RunState rs;
  // No model is chosen before the solve, so the fields checked below come from the default that
  // the solve fills in itself.
  prepare(rs, pair_of_ions, 0.5f, 17);
  const std::string out = run(rs, solve_action(2));
  EXPECT_STREQ(rs.model_name, "gaussian (default)");
  EXPECT_FLOAT_EQ(rs.exponential_factor, 9.15f);
  EXPECT_EQ(rs.face_weighting, 0.0f);
  EXPECT_EQ(rs.midpoint_faces, 1);
  EXPECT_NE(out.find("default dielectric model assumed"), std::string::npos);

  pbq::RunState g;
  prepare(g, pair_of_ions, 0.5f, 17);
  gaussian(g, 1.0f, 80.0f);
  pbq::after_action(g, solve_action(2));
  EXPECT_FLOAT_EQ(g.exponential_factor, 11.8f);
  // A quadratic in the grid spacing: with 0.5 and its square 0.25 it comes to 0.03285 + 0.08805 +
  // 0.0739 = 0.1948.
  EXPECT_FLOAT_EQ(g.face_weighting, 0.1314f * 0.25f + 0.1761f * 0.5f + 0.0739f);
}

TEST_F(SolveRun, EqualDielectricsUseUniformMapsAndKeepTheModelName) {
  pbq::RunState rs;
  prepare(rs, pair_of_ions, 0.5f, 17);
  vanderwaals(rs, 4.0f, 4.0f);
  const std::string out = run(rs, solve_action(3));
  EXPECT_NE(out.find("Solve PB, with a vanderwaals dielectric model"), std::string::npos);
  EXPECT_STREQ(rs.model_name, "vanderwaals");
  const std::int64_t n = pbq::grid_point_count(rs.potential_grid);
  // Steps through the grid in strides of 97, which samples 51 of the 17 * 17 * 17 = 4913 points.
  for (std::int64_t p = 0; p < n; p += 97) {
    EXPECT_EQ(rs.level_eps[0].x[p], 4.0f);
    // The diagonal sums the six faces of a point: 6 * 4 = 24. With equal dielectrics no face
    // differs from another, so the boundary list below stays empty.
    EXPECT_EQ(rs.level_eps[0].diag[p], 24.0f);
    EXPECT_EQ(rs.level_eps[0].inv_diag[p], 1.0f / 24.0f);
  }
  EXPECT_EQ(rs.level_darray[0].list.count, 0);
}

TEST_F(SolveRun, RefusedSolvesThrowAndStoreNothing) {
  struct row {
    float epsin, epsout, spacing;
  };
  // Each row breaks one setting: a zero interior dielectric, a negative exterior one, a zero
  // spacing, then a negative spacing.
  const row rows[] = {{0.0f, 80.0f, 0.5f}, {2.0f, -1.0f, 0.5f}, {2.0f, 80.0f, 0.0f}, {2.0f, 80.0f, -0.5f}};
  for (const row& r : rows) {
    pbq::RunState rs;
    prepare(rs, pair_of_ions, r.spacing, 17);
    gaussian(rs, r.epsin, r.epsout);
    rs.default_ab = 0;
    // Written as try and catch because the exit code is checked as well as the throw. The failure
    // line is reached only if the solve returns normally.
    try {
      pbq::after_action(rs, solve_action(2));
      ADD_FAILURE() << "no refusal for " << r.epsin << " " << r.epsout << " " << r.spacing;
    } catch (const pbq::ToolkitExit& e) {
      EXPECT_EQ(e.code(), pbq::exit_code::no_radius);
    }
    // The object is shared by the rows, so a result stored by one refused solve would also show up
    // in the later rows.
    EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 0);
    EXPECT_EQ(pbq::pbq_get_force_count(handle_), 0);
  }
}

TEST_F(SolveRun, SourceOfAnEarlierSaltSolveIsNotReused) {
  // A salt solve on a small grid, then a solve without salt on a larger one:
  // the second gives what a fresh run gives.
  pbq::RunState rs;
  prepare(rs, pair_of_ions, 0.5f, 17);
  gaussian(rs, 2.0f, 80.0f);
  rs.salt = 0.15f;
  pbq::after_action(rs, solve_action(3));
  // Makes sure the salt solve did build a source. Without this check, the null expected after the
  // second solve would prove nothing.
  EXPECT_NE(rs.level_source[0].val, nullptr);
  rs.salt = 0.0f;
  rs.potential_grid.nx = rs.potential_grid.ny = rs.potential_grid.nz = 33;
  // The grid size was changed by hand, so the mark that the dimensions are settled is cleared with
  // it.
  rs.request.dimensions_done = 0;
  pbq::after_action(rs, solve_action(3));
  EXPECT_EQ(rs.level_source[0].val, nullptr);
  const float second = rs.grid_energy - rs.uniform_energy;

  pbq::RunState fresh;
  prepare(fresh, pair_of_ions, 0.5f, 33);
  gaussian(fresh, 2.0f, 80.0f);
  // Exact equality: anything left over from the salt solve or its smaller grid would change the
  // energy.
  EXPECT_EQ(solve(fresh, solve_action(3)), second);
}

TEST_F(SolveRun, ResultListsAndPotentials) {
  pbq::RunState rs;
  prepare(rs, pair_of_ions, 0.5f, 33);
  gaussian(rs, 2.0f, 80.0f);
  rs.forces_on = 1;
  rs.atom_potentials_wanted = 1;
  rs.skip_result_lists = 1;
  pbq::after_action(rs, solve_action(3));
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 0);  // a coarse focussing solve stores no energy
  // Two atoms with three components each. Forces are stored even while skip_result_lists holds
  // back the energy.
  EXPECT_EQ(pbq::pbq_get_force_count(handle_), 6);
  ASSERT_NE(rs.atom_potentials, nullptr);
  EXPECT_GT(rs.atom_potentials[0], 0.0f);  // the positive ion sits in its own potential
  EXPECT_EQ(pbq::find_pointer_by_name("sc_grid", handle_), nullptr);
  rs.skip_result_lists = 0;
  pbq::after_action(rs, solve_action(3));
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 1);
  // Another macro type stores no energy.
  std::strcpy(rs.run_macro_type, "run");
  rs.forces_on = 0;
  pbq::after_action(rs, solve_action(3));
  // The solve runs, but the count stays at the 1 left by the solve before it.
  EXPECT_EQ(pbq::pbq_get_solvation_energy_count(handle_), 1);
}

}  // namespace
