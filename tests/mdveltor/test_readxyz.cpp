/*
 * Checks the coordinate file in both directions: readxyz fills the shared atom, title and bond
 * blocks from text, and xyzatom, xyzcount and writexyz turn those blocks back into text. Most
 * tests go through the helper read, which writes c.xyz and loads it on unit 2, then inspect the
 * blocks or the log. Because this state is global, tests that load several files reset it in
 * between. Rejected files must throw EngineFatal and leave a message in the log.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "engine_test.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/topology.h"
#include "platform/recordfile.h"

namespace mdveltor {
namespace {

class Coordinates : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
  }
  // Also closes unit 2 when readxyz has thrown, since read then never reaches its own close.
  void TearDown() override {
    rec::closeAll();
    EngineTest::TearDown();
  }
  void read(const std::string& text) {
    put("c.xyz", text);
    ASSERT_TRUE(rec::open(2, path("c.xyz"), rec::Status::Old));
    readxyz(2);
    rec::close(2);
  }
  std::string log() { return logText(); }
  // Opened in binary so that the bytes can be compared with a written copy without line-end
  // conversion.
  static std::string fixture(const std::string& name) {
    std::ifstream f(std::string(QRV_TEST_DATA) + "/md/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // n / 3 waters on a grid of 3.1 angstrom.
  static std::string waterBox(int n) {
    std::string text = std::to_string(n) + "  generated water box\n";
    char line[128];
    for (int o = 1; o <= n; o += 3) {
      // Water number from 0, by integer division: 22 waters fill a row and 22 * 22 = 484 a layer.
      // Oxygen 1453 is water 484, so x and y return to 1.55 and z rises to 4.65. The count n must
      // be a multiple of 3, or the last water would have atoms beyond it.
      const int w = o / 3;
      const double x = 1.55 + 3.1 * (w % 22), y = 1.55 + 3.1 * (w / 22 % 22), z = 1.55 + 3.1 * (w / 484);
      // The oxygen names both hydrogens and they name it back, because readxyz refuses a bond
      // listed on one side.
      std::snprintf(line, sizeof line, "%6d  O  %12.6f%12.6f%12.6f%6d%6d%6d\n", o, x, y, z, 1, o + 1, o + 2);
      text += line;
      std::snprintf(line, sizeof line, "%6d  H  %12.6f%12.6f%12.6f%6d%6d\n", o + 1, x + 0.9572, y, z, 2, o);
      text += line;
      std::snprintf(line, sizeof line, "%6d  H  %12.6f%12.6f%12.6f%6d%6d\n", o + 2, x - 0.24, y + 0.9266, z,
                    2, o);
      text += line;
    }
    return text;
  }
  // Copies just the first nattached(i) entries of the atom's column, taken as a pointer range.
  std::vector<int> attachedOf(int i) {
    return {links.attached.col(i), links.attached.col(i) + links.nattached(i)};
  }
};

TEST_F(Coordinates, CountTitleAndAtoms) {
  read(
      "3 water molecule\n"
      "1 O 0.0 0.0 0.0 1 3 2\n"
      "2 H 0.9572, 0.0, 0.0 2 1\n"
      "3 H1X -0.24 0.9266 0.0 2 1\n");
  EXPECT_EQ(atomxyz.n, 3);
  EXPECT_EQ(xyztitle.title.trimmed(), "water molecule");
  EXPECT_EQ(xyztitle.titlelen, 14);
  EXPECT_EQ(attachedOf(1), (std::vector<int>{2, 3}));  // sorted
  EXPECT_EQ(attachedOf(2), std::vector<int>{1});
  // The commas after the numbers in this atom's line act as separators.
  EXPECT_DOUBLE_EQ(atomxyz.x(2), 0.9572);
  EXPECT_DOUBLE_EQ(atomxyz.y(3), 0.9266);
  EXPECT_EQ(atomxyz.type(3), 2);
  EXPECT_EQ(atprops.name(3).trimmed(), "H1X");
  EXPECT_EQ(atprops.tag(3), 3);
  EXPECT_EQ(log(), "");  // nothing to report
}

TEST_F(Coordinates, TitleRules) {
  read("1\n1 CA1X 0.0 0.0 0.0\n");
  EXPECT_EQ(xyztitle.titlelen, 0);
  EXPECT_EQ(xyztitle.title.trimmed(), "");
  // A short line keeps type 0 and no bonds; a long name keeps three letters.
  EXPECT_EQ(atomxyz.type(1), 0);
  EXPECT_EQ(links.nattached(1), 0);
  EXPECT_EQ(atprops.name(1).trimmed(), "CA1");

  resetEngineState();
  openLog();
  const std::string title(70, 't');
  read("1    " + title + "   \n1 O 0 0 0\n");
  // The title is cut from 70 characters to 60, and the blanks between it and the count are not
  // part of it.
  EXPECT_EQ(xyztitle.titlelen, 60);
  EXPECT_EQ(xyztitle.title.trimmed(), title.substr(0, 60));
}

// Tags 10, 20 and 30 become 1, 2 and 3, and the bond lists are translated with them: atom 2's "30
// 10" turns into 3 and 1, then is sorted. The run goes on after the notice.
TEST_F(Coordinates, TagsAreRenumbered) {
  read("3\n10 C 0 0 0 1 20\n20 C 1 0 0 1 30 10\n30 C 2 0 0 1 20\n");
  EXPECT_EQ(log(), "\n READXYZ  --  Atom Labels not Sequential, Attempting to Renumber\n");
  EXPECT_EQ(atprops.tag(2), 2);
  EXPECT_EQ(attachedOf(1), std::vector<int>{2});
  EXPECT_EQ(attachedOf(2), (std::vector<int>{1, 3}));
  EXPECT_EQ(attachedOf(3), std::vector<int>{2});
}

// Atom 0 in a message means that reading failed before the first atom. In the one-sided case atom
// 1 lists atom 3, which lists nothing, so the message names 3 first and then 1.
TEST_F(Coordinates, BadFilesEndTheRun) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"empty file", "", " READXYZ  --  Error in Coordinate File at Atom     0"},
      {"unreadable count", "three atoms\n", " READXYZ  --  Error in Coordinate File at Atom     0"},
      {"negative count", "-2\n", " READXYZ  --  Error in Coordinate File at Atom     0"},
      {"too many atoms", "30001 big\n", " READXYZ  --  The Maximum of 30000 Atoms has been Exceeded"},
      {"word in x", "1\n1 O a 0.0 0.0 1\n", " READXYZ  --  Error in Coordinate File at Atom     1"},
      {"no tag", "2\n1 O 0 0 0 1 2\n O 0 0 0 1 1\n", " READXYZ  --  Error in Coordinate File at Atom     2"},
      {"file ends early", "3\n1 O 0 0 0 1 2 3\n2 H 1 0 0 2 1\n",
       " READXYZ  --  Error in Coordinate File at Atom     3"},
      {"tag given twice", "2\n1 O 0 0 0\n1 O 1 0 0\n",
       " READXYZ  --  Error in Coordinate File at Atom     2"},
      {"tag 0", "2\n1 O 0 0 0\n0 O 1 0 0\n", " READXYZ  --  Error in Coordinate File at Atom     2"},
      {"tag too large", "1\n30001 O 0 0 0\n", " READXYZ  --  Error in Coordinate File at Atom     1"},
      {"attached atom not in the file", "2\n1 O 0 0 0 1 2\n2 H 1 0 0 1 1 7\n",
       " READXYZ  --  Error in Coordinate File at Atom     2"},
      {"attached atom negative", "2\n1 O 0 0 0 1 -2\n2 H 1 0 0 1 1\n",
       " READXYZ  --  Error in Coordinate File at Atom     1"},
      {"gap among attached", "2\n1 O 0 0 0 1 0 2\n2 H 1 0 0 1 1\n",
       " READXYZ  --  Error in Coordinate File at Atom     1"},
      {"bonded to itself", "2\n1 O 0 0 0 1 1 2\n2 H 1 0 0 1 1\n",
       " READXYZ  --  Error in Coordinate File at Atom     1"},
      {"bonded twice", "2\n1 O 0 0 0 1 2 2\n2 H 1 0 0 1 1\n",
       " READXYZ  --  Error in Coordinate File at Atom     1"},
      {"one-sided bond", "3\n1 O 0 0 0 1 2 3\n2 H 1 0 0 1 1\n3 H 0 1 0 1\n",
       " READXYZ  --  Check Connection of Atom     3 to Atom     1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetEngineState();
    rec::closeAll();
    openLog();
    g_faultyCalls = 0;
    EXPECT_THROW(read(c.text), EngineFatal);
    EXPECT_EQ(g_faultyCalls, 1);
    // The whole log is compared, so a bad tag must be refused without the renumbering notice
    // appearing first.
    EXPECT_EQ(get("t.log"), "\n" + c.message +
                                "\n\n VELTOR is Unable to Continue; Terminating the Current Calculation\n\n");
  }
}

TEST_F(Coordinates, WrittenLayout) {
  atomxyz.n = 1;
  atprops.name(1).set("O");
  atomxyz.x(1) = 1.5;
  atomxyz.y(1) = -0.25;
  atomxyz.type(1) = 22;
  links.nattached(1) = 2;
  links.attached(1, 1) = 2;
  links.attached(2, 1) = 3;
  // The setting selects among three layouts: 4 gives 6 decimals, 8 gives 8, and 9 gives 10, with
  // wider columns to match.
  msgctl.digits = 4;
  EXPECT_EQ(xyzatom(1).line(), "     1  O      1.500000   -0.250000    0.000000    22     2     3");
  msgctl.digits = 8;
  EXPECT_EQ(xyzatom(1).line(), "     1  O      1.50000000   -0.25000000    0.00000000    22     2     3");
  msgctl.digits = 9;
  EXPECT_EQ(xyzatom(1).line(),
            "     1  O      1.5000000000   -0.2500000000    0.0000000000    22     2     3");
  atomxyz.x(1) = 1.0e9;
  msgctl.digits = 4;
  // The number needs 17 characters with 6 decimals but x has 12 columns, starting after 6 for the
  // tag, 2 blanks and 3 for the name. Overflow fills the field with asterisks instead of shifting
  // the columns after it.
  EXPECT_EQ(xyzatom(1).line().substr(11, 12), "************");

  EXPECT_EQ(xyzcount().line(), "     1");
  xyztitle.title.set("water");
  xyztitle.titlelen = 5;
  EXPECT_EQ(xyzcount().line(), "     1  water");
}

TEST_F(Coordinates, WriteThenReadGivesTheSameSystem) {
  for (const char* name : {"wbox.xyz", "rings.xyz"}) {
    SCOPED_TRACE(name);
    resetEngineState();
    rec::closeAll();
    openLog();
    read(fixture(name));
    ASSERT_TRUE(rec::open(3, path("copy.xyz"), rec::Status::Replace));
    writexyz(3);
    rec::close(3);
    // Equality to the byte requires the fixtures to be in exactly the layout that writexyz
    // produces.
    EXPECT_EQ(get("copy.xyz"), fixture(name));
  }
}

TEST_F(Coordinates, GetxyzReadsTheNewestVersion) {
  put("run.xyz", "1\n1 O 0 0 0\n");
  put("run.xyz_2", "2 newer\n1 O 0 0 0 1 2\n2 H 1 0 0 2 1\n");
  put("run.key", "DIGITS 7\n");
  // The name has no extension, and the two-atom run.xyz_2 must be chosen over the one-atom
  // run.xyz.
  getxyz(path("run"));
  EXPECT_EQ(atomxyz.n, 2);
  EXPECT_EQ(outctl.coordtype.trimmed(), "cartesian");
  EXPECT_EQ(msgctl.digits, 7);  // the keyfile came with the base name
  EXPECT_EQ(fnames.base(), path("run"));
  for (int u = 2; u <= rec::kMaxUnit; ++u) EXPECT_FALSE(rec::isOpen(u)) << u;
}

TEST_F(Coordinates, GetxyzWithoutAFileEndsTheRun) {
  EXPECT_THROW(getxyz(path("missing.xyz")), EngineFatal);
  EXPECT_NE(log().find("\n GETXYZ  --  Coordinate File not Found : " + path("missing.xyz") + "\n"),
            std::string::npos);
}

TEST_F(Coordinates, ThirtyThousandAtomsLoadAndThirtyThousandAndOneDoNot) {
  // Fills the arrays to their last entry with 10000 waters, each giving 2 bonds, 1 angle and 1
  // molecule.
  const std::string box = waterBox(kMaxAtom);
  read(box);
  ASSERT_EQ(atomxyz.n, kMaxAtom);
  attach();
  bonds();
  angles();
  torsions();
  rings();
  molecule();
  EXPECT_EQ(bondlst.nbonds, 20000);
  EXPECT_EQ(anglst.nangles, 10000);
  EXPECT_EQ(molinfo.nmolecules, 10000);
  EXPECT_EQ(links.count13(kMaxAtom), 1);  // the last hydrogen still sees its partner
  // Atom 30000 is the second hydrogen of the last water, so its partner across the oxygen is atom
  // 29999.
  EXPECT_EQ(links.list13(1, kMaxAtom), kMaxAtom - 1);

  resetEngineState();
  rec::closeAll();
  openLog();
  std::string more = box + "30001  H    1.0 1.0 1.0  2\n";
  // The count line must be raised along with the added atom, as the limit is tested on the count.
  more.replace(0, 5, "30001");
  EXPECT_THROW(read(more), EngineFatal);
  EXPECT_NE(log().find("\n READXYZ  --  The Maximum of 30000 Atoms has been Exceeded\n"), std::string::npos);
}

}  // namespace
}  // namespace mdveltor
