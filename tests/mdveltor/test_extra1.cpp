// The Poisson-Boltzmann extra term: the energy of an ion against the Born
// energy, gradients against central differences, the keywords, free-energy
// sums, failures and the toolkit's objects and memory over many calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "extra1_test.h"
#include "fd_test.h"
#include "mdveltor/dynamics.h"
#include "pbq/bridge/bridge.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"

namespace mdveltor {
namespace {

constexpr double kRt300 = 0.00198717623 * 300.0;

TEST_F(Extra1Test, LoneIonIsNearItsBornEnergy) {
  atoms({{0.13, -0.21, 0.08, 35, -1.0, "Br"}});
  keys({"PBQ_AREATERM 0"});
  const double pb = run();
  // Born: -q^2 K / (2 a) (1 - 1/eps), K = 560.737 kT A, a = 2.0 A, eps 80.
  const double born = -560.73706 / 4.0 * (1.0 - 1.0 / 80.0) * kRt300;
  RecordProperty("pb_kcal", std::to_string(pb));
  EXPECT_LT(pb, 0.5 * born);
  EXPECT_NEAR(pb, born, 0.15 * std::fabs(born));
  keys({});
  const double withArea = run();
  EXPECT_LT(withArea, 0.0);
}

}  // namespace
}  // namespace mdveltor

namespace mdveltor {
namespace {

// Slot 24 as a function of the coordinates, for the difference checks.
double energyOnly() {
  extra1();
  return eparts.e(kSlotExtra);
}

TEST_F(Extra1Test, GradientIsTheDerivativeOfTheEnergy) {
  // The PB part alone (no area term) and the area part alone (no charges).
  // The grid follows the atoms' box, so the atoms that set its faces carry
  // the grid's share of the gradient too; without it the PB part was off by
  // about 6.5 % of the largest element here (now about 0.5 %).
  struct Case {
    const char* what;
    bool charged;
    std::vector<std::string> keys;
    double tolerance;  // of the largest gradient element
  };
  const Case cases[] = {
      {"pb", true, {"PBQ_AREATERM 0", "PBQ_CONVERGENCE 0.00001"}, 0.02},
      {"area", false, {}, 0.04},
  };
  for (const Case& c : cases) {
    atoms(fiveAtoms(c.charged));
    keys(c.keys);
    extra1();
    const GradArr grad = gparts.g(kGradExtra);
    double gmax = 0;
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 3; ++j) gmax = std::max(gmax, std::fabs(grad(j, i)));
    ASSERT_GT(gmax, 0.1) << c.what;
    double worst = 0;
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 3; ++j) {
        const double num = fd::derivative(energyOnly, j, i, 0.02);
        worst = std::max(worst, std::fabs(grad(j, i) - num));
        EXPECT_NEAR(grad(j, i), num, c.tolerance * gmax) << c.what << " atom " << i << " axis " << j;
      }
    RecordProperty(std::string("worst_of_max_") + c.what, std::to_string(worst / gmax));
  }
}

// Villin's atoms with amber charges (the term's own radii by element).
std::vector<PbAtom> villinAtoms() {
  static std::vector<std::string> names;
  std::vector<PbAtom> list;
  std::FILE* f = std::fopen(QRV_TEST_DATA "/pb/villin_amber.pqr", "r");
  if (!f) return list;
  char line[256];
  names.clear();
  names.reserve(600);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "ATOM", 4) != 0) continue;
    char name[8] = {};
    double x = 0, y = 0, z = 0, q = 0, r = 0;
    if (std::sscanf(line + 12, "%4s", name) != 1) continue;
    if (std::sscanf(line + 30, "%lf %lf %lf %lf %lf", &x, &y, &z, &q, &r) != 5) continue;
    const char e = name[0];
    const int zn = e == 'C' ? 6 : e == 'N' ? 7 : e == 'O' ? 8 : e == 'S' ? 16 : 1;
    names.push_back(std::string(name).substr(0, 3));
    list.push_back({x, y, z, zn, q, names.back().c_str()});
  }
  std::fclose(f);
  return list;
}

// The gradient of a molecule whose grid follows it adds up to nothing (the
// energy does not change when the molecule moves as a whole): the sum was
// 17 % of the largest element on the five atoms. On villin at the term's
// default grid the largest element and the atoms that set the grid's box
// along x agree with central differences.
TEST_F(Extra1Test, GradientOfAMoleculeAddsUpToNothingAndMatchesItsEnergyOnVillin) {
  for (int villin = 0; villin < 2; ++villin) {
    atoms(villin ? villinAtoms() : fiveAtoms(true));
    ASSERT_GT(atomxyz.n, villin ? 500 : 4);
    keys({"PBQ_AREATERM 0", "PBQ_CONVERGENCE 0.0001"});
    extra1();
    const GradArr grad = gparts.g(kGradExtra);
    double sum[3] = {0, 0, 0}, gmax = 0;
    int top = 1;
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j) {
        sum[j - 1] += grad(j, i);
        if (std::fabs(grad(j, i)) > gmax) {
          gmax = std::fabs(grad(j, i));
          top = i;
        }
      }
    ASSERT_GT(gmax, 1.0);
    for (int j = 0; j < 3; ++j) EXPECT_LT(std::fabs(sum[j]), 0.01 * gmax) << villin << " axis " << j;
    if (!villin) continue;
    int lo = 1, hi = 1;
    for (int i = 1; i <= atomxyz.n; ++i) {
      if (atomxyz.x(i) - pbqRadius(atprops.atomicnum(i)) < atomxyz.x(lo) - pbqRadius(atprops.atomicnum(lo)))
        lo = i;
      if (atomxyz.x(i) + pbqRadius(atprops.atomicnum(i)) > atomxyz.x(hi) + pbqRadius(atprops.atomicnum(hi)))
        hi = i;
    }
    const GradArr g = gparts.g(kGradExtra);
    const double want[3] = {g(1, top), g(1, lo), g(1, hi)};
    const int which[3] = {top, lo, hi};
    for (int c = 0; c < 3; ++c) {
      const double num = fd::derivative(energyOnly, 1, which[c], 0.01);
      EXPECT_NEAR(want[c], num, 0.02 * gmax) << "atom " << which[c];
    }
  }
}

}  // namespace
}  // namespace mdveltor

namespace mdveltor {
namespace {

TEST(Extra1Keywords, TableOfKeyfileLines) {
  struct Case {
    std::vector<std::string> lines;
    double spacing;
    bool spacingGiven;
    int printStatus, boundary;
    double saa;
    int sphereLevel, lookup;
    float convergence;
  };
  const double saa0 = static_cast<double>(0.025f);
  const Case cases[] = {
      {{}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"pbq_gridspacing 0.4"}, 0.4, true, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACINGX 0.3"}, 0.3, true, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING 0.4", "PBQ_GRIDSCALE 2.0"}, 0.5, true, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING 0.4", "PBQ_GRIDSPACING 0.7"}, 0.7, true, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING 0"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING -1"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING abc"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_GRIDSPACING"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_PRINTSTATUS STANDARD"}, 0.5, false, 1, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_PRINTSTATUS STANDARD", "PBQ_PRINTSTATUS SILENT"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_PRINTSTATUS standard"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_PRINTSTATUS STANDARDLY"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_BOUNDARYCONDITIONS COULOMBIC"}, 0.5, false, 0, 1, saa0, 1, 0, 0.05f},
      {{"PBQ_BOUNDARYCONDITIONS DIPOLAR"}, 0.5, false, 0, 2, saa0, 1, 0, 0.05f},
      {{"PBQ_BOUNDARYCONDITIONS dipolar"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_AREATERM -0.03"}, 0.5, false, 0, 0, 0.03, 1, 0, 0.05f},
      {{"PBQ_AREATERM 0"}, 0.5, false, 0, 0, 0.0, 1, 0, 0.05f},
      {{"PBQ_AREASCHEME 3"}, 0.5, false, 0, 0, saa0, -3, 0, 0.05f},
      {{"PBQ_AREASCHEME 0"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"PBQ_LOOKUP 1", "PBQ_TRACE 5"}, 0.5, false, 0, 0, saa0, 1, 1, 0.05f},
      {{"PBQ_CONVERGENCE 0.001"}, 0.5, false, 0, 0, saa0, 1, 0, 0.001f},
      {{"PBQ_CONVERGENCE 0"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
      {{"NOT_PBQ 3", "PBQ 4"}, 0.5, false, 0, 0, saa0, 1, 0, 0.05f},
  };
  for (const Case& c : cases) {
    keytext.nkeylines = 0;
    std::string label;
    for (const std::string& l : c.lines) {
      keytext.keylines(++keytext.nkeylines).set(l);
      label += l + "; ";
    }
    const PbqSettings s = pbqKeywords(false);
    EXPECT_DOUBLE_EQ(s.spacing, c.spacing) << label;
    EXPECT_EQ(s.spacingGiven || s.scaleGiven, c.spacingGiven) << label;
    EXPECT_EQ(s.printStatus, c.printStatus) << label;
    EXPECT_EQ(s.boundary, c.boundary) << label;
    EXPECT_DOUBLE_EQ(s.saa, c.saa) << label;
    EXPECT_EQ(s.sphereLevel, c.sphereLevel) << label;
    EXPECT_EQ(s.lookup, c.lookup) << label;
    EXPECT_FLOAT_EQ(s.convergence, c.convergence) << label;
  }
  keytext.nkeylines = 0;
}

TEST(Extra1Keywords, InteriorDielectricAndRadii) {
  keytext.nkeylines = 2;
  keytext.keylines(1).set("PBQ_INNERDIELECTRIC 2");
  keytext.keylines(2).set("PBQ_OUTERDIELECTRIC 40");
  const PbqSettings s = pbqKeywords(false);
  EXPECT_TRUE(s.epsinGiven && s.epsoutGiven);
  EXPECT_DOUBLE_EQ(s.epsin, 2.0);
  EXPECT_DOUBLE_EQ(s.epsout, 40.0);
  keytext.nkeylines = 0;
  EXPECT_EQ(pbqRadius(0), 0.0f);
  EXPECT_EQ(pbqRadius(1), 1.0f);
  EXPECT_EQ(pbqRadius(6), 1.7f);
  EXPECT_EQ(pbqRadius(7), 1.65f);
  EXPECT_EQ(pbqRadius(20), 1.4f);
  EXPECT_EQ(pbqRadius(21), 2.0f);
  EXPECT_EQ(pbqRadius(92), 2.0f);
}

TEST_F(Extra1Test, RefusedValuesAreLoggedOnTheFirstCallOnly) {
  atoms({{0.0, 0.0, 0.0, 35, -1.0, "Br"}});
  keys({"PBQ_GRIDSPACING 0", "PBQ_GRIDSCALE 2", "PBQ_CONVERGENCE x"});
  run();
  run();
  const std::string log = logText();
  const std::string spacing = " EXTRA1  --  Value not Positive for PBQ_GRIDSPACING; the Default is Kept";
  const std::string conv = " EXTRA1  --  Unreadable Value for PBQ_CONVERGENCE; the Default is Kept";
  EXPECT_NE(log.find(spacing), std::string::npos) << log;
  EXPECT_EQ(log.find(spacing), log.rfind(spacing)) << log;
  EXPECT_NE(log.find(conv), std::string::npos) << log;
}

}  // namespace
}  // namespace mdveltor

namespace mdveltor {
namespace {

TEST_F(Extra1Test, WithoutChargesOnlyTheAreaTermRemains) {
  atoms(fiveAtoms(false));
  keys({});
  const double e = run();
  EXPECT_GT(e, 0.0);
  keys({"PBQ_AREATERM 0.05"});
  EXPECT_NEAR(run(), e * 0.05 / static_cast<double>(0.025f), 1e-9 * e);
  keys({"PBQ_AREATERM 0"});
  EXPECT_EQ(run(), 0.0);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(gparts.g(kGradExtra)(j, i), 0.0);
}

TEST_F(Extra1Test, SlotAndArrayAreAssignedNotAddedTo) {
  atoms(fiveAtoms());
  keys({});
  const double e = run();
  const GradArr g = gparts.g(kGradExtra);
  eparts.e(kSlotExtra) = 1e6;
  for (int i = 1; i <= 5; ++i) gparts.g(kGradExtra)(1, i) = 1e6;
  EXPECT_DOUBLE_EQ(run(), e);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(gparts.g(kGradExtra)(j, i), g(j, i));
}

TEST_F(Extra1Test, LookupRunAgreesWithTheReferenceRun) {
  atoms(fiveAtoms());
  keys({"PBQ_AREATERM 0"});
  const double two = run();
  keys({"PBQ_AREATERM 0", "PBQ_LOOKUP 1"});
  const double one = run();
  EXPECT_LT(two, 0.0);
  EXPECT_NEAR(one, two, 0.03 * std::fabs(two));
}

TEST_F(Extra1Test, InteriorDielectricScalesTheSolvationEnergy) {
  // Reaction field of a uniform interior eps_in: E ~ (1/eps_in - 1/eps_out),
  // so eps_in 2 gives a little less than half of eps_in 1.
  atoms({{0.13, -0.21, 0.08, 35, -1.0, "Br"}});
  keys({"PBQ_AREATERM 0"});
  const double e1 = run();
  keys({"PBQ_AREATERM 0", "PBQ_INNERDIELECTRIC 2"});
  const double e2 = run();
  EXPECT_NEAR(e2 / e1, (0.5 - 1.0 / 80) / (1.0 - 1.0 / 80), 0.05);
  keys({"PBQ_AREATERM 0", "PBQ_INNERDIELECTRIC 2", "PBQ_OUTERDIELECTRIC 2"});
  EXPECT_NEAR(run(), 0.0, 1e-3 * std::fabs(e1));
}

// In a free-energy run with mutated-in atoms the energy and the gradient
// are scaled alike (the forces are those of the reported potential) and the
// sums get the term at the three lambdas and its derivative; without
// mutated-in atoms the term is the plain one and adds nothing to the sums.
TEST_F(Extra1Test, FreeEnergyModeScalesEnergyAndGradientAlikeAndFillsTheSums) {
  atoms(fiveAtoms());
  keys({});
  const double e = run();
  const GradArr g = gparts.g(kGradExtra);
  for (const bool mutated : {true, false}) {
    SCOPED_TRACE(mutated);
    fepset.fepmode = 1;
    fepset.lam(kLamChgIn) = 0.5;
    fepset.lam(kLamMinusChgIn) = 0.25;
    fepset.lam(kLamPlusChgIn) = 0.75;
    mutrange.rangefirst(1) = mutated ? 2 : 0;
    mutrange.rangelast(1) = mutated ? 3 : 0;
    fepset.hlambda = fepset.hminus = fepset.hplus = fepset.dhdlchg = fepset.dhdlvdw = 0;
    const double scale = mutated ? 0.5 : 1.0;
    EXPECT_DOUBLE_EQ(run(), scale * e);
    for (int i = 1; i <= 5; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(gparts.g(kGradExtra)(j, i), scale * g(j, i));
    EXPECT_DOUBLE_EQ(fepset.hlambda, mutated ? 0.5 * e : 0.0);
    EXPECT_DOUBLE_EQ(fepset.hminus, mutated ? 0.25 * e : 0.0);
    EXPECT_DOUBLE_EQ(fepset.hplus, mutated ? 0.75 * e : 0.0);
    EXPECT_DOUBLE_EQ(fepset.dhdlchg, mutated ? e : 0.0);
    EXPECT_DOUBLE_EQ(fepset.dhdlvdw, 0.0);
  }
}

TEST_F(Extra1Test, FreeEnergyStatisticsCarryTheTerm) {
  // The step line of the statistics in a free-energy run shows H(lambda),
  // dH/dlambda of the charges and the two perturbation exponentials.
  atoms(fiveAtoms());
  keys({});
  fepset.fepmode = 1;
  fepset.lam(kLamChgIn) = 0.5;
  fepset.lam(kLamMinusChgIn) = 0.25;
  fepset.lam(kLamPlusChgIn) = 0.75;
  mutrange.rangefirst(1) = 1;
  mutrange.rangelast(1) = 2;
  const double e = run() / 0.5;  // the term unscaled
  msgctl.verbose = 1;
  mdctl.statperiod = 1000;
  mdctl.nsteps = 100;
  mdctl.iwrite = 10;
  mdctl.currentstep = 1;
  mdstat(0.001, e, e, 0.0, 300.0, 0.0);
  const std::string log = logText();
  const std::size_t end = log.rfind('\n', log.size() - 2);
  const std::string line = log.substr(end + 1);
  ASSERT_GE(line.size(), 10u + 14 + 14 + 12 + 11 + 12 + 12 + 12 + 15 + 15) << line;
  const std::size_t at = 10 + 14 + 14 + 12 + 11;
  const double h = std::stod(line.substr(at, 12));
  const double dhdl = std::stod(line.substr(at + 12, 12));
  const double em = std::stod(line.substr(at + 36, 15));
  const double ep = std::stod(line.substr(at + 51, 15));
  EXPECT_NEAR(h, 0.5 * e, 1e-5) << line;
  EXPECT_NEAR(dhdl, e, 1e-5) << line;
  EXPECT_NEAR(em, std::exp(-0.25 * e / kRt300), 1e-5 * std::exp(-0.25 * e / kRt300)) << line;
  EXPECT_NEAR(ep, std::exp(0.25 * e / kRt300), 1e-5 * std::exp(0.25 * e / kRt300)) << line;
}

TEST_F(Extra1Test, InitialStructureIsWrittenByTheFirstCallOnly) {
  atoms({{0.0, 0.0, 0.0, 6, 0.25, "C"}, {1.5, 0.0, 0.0, 8, 0.0, "O"}, {0.0, 1.5, 0.0, 0, -0.25, "X"}});
  keys({});
  run();
  const std::string pdb = get("initial.pdb");
  ASSERT_FALSE(pdb.empty());
  int atomLines = 0;
  for (std::size_t p = pdb.find("ATOM"); p != std::string::npos; p = pdb.find("ATOM", p + 1)) ++atomLines;
  EXPECT_EQ(atomLines, 3) << pdb;
  // Radii by atomic number (1.7, 1.6, 0.0) and charges by site (O has none).
  EXPECT_NE(pdb.find("1.70"), std::string::npos) << pdb;
  EXPECT_NE(pdb.find("1.60"), std::string::npos) << pdb;
  EXPECT_NE(pdb.find("-0.25"), std::string::npos) << pdb;
  std::filesystem::remove(path("initial.pdb"));
  run();
  EXPECT_FALSE(std::filesystem::exists(path("initial.pdb")));
  EXPECT_EQ(pbqcalls.calls, 2);
}

TEST_F(Extra1Test, OutputLines) {
  atoms({{0.0, 0.0, 0.0, 35, -1.0, "Br"}});
  keys({"PBQ_AREATERM 0.03", "PBQ_GRIDSPACING 0.4", "PBQ_GRIDSCALE 2.0"});
  msgctl.verbose = 1;
  testing::internal::CaptureStdout();
  run();
  run();
  const std::string out = testing::internal::GetCapturedStdout();
  auto count = [&](const std::string& what) {
    int k = 0;
    for (std::size_t p = out.find(what); p != std::string::npos; p = out.find(what, p + 1)) ++k;
    return k;
  };
  EXPECT_EQ(count(" Using a value for saa of "), 1) << out;
  EXPECT_EQ(count(" PBQ:WARNING:\n Attempt to set grid space and grid scale\n"), 2) << out;
  EXPECT_EQ(count(" A: "), 2) << out;
  EXPECT_EQ(count(" SE: "), 2) << out;
}

TEST_F(Extra1Test, ToolkitFailureEndsTheUnit) {
  struct Case {
    const char* what;
    std::vector<PbAtom> atoms;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      // A grid too fine to set up.
      {"grid", fiveAtoms(), {"PBQ_GRIDSPACING 1e-9"}},
      // No atom with a radius: the grid cannot be sized.
      {"radius", {{0.0, 0.0, 0.0, 0, 1.0, "X"}, {1.0, 0.0, 0.0, 0, -1.0, "X"}}, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    atoms(c.atoms);
    keys(c.keys);
    const int objects = pbq::object_count();
    EXPECT_THROW(extra1(), EngineFatal) << c.what;
    EXPECT_EQ(g_faultyCalls, 1) << c.what;
    const std::string log = logText();
    EXPECT_NE(log.find(" EXTRA1  --  Poisson-Boltzmann Run Failed"), std::string::npos) << c.what << log;
    EXPECT_NE(log.find(" EXTRA1  --  Toolkit Error 1: "), std::string::npos) << c.what << log;
    EXPECT_EQ(pbq::object_count(), objects) << c.what;
    EXPECT_EQ(pbq::pbq_bridge_failure_f(nullptr, 0), 0) << c.what;
  }
}

TEST_F(Extra1Test, ManyCallsLeaveTheToolkitAsTheyFoundIt) {
  const int calls = 1000;
  atoms({{0.0, 0.0, 0.0, 11, 1.0, "Na"}, {2.4, 0.3, 0.0, 17, -1.0, "Cl"}});
  keys({"PBQ_GRIDSPACING 1.0"});
  // The first call builds the process-wide tables.
  const double e = run();
  const int objects = pbq::object_count();
  const int tables = pbq::memory_table_count();
  const std::int64_t memory = pbq::object_memory_total();
  const std::int64_t tracked = pbq::km_memory_total();
  const int errors = pbq::error_queue().count, warnings = pbq::warning_queue().count;
  for (int k = 0; k < calls; ++k) ASSERT_DOUBLE_EQ(run(), e) << k;
  EXPECT_EQ(pbq::object_count(), objects);
  EXPECT_EQ(pbq::memory_table_count(), tables);
  EXPECT_EQ(pbq::object_memory_total(), memory);
  EXPECT_EQ(pbq::km_memory_total(), tracked);
  // The toolkit's message queues are never read: a call must not add to them.
  EXPECT_EQ(pbq::error_queue().count, errors);
  EXPECT_EQ(pbq::warning_queue().count, warnings);
  RecordProperty("calls", calls);
}

}  // namespace
}  // namespace mdveltor
