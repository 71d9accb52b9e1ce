// The valence terms: analytic gradient and virial against finite
// differences on the rings fixture, and the rules for inactive, degenerate
// and mutated terms on hand-made systems.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "fd_test.h"
#include "mdveltor/eterms.h"
#include "mdveltor/units.h"
#include "mdveltor/valence.h"
#include "valence_fixture.h"

namespace mdveltor {
namespace {

// Ties a term's routine to the energy slot and the gradient array it fills, so one loop can test
// all the terms alike. The virial has no entry because the terms share virtens.
struct TermCase {
  const char* name;
  void (*run)();
  int slot;
  int array;
};
const TermCase kTerms[] = {
    {"bond", ebond1, kSlotBond, kGradBond},         {"angle", eangle1, kSlotAngle, kGradAngle},
    {"urey", eurey1, kSlotUrey, kGradUrey},         {"improper", eimprop1, kSlotImprop, kGradImprop},
    {"imptor", eimptor1, kSlotImptor, kGradImptor}, {"torsion", etors1, kSlotTors, kGradTors},
};

// Energy of one term at the current coordinates.
double termEnergy(const TermCase& t) {
  // Running the term overwrites its gradient array as well as its energy, so a caller that still
  // needs the analytic gradient must copy it first.
  t.run();
  return eparts.e(t.slot);
}

class RingsValence : public TermTest {
 protected:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_TRUE(setUpFixture("rings"));
    // The tests need these lists filled: the improper torsions below are built from the improper
    // dihedrals, and an empty list would leave its term with zero energy and nothing to
    // differentiate.
    ASSERT_GT(imprlst.nimpr, 0);
    ASSERT_GT(ureylst.nurey, 0);
    ASSERT_GT(torslst.ntorsions, 0);
    // Correction factors so that every polynomial order is exercised.
    Ffunits& u = ffunits;
    u.bondcubic = -2.55;
    u.bondquartic = 3.79;
    u.anglecubic = -0.014;
    u.anglequartic = 0.000056;
    u.anglepentic = -0.0000007;
    u.anglesextic = 0.000000022;
    u.ureycubic = -1.2;
    u.ureyquartic = 0.9;
    // Every third angle a Fourier term of period 3.
    for (int m = 1; m <= anglst.nangles; m += 3) {
      // With ideal 0 and period 3 the energy follows 1 + cos(3t): an angle of 100 degrees gives 1
      // + cos(300) = 1.5. The angles in between keep their own type, so both branches of the angle
      // term run.
      anglst.angletype(m).set("FOURIER");
      anglst.angleperiod(m) = 3;
      anglst.angleideal(m) = 0;
    }
    // Improper torsions over the improper dihedrals' atoms (central atom
    // third), with three folds and unequal phases.
    itorlst.nitors = imprlst.nimpr;
    for (int m = 1; m <= imprlst.nimpr; ++m) {
      // Improper atoms 2, 3, 1, 4 become torsion atoms 1 to 4, which moves the first atom to third
      // place.
      const int a[4] = {imprlst.impratoms(2, m), imprlst.impratoms(3, m), imprlst.impratoms(1, m),
                        imprlst.impratoms(4, m)};
      for (int k = 1; k <= 4; ++k) itorlst.itoratoms(k, m) = a[k - 1];
      const double amp[3] = {1.1, 0.6, 0.3}, ph[3] = {0.3, 2.9, -1.0};
      for (int f = 1; f <= 3; ++f) {
        itorlst.fold(f, m).amp = amp[f - 1];
        // The phase is stored as its cosine and sine, so both must come from the same angle.
        itorlst.fold(f, m).cosphase = std::cos(ph[f - 1]);
        itorlst.fold(f, m).sinphase = std::sin(ph[f - 1]);
      }
    }
    // Move the atoms off their ideal geometry.
    fd::perturb(0.2, 7);
  }
};

// Checks each term three ways: the gradient against energy differences, the virial against the sum
// of coordinate times gradient, and the virial against the energy's response to stretching one
// axis. The second holds because these terms depend only on relative positions.
TEST_F(RingsValence, GradientAndVirialMatchFiniteDifferences) {
  auto g = newGrad();
  const int n = atomxyz.n;
  for (const char* bondtype : {"HARMONIC", "MORSE"}) {
    ffunits.bondtype.set(bondtype);
    for (int seed = 1; seed <= 3; ++seed) {
      fd::perturb(0.1, static_cast<std::uint64_t>(seed));
      for (const TermCase& t : kTerms) {
        SCOPED_TRACE(std::string(t.name) + " " + bondtype + " seed " + std::to_string(seed));
        for (int j = 1; j <= 3; ++j) virtens.vir(j) = 0;
        t.run();
        // A term that evaluates nothing would pass every comparison below with zeros, so it has to
        // give some energy first.
        ASSERT_NE(eparts.e(t.slot), 0.0);
        // Gradient and virial are copied before any difference is taken, since each energy call
        // below runs the term again and writes to the same globals.
        std::memcpy(g.get(), &gparts.g(t.array), sizeof(GradArr));
        double vir[3] = {virtens.vir(1), virtens.vir(2), virtens.vir(3)};
        auto energy = [&] { return termEnergy(t); };
        fd::expectGradient(energy, *g, 1, n, 1e-6, 1e-7);
        for (int j = 1; j <= 3; ++j) {
          const double ref = fd::coordTimesGradient(*g, j, 1, n);
          // Both sides are analytic here, so the tolerance is 1e-9; the strain derivative below
          // carries the error of finite differences and gets 1e-6.
          EXPECT_NEAR(vir[j - 1], ref, 1e-9 * (1 + std::fabs(ref))) << "axis " << j;
          const double strain = fd::strainDerivative(energy, j);
          EXPECT_NEAR(vir[j - 1], strain, 1e-6 * (1 + std::fabs(strain))) << "axis " << j;
        }
        EXPECT_EQ(virtens.virmol(1), 0.0);
      }
    }
  }
}

// The angle term in one pass over the angles, arc cosine in the middle, as
// the term once was: the oracle of its three-pass form.
struct AngleResult {
  // The gradient is one flat array with x, y and z of atom a at 3a, 3a + 1 and 3a + 2, where atoms
  // count from 1.
  double e = 0, vir[3] = {};
  std::vector<double> g;
};
// Only reads the engine's lists and coordinates and returns its sums in the result, so it can run
// before eangle1() without disturbing it.
AngleResult onePassAngles() {
  using namespace valence;
  const Anglst& an = anglst;
  const Ffunits& f = ffunits;
  const double u = f.angleunit;
  const double c3 = f.anglecubic, c4 = f.anglequartic, c5 = f.anglepentic, c6 = f.anglesextic;
  // Results are compared bit for bit, so the order and grouping of the arithmetic from here on
  // matter. A rewrite that is equal on paper can change the last bits and fail the test.
  AngleResult r;
  // The three extra entries let atom numbers index directly: 4 atoms need 15 values, atom 4 uses
  // 12 to 14, and the triplet of atom 0 stays zero.
  r.g.assign(3 * static_cast<std::size_t>(atomxyz.n) + 3, 0.0);
  auto addTo = [&](int a, Vec v) {
    double* p = &r.g[3 * static_cast<std::size_t>(a)];
    p[0] += v.x, p[1] += v.y, p[2] += v.z;
  };
  const bool mutating = mutatedRangesInUse();
  for (int m = 1; m <= an.nangles; ++m) {
    const int i = an.angleatoms(1, m), j = an.angleatoms(2, m), k = an.angleatoms(3, m);
    // One active atom is enough to keep the angle; it is skipped only when all three are inactive.
    if (!active(i) && !active(j) && !active(k)) continue;
    if (mutating && joinsMutatedRanges(i, j, k)) continue;
    const Vec pj = pos(j);
    const Vec a = pos(i) - pj;
    const Vec b = pos(k) - pj;
    const Vec p = cross(b, a);
    const double rp = std::sqrt(dot(p, p));
    // The cross product vanishes for a straight angle and for an arm of zero length. Leaving here
    // keeps zero out of the divisions below, both in the cosine and in the gradient.
    if (rp == 0) continue;
    const double ra2 = dot(a, a), rb2 = dot(b, b);
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    const double cost = std::clamp(dot(a, b) / std::sqrt(ra2 * rb2), -1.0, 1.0);
    const double t = units::kDegreesPerRadian * std::acos(cost);
    const double kf = an.angleforce(m);
    double de;
    // Compares all eight characters, the padding blank included.
    if (std::memcmp(an.angletype(m).c, "FOURIER ", 8) == 0) {
      const double period = an.angleperiod(m);
      const double q = (period * t - an.angleideal(m)) * units::kRadiansPerDegree;
      // Scales the Fourier form to the harmonic one: at a minimum its second derivative per degree
      // is 2 u kf, the same as that of u kf dt^2. Period 3 gives 2 x 19.0986^2, about 729.5.
      const double ff = 2.0 * (units::kDegreesPerRadian / period) * (units::kDegreesPerRadian / period);
      r.e += u * kf * ff * (1.0 + std::cos(q));
      de = -u * kf * ff * period * std::sin(q);
    } else {
      const double dt = t - an.angleideal(m);
      const double dt2 = dt * dt, dt3 = dt2 * dt, dt4 = dt2 * dt2;
      r.e += u * kf * dt2 * (1.0 + c3 * dt + c4 * dt2 + c5 * dt3 + c6 * dt4);
      // The derivative per radian: dt is in degrees, hence the conversion factor. Each power
      // brings down its exponent, so dt^2 gives 2 dt and c3 dt^3 gives 3 c3 dt^2.
      de = u * kf * dt * units::kDegreesPerRadian *
           (2.0 + 3.0 * c3 * dt + 4.0 * c4 * dt2 + 5.0 * c5 * dt3 + 6.0 * c6 * dt4);
    }
    // Each end atom's gradient is perpendicular to its own arm and in the plane of the angle, so
    // to first order it turns the arm without stretching it.
    const Vec gi = (-de / (ra2 * rp)) * cross(a, p);
    const Vec gk = (de / (rb2 * rp)) * cross(b, p);
    addTo(i, gi);
    addTo(k, gk);
    // The vertex takes the opposite of the two ends, so the three gradients add up to zero.
    addTo(j, -1.0 * (gi + gk));
    // Arms measured from the vertex are enough, because with a zero total gradient the choice of
    // origin drops out of the virial.
    r.vir[0] += a.x * gi.x + b.x * gk.x;
    r.vir[1] += a.y * gi.y + b.y * gk.y;
    r.vir[2] += a.z * gi.z + b.z * gk.z;
  }
  return r;
}

// The angle term gives the one-pass loop's bits, with some atoms inactive,
// a linear angle and the mutated ranges in use.
TEST_F(RingsValence, AnglesGiveTheOnePassLoopsBits) {
  ASSERT_GT(anglst.nangles, 6);
  const int i = anglst.angleatoms(1, 2), j = anglst.angleatoms(2, 2);
  // The changes pile up and are not undone: the last step runs with four inactive atoms, a
  // straight angle and the mutated ranges all at once.
  const struct {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"as set up", [] {}},
      {"atoms 1 to 4 inactive",
       [] {
         for (int a = 1; a <= 4; ++a) actlist.activeflag(a) = 0;
       }},
      {"angle 2 made linear",
       [&] {
         const int k = anglst.angleatoms(3, 2);
         // Mirrors atom i through the vertex j: with x = 1.0 for i and 1.5 for j, k goes to 2.0.
         atomxyz.x(k) = 2 * atomxyz.x(j) - atomxyz.x(i);
         atomxyz.y(k) = 2 * atomxyz.y(j) - atomxyz.y(i);
         atomxyz.z(k) = 2 * atomxyz.z(j) - atomxyz.z(i);
       }},
      {"mutated ranges",
       [] {
         mutrange.rangefirst(1) = 1, mutrange.rangelast(1) = 8;
         mutrange.rangefirst(2) = 9, mutrange.rangelast(2) = 16;
       }},
  };
  // Compares bytes rather than values, so 0.0 and -0.0 count as different.
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    st.change();
    const AngleResult want = onePassAngles();
    for (int a = 1; a <= 3; ++a) virtens.vir(a) = 0;
    eangle1();
    EXPECT_TRUE(same(eparts.e(kSlotAngle), want.e));
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(same(virtens.vir(a + 1), want.vir[a])) << "axis " << a;
    // Mismatches are counted over all atoms and reported once, instead of one failure per
    // component.
    int bad = 0;
    for (int at = 1; at <= atomxyz.n; ++at)
      for (int a = 1; a <= 3; ++a)
        bad += !same(gparts.g(kGradAngle)(a, at), want.g[3 * static_cast<std::size_t>(at) + a - 1]);
    EXPECT_EQ(bad, 0);
  }
}

// A repeat at the same coordinates must give the same energy and gradient; a routine that added to
// its earlier result would double them. One component, x of atom 3, stands for the gradient.
TEST_F(RingsValence, EachCallStartsFromZero) {
  for (const TermCase& t : kTerms) {
    t.run();
    const double e1 = eparts.e(t.slot), g1 = gparts.g(t.array)(1, 3);
    t.run();
    EXPECT_EQ(eparts.e(t.slot), e1) << t.name;
    EXPECT_EQ(gparts.g(t.array)(1, 3), g1) << t.name;
  }
}

// Hand-made systems: every unit 1, no corrections.
class Valence : public TermTest {
 protected:
  void SetUp() override {
    TermTest::SetUp();
    openLog();
  }
  // The lists count from 1, so raising the counter first gives the index of the new entry. The
  // other helpers below do the same, and a test can empty a list by setting its counter to zero.
  void bond(int i, int j, double k, double r0) {
    const int m = ++bondlst.nbonds;
    bondlst.bondatoms(1, m) = i;
    bondlst.bondatoms(2, m) = j;
    bondlst.bondforce(m) = k;
    bondlst.bondideal(m) = r0;
  }
  // The second atom is the vertex, and the ideal angle is in degrees.
  void angle(int i, int j, int k, double kf, double t0) {
    const int m = ++anglst.nangles;
    anglst.angleatoms(1, m) = i;
    anglst.angleatoms(2, m) = j;
    anglst.angleatoms(3, m) = k;
    anglst.angleforce(m) = kf;
    anglst.angleideal(m) = t0;
    anglst.angletype(m).set("HARMONIC");
  }
  void urey(int i, int k, double kf, double r0) {
    const int m = ++ureylst.nurey;
    ureylst.ureyatoms(1, m) = i;
    ureylst.ureyatoms(2, m) = k;
    ureylst.ureyforce(m) = kf;
    ureylst.ureyideal(m) = r0;
  }
  void improper(std::array<int, 4> a, double kf, double ideal) {
    const int m = ++imprlst.nimpr;
    for (int k = 1; k <= 4; ++k) imprlst.impratoms(k, m) = a[k - 1];
    imprlst.imprforce(m) = kf;
    imprlst.imprideal(m) = ideal;
  }
  void imptor(std::array<int, 4> a, double v1) {
    const int m = ++itorlst.nitors;
    for (int k = 1; k <= 4; ++k) itorlst.itoratoms(k, m) = a[k - 1];
    itorlst.fold(1, m) = {v1, 0.0, 1.0, 0.0};
  }
  void torsion(std::array<int, 4> a, double v1) {
    const int m = ++torslst.ntorsions;
    for (int k = 1; k <= 4; ++k) torslst.torsionatoms(k, m) = a[k - 1];
    torslst.fold(1, m) = {v1, 0.0, 1.0, 0.0};
  }
  // Energy, gradient and virial of every term together, all zero?
  void expectAllTermsZero() {
    for (const TermCase& t : kTerms) {
      // The virial is shared by all terms, so it is cleared before each run to show what this term
      // alone adds.
      for (int j = 1; j <= 3; ++j) virtens.vir(j) = 0;
      t.run();
      EXPECT_EQ(eparts.e(t.slot), 0.0) << t.name;
      for (int i = 1; i <= atomxyz.n; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(gparts.g(t.array)(j, i), 0.0) << t.name;
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(virtens.vir(j), 0.0) << t.name;
    }
  }
};

// A bent four-atom chain carrying one term of every kind.
const std::vector<std::array<double, 3>> kChain = {
    {0.0, 0.0, 0.0}, {1.5, 0.1, 0.0}, {2.0, 1.4, 0.2}, {3.4, 1.6, 0.9}};

TEST_F(Valence, TermsWithoutAnActiveAtomAddNothing) {
  atoms(kChain);
  bond(1, 2, 300, 1.2);
  angle(1, 2, 3, 50, 100);
  urey(1, 3, 20, 2.0);
  improper({1, 2, 3, 4}, 10, 20);
  imptor({1, 2, 3, 4}, 2.0);
  torsion({1, 2, 3, 4}, 2.0);
  for (int i = 1; i <= 4; ++i) actlist.activeflag(i) = 0;
  expectAllTermsZero();
  // One active atom is enough for each of them.
  actlist.activeflag(1) = 1;
  // Atom 1 belongs to each of the six terms set up above, so making it active must bring every one
  // of them back.
  for (const TermCase& t : kTerms) {
    t.run();
    EXPECT_NE(eparts.e(t.slot), 0.0) << t.name;
  }
}

// Where a direction or a plane is undefined, the gradient must come out as zero and not as NaN.
// Bond and Urey-Bradley terms still have an energy there, since a length of zero is a valid
// length.
TEST_F(Valence, DegenerateGeometryAddsNothing) {
  // Atoms 1-2-3 on a line; atom 4 coincides with atom 3.
  atoms({{0, 0, 0}, {1, 0, 0}, {2.5, 0, 0}, {2.5, 0, 0}, {2.5, 1, 0}});
  angle(1, 2, 3, 50, 100);     // exactly linear
  angle(2, 3, 4, 50, 100);     // zero-length arm
  urey(3, 4, 20, 1.0);         // coincident ends: energy, but no direction
  torsion({1, 2, 3, 5}, 2.0);  // first three atoms collinear
  improper({1, 2, 3, 5}, 10, 20);
  imptor({1, 2, 3, 5}, 2.0);
  eangle1();
  EXPECT_EQ(eparts.e(kSlotAngle), 0.0);
  for (void (*term)() : {etors1, eimprop1, eimptor1}) {
    term();
  }
  EXPECT_EQ(eparts.e(kSlotTors), 0.0);
  EXPECT_EQ(eparts.e(kSlotImprop), 0.0);
  EXPECT_EQ(eparts.e(kSlotImptor), 0.0);
  eurey1();
  // 20 x (0 - 1.0)^2 = 20: the length is zero and the ideal is 1.0.
  EXPECT_DOUBLE_EQ(eparts.e(kSlotUrey), 20.0);
  // The bond joins the same coincident pair, with an energy of 300 x (0 - 0.5)^2 = 75.
  bond(3, 4, 300, 0.5);
  ebond1();
  EXPECT_DOUBLE_EQ(eparts.e(kSlotBond), 300 * 0.25);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int a : {kGradAngle, kGradUrey, kGradBond, kGradTors, kGradImprop, kGradImptor})
        EXPECT_EQ(gparts.g(a)(j, i), 0.0) << "array " << a << " atom " << i;
  // The virial is not cleared between the calls of this test, so a stray contribution from any of
  // the six terms would still show here.
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(virtens.vir(j), 0.0);
}

TEST_F(Valence, ImproperDeviationIsTakenTheShortWayRound) {
  // i at the origin, j-k along x, l placed for a dihedral of -170 degrees.
  const double phi = -170.0 * M_PI / 180.0;
  atoms({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, std::cos(phi), std::sin(phi)}});
  improper({1, 2, 3, 4}, 3.0, 170.0);
  eimprop1();
  // The plain difference is -170 - 170 = -340 degrees, which is +20 after adding a full turn. The
  // energy is then about 0.37; without the turn it would be about 106.
  const double dt = 20.0 * M_PI / 180.0;
  EXPECT_NEAR(eparts.e(kSlotImprop), 3.0 * dt * dt, 1e-12);
  // The gradient pushes phi further negative, towards -180 = +180 and so
  // towards the ideal 170 the short way: dE/dphi > 0 at dt = +20.
  auto g = newGrad();
  // The copy is needed because the energy function below calls eimprop1() again, which rewrites
  // this array.
  std::memcpy(g.get(), &gparts.g(kGradImprop), sizeof(GradArr));
  fd::expectGradient(
      [] {
        eimprop1();
        return eparts.e(kSlotImprop);
      },
      *g, 1, 4, 1e-7, 1e-9);
}

// Angle, Urey-Bradley and torsion terms drop out when their atoms lie in both range 1 and range 2.
// Atoms in range 3 do not count as a join, and bonds, impropers and improper torsions are
// evaluated either way.
TEST_F(Valence, TermsJoiningTheMutatedRangesAreSkipped) {
  std::vector<std::array<double, 3>> xyz;
  // The small offsets in y and z repeat every three and four atoms, which keeps the chain off a
  // straight line where angles and torsions would vanish.
  for (int i = 0; i < 24; ++i) xyz.push_back({1.1 * i, 0.3 * (i % 3), 0.25 * (i % 4)});
  atoms(xyz);
  fd::perturb(0.3, 5);
  const int first[3] = {1, 11, 21}, last[3] = {10, 20, 24};
  struct Case {
    const char* what;
    bool mutation;         // ranges 1-10 in, 11-20 out, 21-24 the rest
    std::array<int, 4> a;  // the term's atoms (angles use three, Urey-Bradley two)
    bool evaluated;
  };
  const Case cases[] = {
      {"angle across the ranges", true, {9, 10, 11, 0}, false},
      {"angle into the rest", true, {10, 21, 22, 0}, true},
      {"angle without mutation", false, {9, 10, 11, 0}, true},
      {"urey across the ranges", true, {10, 11, 0, 0}, false},
      {"urey into the rest", true, {11, 22, 0, 0}, true},
      {"torsion across the ranges", true, {8, 9, 10, 12}, false},
      {"torsion within range 2", true, {11, 12, 13, 14}, true},
      {"torsion across, no mutation", false, {8, 9, 10, 12}, true},
      {"bond across the ranges", true, {10, 11, 0, 0}, true},
      {"improper across the ranges", true, {9, 10, 11, 12}, true},
      {"imptor across the ranges", true, {9, 10, 11, 12}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&mutrange, 0, sizeof mutrange);
    for (int r = 1; r <= 3; ++r) {
      // Without mutation the first two ranges are 0 to 0 and the third covers all 24 atoms, so no
      // term can join two of them.
      mutrange.rangefirst(r) = c.mutation ? first[r - 1] : (r == 3 ? 1 : 0);
      mutrange.rangelast(r) = c.mutation ? last[r - 1] : (r == 3 ? 24 : 0);
    }
    // Emptying every list leaves just the one term that this case adds.
    bondlst.nbonds = anglst.nangles = ureylst.nurey = 0;
    imprlst.nimpr = itorlst.nitors = torslst.ntorsions = 0;
    // The first word of the label picks the term, so a new case must start with its term's name. A
    // label that matches none of the tests below is run as an improper torsion.
    const std::string w = c.what;
    double e = 0;
    if (w.rfind("angle", 0) == 0) {
      angle(c.a[0], c.a[1], c.a[2], 50, 100);
      eangle1();
      e = eparts.e(kSlotAngle);
    } else if (w.rfind("urey", 0) == 0) {
      urey(c.a[0], c.a[1], 20, 0.5);
      eurey1();
      e = eparts.e(kSlotUrey);
    } else if (w.rfind("torsion", 0) == 0) {
      torsion(c.a, 2.0);
      etors1();
      e = eparts.e(kSlotTors);
    } else if (w.rfind("bond", 0) == 0) {
      bond(c.a[0], c.a[1], 300, 0.5);
      ebond1();
      e = eparts.e(kSlotBond);
    } else if (w.rfind("improper", 0) == 0) {
      improper(c.a, 10, 20);
      eimprop1();
      e = eparts.e(kSlotImprop);
    } else {
      imptor(c.a, 2.0);
      eimptor1();
      e = eparts.e(kSlotImptor);
    }
    // Only whether the term was evaluated matters, so the parameters need only give a nonzero
    // energy for the geometry used.
    EXPECT_EQ(e != 0.0, c.evaluated);
  }
}

TEST_F(Valence, UnknownBondTypeEndsTheRun) {
  atoms(kChain);
  bond(1, 2, 300, 1.2);
  ffunits.bondtype.set("CUBIC");
  EXPECT_THROW(ebond1(), EngineFatal);
  EXPECT_NE(logText().find("\n EBOND1  --  Unknown Bond Type CUBIC\n"), std::string::npos);
  // Without bonds there is nothing to evaluate and nothing to refuse.
  resetEngineState();
  openLog("t2.log");
  // Set again after the reset, so that the empty bond list is what keeps ebond1() from ending the
  // run.
  ffunits.bondtype.set("CUBIC");
  EXPECT_NO_THROW(ebond1());
}

}  // namespace
}  // namespace mdveltor
