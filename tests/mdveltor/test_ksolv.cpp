// Implicit-solvation set-up: the SOLVATE words, the per-atom tables of each
// model on a small hand-made system, the ACE class tables against the
// literal all-pairs loop, and a 30000-atom water box with every model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/nonbondsetup.h"
#include "mdveltor/readxyz.h"
#include "tests/mdveltor/engine_test.h"
#include "tests/support/scratch_dir.h"

namespace mdveltor {
namespace {

using Ksolv = EngineTest;

TEST_F(Ksolv, SolvateWords) {
  struct Case {
    std::vector<const char*> lines;
    const char* model;
    int solvate, gbsa;
  } cases[] = {
      {{}, "", 0, 0},
      {{"SOLVATE"}, "ASP", 1, 0},
      {{"SOLVATE WATER"}, "ASP", 1, 0},
      {{"SOLVATE ASPX"}, "ASP", 1, 0},
      {{"solvate sasa"}, "SASA", 1, 0},
      {{"SOLVATE GBSA"}, "STILL", 1, 1},
      {{"SOLVATE GBSA HCT"}, "HCT", 1, 1},
      {{"SOLVATE gbsa ace"}, "ACE", 1, 1},
      {{"SOLVATE GBSA ONION"}, "ONION", 1, 1},
      {{"SOLVATE GBSA OTHER"}, "STILL", 1, 1},
      {{"SOLVATE ONION"}, "ONION", 1, 1},
      {{"SOLVATE STILL"}, "STILL", 1, 1},
      {{"SOLVATE HCTX"}, "HCT", 1, 1},
      {{"SOLVATE ACE"}, "ACE", 1, 1},
      {{"SOLVATE ACE", "SOLVATE SASA"}, "SASA", 1, 0},  // the later line holds
      {{"SOLVATE-X ACE"}, "", 0, 0},
  };
  for (const Case& c : cases) {
    resetEngineState();
    termsw.use(kSolvateTerm) = 1;
    termsw.use(kBondTerm) = 1;
    for (const char* l : c.lines) keytext.keylines(++keytext.nkeylines).set(l);
    ksolv();
    const std::string what = c.lines.empty() ? "(none)" : c.lines.back();
    EXPECT_EQ(solvset.solvmodel.trimmed(), c.model) << what;
    EXPECT_EQ(termsw.use(kSolvateTerm), c.solvate) << what;
    EXPECT_EQ(termsw.use(kGbsaTerm), c.gbsa) << what;
    EXPECT_EQ(solvset.radoffset, c.gbsa ? -0.09 : 0.0) << what;
    EXPECT_EQ(solvset.stillp1, std::string(c.model) == "STILL" ? 0.073 : 0.0) << what;
  }
}

// A water, an amide with one hydrogen on its nitrogen, one without, and a
// chloride, with united-atom methyl groups (mass 15).
const char* kXyz =
    "    16  solvation test\n"
    "     1  O      0.000000    0.000000    0.000000     1     2     3\n"
    "     2  H      0.957200    0.000000    0.000000     2     1\n"
    "     3  H     -0.240000    0.926600    0.000000     2     1\n"
    "     4  CM    10.000000    0.000000    0.000000     3     5\n"
    "     5  C     11.500000    0.000000    0.000000     4     4     6     7\n"
    "     6  O     12.100000    1.000000    0.000000     6     5\n"
    "     7  N     12.200000   -1.200000    0.000000     5     5     8     9\n"
    "     8  H     11.700000   -2.000000    0.000000     7     7\n"
    "     9  CM    13.650000   -1.300000    0.000000     3     7\n"
    "    10  CM    20.000000    0.000000    0.000000     3    11\n"
    "    11  C     21.500000    0.000000    0.000000     4    10    12    13\n"
    "    12  O     22.100000    1.000000    0.000000     6    11\n"
    "    13  N     22.200000   -1.200000    0.000000     5    11    14    15\n"
    "    14  CM    23.650000   -1.300000    0.000000     3    13\n"
    "    15  CM    21.600000   -2.500000    0.000000     3    13\n"
    "    16  Cl    30.000000    0.000000    0.000000     8\n";

const char* kPrm =
    "FORCEFIELD SOLVATION-TEST\n"
    "atom 1 1 O \"water oxygen\" 8 15.999 2\n"
    "atom 2 2 H \"water hydrogen\" 1 1.008 1\n"
    "atom 3 3 CM \"united methyl\" 6 15.035 1\n"
    "atom 4 4 C \"amide carbon\" 6 12.011 3\n"
    "atom 5 5 N \"amide nitrogen\" 7 14.007 3\n"
    "atom 6 6 O \"amide oxygen\" 8 15.999 1\n"
    "atom 7 7 H \"amide hydrogen\" 1 1.008 1\n"
    "atom 8 8 Cl \"chloride\" 17 35.45 0\n"
    "vdw 1 1.70 0.15\nvdw 2 0.0 0.0\nvdw 3 2.0 0.2\nvdw 4 1.9 0.1\n"
    "vdw 5 1.8 0.17\nvdw 6 1.65 0.2\nvdw 7 0.6 0.02\nvdw 8 2.4 0.1\n"
    "bond 1 2 500.0 0.9572\nbond 3 4 300.0 1.52\nbond 4 6 570.0 1.23\n"
    "bond 4 5 490.0 1.335\nbond 3 5 330.0 1.449\nbond 5 7 430.0 1.01\n";

class KsolvSystem : public EngineTest {
 protected:
  // Sets the system up through mechanic with one SOLVATE line.
  void setUpWith(const std::string& solvate, const std::string& extra = "") {
    put("m.xyz", kXyz);
    put("m.prm", kPrm);
    put("m.key",
        "PARAMETERS m.prm\nANGLETERM NONE\nTORSIONTERM NONE\nUREYTERM NONE\n"
        "IMPROPTERM NONE\nIMPTORSTERM NONE\n" +
            extra + solvate + "\n");
    openLog();
    getxyz(path("m.xyz"));
    mechanic();
    ASSERT_EQ(msgctl.abort, 0);
  }
  static double sphere(double r) { return 4.0 / 3.0 * M_PI * r * r * r; }
  // Volume of the cap that a sphere of radius rj at distance d cuts from a
  // sphere of radius r: the part of r beyond the plane of the two spheres'
  // intersection circle.
  static double cap(double r, double rj, double d) {
    const double plane = (d * d + r * r - rj * rj) / (2.0 * d);  // from the centre of r
    const double h = r - plane;
    return M_PI * h * h * (3.0 * r - h) / 3.0;
  }
};

TEST_F(KsolvSystem, GeneralizedBornRadiiAndScales) {
  for (const char* model : {"ONION", "STILL", "HCT"}) {
    resetEngineState();
    rec::closeAll();
    setUpWith(std::string("SOLVATE GBSA ") + model);
    EXPECT_EQ(solvset.solvmodel.trimmed(), model);
    const struct {
      int atom;
      double radius;
      double hct;
    } atoms[] = {{1, 1.535, 0.85}, {2, 1.05, 0.85},   {4, 1.9, 0.72},  {5, 1.875, 0.72},
                 {6, 1.48, 0.85},  {7, 1.7063, 0.79}, {8, 1.15, 0.85}, {16, 1.735, 0.80}};
    for (const auto& a : atoms) {
      EXPECT_EQ(solvset.solvradius(a.atom), a.radius) << model << " atom " << a.atom;
      EXPECT_EQ(solvset.hctscale(a.atom), std::string(model) == "HCT" ? a.hct : 0.0) << model;
    }
    const double coef = std::string(model) == "ONION"   ? 0.0072
                        : std::string(model) == "STILL" ? 0.0049
                                                        : 0.0054;
    for (int i = 1; i <= atomxyz.n; ++i) EXPECT_EQ(solvset.surfcoef(i), coef) << model;
  }
}

// STILL volumes: the full sphere for an atom without attached atoms, one cap
// per attached atom otherwise, with the bond lengths 1.01 times their ideal
// value; the bond parameters are assigned for the volumes even with the bond
// term off.
TEST_F(KsolvSystem, StillVolumesAndSelfTerms) {
  setUpWith("SOLVATE STILL", "BONDTERM NONE\n");
  EXPECT_EQ(termsw.use(kBondTerm), 0);
  const Solvset& s = solvset;
  EXPECT_NEAR(s.solvvolume(16), sphere(1.735), 1e-12);
  const double ro = 1.535, rh = 1.05, d = 1.01 * 0.9572;
  EXPECT_NEAR(s.solvvolume(1), sphere(ro) - 2 * cap(ro, rh, d), 1e-10);
  EXPECT_NEAR(s.solvvolume(2), sphere(rh) - cap(rh, ro, d), 1e-10);
  EXPECT_NEAR(s.solvvolume(7),
              sphere(1.7063) - cap(1.7063, 1.875, 1.01 * 1.335) - cap(1.7063, 1.15, 1.01 * 1.01) -
                  cap(1.7063, 1.9, 1.01 * 1.449),
              1e-10);
  // Self terms: the lone chloride has only its Born term; a water hydrogen
  // adds its oxygen (attached) and the other hydrogen (1-3 partner).
  EXPECT_NEAR(s.gbself(16), -166.02691 / (1.735 - 0.09 + 0.073), 1e-12);
  const double r12 = 0.9572, r23 = std::hypot(0.9572 + 0.24, 0.9266);
  EXPECT_NEAR(s.gbself(2),
              -166.02691 / (1.05 - 0.09 + 0.073) + 0.921 * s.solvvolume(1) / std::pow(r12, 4) +
                  6.211 * s.solvvolume(3) / std::pow(r23, 4),
              1e-10);
}

TEST_F(KsolvSystem, AceRadiiAndVolumes) {
  setUpWith("SOLVATE ACE");
  const struct {
    int atom;
    double radius, volume;
  } atoms[] = {
      {1, 1.6, 29.7},      // water oxygen
      {2, 0.8, 0.31},      // hydrogen on an oxygen
      {4, 2.165, 40.947},  // methyl of mass 15
      {5, 2.1, 12.403},    // carbon with a carbonyl oxygen
      {6, 1.6, 14.435},    // carbonyl oxygen
      {7, 1.6, 1.708},     // amide nitrogen with one hydrogen
      {8, 0.8, 0.31},      // hydrogen on a three-coordinate nitrogen
      {13, 1.6, 0.0},      // amide nitrogen without hydrogen
      {16, 0.0, 0.0},      // chlorine: not in the table
  };
  for (const auto& a : atoms) {
    EXPECT_EQ(solvset.solvradius(a.atom), a.radius) << "atom " << a.atom;
    EXPECT_EQ(solvset.solvvolume(a.atom), a.volume) << "atom " << a.atom;
  }
  for (int i = 1; i <= atomxyz.n; ++i) EXPECT_EQ(solvset.surfcoef(i), 0.003);
}

// The class tables hold, per class pair, what the literal loop over every
// ordered atom pair leaves there; zero radii and volumes give zero entries
// and nothing anywhere is NaN or infinite.
TEST_F(KsolvSystem, AceTablesEqualTheLiteralLoop) {
  setUpWith("SOLVATE ACE");
  static Arr2<double, kMaxClass, kMaxClass> w, s2, u;  // capacity-sized: static storage
  std::memset(static_cast<void*>(&w), 0, sizeof w);
  std::memset(static_cast<void*>(&s2), 0, sizeof s2);
  std::memset(static_cast<void*>(&u), 0, sizeof u);
  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= n; ++k) {
      const int ci = atprops.atomclass(i), ck = atprops.atomclass(k);
      acepair(i, k, w(ci, ck), s2(ci, ck), u(ci, ck));
    }
  int nonzero = 0;
  for (int ci = 1; ci <= 8; ++ci)
    for (int ck = 1; ck <= 8; ++ck) {
      EXPECT_EQ(solvset.acew(ci, ck), w(ci, ck)) << ci << " " << ck;
      EXPECT_EQ(solvset.aces2(ci, ck), s2(ci, ck)) << ci << " " << ck;
      EXPECT_EQ(solvset.aceu(ci, ck), u(ci, ck)) << ci << " " << ck;
      if (w(ci, ck) != 0.0) ++nonzero;
    }
  EXPECT_GT(nonzero, 20);
  // Chlorine (class 8) has no ACE radius: its rows and columns stay zero.
  for (int c = 1; c <= 8; ++c) {
    EXPECT_EQ(solvset.acew(8, c), 0.0);
    EXPECT_EQ(solvset.aceu(c, 8), 0.0);
  }
  for (int ci = 1; ci <= kMaxClass; ++ci)
    for (int ck = 1; ck <= kMaxClass; ++ck)
      ASSERT_TRUE(std::isfinite(solvset.acew(ci, ck)) && std::isfinite(solvset.aces2(ci, ck)) &&
                  std::isfinite(solvset.aceu(ci, ck)));
}

TEST_F(KsolvSystem, SurfaceAreaModels) {
  setUpWith("SOLVATE ASP");
  EXPECT_EQ(termsw.use(kGbsaTerm), 0);
  const struct {
    int atom;
    double radius, coef;
  } asp[] = {{1, 1.4, -0.113}, {2, 0.0, 0.0}, {4, 1.9, 0.004}, {6, 1.4, -0.113}, {7, 1.7, -0.113}};
  for (const auto& a : asp) {
    EXPECT_EQ(solvset.solvradius(a.atom), a.radius) << "ASP atom " << a.atom;
    EXPECT_EQ(solvset.surfcoef(a.atom), a.coef) << "ASP atom " << a.atom;
  }
  resetEngineState();
  rec::closeAll();
  setUpWith("SOLVATE SASA");
  const struct {
    int atom;
    double radius, coef;
  } sasa[] = {{1, 1.4, -0.172}, {4, 2.0, 0.008}, {5, 1.55, 0.427}, {6, 1.4, -0.038}, {16, 2.0, 0.012}};
  for (const auto& a : sasa) {
    EXPECT_EQ(solvset.solvradius(a.atom), a.radius) << "SASA atom " << a.atom;
    EXPECT_EQ(solvset.surfcoef(a.atom), a.coef) << "SASA atom " << a.atom;
  }
}

// Runs setup_probe on <dir>/<base>; returns its key=value lines (the long
// per-term listings left out).
std::map<std::string, std::string> probe(const std::string& dir, const std::string& base) {
  const std::string cmd = "cd " + dir + " && timeout 120 " + std::string(QRV_TOOLS_DIR) + "/setup_probe " +
                          base + " </dev/null 2>/dev/null";
  std::map<std::string, std::string> k;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return k;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    const auto eq = s.find('=');
    if (eq != std::string::npos && s.compare(0, 5, "bond.") != 0 && s.compare(0, 6, "angle.") != 0)
      k[s.substr(0, eq)] = s.substr(eq + 1, s.size() - eq - 2);
  }
  pclose(p);
  return k;
}

// The ring fixture (carbons, hydrogens and a carbonyl) with every
// generalized-Born model: a normal end and finite tables.
TEST(KsolvFixture, RingsWithEveryGeneralizedBornModel) {
  const qrvtest::ScratchDir scratch("ksolv");
  const std::string dir = scratch.path();
  const std::string data = std::string(QRV_TEST_DATA) + "/md/";
  std::filesystem::copy_file(data + "rings.xyz", dir + "/rings.xyz");
  std::filesystem::copy_file(data + "rings.prm", dir + "/rings.prm");
  std::ifstream in(data + "rings.key");
  const std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* model : {"ONION", "STILL", "HCT", "ACE"}) {
    std::ofstream(dir + "/rings.key") << key << "SOLVATE GBSA " << model << "\n";
    auto k = probe(dir, "rings");
    EXPECT_EQ(k["exit"], "normal") << model;
    EXPECT_EQ(k["solvmodel"], model);
    EXPECT_EQ(k["term.GBSA"], "1") << model;
    EXPECT_EQ(k["solv_nonfinite"], "0") << model;
    EXPECT_EQ(k["radoffset"], "-0.090000") << model;
  }
}

// 10000 waters, 30000 atoms, in a periodic box: every model sets up
// normally, with finite per-atom and class tables.
TEST(KsolvBigBox, ThirtyThousandAtomsWithEveryModel) {
  const qrvtest::ScratchDir scratch("ksolv");
  const std::string dir = scratch.path();
  {
    std::ostringstream xyz;
    xyz << "30000  water box of 10000\n";
    int k = 0;
    char line[160];
    for (int ix = 0; ix < 22 && k < 10000; ++ix)
      for (int iy = 0; iy < 22 && k < 10000; ++iy)
        for (int iz = 0; iz < 22 && k < 10000; ++iz, ++k) {
          const double ox = 1.55 + 3.1 * ix, oy = 1.55 + 3.1 * iy, oz = 1.55 + 3.1 * iz;
          const int a = 3 * k + 1;
          std::snprintf(line, sizeof line, "%6d  O  %12.6f%12.6f%12.6f%6d%6d%6d\n", a, ox, oy, oz, 1, a + 1,
                        a + 2);
          xyz << line;
          std::snprintf(line, sizeof line, "%6d  H  %12.6f%12.6f%12.6f%6d%6d\n", a + 1, ox + 0.9572, oy, oz,
                        2, a);
          xyz << line;
          std::snprintf(line, sizeof line, "%6d  H  %12.6f%12.6f%12.6f%6d%6d\n", a + 2, ox - 0.24,
                        oy + 0.9266, oz, 2, a);
          xyz << line;
        }
    std::ofstream(dir + "/big.xyz") << xyz.str();
    std::ofstream(dir + "/big.prm")
        << "FORCEFIELD BIG-WATER\natom 1 1 O \"water oxygen\" 8 15.999 2\n"
           "atom 2 2 H \"water hydrogen\" 1 1.008 1\nvdw 1 1.70 0.150\nvdw 2 0.0 0.0\n"
           "bond 1 2 500.0 0.9572\nangle 2 1 2 50.0 104.52\ncharge 1 -0.80\ncharge 2 0.40\n";
  }
  for (const char* solvate : {"SOLVATE ASP", "SOLVATE SASA", "SOLVATE GBSA ONION", "SOLVATE GBSA STILL",
                              "SOLVATE GBSA HCT", "SOLVATE GBSA ACE"}) {
    std::ofstream(dir + "/big.key") << "A-AXIS 68.2\nCUTOFF 9.0\nTAPER 8.0\nPARAMETERS big.prm\n"
                                    << solvate << "\n";
    auto k = probe(dir, "big");
    const std::string model = std::string(solvate).substr(std::string(solvate).rfind(' ') + 1);
    EXPECT_EQ(k["exit"], "normal") << solvate;
    EXPECT_EQ(k["solvmodel"], model) << solvate;
    EXPECT_EQ(k["solv_nonfinite"], "0") << solvate;
    EXPECT_NE(k["sum_solvradius"], "0.000000") << solvate;
    if (model == "STILL") {
      EXPECT_NE(k["sum_gbself"], "0.000000");
    }
    if (model == "HCT") {
      EXPECT_EQ(k["sum_hctscale"], "25500.000000");
    }
    if (model == "ACE") {
      EXPECT_EQ(k["sum_solvvolume"], "303200.000000");
      EXPECT_FALSE(k["ace.1.1"].empty());
    }
  }
}

}  // namespace
}  // namespace mdveltor
