// The energy and gradient driver on the set-up fixtures.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fd_test.h"
#include "mdveltor/eterms.h"
#include "mdveltor/periodic.h"
#include "valence_fixture.h"

namespace mdveltor {
namespace {

class Gradient : public TermTest {
 protected:
  // The fixture set-up with the restraint term off (the fixtures have no
  // restraints; the term is tested on its own).
  bool setUpFixture(const std::string& base, const std::vector<std::string>& drop = {}) {
    if (!TermTest::setUpFixture(base, {}, drop)) return false;
    termsw.use(kRestraintTerm) = 0;
    return true;
  }
  // Whether the engine log holds line a directly followed by line b.
  bool logHasPair(const std::string& a, const std::string& b) {
    const std::vector<std::string> l = engineLog();
    for (std::size_t i = 0; i + 1 < l.size(); ++i)
      if (l[i] == a && l[i + 1] == b) return true;
    return false;
  }
};

TEST_F(Gradient, OtherVdwFormsStopAfterTheValenceTerms) {
  for (const char* word : {"BUCKINGHAM", "LENNARD", "LENNARD JONES"}) {
    SCOPED_TRACE(word);
    resetEngineState();
    ASSERT_TRUE(setUpFixture("rings"));
    vdwform.vdwtype.set(word);
    auto d = newGrad();
    double e = -1;
    EXPECT_THROW(gradient(e, *d), EngineFatal);
    EXPECT_EQ(e, -1);
    EXPECT_NE(eparts.e(kSlotBond), 0.0);
    EXPECT_NE(eparts.e(kSlotTors), 0.0);
    EXPECT_EQ(eparts.e(kSlotVdw), 0.0);
    EXPECT_TRUE(logHasPair("", " Not configured for non-LJ vdw terms"));
  }
}

// The driver's energy at the current coordinates.
double driverEnergy(GradArr& scratch) {
  double e = 0;
  gradient(e, scratch);
  return e;
}

double slotSum() {
  double s = 0;
  for (int k = 1; k <= kEnergySlots; ++k) s += eparts.e(k);
  return s;
}

TEST_F(Gradient, MatchesFiniteDifferencesOfTheEnergy) {
  // The water box with its default 9 A cut-offs: the window reaches past
  // half the box, so replicas, the taper zone and the periodic wrap all
  // take part.
  const struct {
    const char* fixture;
    std::vector<std::string> drop;
  } cases[] = {{"rings", {}}, {"wbox", {"CUTOFF", "TAPER"}}};
  for (const auto& c : cases) {
    const char* fixture = c.fixture;
    resetEngineState();
    ASSERT_TRUE(setUpFixture(fixture, c.drop));
    mdctl.currentstep = 1;
    auto d = newGrad();
    auto scratch = newGrad();
    for (int seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(std::string(fixture) + " seed " + std::to_string(seed));
      fd::perturb(0.08, static_cast<std::uint64_t>(seed));
      double e = 0;
      gradient(e, *d);
      EXPECT_EQ(e, slotSum());
      EXPECT_NE(eparts.e(kSlotVdw), 0.0);
      EXPECT_NE(eparts.e(kSlotCharge), 0.0);
      const double vir[3] = {virtens.vir(1), virtens.vir(2), virtens.vir(3)};
      auto energy = [&] { return driverEnergy(*scratch); };
      fd::expectGradient(energy, *d, 1, atomxyz.n, 1e-6, 1e-6);
      // The diagonal virial is the derivative of the energy by a uniform
      // strain along each axis (coordinates and, in the box, its length).
      for (int j = 1; j <= 3; ++j) {
        const double strain = fd::strainDerivative(energy, j);
        EXPECT_NEAR(vir[j - 1], strain, 1e-6 * (1 + std::fabs(strain))) << "axis " << j;
        if (pbcbox.usebounds == 0) {
          EXPECT_NEAR(vir[j - 1], fd::coordTimesGradient(*d, j, 1, atomxyz.n),
                      1e-9 * (1 + std::fabs(vir[j - 1])));
        }
      }
    }
  }
}

TEST_F(Gradient, MulticanonicalRunsScaleTheGradientOnly) {
  ASSERT_TRUE(setUpFixture("rings"));
  mdctl.currentstep = 1;
  fd::perturb(0.05, 3);
  auto d0 = newGrad();
  auto d1 = newGrad();
  double e0 = 0, e1 = 0;
  gradient(e0, *d0);
  ensbl.bathtemp = 300;
  mcanpar = {0.0, 1.2, 0.003, -0.00002, e0 + 50, e0 - 50, 1};
  const double factor = mcanon1(e0);
  ASSERT_NE(factor, 1.0);
  gradient(e1, *d1);
  EXPECT_EQ(e1, e0);
  for (int i = 1; i <= atomxyz.n; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ((*d1)(j, i), factor * (*d0)(j, i));
}

TEST_F(Gradient, EnergyRecordOnlyBeforeTheFirstStep) {
  ASSERT_TRUE(setUpFixture("rings"));
  auto d = newGrad();
  auto records = [&] {
    std::vector<std::string> out;
    for (const std::string& l : engineLog())
      if (l.rfind("Solv: ", 0) == 0) out.push_back(l);
    return out;
  };
  double e = 0;
  mdctl.currentstep = 0;
  gradient(e, *d);
  char want[80];
  std::snprintf(want, sizeof want, "Solv: %13.4f Total: %13.4f", eparts.e(kSlotExtra), e);
  ASSERT_EQ(records(), std::vector<std::string>{want});
  for (int step : {1, 2}) {
    mdctl.currentstep = step;
    gradient(e, *d);
  }
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(Gradient, SwitchedOffTermsLeaveTheirSlotsEmpty) {
  ASSERT_TRUE(setUpFixture("rings"));
  mdctl.currentstep = 1;
  auto d = newGrad();
  double eall = 0, e = 0;
  gradient(eall, *d);
  const double pairs = eparts.e(kSlotVdw) + eparts.e(kSlotVdw14) + eparts.e(kSlotCharge);
  for (int t : {kBondTerm, kAngleTerm, kUreyTerm, kImpropTerm, kImptorsTerm, kTorsionTerm}) termsw.use(t) = 0;
  gradient(e, *d);
  for (int s : {kSlotBond, kSlotAngle, kSlotUrey, kSlotImprop, kSlotImptor, kSlotTors})
    EXPECT_EQ(eparts.e(s), 0.0);
  EXPECT_DOUBLE_EQ(e, pairs);
  EXPECT_NE(e, eall);
}

// The driver at its plainest: every array cleared, every switched-on term
// called, all twelve arrays summed in order.
void plainGradient(double& energy, GradArr& derivs) {
  const std::size_t len = 3 * static_cast<std::size_t>(atomxyz.n);
  for (int s = 1; s <= kEnergySlots; ++s) eparts.e(s) = 0;
  for (int t = 1; t <= kGradArrays; ++t) std::memset(gparts.g(t).data(), 0, sizeof(double) * len);
  for (int j = 1; j <= 3; ++j) virtens.vir(j) = virtens.virmol(j) = 0;
  interen.einter = 0;
  if (pbcbox.usebounds != 0) bounds();
  const Arr1<int, kTermCount>& use = termsw.use;
  if (use(kBondTerm) != 0) ebond1();
  if (use(kAngleTerm) != 0) eangle1();
  if (use(kUreyTerm) != 0) eurey1();
  if (use(kImpropTerm) != 0) eimprop1();
  if (use(kImptorsTerm) != 0) eimptor1();
  if (use(kTorsionTerm) != 0) etors1();
  enbn1();
  if (fepset.springmutate != 0) mspring1();
  if (use(kRestraintTerm) != 0) egeom1();
  double e = 0;
  for (int s = 1; s <= kEnergySlots; ++s) e += eparts.e(s);
  energy = e;
  const double factor = mcanpar.on != 0 ? mcanon1(e) : 1.0;
  double* d = derivs.data();
  std::memcpy(d, gparts.g(1).data(), sizeof(double) * len);
  for (int t = 2; t <= kGradArrays; ++t)
    for (std::size_t k = 0; k < len; ++k) d[k] += gparts.g(t).data()[k];
  if (factor != 1.0)
    for (std::size_t k = 0; k < len; ++k) d[k] *= factor;
}

// Energy, gradient, energy slots and virials of one evaluation.
struct Evaluation {
  std::vector<double> v;
};

Evaluation evaluation(void (*driver)(double&, GradArr&), GradArr& d) {
  double e = 0;
  driver(e, d);
  Evaluation r;
  r.v.push_back(e);
  for (int s = 1; s <= kEnergySlots; ++s) r.v.push_back(eparts.e(s));
  for (int j = 1; j <= 3; ++j) r.v.push_back(virtens.vir(j)), r.v.push_back(virtens.virmol(j));
  r.v.insert(r.v.end(), d.data(), d.data() + 3 * static_cast<std::size_t>(atomxyz.n));
  return r;
}

// The driver sums only the arrays its terms wrote and skips the terms with
// nothing to evaluate: the same bits as the plain driver, on a run of
// changes in which terms are switched on and off and lists filled and
// emptied between evaluations; after each evaluation the arrays of the terms
// left out are zero.
TEST_F(Gradient, WrittenArraysGiveThePlainDriversBits) {
  const struct {
    const char* fixture;
    std::vector<std::string> drop;
  } fixtures[] = {{"rings", {}}, {"wbox", {"CUTOFF", "TAPER"}}};
  const struct {
    const char* what;
    void (*change)();
  } steps[] = {
      {"as set up", [] {}},
      {"moved", [] { fd::perturb(0.05, 4); }},
      {"a position restraint",
       [] {
         rstlist.nposrest = 1, rstlist.posatom = 2;
         rstlist.posx = 0.3, rstlist.posy = -0.2, rstlist.posz = 0.1;
         rstlist.posradius = 0.5, rstlist.posforce = 4.0;
       }},
      {"restraint term on, no restraint", [] { rstlist = Rstlist{}; }},
      {"bonds and torsions off",
       [] {
         termsw.use(kBondTerm) = 0;
         termsw.use(kTorsionTerm) = 0;
       }},
      {"mutation spring without the extra term",
       [] {
         termsw.use(kExtraTerm) = 0;
         fepset.springmutate = 1;
         fepset.springmut = 2.5;
         mutrange.rangefirst(1) = 1, mutrange.rangelast(1) = 2;
         mutrange.rangefirst(2) = 3, mutrange.rangelast(2) = 5;
       }},
      {"the spring again", [] {}},
      {"spring off, bonds on, multicanonical",
       [] {
         fepset.springmutate = 0;
         termsw.use(kBondTerm) = 1;
         ensbl.bathtemp = 300;
         mcanpar = {0.0, 1.2, 0.003, -0.00002, 1e4, -1e4, 1};
       }},
      {"no angles", [] { anglst.nangles = 0; }},
  };
  for (const auto& f : fixtures) {
    resetEngineState();
    ASSERT_TRUE(setUpFixture(f.fixture, f.drop));
    termsw.use(kRestraintTerm) = 1;
    mdctl.currentstep = 1;
    auto d = newGrad();
    auto plain = newGrad();
    for (const auto& st : steps) {
      SCOPED_TRACE(std::string(f.fixture) + ": " + st.what);
      st.change();
      const Evaluation got = evaluation(gradient, *d);
      for (int t = 1; t <= kGradArrays; ++t) {
        if ((gparts.written & (1u << t)) != 0) continue;
        int nonzero = 0;
        for (int i = 1; i <= atomxyz.n; ++i)
          for (int j = 1; j <= 3; ++j) nonzero += gparts.g(t)(j, i) != 0.0;
        EXPECT_EQ(nonzero, 0) << "array " << t;
      }
      const Evaluation want = evaluation(plainGradient, *plain);
      ASSERT_EQ(got.v.size(), want.v.size());
      EXPECT_EQ(std::memcmp(got.v.data(), want.v.data(), sizeof(double) * got.v.size()), 0);
    }
  }
}

TEST_F(Gradient, NoAtomsLeaveTheGradientAlone) {
  openLog();
  atoms({});
  mdctl.currentstep = 1;
  auto d = newGrad();
  (*d)(1, 1) = 7.0;
  double e = -1;
  gradient(e, *d);
  EXPECT_EQ(e, 0.0);
  EXPECT_EQ((*d)(1, 1), 7.0);
}

}  // namespace
}  // namespace mdveltor
