// The free-energy pair kernels: position gradients and lambda derivatives
// against finite differences, the soft-core limits, the list kernel against
// the all-pairs kernel, the fast-water path and the fast-change schedule.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mdveltor/eterms.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/nblist.h"
#include "mdveltor/pairutil.h"
#include "pairs_test.h"

namespace mdveltor {
namespace {

// The factor tables from the lambda values, as the run set-up fills them.
void setLambdas(const std::array<double, 4>& cur, const std::array<double, 4>& lo,
                const std::array<double, 4>& up, double alpha = 0.5) {
  Fepset& f = fepset;
  f.ljalpha = alpha;
  for (int j = 1; j <= 4; ++j) {
    f.lambda(j) = cur[static_cast<std::size_t>(j - 1)];
    f.lambda(j + 4) = lo[static_cast<std::size_t>(j - 1)];
    f.lambda(j + 8) = up[static_cast<std::size_t>(j - 1)];
  }
  for (int k = 1; k <= kLambdaCount; ++k) {
    const double l = f.lambda(k);
    f.lam(k) = l;
    f.onemlam(k) = 1 - l;
    f.alamomlam(k) = alpha * l * (1 - l);
    f.lam4(k) = l * l * l * l;
    f.lam4x6(k) = 6 * l * l * l * l;
    f.lam3x4(k) = 4 * l * l * l;
    f.lam4x12(k) = 12 * l * l * l * l;
    f.aomlam2(k) = alpha * (1 - l) * (1 - l);
  }
  f.signs(1) = 1.0;
  f.signs(2) = -1.0;
}

void clearSums() {
  for (int a = 1; a <= 3; ++a) virtens.vir(a) = virtens.virmol(a) = 0;
  interen.einter = 0;
  fepset.hlambda = fepset.hminus = fepset.hplus = fepset.dhdlchg = fepset.dhdlvdw = 0;
}

double mutEnergy() {
  clearSums();
  enbn1mut();
  return eparts.e(kSlotVdw) + eparts.e(kSlotCharge);
}

constexpr double kStep = 1e-4, kRel = 1e-5, kAbs = 2e-5;

class Enbn1mut : public EngineTest {
 protected:
  // Chain 1 mutated in, chain 2 mutated out, the waters unmutated; charge
  // groups on the heavy atoms.
  void build(const std::vector<std::string>& box, int nwater = 10, double box_side = 14.0) {
    const pairs::System s = pairs::randomSystem(2, nwater, box_side, 3.2, 23);
    pairs::load(s, true, 6.0, 4.5);
    pairs::setBox(box);
    pairs::setMolrel();
    fepset.fepmode = 1;
    mutrange.rangefirst(1) = 1;
    mutrange.rangelast(1) = 7;
    mutrange.rangefirst(2) = 8;
    mutrange.rangelast(2) = 14;
    mutrange.rangefirst(3) = 15;
    mutrange.rangelast(3) = atomxyz.n;
    for (int m = 1; m <= 3; ++m) mutrange.inuse(m) = 1;
    mutrange.fastwateratom = atomxyz.n + 1;
    cluster();
    cutset.neighborcut = 7.0;
    cutset.neighborwatercut = 6.5;
    cutset.neighborfreq = 1;
    cutset.watercutoff = 5.5;
    cutset.watertaper = 4.0;
  }
};

// Position gradients at several lambda sets, in vacuum and in a box.
TEST_F(Enbn1mut, GradientMatchesFiniteDifferences) {
  const std::array<double, 4> sets[] = {{1, 0, 1, 0}, {0.3, 0.6, 0.4, 0.7}, {0.9, 0.2, 0.05, 0.95}};
  for (const auto& box : {std::vector<std::string>{}, std::vector<std::string>{"A-AXIS 14.0"}}) {
    resetEngineState();
    build(box);
    for (const auto& l : sets) {
      setLambdas(l, l, l);
      clearSums();
      enbn1mut();
      const GradArr g = gparts.g(kGradPair3);
      const double vir[3] = {virtens.vir(1), virtens.vir(2), virtens.vir(3)};
      EXPECT_NE(fepset.hlambda, 0.0);
      fd::expectGradient(mutEnergy, g, 1, atomxyz.n, kRel, kAbs, kStep, box.empty() ? "vacuum" : "box");
      if (box.empty()) {
        for (int a = 1; a <= 3; ++a)
          EXPECT_NEAR(vir[a - 1], fd::coordTimesGradient(g, a, 1, atomxyz.n),
                      1e-9 * (1 + std::fabs(vir[a - 1])));
      }
    }
  }
}

// dH/dlambda of the vdW and of the charge terms against the change of H,
// with the out-lambda moving opposite to the in-lambda (hence the sign
// pair); the lower and upper set energies equal H evaluated at those sets.
TEST_F(Enbn1mut, LambdaDerivativesMatchFiniteDifferences) {
  build({"A-AXIS 14.0"});
  const double L = 0.4, d = 1e-5;
  for (int which : {0, 2}) {  // 0 charges, 2 vdW
    std::array<double, 4> cur = {0.7, 0.3, 0.6, 0.4}, lo = cur, up = cur;
    cur[static_cast<std::size_t>(which)] = L;
    cur[static_cast<std::size_t>(which + 1)] = 1 - L;
    lo = cur;
    up = cur;
    lo[static_cast<std::size_t>(which)] = L - d;
    lo[static_cast<std::size_t>(which + 1)] = 1 - L + d;
    up[static_cast<std::size_t>(which)] = L + d;
    up[static_cast<std::size_t>(which + 1)] = 1 - L - d;
    setLambdas(cur, lo, up);
    mutEnergy();
    const double hm = fepset.hminus, hp = fepset.hplus;
    const double dhdl = which == 0 ? fepset.dhdlchg : fepset.dhdlvdw;
    EXPECT_NEAR((hp - hm) / (2 * d), dhdl, 1e-5 * (1 + std::fabs(dhdl))) << which;
    EXPECT_GT(std::fabs(dhdl), 1e-3);
    setLambdas(lo, lo, up);
    mutEnergy();
    EXPECT_NEAR(fepset.hlambda, hm, 1e-10 * (1 + std::fabs(hm)));
    setLambdas(up, lo, up);
    mutEnergy();
    EXPECT_NEAR(fepset.hlambda, hp, 1e-10 * (1 + std::fabs(hp)));
  }
}

// Three lone atoms, one per range, far inside the window: with the default
// lambdas range 1 sees range 3 at full charge and plain 4 eps ((s/r)^12 -
// (s/r)^6); range 2 adds nothing but its charge derivative collects -base;
// ranges 1 and 2 never interact; a zero-depth class loses only its vdW.
TEST_F(Enbn1mut, SoftCoreLimits) {
  pairs::System s;
  s.atoms = {{0, 0, 0, 3, -0.5, 15.999}, {0, 3.1, 0, 3, 0.6, 15.999}, {3.4, 0, 0, 1, 0.3, 12.011}};
  s.mol = {1, 2, 3};
  pairs::load(s, false, 20.0, 19.0);
  fepset.fepmode = 1;
  for (int m = 1; m <= 3; ++m) {
    mutrange.rangefirst(m) = mutrange.rangelast(m) = m;
    mutrange.inuse(m) = 1;
  }
  mutrange.fastwateratom = 4;
  cluster();
  setLambdas({1, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 1, 0});
  mutEnergy();
  const double f = 332.05382 / 1.5, shift = 1.0 / 20.0;
  const double r13 = 3.4, r23 = std::hypot(3.1, 3.4);
  const double sig = 0.8908987181403394 * vdwpair.radmin(3, 1), eps = vdwpair.epsilon(3, 1);
  const double lj = 4 * eps * (std::pow(sig / r13, 12) - std::pow(sig / r13, 6));
  const double base13 = f * -0.5 * 0.3 * (1 / r13 - shift), base23 = f * 0.6 * 0.3 * (1 / r23 - shift);
  EXPECT_NEAR(eparts.e(kSlotVdw), lj, 1e-12);
  EXPECT_NEAR(eparts.e(kSlotCharge), base13, 1e-12);
  EXPECT_NEAR(fepset.hlambda, lj + base13, 1e-12);
  EXPECT_NEAR(fepset.dhdlchg, base13 - base23, 1e-12);
  const GradArr& g = gparts.g(kGradPair3);
  EXPECT_EQ(g(1, 2), 0.0);  // range 2 feels nothing
  EXPECT_EQ(g(2, 2), 0.0);

  vdwpair.zerodepth(1) = 1;
  mutEnergy();
  EXPECT_EQ(eparts.e(kSlotVdw), 0.0);
  EXPECT_NEAR(eparts.e(kSlotCharge), base13, 1e-12);

  // Soft core: at vdW lambda 1/2 the energy stays finite as the atoms meet.
  vdwpair.zerodepth(1) = 0;
  setLambdas({1, 0, 0.5, 0}, {1, 0, 0.5, 0}, {1, 0, 0.5, 0});
  atomxyz.x(3) = 1e-3;
  mutEnergy();
  const double x = std::pow(1e-3 / sig, 6), u = 1 / (0.5 * 0.25 + x);
  EXPECT_NEAR(eparts.e(kSlotVdw), 0.0625 * 4 * eps * (u * u - u), 1e-9);
}

// Without fast water and with the list rebuilt at every evaluation, the list
// kernel finds the same pairs in the same order as the all-pairs kernel.
TEST_F(Enbn1mut, ListKernelEqualsAllPairs) {
  build({"A-AXIS 14.0"});
  setLambdas({0.3, 0.6, 0.4, 0.7}, {0.2, 0.5, 0.3, 0.6}, {0.4, 0.7, 0.5, 0.8});
  for (int step : {0, 1, 2}) {
    mdctl.currentstep = step;
    fd::perturb(0.05, static_cast<std::uint64_t>(step) + 3);
    cutset.useneighborlist = 0;
    mutEnergy();
    const GradArr ga = gparts.g(kGradPair3);
    const double e[8] = {eparts.e(kSlotVdw), eparts.e(kSlotCharge), interen.einter, fepset.hlambda,
                         fepset.hminus,      fepset.hplus,          fepset.dhdlchg, fepset.dhdlvdw};
    cutset.useneighborlist = 1;
    mutEnergy();
    const double l[8] = {eparts.e(kSlotVdw), eparts.e(kSlotCharge), interen.einter, fepset.hlambda,
                         fepset.hminus,      fepset.hplus,          fepset.dhdlchg, fepset.dhdlvdw};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(l[k], e[k]) << "sum " << k;
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(gparts.g(kGradPair3)(j, i), ga(j, i));
  }
}

// In a box large enough for the cell grid of the site search, the list holds
// exactly what screening every group pair gives, in the same order, and the
// list kernel still equals the all-pairs kernel.
TEST_F(Enbn1mut, ListFromSiteSearchEqualsScreening) {
  build({"A-AXIS 34.0"}, 420, 34.0);
  setLambdas({0.3, 0.6, 0.4, 0.7}, {0.2, 0.5, 0.3, 0.6}, {0.4, 0.7, 0.5, 0.8});
  mdctl.currentstep = 0;
  cutset.useneighborlist = 0;
  mutEnergy();
  const double e[3] = {eparts.e(kSlotVdw), eparts.e(kSlotCharge), fepset.hlambda};
  cutset.useneighborlist = 1;
  mutEnergy();
  EXPECT_EQ(eparts.e(kSlotVdw), e[0]);
  EXPECT_EQ(eparts.e(kSlotCharge), e[1]);
  EXPECT_EQ(fepset.hlambda, e[2]);

  std::vector<int> entries;
  const double lc2 = cutset.neighborcut * cutset.neighborcut;
  for (int g = 1; g <= grplist.ngroups; ++g)
    for (int m = 1; m <= 3; ++m) {
      const int lo = mutrange.groupfirst(m), hi = mutrange.grouplast(m);
      if (lo <= 0 || lo > hi) continue;
      std::vector<int> want;
      for (int k = std::max(lo, g); k <= hi; ++k) {
        const int c = grplist.centre(g), t = grplist.centre(k);
        double dx = atomxyz.x(c) - atomxyz.x(t), dy = atomxyz.y(c) - atomxyz.y(t),
               dz = atomxyz.z(c) - atomxyz.z(t);
        pairs::bruteImage(dx, dy, dz);
        if (dx * dx + dy * dy + dz * dz <= lc2) want.push_back(k);
      }
      std::vector<int> got;
      for (int j = nbrlist.start(g, m); j <= nbrlist.start(g, m) + nbrlist.count(g, m); ++j)
        got.push_back(nbrlist.entry(j));
      ASSERT_EQ(got, want) << "group " << g << " range " << m;
      entries.insert(entries.end(), got.begin(), got.end());
    }
  EXPECT_GT(entries.size(), 3000u);
}

// A stale list is used as it stands between rebuilds: with NEIGHBOR-FREQ 10
// a group pair that moved into the window after step 1 is missed until the
// rebuild at step 11.
TEST_F(Enbn1mut, StaleListBetweenRebuilds) {
  pairs::System s;
  s.atoms = {{0, 0, 0, 3, -0.5, 15.999}, {9, 0, 0, 3, 0.5, 15.999}};
  s.mol = {1, 2};
  pairs::load(s, false, 6.0, 5.0);
  pairs::setBox({"A-AXIS 30.0"});
  fepset.fepmode = 1;
  mutrange.rangefirst(3) = 1;
  mutrange.rangelast(3) = 2;
  mutrange.inuse(3) = 1;
  mutrange.fastwateratom = 3;
  cluster();
  setLambdas({1, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 1, 0});
  cutset.useneighborlist = 1;
  cutset.neighborcut = 7.0;
  cutset.neighborfreq = 10;
  mdctl.currentstep = 4;  // the first evaluation builds the list, whatever the step
  EXPECT_EQ(mutEnergy(), 0.0);
  EXPECT_EQ(nbrlist.count(1, 3), 0);  // group 1 lists only itself
  mdctl.currentstep = 1;
  EXPECT_EQ(mutEnergy(), 0.0);
  atomxyz.x(2) = 4.0;
  mdctl.currentstep = 5;
  EXPECT_EQ(mutEnergy(), 0.0);
  mdctl.currentstep = 11;
  EXPECT_NE(mutEnergy(), 0.0);
}

// The fast-water path on the solutes in water: its gradient agrees with its
// energy, and the cross-range sums (which never meet a water pair) equal
// those of the all-pairs kernel.
TEST_F(Enbn1mut, FastWater) {
  build({"A-AXIS 14.0"});
  mutrange.fastwater = 1;
  mutrange.fastwateratom = 15;
  cluster();
  ASSERT_EQ(mutrange.fastwatergroup, grplist.ngroups - 9);  // ten waters at the end
  setLambdas({0.3, 0.6, 0.4, 0.7}, {0.2, 0.5, 0.3, 0.6}, {0.4, 0.7, 0.5, 0.8});
  cutset.useneighborlist = 1;
  mutEnergy();
  const GradArr g = gparts.g(kGradPair3);
  const double sums[5] = {fepset.hlambda, fepset.hminus, fepset.hplus, fepset.dhdlchg, fepset.dhdlvdw};
  fd::expectGradient(mutEnergy, g, 1, atomxyz.n, kRel, kAbs, kStep, "fast water");
  cutset.useneighborlist = 0;
  mutEnergy();
  const double all[5] = {fepset.hlambda, fepset.hminus, fepset.hplus, fepset.dhdlchg, fepset.dhdlvdw};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(sums[k], all[k]) << k;
}

// Two template waters with centres 5 apart inside the window: nine
// unshifted Coulomb terms and one O-O term, switched by the water window;
// with the water cut-off below 5 nothing, although 5 is inside the cut-off.
TEST_F(Enbn1mut, FastWaterPairByHand) {
  pairs::System s;
  s.atoms = {{0, 0, 0, 3, -0.8, 15.999},        {0.9572, 0, 0, 2, 0.4, 1.008},
             {-0.24, 0.9266, 0, 2, 0.4, 1.008}, {5.0, 0.3, 0.2, 3, -0.8, 15.999},
             {5.2, 1.2, 0.4, 2, 0.4, 1.008},    {5.9, 0.1, -0.1, 2, 0.4, 1.008}};
  s.bonds = {{1, 2}, {1, 3}, {4, 5}, {4, 6}};
  pairs::load(s, true, 6.0, 5.8);
  pairs::setBox({"A-AXIS 30.0"});
  fepset.fepmode = 1;
  mutrange.rangefirst(3) = 1;
  mutrange.rangelast(3) = 6;
  mutrange.inuse(3) = 1;
  mutrange.fastwater = 1;
  mutrange.fastwateratom = 1;
  cluster();
  setLambdas({1, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 1, 0});
  cutset.useneighborlist = 1;
  cutset.neighborcut = 7.0;
  cutset.neighborwatercut = 7.0;
  cutset.neighborfreq = 1;
  cutset.watercutoff = 5.5;
  cutset.watertaper = 4.0;
  const double e = mutEnergy();
  const double f = 332.05382 / 1.5;
  double esum = 0;
  for (int i = 1; i <= 3; ++i)
    for (int k = 4; k <= 6; ++k)
      esum +=
          f * chglist.charge(i) * chglist.charge(k) /
          std::hypot(atomxyz.x(i) - atomxyz.x(k), atomxyz.y(i) - atomxyz.y(k), atomxyz.z(i) - atomxyz.z(k));
  const double r2 = 25.0 + 0.09 + 0.04;
  double w = 0, dw = 0;
  switchWaterR2(tapcof, r2, w, dw);
  const double p6 = std::pow(vdwpair.radmin(3, 3) * vdwpair.radmin(3, 3) / r2, 3);
  const double ev = vdwpair.epsilon(3, 3) * (p6 * p6 - 2 * p6);
  EXPECT_GT(w, 0.0);
  EXPECT_LT(w, 1.0);
  EXPECT_NEAR(eparts.e(kSlotCharge), w * esum, 1e-11);
  EXPECT_NEAR(eparts.e(kSlotVdw), w * ev, 1e-11);
  EXPECT_NEAR(interen.einter, e, 1e-11);
  const GradArr g = gparts.g(kGradPair3);
  fd::expectGradient(mutEnergy, g, 1, 6, kRel, kAbs, kStep, "two waters");
  for (int a = 1; a <= 3; ++a) EXPECT_EQ(virtens.vir(a), 0.0);  // no diagonal virial

  cutset.watercutoff = 4.9;
  cutset.watertaper = 4.0;
  EXPECT_EQ(mutEnergy(), 0.0);
}

// Fast change: the current lambdas follow the run from the lower set at
// step 0 to the upper set at the last step; a run of 0 steps stays at the
// lower set.
TEST_F(Enbn1mut, FastChangeSchedule) {
  build({});
  setLambdas({0.5, 0.5, 0.5, 0.5}, {0.0, 1.0, 0.2, 0.8}, {1.0, 0.0, 0.6, 0.4});
  fepset.fastchange = 1;
  struct Case {
    int step, nsteps;
    std::array<double, 4> want;
  };
  const Case cases[] = {{0, 100, {0.0, 1.0, 0.2, 0.8}},
                        {100, 100, {1.0, 0.0, 0.6, 0.4}},
                        {25, 100, {0.25, 0.75, 0.3, 0.7}},
                        {0, 0, {0.0, 1.0, 0.2, 0.8}}};
  for (const Case& c : cases) {
    mdctl.currentstep = c.step;
    mdctl.nsteps = c.nsteps;
    mutEnergy();
    for (int j = 1; j <= 4; ++j) {
      EXPECT_NEAR(fepset.lam(j), c.want[static_cast<std::size_t>(j - 1)], 1e-15) << c.step << "/" << c.nsteps;
      EXPECT_NEAR(fepset.lam4(j), std::pow(fepset.lam(j), 4), 1e-15);
      EXPECT_NEAR(fepset.aomlam2(j), 0.5 * std::pow(1 - fepset.lam(j), 2), 1e-15);
    }
    EXPECT_TRUE(std::isfinite(fepset.hlambda));
  }
}

// A unit resumed after 3 saved frames of 10 steps continues the schedule of
// the uninterrupted 100-step run: its step 5 of the 70 left is step 35.
TEST_F(Enbn1mut, FastChangeScheduleContinuesOnResume) {
  build({});
  setLambdas({0.5, 0.5, 0.5, 0.5}, {0.0, 1.0, 0.2, 0.8}, {1.0, 0.0, 0.6, 0.4});
  fepset.fastchange = 1;
  mdctl.iwrite = 10;
  mdctl.currentstep = 35;
  mdctl.nsteps = 100;
  mutEnergy();
  std::array<double, 4> whole;
  for (int j = 1; j <= 4; ++j) whole[static_cast<std::size_t>(j - 1)] = fepset.lam(j);
  fnames.priorframes = 3;
  mdctl.currentstep = 5;
  mdctl.nsteps = 70;
  mutEnergy();
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(fepset.lam(j), whole[static_cast<std::size_t>(j - 1)]) << j;
  EXPECT_NEAR(fepset.lam(1), 0.35, 1e-15);
}

}  // namespace
}  // namespace mdveltor
