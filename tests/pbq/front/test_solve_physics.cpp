// Physics of the solve: Born ions, Debye-Hueckel screening, forces against
// finite differences of the solvation energy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pbq/grid/lattice_coulomb.h"
#include "solve_fixture.h"

namespace {

// Solves small charge sets end to end and checks the returned energies and stored forces against
// closed formulas, finite differences and convergence limits. A typical test fills a RunState
// through prepare, picks a dielectric model, overrides single fields and then calls solve, so the
// overrides must follow the helpers and precede the solve. The tests work through the fixture's
// handle_, and several of them free and recreate it so that one system starts without the state of
// the previous one. Stored forces belong to the latest solve and have to be read before the next.
constexpr float K = 560.73706f;

// Energy of moving a charge q in a sphere of radius a from dielectric 1 to eps; it is zero at eps
// = 1. For q = 1, a = 2, eps = 78.54 it gives -(560.737 / 4) * (1 - 0.01273), about -138.4.
float born(float q, float a, float eps) { return -q * q * K / (2.0f * a) * (1.0f - 1.0f / eps); }

class SolvePhysics : public SolveTest {
 protected:
  // The radius of 2 and the inner dielectric of 1 are fixed here and must agree with what the
  // tests pass to born, whose factor 1 - 1/eps assumes a start in dielectric 1.
  float born_solve(float q, float h, int n, float epsout, float salt = 0.0f,
                   const char* smoothing = "harmonic") {
    pbq::RunState rs;
    prepare(rs, {{0.0f, 0.0f, 0.0f, q, 2.0f}}, h, n);
    vanderwaals(rs, 1.0f, epsout);
    std::strcpy(rs.smoothing_name, smoothing);
    rs.salt = salt;
    return solve(rs, solve_action(60, 1e-4f));
  }
};

TEST_F(SolvePhysics, BornIonApproachesTheAnalyticEnergy) {
  const float want = born(1.0f, 2.0f, 78.54f);
  // The grid edge is (n - 1) * h, so the coarse solve covers 24 A and the fine one 16 A. The
  // allowed errors are about 6.9 and 2.8 around -138.4.
  const float coarse = born_solve(1.0f, 0.5f, 49, 78.54f);
  const float fine = born_solve(1.0f, 0.25f, 65, 78.54f);
  RecordProperty("born_h0.5", std::to_string(coarse));
  RecordProperty("born_h0.25", std::to_string(fine));
  EXPECT_NEAR(coarse, want, 0.05f * std::fabs(want)) << coarse;
  EXPECT_NEAR(fine, want, 0.02f * std::fabs(want)) << fine;
  // Both tolerances could be met by a fine solve that is no better than the coarse one, so the
  // error itself must shrink with the spacing.
  EXPECT_LT(std::fabs(fine - want), std::fabs(coarse - want));
}

TEST_F(SolvePhysics, BornEnergyScalesWithTheSquareOfTheChargeAndVanishesWithoutContrast) {
  const float one = born_solve(1.0f, 0.5f, 33, 78.54f);
  const float two = born_solve(2.0f, 0.5f, 33, 78.54f);
  EXPECT_NEAR(two / one, 4.0f, 4e-3f);
  const float none = born_solve(1.0f, 0.5f, 33, 1.0f);
  // Without a dielectric step the exact energy is zero, so a relative tolerance would be useless;
  // the bound is scaled by the charged case instead, roughly 0.14.
  EXPECT_NEAR(none, 0.0f, 1e-3f * std::fabs(one)) << none;
}

TEST_F(SolvePhysics, SaltShiftFollowsDebyeHueckel) {
  // Ions are kept 2 A beyond the atom radius, so the exclusion radius is 4 A.
  const float I = 0.1f, R = 4.0f, eps = 78.54f;
  const float kappa = std::sqrt(I) / 3.047f;
  // The shift is the difference between the screened and unscreened potential at the ion. Here
  // kappa = 0.3162 / 3.047 = 0.1038 and 1 + kappa * R = 1.415, which gives about -0.262.
  const float want = -K / (2.0f * eps) * kappa / (1.0f + kappa * R);
  const float plain = born_solve(1.0f, 0.5f, 65, eps);
  const float salty = born_solve(1.0f, 0.5f, 65, eps, I);
  RecordProperty("salt_shift", std::to_string(salty - plain));
  // The shift is only about 0.2% of the full energy, far below the error of either solve. It can
  // be tested to 5% because both solves use the same grid and their common error cancels in the
  // difference.
  EXPECT_NEAR(salty - plain, want, 0.05f * std::fabs(want)) << salty - plain << " vs " << want;
}

}  // namespace

namespace {

// A small charged molecule in the gaussian model with quadratic charges and
// the dipolar boundary, as the molecular-dynamics coupling solves it.
const std::vector<test_atom> small_molecule = {{0.11f, -0.23f, 0.07f, 0.6f, 1.7f},
                                               {1.32f, 0.41f, -0.18f, -0.45f, 1.5f},
                                               {-0.83f, 1.12f, 0.36f, 0.35f, 1.2f}};

class SolveForces : public SolveTest {
 protected:
  // Solves from a fresh handle and returns the energy. A null forces pointer turns the force
  // calculation off, and a negative B_override keeps the default A and B. On return handle_ is the
  // new handle, so anything obtained from the old one before the call must no longer be used.
  float energy(std::vector<test_atom> atoms, int lookup = 1, std::vector<float>* forces = nullptr,
               float B_override = -1.0f) {
    pbq::pbq_free(handle_);
    handle_ = pbq::pbq_create();
    pbq::RunState rs;
    prepare(rs, atoms, 0.5f, 33);
    gaussian(rs, 2.0f, 80.0f);
    rs.forces_on = forces != nullptr;
    rs.uniform_lookup = lookup;
    rs.lookup_forces_on = lookup;
    if (B_override >= 0.0f) {
      rs.default_ab = 0;
      rs.exponential_factor = 11.8f;
      rs.face_weighting = B_override;
      // Face midpoints go with B = 0 alone; a positive override keeps them off.
      rs.midpoint_faces = B_override == 0.0f;
    }
    const float d = solve(rs, solve_action(40, 0.0f));
    if (forces) *forces = stored_forces();
    return d;
  }
};

TEST_F(SolveForces, ForcesAreCentralDifferencesOfTheSolvationEnergy) {
  // Default A and B (B > 0, one pass), and B = 0 (face midpoints, three passes).
  for (float B : {-1.0f, 0.0f}) {
    std::vector<float> f;
    energy(small_molecule, 1, &f, B);
    ASSERT_EQ(f.size(), 9u);
    // The step is a tenth of the 0.5 A spacing. Each B needs one solve for the forces and 18 for
    // the differences, two per atom and axis.
    const float step = 0.05f;
    double fmax = 0.0;
    for (float v : f) fmax = std::max(fmax, static_cast<double>(std::fabs(v)));
    for (int a = 0; a < 3; ++a)
      for (int d = 0; d < 3; ++d) {
        std::vector<test_atom> plus = small_molecule, minus = small_molecule;
        float* xp = d == 0 ? &plus[a].x : d == 1 ? &plus[a].y : &plus[a].z;
        float* xm = d == 0 ? &minus[a].x : d == 1 ? &minus[a].y : &minus[a].z;
        *xp += step;
        *xm -= step;
        // The quotient is +dE/dx and is compared without a change of sign, so the stored values
        // follow the energy gradient.
        const float fd = (energy(plus, 1, nullptr, B) - energy(minus, 1, nullptr, B)) / (2 * step);
        // The tolerance is 2% of the largest component, not of each one, because components near
        // zero would fail a relative test on noise.
        EXPECT_NEAR(f[3 * a + d], fd, 0.02 * fmax) << "B " << B << " atom " << a << " axis " << d;
        if (std::getenv("SHOW"))
          std::printf("B %g atom %d axis %d force %g fd %g\n", B, a, d, f[3 * a + d], fd);
      }
  }
}

TEST_F(SolveForces, LookupForcesAreGridForcesMinusLatticeForces) {
  std::vector<float> with_lookup, raw;
  energy(small_molecule, 1, &with_lookup);
  energy(small_molecule, 0, &raw);
  pbq::RunState rs;
  prepare(rs, small_molecule, 0.5f, 33);
  // Spacing, size, centre and the inner dielectric of 2 passed below must repeat those used in
  // energy, or the lattice forces would belong to another problem.
  pbq::grid_record g = pbq::make_grid_geometry(0, 0, 0, 33, 33, 33, 0.5f);
  float* lattice = nullptr;
  float e = 0.0f;
  // This comes after both energy calls because each of them frees handle_, the owner passed here.
  pbq::lattice_coulomb_forces(handle_, rs.atoms, 3, rs.atom_charges, 2.0f, &g, 1, &lattice, &e);
  ASSERT_EQ(with_lookup.size(), 9u);
  ASSERT_EQ(raw.size(), 9u);
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(with_lookup[k], raw[k] - lattice[k]) << k;
}

TEST_F(SolveForces, LoneIonInAUniformDielectricFeelsNoForce) {
  for (int interpolation = 0; interpolation < 2; ++interpolation) {
    pbq::pbq_free(handle_);
    handle_ = pbq::pbq_create();
    pbq::RunState rs;
    prepare(rs, {{0.13f, -0.21f, 0.08f, 1.0f, 2.0f}}, 0.5f, 33);
    // Equal dielectrics inside and outside leave no reaction field, so whatever force remains is
    // the ion's own lattice force that was not subtracted. The off-grid position keeps symmetry
    // from hiding such a remainder.
    vanderwaals(rs, 2.0f, 2.0f);
    rs.atom_interpolation = interpolation;
    rs.forces_on = 1;
    solve(rs, solve_action(30, 0.0f));
    const std::vector<float> f = stored_forces();
    ASSERT_EQ(f.size(), 3u);
    // The lattice self-force alone is of order 100 kT/A here.
    for (float v : f) EXPECT_NEAR(v, 0.0f, 0.05f) << interpolation;
  }
}

}  // namespace

namespace {

// A thin, charged chain.
std::vector<test_atom> chain() {
  std::vector<test_atom> a;
  for (int i = 0; i < 40; ++i) {
    const float t = 0.45f * i;
    // Neighbours lie about 1.1 A apart, so their spheres overlap into one body. Each run of three
    // charges sums to zero and the fortieth atom leaves a net charge of +0.5; z runs from -8 to
    // 7.6.
    a.push_back({2.3f * std::cos(t), 2.3f * std::sin(t), -8.0f + 0.4f * i, (i % 3 == 0 ? 0.5f : -0.25f),
                 1.5f + 0.1f * (i % 4)});
  }
  return a;
}

class SolveConvergence : public SolveTest {};

TEST_F(SolveConvergence, SharpMapsOfAChainConverge) {
  for (const char* model : {"vanderwaals", "molecular"}) {
    pbq::pbq_free(handle_);
    handle_ = pbq::pbq_create();
    pbq::RunState rs;
    prepare(rs, chain(), 0.5f, 49);
    vanderwaals(rs, 1.0f, 80.0f);
    set_model(rs, model);
    rs.probe_radius = std::strcmp(model, "molecular") == 0 ? 1.4f : 0.0f;
    std::strcpy(rs.smoothing_name, "harmonic");
    const float e = solve(rs, solve_action(80, 1e-3f));
    RecordProperty(std::string("chain_") + model,
                   std::to_string(e) + " after " + std::to_string(rs.iterations_done));
    // Checked before the second solve, which reuses rs and may overwrite these fields.
    EXPECT_EQ(rs.converged, 1) << model;
    EXPECT_LT(rs.iterations_done, 60) << model;
    EXPECT_LT(e, 0.0f) << model;
    // Iterating further changes little.
    const float more = solve(rs, solve_action(20, 1e-6f));
    EXPECT_NEAR(more, e, 0.02f * std::fabs(e)) << model;
  }
}

TEST_F(SolveConvergence, ProteinWithASharpSurfaceConverges) {
  // Villin's van der Waals surface at 1:80: coarse faces averaged along the
  // grid lines alone made the iteration diverge (1e19 kT after 60
  // iterations); now it settles.
  std::vector<test_atom> atoms = read_pqr(std::string(QRV_TEST_DATA) + "/pb/villin_amber.pqr");
  // Stops early if the file was not read in full, since the energy range below holds only for the
  // whole protein.
  ASSERT_EQ(atoms.size(), 582u);
  pbq::RunState rs;
  villin_vdw(rs, atoms, "harmonic");
  const float e = solve(rs, solve_action(60, 1e-3f));
  RecordProperty("villin_vdw", std::to_string(e) + " after " + std::to_string(rs.iterations_done));
  EXPECT_EQ(rs.converged, 1);
  // The range is wide on purpose of catching divergence, which misses it by many orders of
  // magnitude, not small shifts in energy.
  EXPECT_GT(e, -1600.0f);
  EXPECT_LT(e, -1200.0f);
}

}  // namespace
