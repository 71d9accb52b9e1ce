// The probe's force-field stage on the fixtures, run as a separate program.
#include <string>

#include "probe_test.h"

namespace {

using mdveltor::ProbeTest;

class ProbeForcefield : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    for (const char* f : {"wbox.xyz", "wbox.key", "wbox.prm", "rings.xyz", "rings.key", "rings.prm"})
      fixture(f, f);
  }
  // Runs the probe in the fixture directory, so the keyfiles' relative
  // PARAMETERS names resolve.
  std::string run(const std::string& base) { return runProbe(base, true); }
  // Matches a whole line: the added newline lets the first line match too, and "ureys=1" is not
  // found in "ureys=18".
  static bool has(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
  }
};

TEST_F(ProbeForcefield, WaterBox) {
  std::string out = run("wbox");
  // The fixture has 54 bonds and 27 angles, so the sums average 500 and 0.9572 per bond, 50 and
  // 104.52 per angle. The squared charges come to 0.96 per water.
  for (const char* line :
       {"ureys=0", "impropers=0", "imptors=0", "sum_bond_k=27000.000000", "sum_bond_r0=51.688800",
        "sum_angle_k=1350.000000", "sum_angle_theta=2822.040000", "sum_tors_amp=0.000000",
        "sum_charge=0.000000", "sum_charge_sq=25.920000", "undefined=0", "term.BOND=1", "term.UREY=0",
        "term.TORSION=0", "term.GBSA=0", "cutsite.2=1", "cutsite.3=1", "cutsite.4=4", "exit=normal"})
    EXPECT_TRUE(has(out, line)) << line << "\n" << out.substr(0, 2000);
}

TEST_F(ProbeForcefield, RingsAndAMissingBond) {
  std::string out = run("rings");
  for (const char* line : {"ureys=18", "impropers=14", "undefined=0", "sites=60", "term.IMPTORS=0",
                           "bond.8=9 10 290.0000 1.5100", "bond.56=57 58 570.0000 1.2000", "exit=normal"})
    EXPECT_TRUE(has(out, line)) << line;

  std::string prm = get("rings.prm");
  // Erases the line with its newline, hence the + 1 in the length. The blank after the 4 keeps a
  // longer type number such as 40 from matching.
  prm.erase(prm.find("BOND 3 4 "), prm.find('\n', prm.find("BOND 3 4 ")) - prm.find("BOND 3 4 ") + 1);
  std::ofstream(dir_ + "/rings.prm", std::ios::binary) << prm;
  out = run("rings");
  // One missing bond type leaves 30 undefined terms: the count goes on past the first gap, and the
  // run stops afterwards.
  for (const char* line : {"undefined=30", "abort=1", "failed=forcefield", "exit=fatal"})
    EXPECT_TRUE(has(out, line)) << line;
  EXPECT_NE(
      get("rings.log").find("\n MECHANIC  --  Some Required Potential Energy Parameters are Undefined\n"),
      std::string::npos);
}

}  // namespace
