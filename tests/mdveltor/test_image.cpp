// Periodic geometry: minimum images against a brute-force search over lattice
// translations, the replicated cell, and molecules kept whole in the box.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "mdveltor/blocks/all.h"
#include "mdveltor/periodic.h"
#include "tests/mdveltor/engine_test.h"

namespace mdveltor {
namespace {

// The shape picks which flag and lattice terms setBox writes. Exactly one of the four shape flags
// in pbcbox comes out true, and the replica test reads the same value to skip the octahedron.
enum class Shape { Orthogonal, Monoclinic, Triclinic, Octahedron };

// Box and lattice terms as the box set-up leaves them; the cell equals the box.
void setBox(Shape shape, double a, double b, double c, double alpha, double beta, double gamma) {
  Pbcbox& p = pbcbox;
  p.aaxis = a;
  p.baxis = b;
  p.caxis = c;
  p.alpha = alpha;
  p.beta = beta;
  p.gamma = gamma;
  p.halfa = 0.5 * a;
  p.halfb = 0.5 * b;
  p.halfc = 0.5 * c;
  p.orthogonal = shape == Shape::Orthogonal;
  p.monoclinic = shape == Shape::Monoclinic;
  p.triclinic = shape == Shape::Triclinic;
  p.octahedron = shape == Shape::Octahedron;
  // The cut corners of a truncated octahedron lie on |x| + |y| + |z| = 0.75 a, so an edge of 40
  // gives a limit of 30.
  p.octacorner = p.octahedron ? 0.75 * a : 0.0;
  p.usebounds = 1;
  p.use_image = 1;
  const double rad = M_PI / 180.0;
  // Right angles get exact ones and zeros, because a computed cos(90 degrees) is about 6e-17 and
  // would spoil the exact comparisons further down. Writing them first also clears the terms of a
  // box set earlier.
  p.betasin = 1.0, p.betacos = 0.0, p.gammasin = 1.0, p.gammacos = 0.0;
  p.betaterm = 0.0, p.gammaterm = 1.0;
  if (p.monoclinic) {
    // Only beta tilts here, so c points along (cos beta, 0, sin beta). That is why betaterm stays
    // 0 and gammaterm takes the sine.
    p.betasin = std::sin(beta * rad);
    p.betacos = std::cos(beta * rad);
    p.gammaterm = p.betasin;
  } else if (p.triclinic) {
    p.betasin = std::sin(beta * rad);
    p.betacos = std::cos(beta * rad);
    p.gammasin = std::sin(gamma * rad);
    p.gammacos = std::cos(gamma * rad);
    // These are the y and z parts of a unit vector along c. With all angles at 60 degrees betaterm
    // is (0.5 - 0.25) / 0.866 = 0.289 and gammaterm is sqrt(1 - 0.25 - 0.083) = 0.816.
    p.betaterm = (std::cos(alpha * rad) - p.betacos * p.gammacos) / p.gammasin;
    p.gammaterm = std::sqrt(1.0 - p.betacos * p.betacos - p.betaterm * p.betaterm);
  }
  cellrep.xcell = a, cellrep.ycell = b, cellrep.zcell = c;
  cellrep.xcell2 = 0.5 * a, cellrep.ycell2 = 0.5 * b, cellrep.zcell2 = 0.5 * c;
  // With no copies the cell is the plain box; a later call of replica() may enlarge it.
  cellrep.replicas = 0;
}

using Vec = std::array<double, 3>;

// Lattice vectors of the box repeated (na, nb, nc) times; the truncated
// octahedron adds the body-centre translation as a fourth generator.
std::array<Vec, 4> generators(int na = 1, int nb = 1, int nc = 1) {
  const Pbcbox& p = pbcbox;
  std::array<Vec, 4> g{};
  g[0] = {na * p.aaxis, 0.0, 0.0};
  g[1] = {nb * p.baxis * p.gammacos, nb * p.baxis * p.gammasin, 0.0};
  g[2] = {nc * p.caxis * p.betacos, nc * p.caxis * p.betaterm, nc * p.caxis * p.gammaterm};
  // For the other shapes this vector stays zero, so bruteMin2 can add it without a test. It
  // ignores the repeat counts, which the octahedron never uses.
  if (p.octahedron) g[3] = {0.5 * p.aaxis, 0.5 * p.aaxis, 0.5 * p.aaxis};
  return g;
}

double norm2(const Vec& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// Coefficients of v in the first three generators.
Vec coefficients(const Vec& t, const std::array<Vec, 4>& g) {
  // The generators form a triangular matrix: only the third has a z part, and the first has
  // neither y nor z. Solving z, then y, then x therefore needs no general inverse.
  const double f2 = t[2] / g[2][2];
  const double f1 = (t[1] - f2 * g[2][1]) / g[1][1];
  const double f0 = (t[0] - f2 * g[2][0] - f1 * g[1][0]) / g[0][0];
  return {f0, f1, f2};
}

// Shortest |d + lattice vector| over every translation whose coefficients
// lie within m of those that cancel d's own (rounded) coefficients.
double bruteMin2(const Vec& d, const std::array<Vec, 4>& g, int m) {
  const int m3 = pbcbox.octahedron ? 1 : 0;
  const Vec f = coefficients(d, g);
  // The search is centred on the translation that brings d near the origin. For d = (47, 0, 0) in
  // a box of 30 the coefficient 1.57 rounds to 2, so with m = 3 i runs from -5 to 1, and i = -2
  // gives the shortest length, 13.
  const int c0 = -static_cast<int>(std::lround(f[0]));
  const int c1 = -static_cast<int>(std::lround(f[1]));
  const int c2 = -static_cast<int>(std::lround(f[2]));
  // The unshifted vector is itself a translate, so starting from it cannot give a value below the
  // true minimum.
  double best = norm2(d);
  for (int i = c0 - m; i <= c0 + m; ++i)
    for (int j = c1 - m; j <= c1 + m; ++j)
      for (int k = c2 - m; k <= c2 + m; ++k)
        for (int l = -m3; l <= m3; ++l) {
          Vec v;
          for (int q = 0; q < 3; ++q) v[q] = d[q] + i * g[0][q] + j * g[1][q] + k * g[2][q] + l * g[3][q];
          best = std::min(best, norm2(v));
        }
  return best;
}

// True when v - d is a lattice vector: its coefficients in the generators
// are whole numbers (the octahedron's lattice allows all-half coefficients).
bool latticeShift(const Vec& d, const Vec& v, const std::array<Vec, 4>& g) {
  const Vec f = coefficients(Vec{v[0] - d[0], v[1] - d[1], v[2] - d[2]}, g);
  auto whole = [](double x) { return std::fabs(x - std::round(x)) < 1e-9; };
  // Shifting by 0.5 before rounding accepts negative halves too: -1.5 rounds to -2 and leaves 0.
  // All three coefficients must be halves together, since one body-centre step moves every axis by
  // half an edge.
  auto half = [](double x) { return std::fabs(x - std::round(x - 0.5) - 0.5) < 1e-9; };
  if (whole(f[0]) && whole(f[1]) && whole(f[2])) return true;
  return pbcbox.octahedron && half(f[0]) && half(f[1]) && half(f[2]);
}

struct BoxCase {
  const char* name;
  Shape shape;
  double a, b, c, alpha, beta, gamma;
};

// googletest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class ImageTest : public EngineTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ImageTest, ImageIsTheShortestLatticeTranslate) {
  const BoxCase& bc = GetParam();
  setBox(bc.shape, bc.a, bc.b, bc.c, bc.alpha, bc.beta, bc.gamma);
  const auto g = generators();
  std::mt19937_64 rng(20261221);
  // Components reach 2.5 box edges either way, so one wrap per axis is often not enough.
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  for (int trial = 0; trial < 1000; ++trial) {
    const Vec d{u(rng) * bc.a, u(rng) * bc.b, u(rng) * bc.c};
    // image() overwrites its arguments, so d is kept as the reference for both checks.
    Vec v = d;
    image(v[0], v[1], v[2], 0);
    ASSERT_TRUE(latticeShift(d, v, g)) << bc.name << " trial " << trial;
    const double want = bruteMin2(d, g, 3);
    // Squared lengths are compared, not vectors, because a point on the cell boundary has several
    // equally short images. The tolerance is absolute near zero and relative for long vectors.
    ASSERT_NEAR(norm2(v), want, 1e-9 * (1.0 + want)) << bc.name << " trial " << trial;
  }
}

// Replicated cells: the image in copy k is the shortest translate of
// d + (copy k's offset) over the lattice of the replicated cell.
TEST_P(ImageTest, ReplicaImageIsTheShortestTranslateInTheCell) {
  const BoxCase& bc = GetParam();
  if (bc.shape == Shape::Octahedron) GTEST_SKIP() << "a truncated octahedron is never replicated";
  setBox(bc.shape, bc.a, bc.b, bc.c, bc.alpha, bc.beta, bc.gamma);
  // A cut-off just beyond the narrowest half width: two copies along at
  // least one axis.
  replica(0.6 * std::min({bc.a, bc.b, bc.c}));
  ASSERT_EQ(pbcbox.replicaneeded, 1);
  ASSERT_GT(cellrep.replicas, 0);
  // The repeat count per axis is read back from the enlarged cell, so this test does not assume
  // which axes were doubled.
  const int na = static_cast<int>(std::lround(cellrep.xcell / bc.a));
  const int nb = static_cast<int>(std::lround(cellrep.ycell / bc.b));
  const int nc = static_cast<int>(std::lround(cellrep.zcell / bc.c));
  const auto box = generators();
  const auto cell = generators(na, nb, nc);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Copy 0 is the original box, hence the inclusive upper bound: replicas counts only the
  // additional copies.
  for (int copy = 0; copy <= cellrep.replicas; ++copy) {
    for (int trial = 0; trial < 200; ++trial) {
      const Vec d{u(rng) * bc.a, u(rng) * bc.b, u(rng) * bc.c};
      Vec shifted = d;
      if (copy > 0)
        for (int q = 0; q < 3; ++q)
          shifted[q] += cellrep.replicashift(1, copy) * box[0][q] +
                        cellrep.replicashift(2, copy) * box[1][q] + cellrep.replicashift(3, copy) * box[2][q];
      // image() gets the unshifted vector and the copy number, and has to apply the copy's offset
      // itself. The result is compared with the vector shifted by hand, modulo the larger cell.
      Vec v = d;
      image(v[0], v[1], v[2], copy);
      ASSERT_TRUE(latticeShift(shifted, v, cell)) << bc.name << " copy " << copy;
      const double want = bruteMin2(shifted, cell, 3);
      ASSERT_NEAR(norm2(v), want, 1e-9 * (1.0 + want)) << bc.name << " copy " << copy;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ImageTest,
    ::testing::Values(BoxCase{"orthogonal", Shape::Orthogonal, 30.0, 34.0, 38.0, 90, 90, 90},
                      BoxCase{"monoclinic", Shape::Monoclinic, 30.0, 34.0, 38.0, 90, 117.0, 90},
                      BoxCase{"triclinic", Shape::Triclinic, 30.0, 34.0, 38.0, 75.0, 104.0, 82.0},
                      BoxCase{"triclinic-flat", Shape::Triclinic, 32.0, 32.0, 32.0, 60.0, 60.0, 60.0},
                      BoxCase{"triclinic-wide", Shape::Triclinic, 28.0, 30.0, 40.0, 115.0, 110.0, 120.0},
                      BoxCase{"octahedron", Shape::Octahedron, 40.0, 40.0, 40.0, 90, 90, 90}),
    [](const auto& info) {
      // googletest allows only letters, digits and underscores in these names, so "triclinic-flat"
      // becomes "triclinic_flat".
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

using ReplicaTest = EngineTest;

TEST_F(ReplicaTest, FixedCasesAndTheirImages) {
  setBox(Shape::Orthogonal, 30, 30, 30, 90, 90, 90);
  replica(9.0);
  EXPECT_EQ(pbcbox.replicaneeded, 0);
  EXPECT_EQ(cellrep.replicas, 0);
  EXPECT_EQ(cellrep.xcell, 30.0);
  EXPECT_EQ(cellrep.zcell2, 15.0);
  double dx = 16, dy = 0, dz = 0;
  image(dx, dy, dz, 0);
  EXPECT_EQ(dx, -14.0);
  dx = 15;
  image(dx, dy, dz, 0);
  EXPECT_EQ(dx, 15.0);  // only values beyond the half length wrap
  dx = -15;
  image(dx, dy, dz, 0);
  EXPECT_EQ(dx, -15.0);

  replica(16.0);
  EXPECT_EQ(pbcbox.replicaneeded, 1);
  // A cut-off of 16 exceeds the half edge of 15, so each axis takes two boxes: 2 x 2 x 2 less the
  // original leaves 7 copies.
  EXPECT_EQ(cellrep.replicas, 7);
  EXPECT_EQ(cellrep.xcell, 60.0);
  EXPECT_EQ(cellrep.ycell2, 30.0);
  // The first axis varies fastest, so the offsets are the binary digits of the copy number: copy 5
  // is 101 and sits at (1, 0, 1).
  const int want[7][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (int k = 1; k <= 7; ++k)
    for (int q = 1; q <= 3; ++q) EXPECT_EQ(cellrep.replicashift(q, k), want[k - 1][q - 1]);

  setBox(Shape::Octahedron, 40, 40, 40, 90, 90, 90);
  // Each component is within the half edge of 20, but 18 + 18 + 5 = 41 passes the corner limit of
  // 30. All three therefore move by 20 towards the origin.
  dx = 18, dy = 18, dz = 5;
  image(dx, dy, dz, 0);
  EXPECT_DOUBLE_EQ(dx, -2.0);
  EXPECT_DOUBLE_EQ(dy, -2.0);
  EXPECT_DOUBLE_EQ(dz, -15.0);
}

TEST_F(ReplicaTest, NoImagesLeaveTheCellAlone) {
  setBox(Shape::Orthogonal, 30, 30, 30, 90, 90, 90);
  // This must follow setBox, which turns images on. A cut-off of 40 would otherwise call for
  // copies.
  pbcbox.use_image = 0;
  replica(40.0);
  EXPECT_EQ(pbcbox.replicaneeded, 0);
  EXPECT_EQ(cellrep.xcell, 30.0);
}

TEST_F(ReplicaTest, ZeroCutoffKeepsOneCopyPerAxis) {
  setBox(Shape::Orthogonal, 30, 30, 30, 90, 90, 90);
  replica(0.0);
  EXPECT_EQ(cellrep.replicas, 0);
  EXPECT_EQ(cellrep.xcell, 30.0);
  // Taking off one edge leaves 17, still beyond 15, so a second is needed to reach -13.
  double dx = 47, dy = 0, dz = 0;
  image(dx, dy, dz, 0);
  EXPECT_EQ(dx, 17.0 - 30.0);
}

TEST_F(ReplicaTest, FatalEnds) {
  // The first case needs 2 * 60 / 20 = 6 boxes per axis. The second needs 2e9 per axis, whose
  // product of 8e27 is past even a 64-bit integer, yet the same message must appear.
  struct Case {
    Shape shape;
    double a, cutoff;
    const char* line;
  } cases[] = {
      {Shape::Orthogonal, 20.0, 60.0, " REPLICA  --  Increase MAXCELL or Decrease the Interaction Cutoffs"},
      {Shape::Orthogonal, 1.0, 1.0e9, " REPLICA  --  Increase MAXCELL or Decrease the Interaction Cutoffs"},
      {Shape::Octahedron, 40.0, 18.0, " REPLICA  --  Truncated Octahedron cannot be Replicated"},
  };
  for (const Case& c : cases) {
    openLog();
    setBox(c.shape, c.a, c.a, c.a, 90, 90, 90);
    EXPECT_THROW(replica(c.cutoff), EngineFatal);
    EXPECT_NE(get("t.log").find(std::string("\n") + c.line + "\n"), std::string::npos) << c.line;
  }
  // The octahedron's limit is its inscribed sphere, 0.433 a.
  setBox(Shape::Octahedron, 40, 40, 40, 90, 90, 90);
  // The radius is sqrt(3) / 4 * 40 = 17.32, so 17.3 just fits while the 18 in the table does not.
  replica(17.3);
  EXPECT_EQ(pbcbox.replicaneeded, 0);
}

TEST_F(ReplicaTest, DebugReportsTheReplicas) {
  openLog();
  msgctl.debug = 1;
  // The short axis has a half width of 10, and doubling it to a 40 edge gives 20, enough for a
  // cut-off of 16; two boxes suffice on every axis.
  setBox(Shape::Orthogonal, 30, 20, 30, 90, 90, 90);
  replica(16.0);
  EXPECT_EQ(cellrep.replicas, 2 * 2 * 2 - 1);
  EXPECT_NE(logText().find("\n REPLICA  --  Period Boundary via  2 x  2 x  2 Set of Cell Replicates\n"),
            std::string::npos);
}

// Molecules whose centres lie outside the box come back whole, with their
// atoms' relative positions kept, and centres inside stay bit for bit.
TEST_F(ReplicaTest, BoundsKeepsMoleculesWhole) {
  const BoxCase boxes[] = {
      {"orthogonal", Shape::Orthogonal, 20.0, 22.0, 24.0, 90, 90, 90},
      {"triclinic", Shape::Triclinic, 20.0, 22.0, 24.0, 75.0, 104.0, 82.0},
      {"octahedron", Shape::Octahedron, 30.0, 30.0, 30.0, 90, 90, 90},
  };
  for (const BoxCase& bc : boxes) {
    resetEngineState();
    setBox(bc.shape, bc.a, bc.b, bc.c, bc.alpha, bc.beta, bc.gamma);
    const auto g = generators();
    // Three-atom molecules, the second placed far outside the box.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    const int nmol = 40;
    atomxyz.n = 3 * nmol;
    molinfo.nmolecules = nmol;
    for (int m = 1; m <= nmol; ++m) {
      const Vec centre{u(rng) * bc.a, u(rng) * bc.b, u(rng) * bc.c};
      // Spans are 1-based and inclusive: molecule 2 owns entries 4 to 6 of molatoms, which here
      // maps each entry to the atom of the same number.
      molinfo.molspan(1, m) = 3 * m - 2;
      molinfo.molspan(2, m) = 3 * m;
      molinfo.molmasses(m) = 18.0;
      for (int q = 0; q < 3; ++q) {
        const int k = 3 * m - 2 + q;
        molinfo.molatoms(k) = k;
        atmass.mass(k) = q == 0 ? 16.0 : 1.0;
        atomxyz.x(k) = centre[0] + 0.7 * q;
        atomxyz.y(k) = centre[1] - 0.4 * q;
        // The squared term keeps the three atoms off a straight line.
        atomxyz.z(k) = centre[2] + 0.3 * q * q;
      }
    }
    static Atomxyz before;  // capacity-sized: static storage, not the stack
    std::memcpy(static_cast<void*>(&before), &atomxyz, sizeof(Atomxyz));
    bounds();
    for (int m = 1; m <= nmol; ++m) {
      const int k = 3 * m - 2;
      // Relative positions within the molecule are kept.
      for (int q = 1; q < 3; ++q) {
        EXPECT_NEAR(atomxyz.x(k + q) - atomxyz.x(k), before.x(k + q) - before.x(k), 1e-12);
        EXPECT_NEAR(atomxyz.y(k + q) - atomxyz.y(k), before.y(k + q) - before.y(k), 1e-12);
        EXPECT_NEAR(atomxyz.z(k + q) - atomxyz.z(k), before.z(k + q) - before.z(k), 1e-12);
      }
      // The molecule moved by a lattice translation.
      const Vec a0{before.x(k), before.y(k), before.z(k)};
      const Vec a1{atomxyz.x(k), atomxyz.y(k), atomxyz.z(k)};
      EXPECT_TRUE(latticeShift(a0, a1, g)) << bc.name << " molecule " << m;
      // Its centre is now inside the box: a second pass leaves it alone.
      EXPECT_NEAR(molrel.xrel(k), a0[0] - (16.0 * a0[0] + before.x(k + 1) + before.x(k + 2)) / 18.0, 1e-9);
    }
    static Atomxyz once;
    std::memcpy(static_cast<void*>(&once), &atomxyz, sizeof(Atomxyz));
    bounds();
    // A byte comparison catches even a last-digit change, such as one from rebuilding a position
    // as centre plus offset when no move was due.
    EXPECT_EQ(std::memcmp(&once, &atomxyz, sizeof(Atomxyz)), 0) << bc.name;
  }
}

}  // namespace
}  // namespace mdveltor
