// The structure stages of the set-up probe on the hand-made fixtures.
#include <string>

#include "probe_test.h"

namespace {

using mdveltor::ProbeTest;

class ProbeStructure : public ProbeTest {
 protected:
  // Stopping after the structure stage lets these tests run without copying a parameter file.
  std::string run(const std::string& base) { return runProbe(base + " upto=structure"); }
  // The summary from the coordinates on.
  static std::string structure(const std::string& out) {
    // A run that fails before the counts has no "atoms=", so its summary starts at "failed="; with
    // neither, the whole output is returned and shows up in the failed comparison.
    std::size_t at = out.find("atoms=");
    if (at == std::string::npos) at = out.find("failed=");
    return at == std::string::npos ? out : out.substr(at);
  }
};

// Each of the 27 waters has two bonds and one angle. Its hydrogen pair is counted from both ends,
// which gives n13=54, and the volume is 9.3 cubed.
const char* const kWbox =
    "atoms=81\nbonds=54\nangles=27\ntorsions=0\nrings3=0\nrings4=0\nrings5=0\nrings6=0\n"
    "molecules=27\ntotalmass=81\nn13=54\nn14=0\nactive=81\nbox=orthogonal\nvolume=804.357\n"
    "vdwcut=4.5\nchgcut=4.5\nvdwtaper=4\nchgtaper=4\nexit=normal\n";

// The 105 angles seen from both ends make 210; less 6 for the three-membered ring, whose angle
// ends are bonded, this gives n13=204. Without a box the cut-offs are 1e12, with tapers at 0.9 and
// 0.65 of that.
const char* const kRings =
    "atoms=60\nbonds=58\nangles=105\ntorsions=138\nrings3=1\nrings4=1\nrings5=1\nrings6=1\n"
    "molecules=6\ntotalmass=60\nn13=204\nn14=234\nactive=60\nbox=none\nvolume=0\n"
    "vdwcut=1e+12\nchgcut=1e+12\nvdwtaper=9e+11\nchgtaper=6.5e+11\nexit=normal\n";

TEST_F(ProbeStructure, WaterBox) {
  fixture("wbox.xyz", "wbox.xyz");
  fixture("wbox.key", "wbox.key");
  EXPECT_EQ(structure(run("wbox")), kWbox);
  const std::string log = get("wbox.log");
  // The coordinate reader must have had nothing to report.
  EXPECT_EQ(log.find("READXYZ"), std::string::npos);
}

TEST_F(ProbeStructure, RingsAreListed) {
  fixture("rings.xyz", "rings.xyz");
  fixture("rings.key", "rings.key");
  EXPECT_EQ(structure(run("rings")), kRings);
  const std::string log = get("rings.log");
  for (const char* size : {"Three", "Four", "Five", "Six"})
    EXPECT_NE(log.find(std::string("\n ") + size + "-Membered Rings Contained in the Structure :\n"),
              std::string::npos)
        << size;
  // The benzene ring, carbons 45 to 50, in ring order.
  EXPECT_NE(log.find("\n             1              45    46    47    48    49    50\n"), std::string::npos);
}

TEST_F(ProbeStructure, RenumberedTagsGiveTheSameSystem) {
  fixture("rings-tags10.xyz", "rings.xyz");
  fixture("rings.key", "rings.key");
  EXPECT_EQ(structure(run("rings")), kRings);
  EXPECT_NE(get("rings.log").find("\n READXYZ  --  Atom Labels not Sequential, Attempting to Renumber\n"),
            std::string::npos);
}

TEST_F(ProbeStructure, OneSidedBondEndsTheRun) {
  fixture("rings-onesided.xyz", "rings.xyz");
  fixture("rings.key", "rings.key");
  EXPECT_EQ(structure(run("rings")), "failed=coordinates\nexit=fatal\n");
  const std::string log = get("rings.log");
  const std::string tail =
      "\n READXYZ  --  Check Connection of Atom     3 to Atom     1\n"
      "\n VELTOR is Unable to Continue; Terminating the Current Calculation\n\n";
  // Guards the unsigned subtraction below, which would wrap around for a log shorter than the
  // expected ending.
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(ProbeStructure, KeywordsShapeTheSystem) {
  fixture("wbox-tri.xyz", "tri.xyz");
  // The negative pair is a range: atoms 1 to 30 are held, leaving 51 of 81 active. The taper is a
  // fraction of the cut-off, 0.5 x 4 = 2, and the octahedron has half the volume of its 9.3 cube.
  put("tri.key", "A-AXIS 9.3\nOCTAHEDRON\nINACTIVE -1 -30\nCUTOFF 4.0\nVDW-TAPER 0.5\n");
  const std::string out = run("tri");
  // Triangles: three angles per water and a three-membered ring, no torsion.
  EXPECT_NE(out.find("bonds=81\nangles=81\ntorsions=0\nrings3=27\n"), std::string::npos) << out;
  // The ends of every angle are bonded to each other here, so no pair counts as 1-3.
  EXPECT_NE(out.find("n13=0\n"), std::string::npos);
  EXPECT_NE(out.find("active=51\nbox=octahedron\nvolume=402.1785\nvdwcut=4\nchgcut=4\nvdwtaper=2\n"
                     "chgtaper=2.6\nexit=normal\n"),
            std::string::npos)
      << out;
}

// 10000 waters: the capacity loads; one more atom stops the run.
std::string waterBox(int n) {
  // Expects n to be a multiple of 3; otherwise the last oxygen would name hydrogens that are not
  // written.
  std::string text = std::to_string(n) + "  generated water box\n";
  char line[128];
  for (int i = 1; i <= n; ++i) {
    // The oxygen comes first in each water: atom 5 gives o = 4 and w = 1, the second water. Waters
    // fill layers of 22 x 22 = 484 sites, 3.1 apart.
    const int o = i - (i - 1) % 3, w = (i - 1) / 3;
    const double x = 1.55 + 3.1 * (w % 22), y = 1.55 + 3.1 * (w / 22 % 22), z = 1.55 + 3.1 * (w / 484);
    // Each bond is written from both of its atoms, since the reader refuses a bond listed on one
    // side.
    if (i == o)
      std::snprintf(line, sizeof line, "%6d  O  %12.6f%12.6f%12.6f%6d%6d%6d\n", i, x, y, z, 1, o + 1, o + 2);
    else
      std::snprintf(line, sizeof line, "%6d  H  %12.6f%12.6f%12.6f%6d%6d\n", i, x + 0.5 * (i - o), y, z, 2,
                    o);
    text += line;
  }
  return text;
}

TEST_F(ProbeStructure, ThirtyThousandAtoms) {
  put("big.xyz", waterBox(30000));
  // The box fits the lattice: 22 x 3.1 = 68.2 along two axes, and 10000 waters need 21 layers, 21
  // x 3.1 = 65.1.
  put("big.key", "A-AXIS 68.2\nB-AXIS 68.2\nC-AXIS 65.1\nCUTOFF 9\n");
  EXPECT_EQ(structure(run("big")),
            "atoms=30000\nbonds=20000\nangles=10000\ntorsions=0\nrings3=0\nrings4=0\nrings5=0\n"
            "rings6=0\nmolecules=10000\ntotalmass=30000\nn13=20000\nn14=0\nactive=30000\n"
            "box=orthogonal\nvolume=302795.724\nvdwcut=9\nchgcut=9\nvdwtaper=8.1\nchgtaper=5.85\n"
            "exit=normal\n");

  // One atom more (a lone ion at the end) is past the capacity.
  std::string more = waterBox(30000) + " 30001  Na     0.0 0.0 0.0   3\n";
  // The count in the header must include the added ion; both numbers have five digits, so the rest
  // of the line stays put.
  more.replace(0, 5, "30001");
  put("over.xyz", more);
  EXPECT_EQ(structure(run("over")), "failed=coordinates\nexit=fatal\n");
  EXPECT_NE(get("over.log").find("\n READXYZ  --  The Maximum of 30000 Atoms has been Exceeded\n"),
            std::string::npos);
}

}  // namespace
