// Generalized-Born/surface-area terms: the gradient of each model against
// central differences (radii moving with the atoms, in vacuum and with a
// populated taper zone), the virial against the strain derivative, the two
// paths against each other, a single ion, the pair bookkeeping, and the
// Lennard-Jones pairs of a system without charge sites.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/esolv_shared.h"
#include "mdveltor/eterms.h"
#include "mdveltor/gbvec.h"
#include "tests/mdveltor/fd_test.h"
#include "tests/mdveltor/gb_reference.h"
#include "tests/mdveltor/protein_system.h"
#include "tests/mdveltor/solvation_test.h"

namespace mdveltor {
namespace {

GradArr g_total;

// Runs esolv1 (or esolv_old) with a cleared virial; returns the energy of
// every slot the path writes and sums its gradient arrays into g_total.
double evaluate(bool old = false) {
  virtens.vir(1) = virtens.vir(2) = virtens.vir(3) = 0.0;
  interen.einter = 0.0;
  if (old) {
    // As the energy driver does: every slot and array cleared first.
    eparts.e(kSlotVdw) = eparts.e(kSlotVdw14) = eparts.e(kSlotCharge) = 0.0;
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j) gparts.g(kGradPair3)(j, i) = 0.0;
    esolv_old();
  } else {
    esolv1();
  }
  for (int i = 1; i <= atomxyz.n; ++i)
    for (int j = 1; j <= 3; ++j) g_total(j, i) = gparts.g(kGradPair3)(j, i) + gparts.g(kGradSolv)(j, i);
  const Arr1<double, kEnergySlots>& e = eparts.e;
  return e(kSlotVdw) + e(kSlotVdw14) + e(kSlotCharge) + e(kSlotSolv);
}

// dE/d(coordinate) by the fourth-order central difference.
double fourPoint(const fd::EnergyFn& energy, int axis, int i, double h) {
  double& c = fd::coord(axis, i);
  const double c0 = c;
  double e[4];
  const double steps[4] = {2 * h, h, -h, -2 * h};
  for (int s = 0; s < 4; ++s) {
    c = c0 + steps[s];
    e[s] = energy();
  }
  c = c0;
  return (8.0 * (e[1] - e[2]) - (e[0] - e[3])) / (12.0 * h);
}

using Esolv = SolvationTest;

TEST_F(Esolv, GradientAndVirialMatchDifferences) {
  struct Case {
    const char* model;
    bool ions;
    const char* keys;
  } cases[] = {
      {"STILL", true, ""},           {"HCT", true, ""},           {"ACE", false, ""},
      {"STILL", true, "CUTOFF 6\n"}, {"HCT", true, "CUTOFF 6\n"}, {"ACE", false, "CUTOFF 6\n"},
  };
  for (const Case& c : cases) {
    resetEngineState();
    rec::closeAll();
    // ACE runs on the methanol alone: its hydroxyl hydrogen's radius lies
    // below the threshold, on the second branch.
    if (std::string(c.model) == "ACE") {
      setUpAtoms(methanol(), "GBSA ACE", c.keys);
    } else {
      setUpSystem(std::string("GBSA ") + c.model, c.ions, c.keys);
    }
    fd::perturb(0.05, 7);
    const std::string what = std::string(c.model) + " " + c.keys;
    for (bool old : {false, true}) {
      const double e = evaluate(old);
      ASSERT_TRUE(std::isfinite(e)) << what;
      if (std::string(c.model) == "ACE") {
        // On the tangent branch below the threshold: 8 rmu^2.
        double total = 0.0;
        for (int i = 1; i <= atomxyz.n; ++i) total += solvset.solvvolume(i);
        const double rmu = std::cbrt(0.75 * total / M_PI);
        EXPECT_NEAR(bornChainFactor(6), 8.0 * rmu * rmu, 1e-9 * rmu * rmu);
      }
      EXPECT_NE(eparts.e(kSlotSolv), 0.0);
      static GradArr analytic;
      analytic = g_total;
      const double vir[3] = {virtens.vir(1), virtens.vir(2), virtens.vir(3)};
      auto energy = [old] { return evaluate(old); };
      // With a cut-off the taper and smoothing polynomials (coefficients up
      // to some 400, terms up to 1e3) leave rounding noise near 1e-9 in the
      // energy: there the fourth-order difference with a step of 1e-3.
      const bool window = !std::string(c.keys).empty();
      if (window) {
        for (int i = 1; i <= atomxyz.n; ++i)
          for (int j = 1; j <= 3; ++j) {
            const double num = fourPoint(energy, j, i, 1e-3);
            EXPECT_NEAR(analytic(j, i), num, 3e-6 + 1e-6 * std::fabs(num))
                << what << (old ? " esolv_old" : " esolv1") << " atom " << i << " axis " << j;
          }
      } else {
        fd::expectGradient(energy, analytic, 1, atomxyz.n, 1e-6, 1e-6, 1e-5,
                           what + (old ? " esolv_old" : " esolv1"));
      }
      for (int axis = 1; axis <= 3; ++axis) {
        const double strain = fd::strainDerivative(energy, axis, window ? 1e-4 : 1e-6);
        EXPECT_NEAR(vir[axis - 1], strain, (window ? 1e-5 : 1e-6) * (1.0 + std::fabs(strain)))
            << what << " axis " << axis << (old ? " esolv_old" : " esolv1");
      }
    }
  }
}

// Without mutations the free-energy path gives the same solvation energy and
// solvation forces as the plain one (no taper zone: the 1-4 smoothing
// differs between the two).
TEST_F(Esolv, BothPathsAgree) {
  for (const char* model : {"STILL", "HCT", "ACE"}) {
    resetEngineState();
    rec::closeAll();
    if (std::string(model) == "ACE") {
      setUpAtoms(methanol(), "GBSA ACE");
    } else {
      setUpSystem(std::string("GBSA ") + model, true);
    }
    evaluate(false);
    const double plain = eparts.e(kSlotSolv);
    evaluate(true);
    EXPECT_NEAR(eparts.e(kSlotSolv), plain, 1e-10 * std::fabs(plain)) << model;
  }
}

// Water under ACE: the hydrogens' descreening sums fall far below the
// threshold (below zero even), where the radius follows the tangent of
// 1/sum and stays above 2 rmu; energies stay finite and the gradient is the
// derivative of the energy. One water, then a cluster of four.
TEST_F(Esolv, AceWaterKeepsPositiveRadiiAndExactGradients) {
  const std::string water1 =
      "     3  water\n"
      "     1  O      0.000000    0.000000    0.000000     5     2     3\n"
      "     2  H      0.960000    0.000000    0.000000     6     1\n"
      "     3  H     -0.240000    0.930000    0.000000     6     1\n";
  std::string cluster = "    12  water cluster\n";
  const double at[4][3] = {{0, 0, 0}, {2.9, 0.3, 0.1}, {0.2, 2.8, -0.4}, {1.4, 1.3, 2.6}};
  char line[128];
  for (int w = 0; w < 4; ++w) {
    const int o = 3 * w + 1;
    const double* p = at[w];
    std::snprintf(line, sizeof line, "%6d  O  %12.6f%12.6f%12.6f     5%6d%6d\n", o, p[0], p[1], p[2], o + 1,
                  o + 2);
    cluster += line;
    std::snprintf(line, sizeof line, "%6d  H  %12.6f%12.6f%12.6f     6%6d\n", o + 1, p[0] + 0.96, p[1],
                  p[2] + 0.1 * w, o);
    cluster += line;
    std::snprintf(line, sizeof line, "%6d  H  %12.6f%12.6f%12.6f     6%6d\n", o + 2, p[0] - 0.24, p[1] + 0.93,
                  p[2] - 0.1 * w, o);
    cluster += line;
  }
  for (const std::string& xyz : {water1, cluster}) {
    resetEngineState();
    rec::closeAll();
    setUpAtoms(xyz, "GBSA ACE");
    fd::perturb(0.02, 5);
    double total = 0.0;
    for (int i = 1; i <= atomxyz.n; ++i) total += solvset.solvvolume(i);
    const double rmu = std::cbrt(0.75 * total / M_PI);
    for (bool old : {false, true}) {
      const double e = evaluate(old);
      ASSERT_TRUE(std::isfinite(e)) << atomxyz.n;
      int tangent = 0;
      for (int i = 1; i <= atomxyz.n; ++i) {
        EXPECT_GT(solvset.bornradius(i), 0.0) << i;
        if (solvset.bornradius(i) > 2.0 * rmu) ++tangent;
      }
      EXPECT_GT(tangent, 0);  // some radii are on the tangent branch
      static GradArr analytic;
      analytic = g_total;
      fd::expectGradient([old] { return evaluate(old); }, analytic, 1, atomxyz.n, 1e-6, 1e-6, 1e-5,
                         std::to_string(atomxyz.n) + (old ? " esolv_old" : " esolv1"));
    }
  }
}

// In a periodic box whose cut-off reaches beyond half the box the GB pair
// loop takes the nearest image in the box itself: moving an ion by a whole
// box length changes none of its pair energies or forces.
TEST_F(Esolv, PairLoopTakesTheNearestBoxImageInAReplicatedCell) {
  setUpAtoms(
      "     2  ions\n"
      "     1  Na     0.000000    0.000000    0.000000     7\n"
      "     2  Cl     8.000000    0.500000    0.000000     8\n",
      "GBSA STILL", "A-AXIS 10.0\nCUTOFF 6.0\n");
  ASSERT_NE(pbcbox.use_image, 0);
  auto pairs = [] {
    solvset.bornradius(1) = 1.6;
    solvset.bornradius(2) = 2.1;
    for (int s : {kSlotVdw, kSlotVdw14, kSlotCharge, kSlotSolv}) eparts.e(s) = 0.0;
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j) gparts.g(kGradPair3)(j, i) = 0.0;
    esolv1gb();
    return eparts.e(kSlotSolv) + eparts.e(kSlotCharge) + eparts.e(kSlotVdw);
  };
  ASSERT_NE(cellrep.xcell, pbcbox.aaxis);  // the cell is replicated
  const double far = pairs();
  const double gx = gparts.g(kGradPair3)(1, 1);
  atomxyz.x(2) -= 10.0;  // the image itself, 2.06 angstrom away
  const double near = pairs();
  EXPECT_NEAR(far, near, 1e-12 * std::fabs(near));
  EXPECT_NEAR(gx, gparts.g(kGradPair3)(1, 1), 1e-12 * std::fabs(gx));
  EXPECT_NE(gx, 0.0);
}

// A lone ion: the self energy 0.5 (-327.81) q^2 / a plus the nonpolar term.
TEST_F(Esolv, SingleIon) {
  for (const char* model : {"STILL", "HCT", "ONION"}) {
    resetEngineState();
    rec::closeAll();
    setUpAtoms("     1  ion\n     1  Na     0.000000    0.000000    0.000000     7\n",
               std::string("GBSA ") + model);
    evaluate();
    const double a = solvset.bornradius(1), rho = solvset.solvradius(1);
    const double nonpolar =
        4.0 * M_PI * solvset.surfcoef(1) * (rho + 1.4) * (rho + 1.4) * std::pow(rho / a, 6);
    EXPECT_NEAR(eparts.e(kSlotSolv), 0.5 * -327.81303047254147 / a + nonpolar, 1e-9) << model;
    EXPECT_EQ(eparts.e(kSlotVdw) + eparts.e(kSlotCharge), 0.0);
  }
}

// 1-2 and 1-3 partners get the GB term only; 1-4 partners get Coulomb and
// Lennard-Jones divided by the 1-4 scale divisors, the latter in slot 14.
TEST_F(Esolv, PairBookkeeping) {
  setUpSystem("GBSA STILL", false);
  auto only = [](int a, int b) {
    for (int s = 1; s <= chglist.nsites; ++s) chglist.charge(s) = 0.0;
    chglist.charge(chglist.atomsite(a)) = 0.5;
    chglist.charge(chglist.atomsite(b)) = -0.5;
  };
  auto dist = [](int a, int b) {
    return std::sqrt(std::pow(atomxyz.x(a) - atomxyz.x(b), 2) + std::pow(atomxyz.y(a) - atomxyz.y(b), 2) +
                     std::pow(atomxyz.z(a) - atomxyz.z(b), 2));
  };
  const double m = 0.5 * (tapcof.off + tapcof.cut);
  only(1, 2);  // bonded
  evaluate();
  EXPECT_EQ(eparts.e(kSlotCharge), 0.0);
  only(3, 2);  // 1-3
  evaluate();
  EXPECT_EQ(eparts.e(kSlotCharge), 0.0);
  only(3, 6);  // 1-4
  evaluate();
  EXPECT_NEAR(eparts.e(kSlotCharge), 332.05382 * -0.25 / 1.2 * (1.0 / dist(3, 6) - 1.0 / m), 1e-10);
  only(3, 7);  // another molecule
  evaluate();
  EXPECT_NEAR(eparts.e(kSlotCharge), 332.05382 * -0.25 * (1.0 / dist(3, 7) - 1.0 / m), 1e-10);
  // The three H-C-O-H pairs are the only 1-4 pairs.
  double e14 = 0.0;
  for (int h : {3, 4, 5}) {
    const int ci = atprops.atomclass(h), ck = atprops.atomclass(6);
    const double p = std::pow(vdwpair.radmin14(ci, ck) / dist(h, 6), 6);
    e14 += vdwpair.epsilon14(ci, ck) / 2.0 * (p * p - 2.0 * p);
  }
  EXPECT_NEAR(eparts.e(kSlotVdw14), e14, 1e-12);
}

// Without charge sites the GB and Coulomb terms vanish but the
// Lennard-Jones pairs stay.
TEST_F(Esolv, LennardJonesWithoutChargeSites) {
  setUpSystem("GBSA HCT", true);
  evaluate();
  const double vdw = eparts.e(kSlotVdw), vdw14 = eparts.e(kSlotVdw14);
  ASSERT_NE(vdw, 0.0);
  chglist.nsites = 0;
  const double e = evaluate();
  EXPECT_NEAR(eparts.e(kSlotVdw), vdw, 1e-12);
  EXPECT_NEAR(eparts.e(kSlotVdw14), vdw14, 1e-12);
  EXPECT_EQ(eparts.e(kSlotCharge), 0.0);
  static GradArr analytic;
  analytic = g_total;
  fd::expectGradient([] { return evaluate(); }, analytic, 1, atomxyz.n);
  EXPECT_NE(e, 0.0);
}

// The free-energy path with the onion model: the nonpolar term is the
// weighted accessible surface, exact in its derivatives; with the charges
// off it is the whole energy.
TEST_F(Esolv, OnionSurfaceTerm) {
  setUpSystem("GBSA ONION", true);
  for (int s = 1; s <= chglist.nsites; ++s) chglist.charge(s) = 0.0;
  fd::perturb(0.05, 3);
  evaluate(true);
  EXPECT_GT(eparts.e(kSlotSolv), 0.0);
  static GradArr analytic;
  analytic = g_total;
  fd::expectGradient([] { return evaluate(true); }, analytic, 1, atomxyz.n, 1e-5, 1e-7);
}

// Through the energy driver, with the bond term on: the GB/SA term takes the
// place of the plain pair kernel and the total gradient is the derivative of
// the total energy.
TEST_F(Esolv, ThroughTheEnergyDriver) {
  setUpSystem("GBSA STILL", true, "RESTRAINTERM NONE\n");
  fd::perturb(0.05, 11);
  static GradArr derivs;
  double e = 0.0;
  gradient(e, derivs);
  EXPECT_NE(eparts.e(kSlotBond), 0.0);
  EXPECT_NE(eparts.e(kSlotSolv), 0.0);
  EXPECT_NEAR(e,
              eparts.e(kSlotBond) + eparts.e(kSlotVdw) + eparts.e(kSlotVdw14) + eparts.e(kSlotCharge) +
                  eparts.e(kSlotSolv),
              1e-9);
  static GradArr analytic;
  analytic = derivs;
  fd::expectGradient(
      [] {
        double en = 0.0;
        gradient(en, derivs);
        return en;
      },
      analytic, 1, atomxyz.n);
}

// Each model on a protein: the engine's kernels give the energies, Born
// radii, gradients, virial and intermolecular energy of the plain reference
// kernels, up to the order of the sums, on every instruction set the
// processor runs. With a cut-off and its taper zone and some atoms held
// (the variant) the pair loop takes its other branches.
void expectPlainKernels(const char* mol, int atoms, bool variant) {
  struct Snapshot {
    double e[4], vir[3], einter;
    AtomReals radius, drv;
    GradArr pair, chain;
  };
  static Snapshot ref, got;
  auto take = [](Snapshot& s) {
    const int slots[4] = {kSlotVdw, kSlotVdw14, kSlotCharge, kSlotSolv};
    for (int j = 0; j < 4; ++j) s.e[j] = eparts.e(slots[j]);
    for (int j = 0; j < 3; ++j) s.vir[j] = virtens.vir(j + 1);
    s.einter = interen.einter;
    s.radius = solvset.bornradius;
    s.drv = solvset.borndrv;
    s.pair = gparts.g(kGradPair3);
    s.chain = gparts.g(kGradSolv);
  };
  // Equal to 1e-12 of each value; the per-atom values to 1e-12 of the
  // largest of their kind.
  auto compare = [](const Snapshot& ref, const Snapshot& got, const std::string& what) {
    auto close = [](double a, double b, double scale) { return std::fabs(a - b) <= 1e-12 * scale; };
    for (int j = 0; j < 4; ++j)
      EXPECT_TRUE(close(got.e[j], ref.e[j], std::fabs(ref.e[j])))
          << what << " slot " << j << ": " << got.e[j] << " against " << ref.e[j];
    for (int j = 0; j < 3; ++j)
      EXPECT_TRUE(close(got.vir[j], ref.vir[j], std::fabs(ref.vir[j]))) << what << " virial " << j;
    EXPECT_TRUE(close(got.einter, ref.einter, std::fabs(ref.einter) + 1.0)) << what;
    double gscale = 0.0, bscale = 0.0;
    for (int i = 1; i <= atomxyz.n; ++i) {
      bscale = std::max(bscale, std::fabs(ref.drv(i)));
      for (int j = 1; j <= 3; ++j)
        gscale = std::max({gscale, std::fabs(ref.pair(j, i)), std::fabs(ref.chain(j, i))});
    }
    int bad = 0;
    for (int i = 1; i <= atomxyz.n; ++i) {
      bad += !close(got.radius(i), ref.radius(i), ref.radius(i));
      bad += !close(got.drv(i), ref.drv(i), bscale);
      for (int j = 1; j <= 3; ++j) {
        bad += !close(got.pair(j, i), ref.pair(j, i), gscale);
        bad += !close(got.chain(j, i), ref.chain(j, i), gscale);
      }
    }
    EXPECT_EQ(bad, 0) << what;
  };
  for (const char* model : {"STILL", "HCT", "ACE"}) {
    resetEngineState();
    rec::closeAll();
    const std::string dir =
        protein::load(std::string(QRV_TEST_DATA) + "/md", mol, std::string("GBSA ") + model);
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(atomxyz.n, atoms);
    if (variant) {
      cutset.chgcutoff = cutset.vdwcutoff = 12.0;
      cutset.chgtaper = cutset.vdwtaper = 10.0;
      for (int i = 1; i <= atomxyz.n; i += 7) actlist.activeflag(i) = 0;
    }
    const std::string what = std::string(mol) + " " + model + (variant ? " cut-off, held atoms" : "");
    virtens = Virtens{};
    interen.einter = 0.0;
    gbref::esolv1();
    take(ref);
    for (gbvec::Isa isa : {gbvec::Isa::Sse2, gbvec::Isa::Avx2, gbvec::Isa::Avx512}) {
      if (!gbvec::useIsa(isa)) continue;
      virtens = Virtens{};
      interen.einter = 0.0;
      esolv1();
      take(got);
      compare(ref, got, what + " isa " + std::to_string(static_cast<int>(isa)));
    }
    gbvec::useBestIsa();
    std::filesystem::remove_all(dir);
  }
}

// Lysozyme, 1960 atoms, no cut-off.
TEST_F(Esolv, LysozymeMatchesThePlainKernels) { expectPlainKernels("lysozyme", 1960, false); }

// Villin, 582 atoms: far and near pairs of every kind in every kernel, as
// they stand and with the cut-off and held atoms (small enough for the
// emulated processors).
TEST_F(Esolv, VillinMatchesThePlainKernels) {
  expectPlainKernels("villin", 582, false);
  expectPlainKernels("villin", 582, true);
}

// The chain rule of HCT and ACE reads the pair factors its descreening pass
// kept only for the atoms and radii of that pass, and gives the bits it
// computes itself: a whole evaluation with and without the kept factors, and
// a chain rule run after an atom has moved since the pass, on every
// instruction set the processor runs.
TEST_F(Esolv, ChainRuleFromKeptPairFactorsIsBitIdentical) {
  struct Result {
    GradArr g;
    double vir[3];
  };
  static Result with, without;
  auto take = [](Result& r) {
    r.g = gparts.g(kGradSolv);
    for (int j = 0; j < 3; ++j) r.vir[j] = virtens.vir(j + 1);
  };
  auto same = [](const Result& a, const Result& b) {
    if (std::memcmp(a.vir, b.vir, sizeof a.vir) != 0) return false;
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j)
        if (std::memcmp(&a.g(j, i), &b.g(j, i), sizeof(double)) != 0) return false;
    return true;
  };
  // The chain rule alone, on the Born derivatives of the last evaluation.
  auto chainOnly = [&take](Result& r) {
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j) gparts.g(kGradSolv)(j, i) = 0.0;
    virtens = Virtens{};
    gb::chainRule();
    take(r);
  };
  for (const char* model : {"HCT", "ACE"}) {
    resetEngineState();
    rec::closeAll();
    const std::string dir =
        protein::load(std::string(QRV_TEST_DATA) + "/md", "villin", std::string("GBSA ") + model);
    ASSERT_FALSE(dir.empty());
    for (gbvec::Isa isa : {gbvec::Isa::Sse2, gbvec::Isa::Avx2, gbvec::Isa::Avx512}) {
      if (!gbvec::useIsa(isa)) continue;
      const std::string what = std::string(model) + " isa " + std::to_string(static_cast<int>(isa));
      virtens = Virtens{};
      esolv1();
      take(with);
      gbvec::usePairStore(false);
      virtens = Virtens{};
      esolv1();
      take(without);
      gbvec::usePairStore(true);
      EXPECT_TRUE(same(with, without)) << what;
      // The pass at these coordinates, then an atom moves.
      virtens = Virtens{};
      esolv1();
      atomxyz.x(100) += 0.25;
      chainOnly(with);
      gbvec::usePairStore(false);
      chainOnly(without);
      gbvec::usePairStore(true);
      EXPECT_TRUE(same(with, without)) << what << " after a move";
      atomxyz.x(100) -= 0.25;
    }
    gbvec::useBestIsa();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace mdveltor
