// The energy and gradient driver on the set-up fixtures.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fd_test.h"
#include "mdveltor/eterms.h"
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
