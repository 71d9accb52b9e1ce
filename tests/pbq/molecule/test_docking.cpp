#include <gtest/gtest.h>

#include <cmath>

#include "pbq/molecule/docking.h"

namespace {

pbq::atom_record atom(const char* name, float x, float y, float z) {
  pbq::atom_record a{};
  pbq::set_atom_name(a, name);
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

TEST(DockingScore, PairTermsByHand) {
  const pbq::atom_record t[] = {atom("C", 0, 0, 0)};
  const pbq::atom_record touching[] = {atom("C", 2, 0, 0)}, deep[] = {atom("C", 1, 0, 0)};
  const float r1[] = {1.0f};
  // Just touching: x = 0, the term is exactly 1.
  EXPECT_EQ(pbq::docking_score(t, r1, 1, touching, r1, 1), 1.0f);
  // 1.0 apart: x = (1 - 4) * 1.5 = -4.5, the term e^4.5 * (-3.5).
  EXPECT_NEAR(pbq::docking_score(t, r1, 1, deep, r1, 1), std::exp(4.5) * -3.5, 1e-3);
  // A radius below 0.01 and a coincident pair add nothing.
  const float tiny[] = {0.005f};
  EXPECT_EQ(pbq::docking_score(t, tiny, 1, touching, r1, 1), 0.0f);
  EXPECT_EQ(pbq::docking_score(t, r1, 1, t, r1, 1), 0.0f);
}

TEST(DockingScore, OnlyRadiiAndDistancesThatPassTheTestsAddATerm) {
  // Beside a touching pair (exactly 1), a second ligand atom whose radius or
  // position holds no number must add nothing, like one below 0.01.
  // A target atom whose radius holds no number adds nothing at all.
  const float nan = std::nanf("");
  const pbq::atom_record t[] = {atom("C", 0, 0, 0)};
  const struct {
    const char* what;
    float target_radius;
    float radius;  // of the second ligand atom
    float x;       // of the second ligand atom
    float score;
  } cases[] = {
      {"radius below 0.01", 1.0f, 0.005f, 5.0f, 1.0f},
      {"radius without a number", 1.0f, nan, 5.0f, 1.0f},
      {"position without a number", 1.0f, 1.0f, nan, 1.0f},
      {"target radius without a number", nan, 1.0f, 5.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const pbq::atom_record l[] = {atom("C", 2, 0, 0), atom("C", c.x, 0, 0)};
    const float rt[] = {c.target_radius}, rl[] = {1.0f, c.radius};
    EXPECT_EQ(pbq::docking_score(t, rt, 1, l, rl, 2), c.score) << c.what;
  }
}

TEST(DockingScore, TwoFragmentsByHand) {
  // Target: two atoms of radius 1.0 at x = 0 and x = 4. Ligand: one atom of
  // radius 2.0 at x = 3 (d^2 = 9 and 1).
  // a = 3 and 0.75, p = 3 * 0.75 / 3.75 = 0.6, (r_i + r_j)^2 = 9.
  //   pair 1: x = (9 - 9) * 0.6 = 0          -> 1
  //   pair 2: x = (1 - 9) * 0.6 = -4.8       -> e^4.8 * (-3.8)
  // A second ligand atom of radius 1.0 at (0, 3, 0): d^2 = 9 and 25, p = 1.5,
  // (r_i + r_j)^2 = 4:
  //   pair 3: x = (9 - 4) * 1.5 = 7.5        -> e^-7.5 * 8.5
  //   pair 4: x = (25 - 4) * 1.5 = 31.5      -> e^-31.5 * 32.5
  const pbq::atom_record t[] = {atom("C", 0, 0, 0), atom("C", 4, 0, 0)};
  const pbq::atom_record l[] = {atom("O", 3, 0, 0), atom("N", 0, 3, 0)};
  const float rt[] = {1.0f, 1.0f}, rl[] = {2.0f, 1.0f};
  const double expected = 1.0 + std::exp(4.8) * -3.8 + std::exp(-7.5) * 8.5 + std::exp(-31.5) * 32.5;
  EXPECT_NEAR(pbq::docking_score(t, rt, 2, l, rl, 2), expected, 1e-4 * std::fabs(expected));
}

TEST(DockingRadii, LookupShortensTheName) {
  const pbq::AtomicRadiiList* table = pbq::builtin_docking_radii();
  const struct {
    const char* name;
    int entry;
    double radius;
  } cases[] = {{"CA  ", 4, 1.7},   {"HG21", 1, 1.0}, {"MG", 7, 1.86},
               {" ZN ", 10, 1.34}, {"Q", 0, 0.0},    {"mg", 0, 0.0}};
  for (const auto& c : cases) {
    double r = 0;
    EXPECT_EQ(pbq::lookup_docking_radius(0, c.name, table, pbq::builtin_docking_radii_count, &r), c.entry)
        << c.name;
    if (c.entry) {
      EXPECT_DOUBLE_EQ(r, c.radius) << c.name;
    }
  }
}

}  // namespace
