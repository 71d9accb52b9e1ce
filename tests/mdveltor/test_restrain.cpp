/*
 * Feeds keyword lines to restrain() and checks what it leaves in the shared globals rstlist and
 * termsw. The fixture opens the log and places twelve atoms, setKeys() then supplies the input,
 * and restrain() must run after both because default targets come from the current coordinates.
 * Accepted input is judged by the stored atoms, bounds and forces, and unusable lines by the
 * switched-off term. Rejected input must throw EngineFatal with its message first in the log.
 */
#include <cmath>
#include <string>

#include "keywords_test.h"
#include "mdveltor/numeric.h"
#include "mdveltor/restrain.h"

namespace mdveltor {
namespace {

class Restrain : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
    // 12 atoms on a helix so that distances and dihedrals are all different.
    atomxyz.n = 12;
    for (int i = 1; i <= 12; ++i) {
      atomxyz.x(i) = 2.0 * std::cos(1.1 * i);
      atomxyz.y(i) = 2.0 * std::sin(1.1 * i);
      atomxyz.z(i) = 0.7 * i;
    }
    // Starts switched on, so a test can tell whether restrain() left the term alone or cleared it.
    termsw.use(kRestraintTerm) = 1;
  }
  void TearDown() override {
    rec::closeAll();
    EngineTest::TearDown();
  }
};

TEST_F(Restrain, DistanceRestraints) {
  // With the last two atoms 0, geometry() yields the 3-7 distance, the expected value for both
  // bounds when none can be read.
  const double start = geometry(3, 7, 0, 0);
  struct Case {
    const char* line;
    double low, high, force;
  } cases[] = {
      {"RESTRAIN-DISTANCE 3 7", start, start, 100},
      {"RESTRAIN-DISTANCE 3 7 5.0", 5, 5, 100},
      {"RESTRAIN-DISTANCE 3 7 5.0 6.0 20", 5, 6, 20},
      {"RESTRAIN-DISTANCE 3 7 x 6.0", start, start, 100},  // unreadable lower: the current distance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    setKeys({c.line});
    restrain();
    // The cases share one fixture without a reset between them, so the count must start over on
    // each call instead of growing.
    EXPECT_EQ(rstlist.ndistrest, 1);
    EXPECT_EQ(rstlist.distatoms(1), 3);
    EXPECT_EQ(rstlist.distatoms(2), 7);
    EXPECT_DOUBLE_EQ(rstlist.distlow, c.low);
    EXPECT_DOUBLE_EQ(rstlist.disthigh, c.high);
    EXPECT_DOUBLE_EQ(rstlist.distforce, c.force);
    EXPECT_EQ(termsw.use(kRestraintTerm), 1);
  }
}

TEST_F(Restrain, DihedralRestraints) {
  const double start = geometry(1, 2, 3, 4);
  struct Case {
    const char* line;
    double low, high, force;
  } cases[] = {
      {"RESTRAIN-DIHEDRAL 1 2 3 4 190 200", -170, -160, 1},
      {"RESTRAIN-DIHEDRAL 1 2 3 4", start, start, 1},
      {"RESTRAIN-DIHEDRAL 1 2 3 4 -10 30 5", -10, 30, 5},
      {"RESTRAIN-DIHEDRAL 1 2 3 4 1090 -1090", 10, -10, 1},  // any size comes into range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    setKeys({c.line});
    restrain();
    EXPECT_EQ(rstlist.ndihrest, 1);
    EXPECT_EQ(rstlist.dihatoms(4), 4);
    // Bounds are brought into range by whole turns: 190 - 360 = -170, and 1090 - 3 * 360 = 10.
    // Each is wrapped by itself and the pair is not sorted, so 1090 -1090 ends with low 10 above
    // high -10.
    EXPECT_NEAR(rstlist.dihlow, c.low, 1e-12);
    EXPECT_NEAR(rstlist.dihhigh, c.high, 1e-12);
    EXPECT_DOUBLE_EQ(rstlist.dihforce, c.force);
  }
}

TEST_F(Restrain, PositionBasinAndWall) {
  setKeys({"RESTRAIN-POSITION 12", "BASIN 5.0 2.0", "WALL 25"});
  restrain();
  EXPECT_EQ(rstlist.nposrest, 1);
  EXPECT_EQ(rstlist.posatom, 12);
  EXPECT_EQ(rstlist.posx, 0.0);  // the origin, not the atom's position
  EXPECT_EQ(rstlist.posradius, 0.0);
  EXPECT_EQ(rstlist.posforce, 100.0);
  EXPECT_EQ(rstlist.usebasin, 1);
  // The depth is given as 5.0 but stored negated.
  EXPECT_EQ(rstlist.basindepth, -5.0);
  EXPECT_EQ(rstlist.basinwidth, 2.0);
  EXPECT_EQ(rstlist.usewall, 1);
  EXPECT_EQ(rstlist.wallradius, 25.0);

  // A basin without a width and a wall of radius 0 both count as off, and the flags set by the
  // first call must be cleared again.
  setKeys({"RESTRAIN-POSITION 2 1.0 2.0 3.0 0.5 7", "BASIN 5.0", "WALL 0"});
  restrain();
  EXPECT_EQ(rstlist.posz, 3.0);
  EXPECT_EQ(rstlist.posradius, 0.5);
  EXPECT_EQ(rstlist.posforce, 7.0);
  EXPECT_EQ(rstlist.usebasin, 0);
  EXPECT_EQ(rstlist.usewall, 0);
}

TEST_F(Restrain, NothingRequestedSwitchesTheTermOff) {
  setKeys({"RESTRAIN-POSITION", "RESTRAIN-DISTANCE 3", "BASIN 0 2", "WALL -1"});
  restrain();  // lines without atoms are ignored
  EXPECT_EQ(rstlist.nposrest + rstlist.ndistrest + rstlist.ndihrest, 0);
  EXPECT_EQ(termsw.use(kRestraintTerm), 0);
}

TEST_F(Restrain, BadRestraintsEndTheRun) {
  struct Case {
    std::initializer_list<std::string> keys;
    std::string message;
  } cases[] = {
      {{"RESTRAIN-DISTANCE 1 2", "RESTRAIN-DISTANCE 3 4"},
       " RESTRAIN  --  Too many Distance Restraints; Increase MAXFIX"},
      {{"RESTRAIN-POSITION 1", "RESTRAIN-POSITION 2"},
       " RESTRAIN  --  Too many Position Restraints; Increase MAXFIX"},
      {{"RESTRAIN-DIHEDRAL 1 2 3 4", "RESTRAIN-DIHEDRAL 2 3 4 5"},
       " RESTRAIN  --  Too many Torsional Restraints; Increase MAXFIX"},
      {{"RESTRAIN-DISTANCE 3 13"}, " RESTRAIN  --  Atom    13 of a Restraint is not in the System"},
      {{"RESTRAIN-POSITION 0"}, " RESTRAIN  --  Atom     0 of a Restraint is not in the System"},
      {{"RESTRAIN-DIHEDRAL 1 2 -3 4 10"}, " RESTRAIN  --  Atom    -3 of a Restraint is not in the System"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The previous case threw partway through, so state and log are renewed; the atom count is
    // then set again, making 13 the first number out of range.
    resetEngineState();
    rec::closeAll();
    openLog();
    atomxyz.n = 12;
    setKeys(c.keys);
    EXPECT_THROW(restrain(), EngineFatal);
    // The 2 extra characters are the newlines around the message; later log text is not compared.
    EXPECT_EQ(logText().substr(0, c.message.size() + 2), "\n" + c.message + "\n");
    // Of two restraints of a kind the first is kept, the second never stored.
    if (c.keys.size() == 2) {
      EXPECT_EQ(rstlist.ndistrest + rstlist.nposrest + rstlist.ndihrest, 1);
    }
  }
}

}  // namespace
}  // namespace mdveltor
