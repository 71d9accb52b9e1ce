/*
 * Feeds keyword lines to cutoffs() and compares the distances, tapers and switches it leaves in
 * the global cutset and hesscut with expected values. Each pass resets the engine state, sets the
 * box flag and the keys, and then calls cutoffs(), which reads these globals and takes no
 * arguments. Inconsistent settings must throw EngineFatal and write a message to the log that the
 * fixture opens, while accepted ones must leave that log empty.
 */
#include <string>

#include "keywords_test.h"
#include "mdveltor/cutoffs.h"

namespace mdveltor {
namespace {

class Cutoffs : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
  }
  // Undoes SetUp in reverse: the records are closed before the base fixture is torn down.
  void TearDown() override {
    rec::closeAll();
    EngineTest::TearDown();
  }
};

TEST_F(Cutoffs, DefaultsAndKeywords) {
  struct Case {
    const char* what;
    bool box;
    // The strings live as long as the cases array; a Case copied out of it would not keep them
    // alive.
    std::initializer_list<std::string> keys;
    // Four cut-offs, their four tapers, then the water pair. Tapers given below 1 act as
    // fractions: VDW-TAPER 0.8 with cut-off 12 gives 9.6, even though the taper key comes first.
    // Without water keys, the water pair equals the vdw pair.
    double vdw, chg, dpl, mpole, vdwt, chgt, dplt, mpolet, water, watert;
  } cases[] = {
      {"no box", false, {}, 1e12, 1e12, 1e12, 1e12, 0.9e12, 0.65e12, 0.75e12, 0.65e12, 1e12, 0.9e12},
      {"box", true, {}, 9, 9, 9, 9, 8.1, 5.85, 6.75, 5.85, 9, 8.1},
      {"cutoff and taper distances",
       true,
       {"CUTOFF 10", "TAPER 8.5"},
       10,
       10,
       10,
       10,
       8.5,
       8.5,
       8.5,
       8.5,
       10,
       8.5},
      {"taper fraction of its cut-off",
       true,
       {"VDW-TAPER 0.8", "VDW-CUTOFF 12"},
       12,
       9,
       9,
       9,
       9.6,
       5.85,
       6.75,
       5.85,
       12,
       9.6},
      {"water window", true, {"WATER-CUTOFF 6", "WATER-TAPER 0.5"}, 9, 9, 9, 9, 8.1, 5.85, 6.75, 5.85, 6, 3},
      {"empty and unreadable values change nothing",
       true,
       {"CUTOFF 7", "CUTOFF", "CUTOFF x", "TAPER"},
       7,
       7,
       7,
       7,
       6.3,
       4.55,
       5.25,
       4.55,
       7,
       6.3},
      {"truncate lifts every taper, not the cut-offs",
       true,
       {"TRUNCATE", "CUTOFF 8"},
       8,
       8,
       8,
       8,
       1e12,
       1e12,
       1e12,
       1e12,
       8,
       1e12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetEngineState();
    // Set after the reset, so that the reset cannot undo it.
    pbcbox.usebounds = c.box ? 1 : 0;
    setKeys(c.keys);
    cutoffs();
    const Cutset& s = cutset;
    EXPECT_DOUBLE_EQ(s.vdwcutoff, c.vdw);
    EXPECT_DOUBLE_EQ(s.chgcutoff, c.chg);
    EXPECT_DOUBLE_EQ(s.dplcutoff, c.dpl);
    EXPECT_DOUBLE_EQ(s.mpolecutoff, c.mpole);
    // Tapers may be products such as 0.65 * 9, so the comparison allows a few units of rounding.
    EXPECT_DOUBLE_EQ(s.vdwtaper, c.vdwt);
    EXPECT_DOUBLE_EQ(s.chgtaper, c.chgt);
    EXPECT_DOUBLE_EQ(s.dpltaper, c.dplt);
    EXPECT_DOUBLE_EQ(s.mpoletaper, c.mpolet);
    EXPECT_DOUBLE_EQ(s.watercutoff, c.water);
    EXPECT_DOUBLE_EQ(s.watertaper, c.watert);
  }
  // The log stays open across the loop, so this covers every case, the unreadable "CUTOFF x"
  // included.
  EXPECT_EQ(logText(), "");
}

TEST_F(Cutoffs, Switches) {
  pbcbox.usebounds = 1;
  setKeys({"EWALD", "EWALD-CUTOFF 7.5", "LIGHTS", "HESS-CUTOFF 3", "LONG-RANGE-VDW 4", "ANTI-TAPER-VDWX 3",
           "NEIGHBOR-LIST", "NEIGHBOR-CUT 10", "NEIGHBOR-FREQ 20"});
  cutoffs();
  EXPECT_EQ(cutset.useewald, 1);
  EXPECT_DOUBLE_EQ(cutset.ewaldcutoff, 7.5);
  EXPECT_EQ(cutset.uselights, 1);
  EXPECT_DOUBLE_EQ(hesscut.hesscutoff, 3.0);
  EXPECT_EQ(cutset.longrangevdw, 1);
  EXPECT_EQ(cutset.longrangeclass, 4);
  EXPECT_EQ(cutset.antitapervdw, 1);  // compared as a prefix
  EXPECT_EQ(cutset.antitaperclass, 3);
  EXPECT_EQ(cutset.useneighborlist, 1);
  EXPECT_EQ(cutset.neighborfreq, 20);
  EXPECT_DOUBLE_EQ(cutset.neighborcut, 10.0);

  // LONG-RANGE-VDW without a class still switches on; LONG-RANGE-VDWX is no keyword.
  resetEngineState();
  setKeys({"LONG-RANGE-VDW", "LONG-RANGE-VDWX 5"});
  cutoffs();
  EXPECT_EQ(cutset.longrangevdw, 1);
  EXPECT_EQ(cutset.longrangeclass, 0);
}

TEST_F(Cutoffs, NeighbourListWithoutFrequencyRebuildsEveryStep) {
  pbcbox.usebounds = 1;
  // The list cut-off of 10 must exceed the box default of 9, or cutoffs() would throw before the
  // frequency could be checked.
  setKeys({"NEIGHBOR-LIST", "NEIGHBOR-CUT 10"});
  cutoffs();
  EXPECT_EQ(cutset.neighborfreq, 1);
}

TEST_F(Cutoffs, InconsistentSettingsEndTheRun) {
  const std::string nbl = " CUTOFFS  --  neighborlist cutoffs must be greater than potential cutoffs";
  const std::string water = " CUTOFFS  --  water cutoffs must be smaller than other cutoffs";
  const std::string nblwater =
      " CUTOFFS  --  neighborlist cutoffs (water) must be greater than potential cutoffs, and less "
      "than standard neigborlist cutoffs.";
  // One larger cut-off is enough to fail: CHG-CUTOFF 11 exceeds the list's 10 while the others
  // stay at 9. In the last case 12 clears the list check, leaving water's 9.5 against 9 to be
  // reported.
  struct Case {
    bool fastwater;
    std::initializer_list<std::string> keys;
    std::string message;  // empty: passes
  } cases[] = {
      {false, {"NEIGHBOR-LIST"}, nbl},
      {false, {"NEIGHBOR-LIST", "NEIGHBOR-CUT 9"}, nbl},  // equal is not enough
      {false, {"NEIGHBOR-LIST", "NEIGHBOR-CUT 10"}, ""},
      {false, {"NEIGHBOR-LIST", "NEIGHBOR-CUT 10", "CHG-CUTOFF 11"}, nbl},
      {true, {"NEIGHBOR-LIST", "NEIGHBOR-CUT 10", "WATER-CUTOFF 6"}, ""},
      {true, {"NEIGHBOR-LIST", "NEIGHBOR-CUT 10", "WATER-CUTOFF 6", "NEIGHBOR-WATER-CUT 5"}, nblwater},
      {true, {"NEIGHBOR-LIST", "NEIGHBOR-CUT 10", "WATER-CUTOFF 6", "NEIGHBOR-WATER-CUT 11"}, nblwater},
      {true, {"NEIGHBOR-LIST", "NEIGHBOR-CUT 12", "WATER-CUTOFF 9.5"}, water},
  };
  for (const Case& c : cases) {
    // Labels the case by its last key, so keys must not be empty.
    SCOPED_TRACE(*(c.keys.end() - 1));
    resetEngineState();
    // Reopening gives each case an empty log; text left by a failing case would break the
    // comparisons below, which start at the first character.
    rec::closeAll();
    openLog();
    pbcbox.usebounds = 1;
    mutrange.fastwater = c.fastwater ? 1 : 0;
    setKeys(c.keys);
    if (c.message.empty()) {
      EXPECT_NO_THROW(cutoffs());
      EXPECT_EQ(logText(), "");
    } else {
      EXPECT_THROW(cutoffs(), EngineFatal);
      // The 2 counts the newlines around the message; anything logged after them is ignored.
      EXPECT_EQ(logText().substr(0, c.message.size() + 2), "\n" + c.message + "\n");
    }
  }
}

}  // namespace
}  // namespace mdveltor
