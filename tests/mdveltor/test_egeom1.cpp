// Geometric restraints: the gradient of every restraint kind against central
// differences of the energy (degenerate geometries included), hand-worked
// energies, the flat-bottom and dihedral-range rules, the virial of each kind
// and the intermolecular energy.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/eterms.h"
#include "mdveltor/restrain.h"
#include "tests/mdveltor/engine_test.h"
#include "tests/mdveltor/fd_test.h"
#include "tests/mdveltor/keywords_test.h"

namespace mdveltor {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The gradient of one evaluation, kept apart from gparts (which every
// further evaluation overwrites).
GradArr g_grad;

double restraintEnergy() {
  egeom1();
  return eparts.e(kSlotGeom);
}

// Evaluates the term once from a clean virial and intermolecular energy, as
// the energy driver does, and keeps the gradient.
double evaluate() {
  virtens = Virtens{};
  interen = Interen{};
  const double e = restraintEnergy();
  g_grad = gparts.g(kGradGeom);
  return e;
}

void place(int i, double x, double y, double z) {
  atomxyz.x(i) = x;
  atomxyz.y(i) = y;
  atomxyz.z(i) = z;
}

// Atoms 1 to 4 with the dihedral angle theta (degrees): atom 1 off atom 2
// along +x, atoms 2 and 3 on the z axis, atom 4 off atom 3 at angle theta
// about z; the dihedral angle 1-2-3-4 is theta.
void dihedralAt(double theta, double bend = 90.0) {
  const double t = theta * kPi / 180.0;
  const double b = bend * kPi / 180.0;  // bond angle 2-3-4
  place(1, 1.2, 0.0, -0.4);
  place(2, 0.0, 0.0, 0.0);
  place(3, 0.0, 0.0, 1.5);
  const double r = 1.3 * std::sin(b);
  place(4, r * std::cos(t), r * std::sin(t), 1.5 - 1.3 * std::cos(b));
}

void dihedralRestraint(double lo, double hi, double force) {
  rstlist.ndihrest = 1;
  rstlist.dihatoms(1) = 1;
  rstlist.dihatoms(2) = 2;
  rstlist.dihatoms(3) = 3;
  rstlist.dihatoms(4) = 4;
  rstlist.dihlow = lo;
  rstlist.dihhigh = hi;
  rstlist.dihforce = force;
}

class Egeom : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    setAtoms(4);
  }
  static void setAtoms(int n) {
    atomxyz.n = n;
    for (int i = 1; i <= n; ++i) actlist.activeflag(i) = 1;
    actlist.nactive = n;
  }
  static double virialSum() { return virtens.vir(1) + virtens.vir(2) + virtens.vir(3); }
};

// One restraint configuration: the set-up fills rstlist and the atoms.
struct Case {
  std::string name;
  std::function<void()> setup;
  double rel = 1e-6;  // tolerance of the finite-difference comparison
};

std::vector<Case> cases() {
  std::vector<Case> c;
  auto posRestraint = [](double x, double y, double z, double radius, double force) {
    rstlist.nposrest = 1;
    rstlist.posatom = 2;
    rstlist.posx = x, rstlist.posy = y, rstlist.posz = z;
    rstlist.posradius = radius;
    rstlist.posforce = force;
  };
  auto distRestraint = [](double lo, double hi, double force) {
    rstlist.ndistrest = 1;
    rstlist.distatoms(1) = 1;
    rstlist.distatoms(2) = 3;
    rstlist.distlow = lo, rstlist.disthigh = hi, rstlist.distforce = force;
  };
  c.push_back({"position beyond the radius", [=] {
                 posRestraint(0.5, -1.0, 2.0, 0.8, 40.0);
                 place(2, 1.7, 0.3, 2.9);
               }});
  c.push_back({"position just outside the radius", [=] {
                 posRestraint(0.0, 0.0, 0.0, 1.0, 100.0);
                 place(2, 0.6, 0.0, 0.8 + 1e-3);
               }});
  c.push_back({"distance above the upper bound", [=] {
                 distRestraint(1.0, 2.0, 25.0);
                 place(1, 0.1, 0.2, 0.3), place(3, 1.9, -1.1, 1.4);
               }});
  c.push_back({"distance below the lower bound", [=] {
                 distRestraint(3.0, 4.0, 25.0);
                 place(1, 0.1, 0.2, 0.3), place(3, 0.9, -0.6, 1.0);
               }});
  c.push_back({"distance just inside the upper bound", [=] {
                 distRestraint(1.0, 2.0, 25.0);
                 place(1, 0, 0, 0), place(3, 0, 0, 2.0 - 1e-3);
               }});
  c.push_back({"dihedral above its range", [=] {
                 dihedralRestraint(-10.0, 30.0, 0.02);
                 dihedralAt(75.0, 110.0);
                 fd::perturb(0.05, 1);
               }});
  c.push_back({"dihedral below its range", [=] {
                 dihedralRestraint(-10.0, 30.0, 0.02);
                 dihedralAt(-95.0, 120.0);
                 fd::perturb(0.05, 2);
               }});
  c.push_back({"dihedral at +180 outside the range", [=] {
                 dihedralRestraint(-10.0, 30.0, 0.02);
                 dihedralAt(180.0 - 1e-4);
               }});
  c.push_back({"dihedral at -180 outside the range", [=] {
                 dihedralRestraint(-10.0, 30.0, 0.02);
                 dihedralAt(-180.0 + 1e-4);
               }});
  c.push_back({"dihedral outside a range across 180", [=] {
                 dihedralRestraint(150.0, -150.0, 0.05);
                 dihedralAt(20.0, 100.0);
               }});
  c.push_back({"dihedral with nearly collinear atoms",
               [=] {
                 dihedralRestraint(-10.0, 30.0, 0.02);
                 dihedralAt(120.0, 179.0);
               },
               1e-5});
  c.push_back({"basin", [] {
                 rstlist.usebasin = 1;
                 rstlist.basindepth = -5.0;
                 rstlist.basinwidth = 0.3;
                 place(1, 0, 0, 0), place(2, 1.1, 0.4, -0.2);
                 place(3, 0.3, 1.6, 0.9), place(4, 2.5, 2.0, 1.0);
                 actlist.activeflag(3) = 0;  // its pairs with active atoms still count
               }});
  c.push_back({"basin with a pair near the end of the exponential", [] {
                 rstlist.usebasin = 1;
                 rstlist.basindepth = -5.0;
                 rstlist.basinwidth = 2.0;
                 place(1, 0, 0, 0), place(2, 0.6, 0.3, 0.1);
                 place(3, 0, 0, 5.0 - 1e-4), place(4, 30, 0, 0);  // 2 x 25 is just below 50
               }});
  c.push_back({"wall inside and outside the sphere", [] {
                 rstlist.usewall = 1;
                 rstlist.wallradius = 3.5;  // the sphere has radius 6
                 place(1, 0.5, 1.0, 2.0), place(2, 3.0, 2.5, -1.0);
                 place(3, 4.8, 4.8, 2.0), place(4, -2.0, 0.1, 3.0);
               }});
  c.push_back({"every kind together", [=] {
                 posRestraint(0.5, -1.0, 2.0, 0.8, 40.0);
                 distRestraint(1.0, 2.0, 25.0);
                 dihedralRestraint(150.0, -150.0, 0.05);
                 rstlist.usebasin = 1;
                 rstlist.basindepth = -2.0;
                 rstlist.basinwidth = 0.4;
                 rstlist.usewall = 1;
                 rstlist.wallradius = 3.5;
                 dihedralAt(40.0, 100.0);
                 fd::perturb(0.1, 3);
               }});
  return c;
}

TEST_F(Egeom, GradientMatchesFiniteDifferencesForEveryKind) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    rstlist = Rstlist{};
    setAtoms(4);
    c.setup();
    EXPECT_TRUE(std::isfinite(evaluate()));
    fd::expectGradient(restraintEnergy, g_grad, 1, 4, c.rel, 1e-6, 1e-5, c.name);
  }
}

// Position restraint: E = posforce (r - posradius)^2 beyond the radius.
TEST_F(Egeom, PositionRestraint) {
  rstlist.nposrest = 1;
  rstlist.posatom = 2;
  rstlist.posx = 1.0;
  rstlist.posradius = 1.0;
  rstlist.posforce = 2.0;
  place(2, 4.0, 4.0, 0.0);  // 5 from (1, 0, 0)
  EXPECT_DOUBLE_EQ(evaluate(), 32.0);
  EXPECT_DOUBLE_EQ(g_grad(1, 2), 2 * 2.0 * 4.0 / 5.0 * 3.0);
  EXPECT_DOUBLE_EQ(g_grad(2, 2), 2 * 2.0 * 4.0 / 5.0 * 4.0);
  // The virial is taken from the offset to the fixed point.
  EXPECT_DOUBLE_EQ(virtens.vir(1), 3.0 * g_grad(1, 2));
  EXPECT_DOUBLE_EQ(virtens.vir(2), 4.0 * g_grad(2, 2));
  EXPECT_EQ(interen.einter, 0.0);

  for (double r : {0.0, 0.5, 1.0}) {  // inside the radius, at the fixed point, on the edge
    SCOPED_TRACE(r);
    place(2, 1.0 + r, 0.0, 0.0);
    EXPECT_EQ(evaluate(), 0.0);
    EXPECT_EQ(g_grad(1, 2), 0.0);
    EXPECT_EQ(g_grad(2, 2), 0.0);
    EXPECT_EQ(virialSum(), 0.0);
  }

  place(2, 4.0, 4.0, 0.0);
  actlist.activeflag(2) = 0;
  EXPECT_EQ(evaluate(), 0.0);
  EXPECT_EQ(g_grad(1, 2), 0.0);
}

// Distance restraint: flat between the bounds, harmonic beyond them; the
// virial is coordinate times gradient; energy between molecules counts as
// intermolecular.
TEST_F(Egeom, DistanceRestraint) {
  rstlist.ndistrest = 1;
  rstlist.distatoms(1) = 1;
  rstlist.distatoms(2) = 2;
  rstlist.distlow = 2.0;
  rstlist.disthigh = 4.0;
  rstlist.distforce = 10.0;
  struct {
    double dist, energy;
  } table[] = {{7.0, 90.0}, {0.5, 22.5}, {2.0, 0.0}, {4.0, 0.0}, {3.0, 0.0}, {0.0, 40.0}};
  for (const auto& t : table) {
    SCOPED_TRACE(t.dist);
    place(1, 0.3, -0.2, 1.0);
    place(2, 0.3, -0.2, 1.0 + t.dist);
    EXPECT_DOUBLE_EQ(evaluate(), t.energy);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_TRUE(std::isfinite(g_grad(j, 1)));
      EXPECT_EQ(g_grad(j, 1), -g_grad(j, 2));
    }
    EXPECT_NEAR(virtens.vir(3), fd::coordTimesGradient(g_grad, 3, 1, 2), 1e-12);
    EXPECT_EQ(interen.einter, 0.0);
  }

  place(2, 0.3, -0.2, 8.0);
  actlist.activeflag(1) = 0;  // one active atom is enough
  EXPECT_DOUBLE_EQ(evaluate(), 90.0);
  actlist.activeflag(2) = 0;
  EXPECT_EQ(evaluate(), 0.0);
  actlist.activeflag(1) = actlist.activeflag(2) = 1;

  molinfo.atommol(1) = 1;
  molinfo.atommol(2) = 2;
  EXPECT_DOUBLE_EQ(evaluate(), 90.0);
  EXPECT_DOUBLE_EQ(interen.einter, 90.0);
}

// Under periodic boundaries the atoms of different molecules are restrained
// at their nearest image; atoms of one molecule at their plain separation.
TEST_F(Egeom, DistanceRestraintAcrossTheBox) {
  Pbcbox& p = pbcbox;
  p.aaxis = p.baxis = p.caxis = 20.0;
  p.halfa = p.halfb = p.halfc = 10.0;
  p.orthogonal = 1;
  p.usebounds = p.use_image = 1;
  cellrep.xcell = cellrep.ycell = cellrep.zcell = 20.0;
  cellrep.xcell2 = cellrep.ycell2 = cellrep.zcell2 = 10.0;
  rstlist.ndistrest = 1;
  rstlist.distatoms(1) = 1;
  rstlist.distatoms(2) = 2;
  rstlist.distlow = rstlist.disthigh = 1.0;
  rstlist.distforce = 3.0;
  place(1, 0.5, 1.0, 1.0);
  place(2, 19.0, 1.0, 1.0);  // image at -1.0: 1.5 apart
  molinfo.atommol(1) = 1;
  molinfo.atommol(2) = 2;
  EXPECT_DOUBLE_EQ(evaluate(), 3.0 * 0.25);
  EXPECT_DOUBLE_EQ(g_grad(1, 1), 3.0);  // 2 k dt, pointing from the image
  EXPECT_DOUBLE_EQ(virtens.vir(1), 1.5 * 3.0);
  fd::expectGradient(restraintEnergy, g_grad, 1, 2, 1e-6, 1e-7);
  // A cut-off beyond half the box replicates the cell; the restraint still
  // takes the nearest image in the box.
  cellrep.xcell = cellrep.ycell = cellrep.zcell = 40.0;
  cellrep.xcell2 = cellrep.ycell2 = cellrep.zcell2 = 20.0;
  EXPECT_DOUBLE_EQ(evaluate(), 3.0 * 0.25);
  molinfo.atommol(2) = 1;
  EXPECT_DOUBLE_EQ(evaluate(), 3.0 * 17.5 * 17.5);
}

// Dihedral restraint: the hand-worked energy, the flat ranges (across 180
// too), the tie halfway outside the range, collinear atoms.
TEST_F(Egeom, DihedralRestraint) {
  dihedralRestraint(-10.0, 30.0, 0.5);
  place(1, 1, 0, 0), place(2, 0, 0, 0), place(3, 0, 0, 1), place(4, 0, 1, 1);  // 90 degrees
  EXPECT_NEAR(evaluate(), 0.5 * 60.0 * 60.0, 1e-9);
  // Coordinate times gradient over the four atoms.
  for (int j = 1; j <= 3; ++j) EXPECT_NEAR(virtens.vir(j), fd::coordTimesGradient(g_grad, j, 1, 4), 1e-9);

  struct {
    double lo, hi, phi, energy;
  } table[] = {
      {-10, 30, 30, 0},           // on the upper bound
      {-10, 30, -10, 0},          // on the lower bound
      {-10, 30, 0, 0},            // inside
      {-10, 30, 179, 149 * 149},  // nearer the upper bound going round
      {-10, 30, -179, 151 * 151},
      {150, -150, 170, 0},  // the range across 180
      {150, -150, -170, 0},
      {150, -150, 180, 0},
      {150, -150, 0, 150 * 150},  // halfway, both bounds 150 away
      {150, -150, 20, 130 * 130},
      {40, 40, 40, 0},  // a single target angle
      {40, 40, -140, 180 * 180},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(::testing::Message() << t.lo << ".." << t.hi << " at " << t.phi);
    dihedralRestraint(t.lo, t.hi, 1.0);
    dihedralAt(t.phi);
    EXPECT_NEAR(evaluate(), t.energy, 1e-6 * (1 + t.energy));
    EXPECT_EQ(interen.einter, 0.0);
  }
}

// Halfway outside the range both bounds are equally far and the upper bound
// is taken: for the range 150..-150 at phi = 0 the force is the one-sided
// derivative from below, where the upper bound is the nearer one.
TEST_F(Egeom, DihedralTieTakesTheUpperBound) {
  dihedralRestraint(150.0, -150.0, 0.5);
  auto energyAt = [](double phi) {
    dihedralAt(phi);
    return restraintEnergy();
  };
  const double h = 1e-4;
  // dE/dphi (per degree) along the rotation of atom 4: its gradient times
  // the atom's motion.
  dihedralAt(h);
  const double xp = atomxyz.x(4), yp = atomxyz.y(4);
  dihedralAt(-h);
  const double xm = atomxyz.x(4), ym = atomxyz.y(4);
  dihedralAt(0.0);
  EXPECT_DOUBLE_EQ(evaluate(), 0.5 * 150.0 * 150.0);
  const double perdeg = (g_grad(1, 4) * (xp - xm) + g_grad(2, 4) * (yp - ym)) / (2 * h);
  EXPECT_NEAR(perdeg, 2 * 0.5 * 150.0, 1e-3);
  const double below = (energyAt(0.0) - energyAt(-h)) / h;
  EXPECT_NEAR(perdeg, below, 1e-2);
}

TEST_F(Egeom, DihedralCollinearAtomsGiveNothing) {
  dihedralRestraint(-10.0, 30.0, 1.0);
  struct {
    const char* what;
    double x4, y4, z4;
  } table[] = {{"2-3-4 on a line", 0, 0, 3}, {"3 and 4 on one point", 0, 0, 1.5}};
  for (const auto& t : table) {
    SCOPED_TRACE(t.what);
    dihedralAt(120.0);
    place(4, t.x4, t.y4, t.z4);
    EXPECT_EQ(evaluate(), 0.0);
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(g_grad(j, i), 0.0);
    EXPECT_EQ(virialSum(), 0.0);
  }
  dihedralAt(120.0);
  place(3, 0, 0, 0);  // atoms 2 and 3 on one point
  EXPECT_EQ(evaluate(), 0.0);
}

// Energy between molecules: when atom 1 is in another molecule than any of
// the other three.
TEST_F(Egeom, DihedralIntermolecularEnergy) {
  dihedralRestraint(-10.0, 30.0, 1.0);
  dihedralAt(60.0);
  molinfo.atommol(1) = molinfo.atommol(2) = molinfo.atommol(3) = molinfo.atommol(4) = 1;
  const double e = evaluate();
  EXPECT_EQ(interen.einter, 0.0);
  molinfo.atommol(4) = 2;
  evaluate();
  EXPECT_DOUBLE_EQ(interen.einter, e);
  actlist.activeflag(1) = actlist.activeflag(2) = actlist.activeflag(3) = 0;
  EXPECT_DOUBLE_EQ(evaluate(), e);  // one active atom is enough
  actlist.activeflag(4) = 0;
  EXPECT_EQ(evaluate(), 0.0);
}

TEST_F(Egeom, Basin) {
  rstlist.usebasin = 1;
  rstlist.basindepth = -5.0;
  rstlist.basinwidth = 2.0;
  setAtoms(3);
  place(1, 0, 0, 0), place(2, 0.3, 0.4, 0), place(3, 0, 0, 6.0);
  // The far pairs (2 x 36 and 2 x 36.25 beyond 50) add -depth each.
  const double ex = -5.0 * std::exp(-0.5);
  EXPECT_DOUBLE_EQ(evaluate(), ex + 5.0 + 5.0 + 5.0);
  EXPECT_DOUBLE_EQ(g_grad(1, 1), -4.0 * ex * (0.0 - 0.3));
  EXPECT_EQ(g_grad(3, 3), 0.0);
  for (int j = 1; j <= 3; ++j) EXPECT_NEAR(virtens.vir(j), fd::coordTimesGradient(g_grad, j, 1, 3), 1e-12);
  const Virtens vir = virtens;
  for (int j = 1; j <= 3; ++j) EXPECT_NEAR(vir.vir(j), fd::strainDerivative(restraintEnergy, j), 1e-6);

  // Width times r^2 exactly 50: the constant and no force.
  place(2, 5.0, 0, 0);
  EXPECT_DOUBLE_EQ(evaluate(), 15.0);
  EXPECT_EQ(g_grad(1, 1), 0.0);

  // A pair of two inactive atoms is left out.
  place(2, 0.3, 0.4, 0);
  actlist.activeflag(1) = actlist.activeflag(2) = 0;
  EXPECT_DOUBLE_EQ(evaluate(), 10.0);
  EXPECT_EQ(g_grad(1, 1), 0.0);
}

TEST_F(Egeom, Wall) {
  rstlist.usewall = 1;
  rstlist.wallradius = 7.5;  // sphere of radius 10
  setAtoms(3);
  place(1, 0, 0, 8.0);   // s = 2: the minimum
  place(2, 0, 0, 0);     // at the origin: s = R, no force
  place(3, 0, 0, 12.0);  // s = -2: the mirror minimum outside
  const double origin = 2048.0 / std::pow(10.0, 12) - 64.0 / std::pow(10.0, 6);
  EXPECT_DOUBLE_EQ(evaluate(), -0.5 + origin - 0.5);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(g_grad(j, 2), 0.0);
    EXPECT_NEAR(g_grad(j, 1), 0.0, 1e-12);
    EXPECT_NEAR(g_grad(j, 3), 0.0, 1e-12);
  }

  // The virial weighs each gradient component with s p_c / r.
  place(1, 3.0, 0, 4.0);  // r = 5, s = 5
  place(3, 0, 0, 13.0);   // r = 13, s = -3
  evaluate();
  const double vx = 5.0 * 3.0 / 5.0 * g_grad(1, 1);
  const double vz = 5.0 * 4.0 / 5.0 * g_grad(3, 1) + -3.0 * 13.0 / 13.0 * g_grad(3, 3);
  EXPECT_DOUBLE_EQ(virtens.vir(1), vx);
  EXPECT_NEAR(virtens.vir(3), vz, 1e-12 * std::fabs(vz));

  // An atom exactly on the sphere, where the potential is singular, adds
  // nothing; an inactive atom adds nothing.
  place(1, 0, 6.0, 8.0);
  actlist.activeflag(3) = 0;
  EXPECT_DOUBLE_EQ(evaluate(), origin);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(g_grad(j, 1), 0.0);
}

// Restraints as the keyfile sets them up: a distance restraint at the
// starting distance is flat there, a dihedral at its starting angle too,
// and the stored BASIN depth gives the attraction.
TEST_F(Egeom, RestraintsFromTheKeyfile) {
  setAtoms(4);
  dihedralAt(70.0, 110.0);
  setKeys({"RESTRAIN-DISTANCE 1 4", "RESTRAIN-DIHEDRAL 1 2 3 4", "RESTRAIN-POSITION 3 0 0 1.5",
           "BASIN 5.0 2.0", "WALL 25"});
  termsw.use(kRestraintTerm) = 1;
  restrain();
  ASSERT_EQ(termsw.use(kRestraintTerm), 1);
  rstlist.usebasin = 0;
  rstlist.usewall = 0;
  EXPECT_NEAR(evaluate(), 0.0, 1e-12);
  rstlist.usebasin = 1;
  place(4, 9.0, 0, 1.5);  // every pair with atom 4 beyond the exponential
  const double e = evaluate();
  EXPECT_GT(e, 15.0);  // three far pairs at 5 each plus the distance restraint
  fd::expectGradient(restraintEnergy, g_grad, 1, 4, 1e-6, 1e-5);
  rstlist.usewall = 1;
  evaluate();
  fd::expectGradient(restraintEnergy, g_grad, 1, 4, 1e-6, 1e-5);
}

}  // namespace
}  // namespace mdveltor
