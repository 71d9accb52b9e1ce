// Lattice Coulomb tables, pair routines, fields, surface charges and grid
// forces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grid_fixture.h"
#include "pbq/foundation/memtable.h"
#include "pbq/grid/lattice_coulomb.h"

namespace {

using pbq::atom_record;

// Fields other than the position start at zero; charges are passed to the routines in a separate
// array.
atom_record at(float x, float y, float z) {
  atom_record a{};
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

// A cube of n points per side centred on the origin. With odd n the middle point lies exactly on
// the origin, which several tests use. Tests that need values attach their own val.
pbq::grid_record box(float h, int n) { return pbq::make_grid_geometry(0.0f, 0.0f, 0.0f, n, n, n, h); }

class LatticeTest : public GridTest {};

TEST_F(LatticeTest, TableHasThePublishedRowsAndItsCount) {
  // The unpacking call returns the number of table entries.
  EXPECT_EQ(pbq::unpack_lattice_tables(), 3364);
  struct row {
    int i, j, k;
    float t;
  };
  const row rows[] = {{0, 0, 0, 1780.8525f}, {1, 0, 0, 606.4474f}, {1, 1, 0, 388.9037f}, {1, 1, 1, 307.0729f},
                      {2, 0, 0, 302.2176f},  {12, 8, 0, 38.8776f}, {32, 0, 0, 17.5230f}};
  // The tolerance is relative, since the rows range from 1780 down to 17.5.
  for (const row& r : rows)
    EXPECT_NEAR(pbq::lattice_value(r.i, r.j, r.k), r.t, 2e-4f * r.t) << r.i << r.j << r.k;
  // Permutations and signs read the same value.
  EXPECT_EQ(pbq::lattice_value(0, -8, 12), pbq::lattice_value(12, 8, 0));
  EXPECT_EQ(pbq::lattice_value(-1, 1, -1), pbq::lattice_value(1, 1, 1));
}

TEST_F(LatticeTest, TableSatisfiesItsDefiningRecursion) {
  // 6 T(r) - sum over the six neighbours = 7046.43 at r = 0, 0 elsewhere,
  // for every offset whose neighbours all lie inside the radius.
  double worst = 0.0;
  for (int k = 0; k <= 31; ++k)
    for (int j = 0; j <= 31; ++j)
      for (int i = 0; i <= 31; ++i) {
        const int r2 = (i + 1) * (i + 1) + (j + 1) * (j + 1) + (k + 1) * (k + 1);
        // The bound advances all three axes at once, which is stricter than a single neighbour
        // requires. For example (31, 0, 0) gives 1024 + 1 + 1 = 1026 and is skipped.
        if (r2 > 1024) continue;
        // At the origin the six neighbours are equal by symmetry, so the rows above already give 6
        // * (1780.8525 - 606.4474) = 7046.43.
        const double six = 6.0 * pbq::lattice_value(i, j, k);
        // Offsets of -1 occur when an index is 0 and rely on the sign symmetry of the lookup. The
        // cast makes the whole sum double, so that adding does not bring in float rounding of its
        // own.
        const double nb = static_cast<double>(pbq::lattice_value(i + 1, j, k)) +
                          pbq::lattice_value(i - 1, j, k) + pbq::lattice_value(i, j + 1, k) +
                          pbq::lattice_value(i, j - 1, k) + pbq::lattice_value(i, j, k + 1) +
                          pbq::lattice_value(i, j, k - 1);
        const double want = (i == 0 && j == 0 && k == 0) ? 7046.43 : 0.0;
        worst = std::max(worst, std::fabs(six - nb - want));
      }
  EXPECT_LT(worst, 2e-3);
  // Far out it approaches 560.73706 / r.
  EXPECT_NEAR(pbq::lattice_value(31, 0, 0) * 31.0f / 560.73706f, 1.0f, 1e-3f);
  // A diagonal direction as well as an axis: 324 + 324 + 289 = 937 is still within 1024.
  EXPECT_NEAR(pbq::lattice_value(18, 18, 17) * std::sqrt(18.f * 18 * 2 + 17 * 17) / 560.73706f, 1.0f, 1e-3f);
}

TEST_F(LatticeTest, CentredCubeCoversEveryOffsetItHolds) {
  const pbq::lattice_table& t = pbq::lattice_tables();
  const int S = pbq::lattice_centred_side, R = pbq::lattice_reach;
  // Signed offsets are shifted by R to give indices from 0, with side S as the row stride. Index 0
  // therefore stands for (-R, -R, -R), which reads the same value as (R, R, R).
  EXPECT_EQ(t.centred[(0 + R) * S * S + (0 + R) * S + (0 + R)], pbq::lattice_value(0, 0, 0));
  EXPECT_EQ(t.centred[0], pbq::lattice_value(R, R, R));
  EXPECT_GT(t.centred[0], 0.0f);  // the corner offset lies inside the radius
  // The table is indexed by the squared distance: entry 4 is 1 / sqrt(4).
  EXPECT_FLOAT_EQ(t.inv_sqrt[4], 0.5f);
}

TEST_F(LatticeTest, PointPotentialSwitchesToCoulombAtRadius32) {
  pbq::qarray_entry e{};
  e.index = 0;
  e.charge = 1.0f;
  // The charge sits at index 0, so the point's own indices are the offset. Distance 32 already
  // takes the Coulomb form.
  EXPECT_FLOAT_EQ(pbq::lattice_point_potential(32, 0, 0, &e, 1, 1, 100, 100), 560.73706f / 32.0f);
  // Exact equality shows that 31 still reads the table, where Coulomb's law would give a slightly
  // different number.
  EXPECT_EQ(pbq::lattice_point_potential(31, 0, 0, &e, 1, 1, 100, 100), pbq::lattice_value(31, 0, 0));
  e.charge = -2.0f;
  // The result is linear in the charge and contains neither spacing nor dielectric constant;
  // callers divide by both.
  EXPECT_FLOAT_EQ(pbq::lattice_point_potential(0, 0, 0, &e, 1, 1, 100, 100),
                  -2.0f * pbq::lattice_value(0, 0, 0));
}

TEST_F(LatticeTest, SingleChargeGivesTheSameSelfEnergyInBothPairRoutines) {
  const pbq::grid_record g = box(0.5f, 41);
  // Stencil 0 is linear and 1 is quadratic. The atom lies off the grid points, so its charge is
  // spread over several of them and the self term depends on the stencil.
  for (int stencil = 0; stencil < 2; ++stencil) {
    const atom_record a[1] = {at(0.13f, -0.07f, 0.21f)};
    const float q[1] = {1.5f};
    float *forces = nullptr, ef = 0.0f, ee = 0.0f;
    pbq::lattice_coulomb_forces(owner_, a, 1, q, 2.0f, &g, stencil, &forces, &ef);
    pbq::lattice_coulomb_energy(owner_, a, 1, q, 2.0f, &g, stencil, &ee);
    EXPECT_FLOAT_EQ(ef, ee);
    float pot[1] = {0.0f};
    pbq::lattice_coulomb_potentials(owner_, a, 1, q, 2.0f, &g, stencil, pot);
    // E = 1/2 q^2 V(a, a) / (eps h) and the potential routine gives -V / (eps h).
    EXPECT_NEAR(ee, -0.5f * q[0] * q[0] * pot[0], 1e-3f * ee);
  }
  // On a grid point the quadratic stencil gives no self force.
  const atom_record a[1] = {at(0.0f, 0.0f, 0.0f)};
  // 41 points put the middle one on the origin, so the stencil is symmetric about the atom and
  // opposite contributions cancel.
  const float q[1] = {1.0f};
  float *forces = nullptr, e = 0.0f;
  pbq::lattice_coulomb_forces(owner_, a, 1, q, 1.0f, &g, 1, &forces, &e);
  for (int d = 0; d < 3; ++d) EXPECT_NEAR(forces[d], 0.0f, 1e-4f);
}

TEST_F(LatticeTest, PairBranchesAtTheirThresholds) {
  // h = 0.5: 40 A is analytic in both, 6 A (12 spacings) is analytic for the
  // forces and on the lattice for the energy, 4 A on the lattice in both.
  const pbq::grid_record g = box(0.5f, 129);
  const float q[2] = {1.0f, 1.0f};
  const float dist[3] = {40.0f, 6.0f, 4.0f};
  for (float r : dist) {
    const atom_record a[2] = {at(-r / 2, 0.1f, 0.0f), at(r / 2, 0.1f, 0.0f)};
    const atom_record one[1] = {a[0]};
    float *f = nullptr, ef = 0.0f, ee = 0.0f, self_f = 0.0f, self_e = 0.0f;
    pbq::lattice_coulomb_forces(owner_, a, 2, q, 1.0f, &g, 1, &f, &ef);
    pbq::lattice_coulomb_energy(owner_, a, 2, q, 1.0f, &g, 1, &ee);
    pbq::lattice_coulomb_forces(owner_, one, 1, q, 1.0f, &g, 1, &f, &self_f);
    pbq::lattice_coulomb_energy(owner_, one, 1, q, 1.0f, &g, 1, &self_e);
    // Both atoms fall on grid points in x (20, 3 or 2 from the origin) and share y and z, so their
    // self energies are equal. Subtracting twice the energy of one atom alone isolates the pair.
    const float pair_f = ef - 2 * self_f, pair_e = ee - 2 * self_e;
    const float coulomb = 560.73706f / r;
    // The switch to the analytic form lies at 10 spacings for the forces and 14 for the energy, 5
    // A and 7 A here. Past it the pair must match Coulomb's law closely.
    if (r > 10 * 0.5f) {
      EXPECT_NEAR(pair_f, coulomb, 2e-4f * coulomb) << r;
    }
    if (r > 14 * 0.5f) {
      EXPECT_NEAR(pair_e, coulomb, 2e-4f * coulomb) << r;
    }
    // The lattice value of a near pair differs a little from Coulomb.
    EXPECT_NEAR(pair_e, coulomb, 5e-3f * coulomb) << r;
    // Below both thresholds the two routines use the same lattice value, so they must agree with
    // each other far better than with Coulomb's law.
    if (r < 5.0f) {
      EXPECT_NEAR(pair_f, pair_e, 1e-5f * coulomb) << r;
    }
  }
}

TEST_F(LatticeTest, ForcesAreTheGradientOfTheLatticeEnergy) {
  const pbq::grid_record g = box(0.5f, 81);
  for (int stencil = 0; stencil < 2; ++stencil) {
    // Pairs well inside one branch each: 1.1 A and 2.3 A on the lattice, the
    // far atom analytic.
    std::vector<atom_record> a = {at(0.11f, 0.23f, -0.17f), at(1.21f, 0.31f, -0.09f), at(0.4f, 2.63f, 0.61f),
                                  at(9.07f, -7.12f, 3.14f)};
    const float q[4] = {0.8f, -0.5f, 0.3f, -0.6f};
    float *f = nullptr, e = 0.0f;
    pbq::lattice_coulomb_forces(owner_, a.data(), 4, q, 2.0f, &g, stencil, &f, &e);
    // Copied before the displaced evaluations, which make the same routine produce forces again
    // for the same owner.
    std::vector<float> grad(f, f + 12);
    const float step = 1e-2f;
    for (int i = 0; i < 4; ++i)
      for (int d = 0; d < 3; ++d) {
        float ep = 0, em = 0, *dummy = nullptr;
        // Points at the coordinate being displaced; x0 puts back its exact value afterwards, so no
        // drift builds up across the twelve components.
        float* x = d == 0 ? &a[i].x : d == 1 ? &a[i].y : &a[i].z;
        const float x0 = *x;
        *x = x0 + step;
        pbq::lattice_coulomb_forces(owner_, a.data(), 4, q, 2.0f, &g, stencil, &dummy, &ep);
        *x = x0 - step;
        pbq::lattice_coulomb_forces(owner_, a.data(), 4, q, 2.0f, &g, stencil, &dummy, &em);
        *x = x0;
        const float fd = (ep - em) / (2 * step);
        // The returned array is compared with +dE/dx, not its negative; code that moves atoms
        // downhill has to change the sign. The absolute 0.05 covers components near zero, where 2
        // percent of the difference would be smaller than its rounding noise.
        EXPECT_NEAR(grad[3 * i + d], fd, 0.02f * std::fabs(fd) + 0.05f) << stencil << " " << i << " " << d;
      }
  }
}

TEST_F(LatticeTest, CoulombAtPointsAndSurfaceChargeRefusal) {
  const atom_record a[1] = {at(0, 0, 0)};
  const float q[1] = {2.0f};
  // The second point coincides with the atom. At distance zero the result is just required to stay
  // finite.
  const float pts[6] = {3.0f, 0, 0, 0, 0, 0};
  float pot[2] = {1.0f, 0.0f};
  pbq::add_coulomb_potential_at_points(pts, pot, 2, a, q, 1, 4.0f);
  // The potential is added to what the array held: 1 + 2 * 560.73706 / 4 / 3 is about 94.46.
  EXPECT_FLOAT_EQ(pot[0], 1.0f + 2.0f * 560.73706f / 4.0f / 3.0f);
  EXPECT_TRUE(std::isfinite(pot[1]));

  enable_log();
  std::vector<float> phi(27, 1.0f);
  pbq::grid_record g = box(1.0f, 3);
  g.val = phi.data();
  pbq::darray_entry e{};
  // Index 13 is the centre of the 3 x 3 x 3 grid.
  e.index = 13;
  pbq::darray_record d{};
  d.list.v = &e;
  d.list.count = 1;
  d.list.red_count = 0;
  // A dimension of 4 against the grid's 3 must be reported, and the -7 in out must survive.
  d.list.nx = 4;
  d.list.ny = 3;
  d.list.nz = 3;
  d.eps_in = 1.0f;
  float out[1] = {-7.0f};
  take_output();
  pbq::surface_charge_from_grid(g, d, out, g, pbq::qarray{}, 0);
  EXPECT_NE(take_output().find("x dimension of grid and surface points did not agree!"), std::string::npos);
  EXPECT_EQ(out[0], -7.0f);
  // Matching dimensions: a point charge alone in a uniform field of 1 gives
  // m (phi - mean) - q with m = eps h (3 / pi) / (2 K).
  d.list.nx = 3;
  // The six neighbours still hold 1, so the centre exceeds their mean by exactly 1.
  phi[13] = 2.0f;
  pbq::qarray_entry qe{};
  qe.index = 13;
  qe.charge = 0.25f;
  pbq::qarray ql{&qe, 1, 0, 3, 3, 3};
  // The same grid serves as potential and as destination. Afterwards phi holds the surface charge
  // at the listed point and 0 elsewhere, so the potential is gone.
  pbq::surface_charge_from_grid(g, d, out, g, ql, 1);
  const float m = 0.5f * 0.9549296586f / 560.73706f;
  EXPECT_FLOAT_EQ(out[0], m * 1.0f - 0.25f);
  EXPECT_EQ(phi[0], 0.0f);
  EXPECT_FLOAT_EQ(phi[13], out[0]);
}

TEST_F(LatticeTest, LinearFieldOfTheLatticePotentialItselfVanishes) {
  // A grid holding exactly the lattice potential of its own charge list has
  // no reaction field: the linear field routine gives 0.
  const int n = 33;
  const float h = 0.5f, eps = 2.0f;
  pbq::grid_record g = box(h, n);
  std::vector<float> phi(static_cast<std::size_t>(n) * n * n, 0.0f);
  g.val = phi.data();
  std::vector<pbq::qarray_entry> entries;
  const int cells[2][3] = {{16, 16, 16}, {17, 16, 16}};
  const float qs[2] = {0.6f, 0.4f};
  for (int c = 0; c < 2; ++c) {
    pbq::qarray_entry e{};
    // The flat index has x running fastest, then y, then z.
    e.index = cells[c][0] + n * (cells[c][1] + n * cells[c][2]);
    e.charge = qs[c];
    entries.push_back(e);
  }
  // The second number counts the red entries, which come first. Indices (16, 16, 16) sum to an
  // even number, red; (17, 16, 16) is odd, black.
  pbq::qarray list{entries.data(), 2, 1, n, n, n};
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        phi[i + n * (j + n * k)] =
            pbq::lattice_point_potential(i, j, k, entries.data(), 2, 1, n, n) / (h * eps);
  // At x = 0.1 the atom lies between the two charged points, at 0 and 0.5, where a small mistake
  // in removing their own potential would give a large field.
  const atom_record a[1] = {at(0.1f, 0.0f, 0.0f)};
  const float q[1] = {1.0f};
  float out[3] = {9, 9, 9};
  pbq::grid_field_at_atoms(a, 1, q, g, out, list, eps, 0);
  for (float v : out) EXPECT_NEAR(v, 0.0f, 1e-2f);
  // The grid is left as it was.
  EXPECT_EQ(phi[16 + n * (16 + n * 16)],
            pbq::lattice_point_potential(16, 16, 16, entries.data(), 2, 1, n, n) / (h * eps));
  // Quadratic uses the full potential: a non-zero field; stencil 2: nothing.
  pbq::grid_field_at_atoms(a, 1, q, g, out, list, eps, 1);
  // The stencil choice decides whether the charge list's own lattice potential is removed; here it
  // stays in and dominates.
  EXPECT_GT(std::fabs(out[0]), 1.0f);
  float keep[3] = {5, 5, 5};
  pbq::grid_field_at_atoms(a, 1, q, g, keep, list, eps, 2);
  EXPECT_EQ(keep[0], 5.0f);
}

TEST_F(LatticeTest, GridForcesNeverMoveTheCallersAtoms) {
  const int n = 17;
  pbq::grid_record g = box(0.5f, n);
  const std::size_t N = static_cast<std::size_t>(n) * n * n;
  std::vector<float> phi(N), maps(5 * N, 2.0f);
  for (std::size_t p = 0; p < N; ++p) phi[p] = 0.01f * static_cast<float>(p % 7);
  g.val = phi.data();
  // One buffer is cut into five consecutive maps of N values; it has to outlive m.
  pbq::level_maps m{maps.data(), maps.data() + N, maps.data() + 2 * N, maps.data() + 3 * N,
                    maps.data() + 4 * N};
  // The x map varies from point to point between 2, 3 and 4, while the others stay at 2.
  for (std::size_t p = 0; p < N; ++p) m.x[p] = 2.0f + static_cast<float>(p % 3);
  pbq::darray_entry e{};
  e.index = 8 + n * (8 + n * 8);
  pbq::darray_record d{{&e, 1, 1, n, n, n}, 80.0f, 2.0f};
  // Coordinates with many digits lose their last bits when shifted to another origin and back in
  // float. The exact comparisons below would catch that, and three repetitions give an error room
  // to accumulate.
  std::vector<atom_record> a = {at(0.1234567f, -0.3333333f, 0.7777777f)};
  const std::vector<atom_record> before = a;
  float q[1] = {1.0f}, width[1] = {0.8f}, pre[1] = {2.7f};
  float* forces = nullptr;
  for (int rep = 0; rep < 3; ++rep)
    pbq::grid_forces(owner_, g, 1, a.data(), q, pbq::qarray{}, d, 2.0f, 80.0f, 11.8f, m, width, pre, 0.001f,
                     0.0f, pbq::grid_record{}, &forces, 1);
  EXPECT_EQ(a[0].x, before[0].x);
  EXPECT_EQ(a[0].y, before[0].y);
  EXPECT_EQ(a[0].z, before[0].z);
  // The scratch grid must be gone from the owner's table once the call returns.
  EXPECT_EQ(pbq::find_pointer_by_name("grid_temp.val", owner_), nullptr);
  // B < 0: the message and only the reaction-field part.
  enable_log();
  take_output();
  float* f2 = nullptr;
  pbq::grid_forces(owner_, g, 1, a.data(), q, pbq::qarray{}, d, 2.0f, 80.0f, 11.8f, m, width, pre, 0.001f,
                   -0.5f, pbq::grid_record{}, &f2, 1);
  EXPECT_NE(take_output().find("dielectric component of force not yet calculated"), std::string::npos);
  float rf[3] = {0, 0, 0};
  // Computing the reaction field directly, with the quadratic stencil, gives the exact forces
  // expected whenever the dielectric part is left out. The loop below reuses it.
  pbq::grid_field_at_atoms(a.data(), 1, q, g, rf, pbq::qarray{}, 2.0f, 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f2[k], rf[k]);
  // No widths and prefactors (a sphere model's solve): the atom records are
  // never taken for gaussian records; only the reaction-field part.
  for (const float B : {0.0f, 0.3f}) {
    // Emptied in each pass, so the message found belongs to this value of B.
    take_output();
    float* f3 = nullptr;
    pbq::grid_forces(owner_, g, 1, a.data(), q, pbq::qarray{}, d, 2.0f, 80.0f, 11.8f, m, nullptr, nullptr,
                     0.001f, B, pbq::grid_record{}, &f3, 1);
    EXPECT_NE(take_output().find("no gaussian widths: the dielectric-boundary component"), std::string::npos)
        << B;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f3[k], rf[k]) << B;
  }
}

}  // namespace
