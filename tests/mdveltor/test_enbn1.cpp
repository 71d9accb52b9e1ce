// The plain nonbonded term against a naive all-pairs reference and against
// finite differences of its own energy, in vacuum and in periodic boxes, and
// against the plain pair loop it replaced (enbn1_ref.h) on whole water boxes,
// on every instruction set the machine runs.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "enbn1_ref.h"
#include "mdveltor/eterms.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/simdisa.h"
#include "mdveltor/startup.h"
#include "mdveltor/topology.h"
#include "pairs_test.h"

namespace mdveltor {
namespace {

// One evaluation of the term, the virial and intermolecular energy cleared
// first as the energy driver does.
void evaluate() {
  for (int a = 1; a <= 3; ++a) virtens.vir(a) = virtens.virmol(a) = 0;
  interen.einter = 0;
  enbn1();
}

double pairEnergy() {
  evaluate();
  return eparts.e(kSlotVdw) + eparts.e(kSlotCharge);
}

// The taper polynomials are evaluated in the power basis, whose terms are
// large and cancel: the energy carries a noise of some 1e-10 kcal/mol per
// pair in the smoothing zone. The difference step and the tolerances allow
// for it; a missing or wrong term shows orders of magnitude above them.
constexpr double kStep = 1e-4, kRel = 1e-5, kAbs = 2e-5;

void expectMatchesReference(const std::string& what) {
  const pairs::Reference ref = pairs::naivePlain();
  evaluate();
  EXPECT_NEAR(eparts.e(kSlotVdw), ref.evdw, 1e-8 * (1 + std::fabs(ref.evdw))) << what;
  EXPECT_NEAR(eparts.e(kSlotCharge), ref.echg, 1e-8 * (1 + std::fabs(ref.echg))) << what;
  EXPECT_NEAR(interen.einter, ref.einter, 1e-8 * (1 + std::fabs(ref.einter))) << what;
  EXPECT_EQ(eparts.e(kSlotVdw14), 0.0);
}

// dE/d(eps) with the molecules moved rigidly: each molecule's centre and
// the box length along the axis scaled by (1 + eps). Equals the molecular
// virial along the axis.
double moleculeStrainDerivative(int axis, double h) {
  const int n = atomxyz.n;
  double& len = axis == 1 ? pbcbox.aaxis : axis == 2 ? pbcbox.baxis : pbcbox.caxis;
  const double len0 = len;
  std::vector<double> c0(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) c0[static_cast<std::size_t>(i)] = fd::coord(axis, i);
  auto at = [&](double e) {
    for (int i = 1; i <= n; ++i) {
      const double rel = axis == 1 ? molrel.xrel(i) : axis == 2 ? molrel.yrel(i) : molrel.zrel(i);
      fd::coord(axis, i) = c0[static_cast<std::size_t>(i)] + e * (c0[static_cast<std::size_t>(i)] - rel);
    }
    len = len0 * (1 + e);
    lattice();
    return pairEnergy();
  };
  const double d = (at(h) - at(-h)) / (2 * h);
  at(0);
  len = len0;
  lattice();
  return d;
}

struct BoxCase {
  const char* name;
  std::vector<std::string> keys;
  bool neutral;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class Enbn1 : public EngineTest, public ::testing::WithParamInterface<BoxCase> {};

// Energy equals the reference; gradient equals central differences; the
// diagonal virial equals the strain derivative (coordinate times gradient
// without a box); the molecular virial equals the molecule centres times
// the gradient in vacuum.
TEST_P(Enbn1, GradientVirialAndReference) {
  const BoxCase& c = GetParam();
  const pairs::System s = pairs::randomSystem(2, 10, 14.0, 3.2, 7);
  pairs::load(s, c.neutral, 6.0, 4.5);
  pairs::setBox(c.keys);
  pairs::setMolrel();
  expectMatchesReference(c.name);

  // Pairs inside the smoothing zone are what the test is about.
  int taper = 0;
  const int n = atomxyz.n;
  for (int i = 1; i < n; ++i)
    for (int k = i + 1; k <= n; ++k) {
      double dx = atomxyz.x(i) - atomxyz.x(k), dy = atomxyz.y(i) - atomxyz.y(k),
             dz = atomxyz.z(i) - atomxyz.z(k);
      pairs::bruteImage(dx, dy, dz);
      const double r2 = dx * dx + dy * dy + dz * dz;
      taper += r2 > 4.5 * 4.5 && r2 < 36.0;
    }
  EXPECT_GT(taper, 50);

  evaluate();
  const GradArr g = gparts.g(kGradPair3);
  const double vir[3] = {virtens.vir(1), virtens.vir(2), virtens.vir(3)};
  const double virmol[3] = {virtens.virmol(1), virtens.virmol(2), virtens.virmol(3)};
  fd::expectGradient(pairEnergy, g, 1, n, kRel, kAbs, kStep, c.name);

  if (pbcbox.use_image == 0) {
    for (int a = 1; a <= 3; ++a) {
      EXPECT_NEAR(vir[a - 1], fd::coordTimesGradient(g, a, 1, n), 1e-9 * (1 + std::fabs(vir[a - 1])));
      double m = 0;
      for (int i = 1; i <= n; ++i) {
        const double rel = a == 1 ? molrel.xrel(i) : a == 2 ? molrel.yrel(i) : molrel.zrel(i);
        m += (fd::coord(a, i) - rel) * g(a, i);
      }
      EXPECT_NEAR(virmol[a - 1], m, 1e-9 * (1 + std::fabs(m)));
    }
  } else if (pbcbox.orthogonal != 0) {
    for (int a = 1; a <= 3; ++a) {
      EXPECT_NEAR(vir[a - 1], fd::strainDerivative(pairEnergy, a, 1e-4), 1e-4 * (1 + std::fabs(vir[a - 1])));
      EXPECT_NEAR(virmol[a - 1], moleculeStrainDerivative(a, 1e-4), 1e-4 * (1 + std::fabs(virmol[a - 1])));
    }
  }
}

const std::vector<std::string> kCube = {"A-AXIS 14.0"};
const std::vector<std::string> kSkewed = {"A-AXIS 14.0", "B-AXIS 14.5", "C-AXIS 15.0",
                                          "ALPHA 84.0",  "BETA 99.0",   "GAMMA 81.0"};

INSTANTIATE_TEST_SUITE_P(Boxes, Enbn1,
                         ::testing::Values(BoxCase{"vacuum", {}, false}, BoxCase{"vacuum-groups", {}, true},
                                           BoxCase{"cube", kCube, false}, BoxCase{"cube-groups", kCube, true},
                                           BoxCase{"skewed", kSkewed, false},
                                           BoxCase{"skewed-groups", kSkewed, true}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

class Enbn1Rules : public EngineTest {};

// Exclusion settings: 1-2 and 1-3 excluded, 1-4 scaled by default; other
// use settings follow the bond-path distance the same way.
TEST_F(Enbn1Rules, ExclusionSettingsMatchReference) {
  struct Uses {
    int u12, u13, u14;
  };
  const Uses cases[] = {{1, 1, -1}, {-1, 1, -1}, {1, -1, 1}, {0, 0, 0}, {1, 1, 1}};
  const pairs::System s = pairs::randomSystem(3, 4, 12.0, 3.0, 11);
  for (const Uses& u : cases) {
    for (bool neutral : {false, true}) {
      resetEngineState();
      pairs::load(s, neutral, 8.0, 6.0);
      ffunits.chg12use = u.u12;
      ffunits.chg13use = u.u13;
      ffunits.chg14use = u.u14;
      expectMatchesReference("uses " + std::to_string(u.u12) + " " + std::to_string(u.u13) + " " +
                             std::to_string(u.u14) + (neutral ? " groups" : ""));
    }
  }
}

// Only an isolated chain: with the default settings its energy is exactly
// the 1-4 and farther pairs of the chain; 1-2 and 1-3 pairs add nothing.
TEST_F(Enbn1Rules, ChainPairsByHand) {
  pairs::System s = pairs::randomSystem(1, 0, 20.0, 3.0, 3);
  pairs::load(s, false, 50.0, 40.0);
  enbn1();
  const double f = 332.05382 / 1.5, shift = 2.0 / 90.0;
  double ev = 0, ec = 0;
  const auto dist = pairs::bondDistances();
  for (int i = 1; i <= 7; ++i)
    for (int k = i + 1; k <= 7; ++k) {
      const int b = dist[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      if (b == 1 || b == 2) continue;
      const double r =
          std::hypot(atomxyz.x(i) - atomxyz.x(k), atomxyz.y(i) - atomxyz.y(k), atomxyz.z(i) - atomxyz.z(k));
      const int ci = atprops.atomclass(i), ck = atprops.atomclass(k);
      const double rm = b == 3 ? vdwpair.radmin14(ci, ck) : vdwpair.radmin(ci, ck);
      const double ep = b == 3 ? vdwpair.epsilon14(ci, ck) / 4.0 : vdwpair.epsilon(ci, ck);
      const double e = f * chglist.charge(i) * chglist.charge(k) / (b == 3 ? 2.0 : 1.0);
      ev += ep * (std::pow(rm / r, 12) - 2 * std::pow(rm / r, 6));
      ec += e * (1 / r - shift);
    }
  EXPECT_NEAR(eparts.e(kSlotVdw), ev, 1e-12 * (1 + std::fabs(ev)));
  EXPECT_NEAR(eparts.e(kSlotCharge), ec, 1e-12 * (1 + std::fabs(ec)));
  EXPECT_EQ(interen.einter, 0.0);  // one molecule
}

// Cut-off sites decide: two waters whose oxygens lie beyond the cut-off
// contribute nothing even though a hydrogen of each is close to the other.
TEST_F(Enbn1Rules, SitesBeyondCutoffContributeNothing) {
  pairs::System s;
  s.atoms = {{0, 0, 0, 3, -0.8, 15.999},   {0.96, 0, 0, 2, 0.4, 1.008}, {-0.24, 0.93, 0, 2, 0.4, 1.008},
             {3.0, 0, 0, 3, -0.8, 15.999}, {2.04, 0, 0, 2, 0.4, 1.008}, {3.24, 0.93, 0, 2, 0.4, 1.008}};
  s.bonds = {{1, 2}, {1, 3}, {4, 5}, {4, 6}};
  s.mol = {1, 1, 1, 2, 2, 2};
  pairs::load(s, true, 2.9, 2.5);
  enbn1();
  EXPECT_EQ(eparts.e(kSlotVdw), 0.0);
  EXPECT_EQ(eparts.e(kSlotCharge), 0.0);
  pairs::load(s, false, 2.9, 2.5);  // hydrogens are their own sites: 2-5 counts
  enbn1();
  EXPECT_NE(eparts.e(kSlotCharge), 0.0);
}

// A cut-off beyond half the box: the site separations are still imaged by
// the box (a pair 8 apart in a 10 box interacts at 2), the energies are the
// nearest-image ones and the warning goes to the standard error stream at
// every evaluation.
TEST_F(Enbn1Rules, ReplicasWrapByTheBoxAndWarn) {
  pairs::System s;
  s.atoms = {{1.0, 5.0, 5.0, 3, -0.5, 15.999}, {9.0, 5.0, 5.0, 3, 0.5, 15.999}};
  s.mol = {1, 2};
  pairs::load(s, false, 6.0, 5.5);
  pairs::setBox({"A-AXIS 10.0"});
  ::testing::internal::CaptureStderr();
  enbn1();
  enbn1();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(pbcbox.replicaneeded, 1);
  EXPECT_EQ(err, "\ncutoffs too large for speed method\n\ncutoffs too large for speed method\n");
  const double rm = vdwpair.radmin(3, 3), ep = vdwpair.epsilon(3, 3);
  const double f = 332.05382 / 1.5;
  EXPECT_NEAR(eparts.e(kSlotVdw), ep * (std::pow(rm / 2, 12) - 2 * std::pow(rm / 2, 6)), 1e-12);
  EXPECT_NEAR(eparts.e(kSlotCharge), -0.25 * f * (0.5 - 2.0 / 11.5), 1e-12);
  ::testing::internal::CaptureStderr();
  expectMatchesReference("replicas");
  ::testing::internal::GetCapturedStderr();
}

// A box large enough for the cell grid of the pair search (2100 atoms, a
// 34 A cube): the same energy as the naive reference, and a gradient that
// matches finite differences.
TEST_F(Enbn1Rules, CellGridSearchMatchesReference) {
  const pairs::System s = pairs::randomSystem(0, 700, 34.0, 2.8, 29);
  pairs::load(s, true, 9.0, 5.85);
  pairs::setBox({"A-AXIS 34.0"});
  ASSERT_EQ(atomxyz.n, 2100);
  expectMatchesReference("grid");
  evaluate();
  const GradArr g = gparts.g(kGradPair3);
  fd::expectGradient(pairEnergy, g, 1, 3, kRel, kAbs, kStep, "grid");
}

// Atoms left without a cut-off site (0, or beyond the atom count) stand for
// themselves: the same energy as with every atom its own site, no crash.
TEST_F(Enbn1Rules, AtomsWithoutSiteStandForThemselves) {
  const pairs::System s = pairs::randomSystem(2, 6, 12.0, 3.0, 5);
  pairs::load(s, false, 5.5, 4.0);
  pairs::setBox({"A-AXIS 12.0"});
  const double e = pairEnergy();
  chglist.cutsite(1) = 0;
  chglist.cutsite(5) = atomxyz.n + 3;
  EXPECT_EQ(pairEnergy(), e);
  EXPECT_NE(e, 0.0);
}

// LIGHTS asks only for another pair search: the energy stays.
TEST_F(Enbn1Rules, LightsKeepsTheEnergy) {
  const pairs::System s = pairs::randomSystem(2, 6, 12.0, 3.0, 5);
  pairs::load(s, true, 5.5, 4.0);
  pairs::setBox({"A-AXIS 12.0"});
  enbn1();
  const double e = pairEnergy();
  cutset.uselights = 1;
  EXPECT_EQ(pairEnergy(), e);
  EXPECT_NE(e, 0.0);
}

// The water-box fixture through the whole set-up: the energy equals the
// naive reference and the gradient equals finite differences.
class Enbn1Wbox : public EngineTest {};

std::string fixture(const std::string& name) {
  std::ifstream f(std::string(QRV_TEST_DATA) + "/md/" + name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST_F(Enbn1Wbox, SetUpFixtureMatchesReference) {
  for (const char* f : {"wbox.xyz", "wbox.key", "wbox.prm"}) put(f, fixture(f));
  initial(path("wbox.log"));
  getxyz(path("wbox.xyz"));
  mechanic();
  ASSERT_EQ(atomxyz.n, 81);
  ASSERT_NE(chglist.cutsite(2), 2);  // NEUTRAL-GROUPS moved the hydrogens' sites
  fd::perturb(0.3, 17);
  expectMatchesReference("wbox");
  evaluate();
  const GradArr g = gparts.g(kGradPair3);
  fd::expectGradient(pairEnergy, g, 1, atomxyz.n, kRel, kAbs, kStep, "wbox");
  final();
}

// Everything the term writes: both energy slots, the intermolecular energy,
// both virials and the pair gradient.
struct Result {
  double ev = 0, ec = 0, einter = 0, vir[3] = {}, mol[3] = {};
  std::vector<double> g;
};

template <class Kernel>
Result run(Kernel kernel) {
  for (int a = 1; a <= 3; ++a) virtens.vir(a) = virtens.virmol(a) = 0;
  interen.einter = 0;
  kernel();
  Result r;
  r.ev = eparts.e(kSlotVdw);
  r.ec = eparts.e(kSlotCharge);
  r.einter = interen.einter;
  for (int a = 0; a < 3; ++a) r.vir[a] = virtens.vir(a + 1), r.mol[a] = virtens.virmol(a + 1);
  const GradArr& g = gparts.g(kGradPair3);
  r.g.assign(g.data(), g.data() + 3 * static_cast<std::size_t>(atomxyz.n));
  return r;
}

bool bitEqual(const Result& a, const Result& b) {
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  bool eq = same(a.ev, b.ev) && same(a.ec, b.ec) && same(a.einter, b.einter) && a.g.size() == b.g.size();
  for (int k = 0; k < 3; ++k) eq = eq && same(a.vir[k], b.vir[k]) && same(a.mol[k], b.mol[k]);
  for (std::size_t k = 0; eq && k < a.g.size(); ++k) eq = same(a.g[k], b.g[k]);
  return eq;
}

// Equal up to the order of the sums: relative 1e-12 for the energies and
// virials (relative to the largest of the sums they are made of, here the
// larger of the two energy slots), and 1e-12 of the largest gradient
// component for every component.
void expectSameAsReference(const Result& got, const Result& ref, const std::string& what) {
  const double escale = std::max({std::fabs(ref.ev), std::fabs(ref.ec), 1.0});
  EXPECT_NEAR(got.ev, ref.ev, 1e-12 * escale) << what;
  EXPECT_NEAR(got.ec, ref.ec, 1e-12 * escale) << what;
  EXPECT_NEAR(got.einter, ref.einter, 1e-12 * escale) << what;
  double vscale = 1.0;
  for (int k = 0; k < 3; ++k) vscale = std::max({vscale, std::fabs(ref.vir[k]), std::fabs(ref.mol[k])});
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(got.vir[k], ref.vir[k], 1e-12 * vscale) << what << " virial " << k;
    EXPECT_NEAR(got.mol[k], ref.mol[k], 1e-12 * vscale) << what << " molecular virial " << k;
  }
  double gscale = 1.0;
  for (double x : ref.g) gscale = std::max(gscale, std::fabs(x));
  ASSERT_EQ(got.g.size(), ref.g.size());
  int bad = 0;
  for (std::size_t k = 0; k < ref.g.size(); ++k)
    if (!(std::fabs(got.g[k] - ref.g[k]) <= 1e-12 * gscale) && ++bad <= 5)
      ADD_FAILURE() << what << " gradient entry " << k << ": " << got.g[k] << " against " << ref.g[k];
  EXPECT_EQ(bad, 0) << what;
}

// The kernel on every instruction set against the reference, then the
// history test: a list built elsewhere (positions moved by less than half the
// buffer, then moved back) gives the very same bits.
void expectEqualToReferenceEverywhere(const std::string& what) {
  const Result ref = run(ref::enbn1a);
  ASSERT_NE(ref.ec, 0.0);
  const SimdIsa was = simdIsa();
  for (SimdIsa isa : {SimdIsa::Baseline, SimdIsa::Avx2, SimdIsa::Avx512}) {
    if (!simdIsaSupported(isa)) continue;
    setSimdIsa(isa);
    const std::string name = what + " " + simdIsaName(isa);
    const Result got = run(enbn1);
    expectSameAsReference(got, ref, name);
    const int n = atomxyz.n;
    std::vector<double> keep(3 * static_cast<std::size_t>(n) + 3);
    for (int i = 1; i <= n; ++i)
      for (int a = 1; a <= 3; ++a) keep[3 * static_cast<std::size_t>(i) + a - 1] = fd::coord(a, i);
    auto restore = [&] {
      for (int i = 1; i <= n; ++i)
        for (int a = 1; a <= 3; ++a) fd::coord(a, i) = keep[3 * static_cast<std::size_t>(i) + a - 1];
    };
    fd::perturb(0.9, 5);  // far away: the list is rebuilt there
    const long long b0 = enbn1ListBuilds();
    run(enbn1);
    EXPECT_EQ(enbn1ListBuilds(), b0 + 1) << name;
    restore();
    fd::perturb(0.25, 6);  // within half the buffer of the start, not of the last build
    const Result moved = run(enbn1);
    EXPECT_EQ(enbn1ListBuilds(), b0 + 2) << name;
    restore();  // back at the start, with the list of the moved positions
    EXPECT_TRUE(bitEqual(run(enbn1), got)) << name << ": results depend on the list's history";
    EXPECT_EQ(enbn1ListBuilds(), b0 + 2) << name;
    EXPECT_FALSE(bitEqual(moved, got));
  }
  setSimdIsa(was);
}

// The 12,255-atom water box of 50 A (9 A cut-off, neutral groups) through the
// whole set-up. The sanitizer build takes the water box of the set-up tests
// instead: the reference pair loop is too slow there for the big one.
class Enbn1Water : public EngineTest {};

TEST_F(Enbn1Water, Water5nmEqualsPlainPairLoop) {
#if defined(QRV_SANITIZED)
  const std::string base = "wbox";
#else
  const std::string base = "water5nm";
#endif
  for (const char* ext : {".xyz", ".key", ".prm"}) put(base + ext, fixture(base + ext));
  initial(path(base + ".log"));
  getxyz(path(base + ".xyz"));
  mechanic();
  ASSERT_NE(chglist.cutsite(2), 2);
  bounds();
  expectEqualToReferenceEverywhere(base);
  final();
}

// A skewed box large enough for the cell grid of the site list, with chains
// (bonded pairs across groups, 1-4 pairs) among the waters; then the same
// system with each atom its own site.
TEST_F(Enbn1Water, TriclinicBoxEqualsPlainPairLoop) {
  const pairs::System s = pairs::randomSystem(12, 360, 36.0, 3.0, 41);
  for (bool neutral : {true, false}) {
    resetEngineState();
    pairs::load(s, neutral, 9.0, 5.85);
    pairs::setBox({"A-AXIS 36.0", "B-AXIS 37.0", "C-AXIS 38.0", "ALPHA 82.0", "BETA 97.0", "GAMMA 86.0"});
    ASSERT_EQ(pbcbox.triclinic, 1);
    pairs::setMolrel();
    expectEqualToReferenceEverywhere(neutral ? "triclinic groups" : "triclinic atoms");
  }
}

// The sites and their atoms are collected again only when what they are
// collected from changes: a run of changes between evaluations, each
// evaluation equal to the plain pair loop, the positions and the box moving
// without a new collection, every change of the atoms' sites, charges,
// classes, molecules, bonds, exclusion settings or count with one.
TEST_F(Enbn1Water, SitesFollowEveryChangeOfTheirTopology) {
  const pairs::System sys = pairs::randomSystem(6, 110, 23.0, 3.0, 17);
  pairs::load(sys, true, 7.0, 5.0);
  pairs::setBox({"A-AXIS 23.0"});
  pairs::setMolrel();
  const int w = atomxyz.n - 5;  // the oxygen of the last water but one
  ASSERT_EQ(links.nattached(w), 2);
  // A bond from atom i to atom k, both lists kept ascending.
  auto bond = [](int i, int k) {
    for (auto [a, b] : {std::pair{i, k}, std::pair{k, i}}) {
      int* l = links.attached.col(a);
      l[links.nattached(a)++] = b;
      std::sort(l, l + links.nattached(a));
    }
  };
  const struct {
    const char* what;
    std::function<void()> change;
    bool collects;
  } steps[] = {
      {"moved", [] { fd::perturb(0.3, 3); }, false},
      {"box grown", [] { pairs::setBox({"A-AXIS 23.4"}); }, false},
      {"a charge", [] { chglist.charge(9) += 0.05; }, true},
      {"a class", [&] { atprops.atomclass(w + 1) = 1; }, true},
      {"a cut-off site", [] { chglist.cutsite(6) = 6; }, true},
      {"a water's cut-off site on a hydrogen",
       [&] {
         for (int a = w; a < w + 3; ++a) chglist.cutsite(a) = w + 2;
       },
       true},
      {"a molecule", [&] { molinfo.atommol(w + 2) = molinfo.atommol(1); }, true},
      {"a bond between two waters",
       [&] {
         // To the nearest other water oxygen (not of the last water).
         int best = 0;
         double best2 = 1e30;
         for (int k = 1; k + 3 <= atomxyz.n; ++k) {
           const double dx = atomxyz.x(k) - atomxyz.x(w), dy = atomxyz.y(k) - atomxyz.y(w),
                        dz = atomxyz.z(k) - atomxyz.z(w), d2 = dx * dx + dy * dy + dz * dz;
           if (k != w && atprops.atomclass(k) == 3 && d2 < best2) best = k, best2 = d2;
         }
         bond(std::min(best, w), std::max(best, w));
       },
       true},
      {"1-3 pairs scaled instead of excluded", [] { ffunits.chg13use = -1; }, true},
      {"1-2 pairs scaled as well", [] { ffunits.chg12use = -1; }, true},
      {"one water less", [] { atomxyz.n -= 3; }, true},
      {"moved again", [] { fd::perturb(0.2, 5); }, false},
  };
  Result last = run(enbn1);
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    const long long c0 = enbn1SiteCollections();
    st.change();
    pairs::setMolrel();
    const Result got = run(enbn1);
    EXPECT_EQ(enbn1SiteCollections(), c0 + (st.collects ? 1 : 0));
    expectSameAsReference(got, run(ref::enbn1a), st.what);
    EXPECT_FALSE(bitEqual(got, last));
    // Nothing changed: the sites collected just before, the same bits.
    EXPECT_TRUE(bitEqual(run(enbn1), got));
    EXPECT_EQ(enbn1SiteCollections(), c0 + (st.collects ? 1 : 0));
    last = got;
  }
}

// Waters alone, each a site and a molecule of its own (the rows pass without
// looking up their partners' blocks and molecules); then two neighbouring
// waters made one molecule, whose pair is no longer inter-molecular.
TEST_F(Enbn1Water, WatersAloneAndTwoInOneMolecule) {
  const pairs::System sys = pairs::randomSystem(0, 150, 24.0, 3.0, 23);
  pairs::load(sys, true, 7.0, 5.0);
  pairs::setBox({"A-AXIS 24.0"});
  pairs::setMolrel();
  expectEqualToReferenceEverywhere("waters alone");
  // The water whose oxygen is nearest to atom 1's (every water is an
  // oxygen and its two hydrogens, in that order).
  int near = 0;
  double best2 = 1e30;
  for (int k = 4; k + 2 <= atomxyz.n; k += 3) {
    double d[3] = {atomxyz.x(k) - atomxyz.x(1), atomxyz.y(k) - atomxyz.y(1), atomxyz.z(k) - atomxyz.z(1)};
    double d2 = 0;
    for (double& x : d) {
      x -= 24.0 * std::round(x / 24.0);
      d2 += x * x;
    }
    if (d2 < best2) near = k, best2 = d2;
  }
  ASSERT_LT(best2, 49.0);
  const Result apart = run(enbn1);
  for (int a = near; a < near + 3; ++a) molinfo.atommol(a) = molinfo.atommol(1);
  pairs::setMolrel();
  expectEqualToReferenceEverywhere("two waters in one molecule");
  EXPECT_NE(run(enbn1).einter, apart.einter);
}

// The pair gradient array holds this evaluation's gradient whatever it held
// before: filled with NaN between two evaluations, the same bits again.
// Waters alone (no site pair takes the general path), waters among chains
// (general site pairs), and waters in vacuum beside a site of five atoms far
// from them whose pairs are all excluded (a site without a kernel record that
// takes no pair at all).
TEST_F(Enbn1Water, GradientArrayLeftFilledGivesTheSameBits) {
  const struct {
    const char* what;
    int chains;
    bool star;
  } cases[] = {
      {"waters alone", 0, false},
      {"waters among chains", 2, false},
      {"waters and a far five-atom site", 0, true},
  };
  for (const auto& c : cases) {
    resetEngineState();
    const pairs::System sys = pairs::randomSystem(c.chains, 80, 20.0, 3.0, 29);
    pairs::load(sys, true, 7.0, 5.0);
    if (c.star) {
      // The last two waters (w .. w + 5) become a centre bonded to four
      // atoms, one cut-off site, moved far away, and a lone atom.
      const int w = atomxyz.n - 5;
      for (int a = w; a <= w + 5; ++a) {
        for (int k = 1; k <= kMaxVal; ++k) links.attached(k, a) = 0;
        links.nattached(a) = 0;
        chglist.cutsite(a) = a == w + 5 ? a : w;
        atomxyz.x(a) += 60.0;
      }
      links.nattached(w) = 4;
      for (int k = 1; k <= 4; ++k) {
        links.attached(k, w) = w + k;
        links.nattached(w + k) = 1;
        links.attached(1, w + k) = w;
      }
      attach();
      molecule();
    } else {
      pairs::setBox({"A-AXIS 20.0"});
    }
    pairs::setMolrel();
    const SimdIsa was = simdIsa();
    for (SimdIsa isa : {SimdIsa::Baseline, SimdIsa::Avx2, SimdIsa::Avx512}) {
      if (!simdIsaSupported(isa)) continue;
      setSimdIsa(isa);
      const std::string what = std::string(c.what) + " " + simdIsaName(isa);
      const Result clean = run(enbn1);
      expectSameAsReference(clean, run(ref::enbn1a), what);
      GradArr& g = gparts.g(kGradPair3);
      std::fill(g.data(), g.data() + 3 * static_cast<std::size_t>(atomxyz.n), std::nan(""));
      EXPECT_TRUE(bitEqual(run(enbn1), clean)) << what;
    }
    setSimdIsa(was);
  }
}

// The small boxes of the reference tests: direct screening of the site pairs
// and copies of the box. Then each once more with hydrogens without well
// depth (class 2), as in the usual water models: water sites against water
// blocks then take the kernel's form where only the two oxygens carry
// Lennard-Jones terms.
TEST_F(Enbn1Water, SmallBoxesEqualPlainPairLoop) {
  const pairs::System s = pairs::randomSystem(2, 10, 14.0, 3.2, 7);
  const std::vector<std::vector<std::string>> boxes = {{}, kCube, kSkewed, {"A-AXIS 10.0"}};
  for (bool bare : {false, true})
    for (const auto& box : boxes) {
      resetEngineState();
      pairs::load(s, true, 6.0, 4.5);
      if (bare)
        for (int b = 1; b <= 3; ++b) vdwpair.epsilon(2, b) = vdwpair.epsilon(b, 2) = 0.0;
      pairs::setBox(box);
      pairs::setMolrel();
      ::testing::internal::CaptureStderr();
      expectEqualToReferenceEverywhere(std::string(box.empty() ? "vacuum" : box.back()) +
                                       (bare ? " bare hydrogens" : ""));
      ::testing::internal::GetCapturedStderr();
    }
}

// Two waters of the kernel's water form (hydrogens without well depth) with
// atom pairs from very close to just inside the cut-off (6 A, taper from
// 4.5 A): each pair's 1/r and 1/r^2 on every set against the plain loop.
// The second water is the first mirrored through a point, turned by a
// quarter turn about the axis through its oxygen and the first one's, and
// placed so that its hydrogen 1 lies gap away from the first one's (the
// hydrogens then face each other).
TEST_F(Enbn1Water, CloseAndFarAtomPairsEqualPlainPairLoop) {
  const pairs::Atom o = {0.0, 0.0, 0.0, 3, -0.8, 15.999}, h1 = {0.9572, 0.0, 0.0, 2, 0.4, 1.008},
                    h2 = {-0.24, 0.9266, 0.0, 2, 0.4, 1.008};
  const struct {
    const char* what;
    double gap;
  } cases[] = {{"hydrogens 1e-6 A apart", 1e-6},
               {"hydrogens 1e-3 A apart", 1e-3},
               {"hydrogens 0.3 A apart", 0.3},
               {"oxygens 3 A apart", 3.0 - 2 * 0.9572},
               {"oxygens in the taper", 5.2 - 2 * 0.9572},
               {"oxygens just inside the cut-off", 5.999 - 2 * 0.9572}};
  for (const auto& c : cases) {
    pairs::System s;
    const double ox = 2 * 0.9572 + c.gap;
    for (const pairs::Atom& a : {o, h1, h2}) s.atoms.push_back(a), s.mol.push_back(1);
    for (pairs::Atom a : {o, h1, h2}) {
      // Mirrored through the origin, then a quarter turn about x.
      a = {ox - a.x, a.z, -a.y, a.cls, a.q, a.mass};
      s.atoms.push_back(a), s.mol.push_back(2);
    }
    s.bonds = {{1, 2}, {1, 3}, {4, 5}, {4, 6}};
    resetEngineState();
    pairs::load(s, true, 6.0, 4.5);
    for (int b = 1; b <= 3; ++b) vdwpair.epsilon(2, b) = vdwpair.epsilon(b, 2) = 0.0;
    pairs::setBox({});
    pairs::setMolrel();
    ::testing::internal::CaptureStderr();
    expectEqualToReferenceEverywhere(c.what);
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace mdveltor
