// The whole set-up on the hand-made fixtures: every term gets its parameters
// from the right table, and missing parameters are reported together.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "forcefield_test.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/startup.h"

namespace mdveltor {
namespace {

std::vector<std::string> fixtureLines(const std::string& name) {
  std::ifstream f(std::string(QRV_TEST_DATA) + "/md/" + name);
  std::vector<std::string> out;
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Atoms of the molecules of the rings fixture.
enum Mol { kEthane, kCyclopropane, kCyclobutane, kCyclopentane, kBenzene, kFormaldehyde };
Mol molOf(int atom) {
  return atom <= 8    ? kEthane
         : atom <= 17 ? kCyclopropane
         : atom <= 29 ? kCyclobutane
         : atom <= 44 ? kCyclopentane
         : atom <= 56 ? kBenzene
                      : kFormaldehyde;
}

class Mechanic : public EngineTest {
 protected:
  // Writes <base>.xyz, .key and .prm from the fixtures, the parameter file
  // with the lines in `drop` left out and `add` appended, the keyfile with
  // `keys` appended; runs the set-up. True when it ended normally.
  bool run(const std::string& base, const std::vector<std::string>& drop = {},
           const std::vector<std::string>& add = {}, const std::vector<std::string>& keys = {},
           const std::string& xyz = "", const std::string& key = "") {
    resetEngineState();
    rec::closeAll();
    g_faultyCalls = 0;
    std::vector<std::string> prm;
    for (const std::string& l : fixtureLines(base + ".prm")) {
      bool skip = false;
      for (const std::string& d : drop) skip = skip || l.rfind(d, 0) == 0;
      if (!skip) prm.push_back(l);
    }
    prm.insert(prm.end(), add.begin(), add.end());
    std::vector<std::string> k = fixtureLines((key.empty() ? base : key) + ".key");
    k.insert(k.end(), keys.begin(), keys.end());
    put(base + ".prm", joined(prm));
    put(base + ".key", joined(k));
    put(base + ".xyz", joined(fixtureLines((xyz.empty() ? base : xyz) + ".xyz")));
    try {
      initial(path(base + ".log"));
      getxyz(path(base + ".xyz"));
      mechanic();
      final();
      return true;
    } catch (const EngineFatal&) {
      return false;
    }
  }
  std::vector<std::string> lines(const std::string& base) {
    std::vector<std::string> out;
    std::istringstream in(get(base + ".log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  int countPrefix(const std::string& base, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines(base)) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  bool has(const std::string& base, const std::string& line) {
    for (const std::string& l : lines(base))
      if (l == line) return true;
    return false;
  }
};

TEST_F(Mechanic, RingsTakeEveryParameterFromTheRightTable) {
  ASSERT_TRUE(run("rings"));
  EXPECT_EQ(msgctl.abort, 0);
  EXPECT_EQ(ffreport.undefined, 0);
  EXPECT_EQ(countPrefix("rings", " Undefined"), 0);

  // Bonds: ring tables for the 3-, 4- and 5-rings, the general table elsewhere.
  const std::map<Mol, double> ccK = {{kEthane, 310.0},
                                     {kCyclopropane, 290.0},
                                     {kCyclobutane, 300.0},
                                     {kCyclopentane, 305.0},
                                     {kBenzene, 460.0}};
  ASSERT_EQ(bondlst.nbonds, 58);
  for (int b = 1; b <= bondlst.nbonds; ++b) {
    int i = bondlst.bondatoms(1, b), j = bondlst.bondatoms(2, b);
    int ci = atprops.atomclass(i), cj = atprops.atomclass(j);
    double want = (ci == 3 && cj == 3) || (ci == 5 && cj == 5) ? ccK.at(molOf(i))
                  : ci == 3                                    ? 340.0
                  : ci == 5                                    ? 370.0
                  : cj == 8                                    ? 570.0
                                                               : 330.0;
    EXPECT_EQ(bondlst.bondforce(b), want) << i << "-" << j;
    if (cj == 8) {  // two O=C-H angles
      EXPECT_NEAR(bondlst.bondideal(b), 1.22 - 2 * 0.010, 1e-12);
    }
  }

  // Angles: ring tables for C-C-C; the hydrogen count picks the H-C-H angle.
  ASSERT_EQ(anglst.nangles, 105);
  for (int a = 1; a <= anglst.nangles; ++a) {
    int i = anglst.angleatoms(1, a), v = anglst.angleatoms(2, a), k = anglst.angleatoms(3, a);
    std::string cls = std::to_string(atprops.atomclass(i)) + std::to_string(atprops.atomclass(v)) +
                      std::to_string(atprops.atomclass(k));
    EXPECT_EQ(anglst.angletype(a).view(), "HARMONIC");
    EXPECT_NE(anglst.angleforce(a), 0.0) << i << "-" << v << "-" << k;
    if (cls == "333") {
      const std::map<Mol, double> ideal = {
          {kCyclopropane, 60.0}, {kCyclobutane, 90.0}, {kCyclopentane, 104.0}};
      EXPECT_EQ(anglst.angleideal(a), ideal.at(molOf(v)));
    }
    if (cls == "434") {
      EXPECT_EQ(anglst.angleideal(a), molOf(v) == kEthane ? 107.8 : 109.5);
    }
  }

  // Torsions: 4- and 5-ring tables for ring C-C-C-C, the general one elsewhere.
  ASSERT_EQ(torslst.ntorsions, 138);
  for (int t = 1; t <= torslst.ntorsions; ++t) {
    int a = torslst.torsionatoms(1, t);
    bool carbons = true;
    for (int k = 1; k <= 4; ++k) carbons = carbons && atprops.atomclass(torslst.torsionatoms(k, t)) == 3;
    double sum = 0.0;
    for (int f = 1; f <= 6; ++f) {
      const TorsFold& x = torslst.fold(f, t);
      sum += x.amp;
      EXPECT_EQ(x.cosphase, std::cos(x.phase * 0.017453292519943295));
    }
    EXPECT_NE(sum, 0.0) << t;
    if (carbons && molOf(a) == kCyclobutane) {
      EXPECT_EQ(torslst.fold(2, t).amp, 0.2);
    }
    if (carbons && molOf(a) == kCyclopentane) {
      EXPECT_EQ(torslst.fold(3, t).amp, 0.3);
    }
  }

  // Urey-Bradley on every H-C-H of an sp3 carbon; impropers with the
  // symmetry divisor (two like neighbours: half the constant).
  EXPECT_EQ(ureylst.nurey, 18);
  for (int u = 1; u <= ureylst.nurey; ++u) EXPECT_EQ(atprops.atomclass(ureylst.ureyatoms(1, u)), 4);
  EXPECT_EQ(imprlst.nimpr, 14);
  for (int m = 1; m <= imprlst.nimpr; ++m)
    EXPECT_EQ(imprlst.imprforce(m), molOf(imprlst.impratoms(1, m)) == kFormaldehyde ? 5.0 : 2.0);
  EXPECT_EQ(termsw.use(kImptorsTerm), 0);
  EXPECT_EQ(termsw.use(kTorsionTerm), 1);
  EXPECT_EQ(ffunits.chgscale, 1.2);
  EXPECT_EQ(vdwform.vdwscale, 2.0);

  EXPECT_EQ(chglist.nsites, 60);
  for (int i = 1; i <= 60; ++i) {
    EXPECT_EQ(chglist.charge(i), prmchg.charge(atomxyz.type(i)));
    EXPECT_EQ(chglist.cutsite(i), i);
  }
}

TEST_F(Mechanic, WaterBoxGroupsOnOxygen) {
  ASSERT_TRUE(run("wbox"));
  ASSERT_EQ(bondlst.nbonds, 54);
  for (int b = 1; b <= 54; ++b) {
    EXPECT_EQ(bondlst.bondforce(b), 500.0);
    EXPECT_EQ(bondlst.bondideal(b), 0.9572);
  }
  for (int a = 1; a <= anglst.nangles; ++a) EXPECT_EQ(anglst.angleideal(a), 104.52);
  double q = 0.0;
  for (int i = 1; i <= 81; ++i) {
    q += chglist.charge(i);
    EXPECT_EQ(chglist.cutsite(i), i - (i - 1) % 3);  // the water's oxygen
  }
  EXPECT_NEAR(q, 0.0, 1e-12);
  for (Term t : {kUreyTerm, kImpropTerm, kImptorsTerm, kTorsionTerm}) EXPECT_EQ(termsw.use(t), 0);
  for (Term t : {kBondTerm, kAngleTerm, kVdwTerm, kChargeTerm}) EXPECT_EQ(termsw.use(t), 1);
  EXPECT_EQ(ffname.forcefield.trimmed(), "HANDMADE-TEST");
  std::string log = get("wbox.log");
  EXPECT_NE(log.find("\n\n hand-made test parameters\n"), std::string::npos);
  EXPECT_EQ(log.find("Unusual Number"), std::string::npos);
  EXPECT_EQ(log.find("MECHANIC"), std::string::npos);
}

TEST_F(Mechanic, TriangleWatersKeepTheirOxygenAndListTheValence) {
  // The bond between the hydrogens and the angles at them need entries.
  const std::vector<std::string> tri = {"bond 2 2 5.0 1.5", "angle 1 2 2 5.0 37.0"};
  ASSERT_TRUE(run("wbox", {}, tri, {}, "wbox-tri"));
  for (int i = 1; i <= 81; ++i) EXPECT_EQ(chglist.cutsite(i), i - (i - 1) % 3);
  EXPECT_TRUE(has("wbox", " Atoms with an Unusual Number of Attached Atoms :"));
  EXPECT_EQ(countPrefix("wbox", " Valence"), 54);  // every hydrogen
  EXPECT_EQ(msgctl.abort, 0);

  // Three heavy atoms in a triangle are no water.
  std::vector<std::string> heavy = tri;
  heavy.push_back("atom 2 2 H \"heavy\" 1 15.999 2");
  ASSERT_TRUE(run("wbox", {"atom 2"}, heavy, {}, "wbox-tri"));
  for (int i = 1; i <= 81; ++i) EXPECT_EQ(chglist.cutsite(i), i);
}

TEST_F(Mechanic, MissingParametersAreAllReportedBeforeTheEnd) {
  struct Case {
    std::vector<std::string> drop, add, keys;
    std::vector<std::pair<std::string, int>> reports;  // line prefix, count
  } cases[] = {
      {{"BOND 3 4"}, {}, {}, {{" Undefined Bond Stretching Parameters :", 1}, {" Bond  ", 30}}},
      {{"BOND3 3 3"},
       {"BOND3 3 4 290.0 1.510"},
       {},
       {{" Undefined Bond Stretching Parameters :", 1}, {" 3-Ring", 3}, {" Bond  ", 0}}},
      {{"ANGLE 5 5 6", "TORSION 5 5 5 6"},
       {},
       {},
       {{" Undefined Angle Bending Parameters :", 1},
        {" Angle ", 12},
        {" Undefined Torsional Parameters :", 1},
        {" Torsion", 12}}},
      {{}, {}, {"CHARGE 1001 0.5"}, {{" KCHARGE  --  Too many Partial Charge Parameters", 1}}},
      {{}, {}, {"ATOM 1001 3 C \"x\" 6 12.0 4"}, {{" KATOM   --  Too many Atom Types; Increase MAXTYP", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reports.front().first);
    EXPECT_FALSE(run("rings", c.drop, c.add, c.keys));
    EXPECT_EQ(g_faultyCalls, 1);
    for (const auto& [prefix, count] : c.reports) EXPECT_EQ(countPrefix("rings", prefix), count) << prefix;
    // Every routine reported before the end: the MECHANIC line comes last.
    std::vector<std::string> l = lines("rings");
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[l.size() - 4], " MECHANIC  --  Some Required Potential Energy Parameters are Undefined");
    EXPECT_EQ(l[l.size() - 2], " VELTOR is Unable to Continue; Terminating the Current Calculation");
    EXPECT_EQ(chglist.nsites, 60);  // the charge routine ran as well
  }
}

TEST_F(Mechanic, FallbacksAndKeyfileOverrides) {
  // Without 5-ring bond entries the ring takes the general table.
  ASSERT_TRUE(run("rings", {"BOND5"}));
  for (int b = 1; b <= bondlst.nbonds; ++b) {
    if (molOf(bondlst.bondatoms(1, b)) == kCyclopentane && atprops.atomclass(bondlst.bondatoms(2, b)) == 3) {
      EXPECT_EQ(bondlst.bondforce(b), 310.0);
    }
  }

  // A missing harmonic angle falls back to the Fourier table.
  ASSERT_TRUE(run("rings", {"ANGLE 4 3 4"}, {"ANGLEF 4 3 4 20.0 180.0 2.0"}));
  int fourier = 0;
  for (int a = 1; a <= anglst.nangles; ++a) {
    if (anglst.angletype(a).trimmed() != "FOURIER") continue;
    ++fourier;
    EXPECT_EQ(anglst.angleideal(a), 180.0);
    EXPECT_EQ(anglst.angleperiod(a), 2.0);
  }
  EXPECT_EQ(fourier, 18);

  // Keyfile lines replace the file's entry, the later line last.
  std::vector<std::string> keys = {"BOND 3 3 999.0 1.6", "bond 3 3 111.0 1.5"};
  ASSERT_TRUE(run("rings", {}, {}, keys));
  for (int b = 1; b <= bondlst.nbonds; ++b) {
    if (molOf(bondlst.bondatoms(1, b)) == kEthane && atprops.atomclass(bondlst.bondatoms(2, b)) == 3) {
      EXPECT_EQ(bondlst.bondforce(b), 111.0);
    }
  }
  EXPECT_TRUE(has("rings", " Additional Bond Stretching Parameters :"));
  EXPECT_TRUE(has("rings", "         3   3         999.000      1.6000"));
}

TEST_F(Mechanic, KeyfileTorsionsAndImproperTorsions) {
  ASSERT_TRUE(run("rings", {}, {}, {"TORSION 4 3 3 4 0.5 180.0 2", "IMPTORS 5 5 5 6 0.0 0.0 1 1.0 540.0 2"}));
  // The keyfile entry replaces the whole H-C-C-H entry of the file.
  for (int t = 1; t <= torslst.ntorsions; ++t) {
    if (atprops.atomclass(torslst.torsionatoms(1, t)) != 4 ||
        atprops.atomclass(torslst.torsionatoms(4, t)) != 4 || molOf(torslst.torsionatoms(1, t)) == kBenzene)
      continue;
    EXPECT_EQ(torslst.fold(1, t).amp, 0.0);
    EXPECT_EQ(torslst.fold(2, t).amp, 0.5);
    EXPECT_EQ(torslst.fold(3, t).amp, 0.0);
  }
  // Two improper torsions at each benzene carbon (two like neighbours: half
  // the amplitude), the centre third.
  ASSERT_EQ(itorlst.nitors, 12);
  for (int t = 1; t <= 12; ++t) {
    EXPECT_EQ(molOf(itorlst.itoratoms(3, t)), kBenzene);
    EXPECT_EQ(itorlst.fold(2, t).amp, 0.5);
    EXPECT_EQ(itorlst.fold(2, t).phase, 180.0);
    EXPECT_EQ(itorlst.fold(2, t).cosphase, -1.0);
  }
  EXPECT_EQ(termsw.use(kImptorsTerm), 1);
  // (1X,4I4,1X,6(F6.2,I4)) and (1X,4I4,2X,3(F11.4,F7.1))
  EXPECT_TRUE(has("rings", "    4   3   3   4   0.00   0  0.50 180  0.00   0  0.00   0  0.00   0  0.00   0"));
  EXPECT_TRUE(has("rings", std::string("    5   5   5   6  ") + "     0.0000    0.0" + "     1.0000  180.0" +
                               "     0.0000    0.0"));
}

TEST_F(Mechanic, UnitParametersLineLosesToTheAppendedOne) {
  // The unit's own keyfile names another file; the shell's line comes last.
  put("elsewhere.prm", "BOND 3 3 1.0 1.0\n");
  std::vector<std::string> k = {"PARAMETERS " + path("elsewhere.prm")};
  for (const std::string& l : fixtureLines("rings.key")) k.push_back(l);
  put("rk.key", joined(k));
  put("rk.xyz", joined(fixtureLines("rings.xyz")));
  put("rings.prm", joined(fixtureLines("rings.prm")));
  initial(path("rk.log"));
  getxyz(path("rk.xyz"));
  mechanic();
  final();
  EXPECT_EQ(bondlst.bondforce(1), 310.0);
}

}  // namespace
}  // namespace mdveltor
