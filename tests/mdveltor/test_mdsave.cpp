// Frame saving: the callbacks of each saved frame in their order, frame-file
// names in both archive modes, the frame and velocity layouts, the stop
// request, the coordinate dump and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "frames_test.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/readxyz.h"
#include "platform/recordfile.h"

namespace mdveltor {
namespace {

class MdsaveTest : public FramesTest {
 protected:
  // Steps 1..last with frames every `interval` steps.
  void run(int last, int interval) {
    mdctl.iwrite = interval;
    mdctl.nsteps = last;
    for (int step = 1; step <= last; ++step) {
      mdctl.currentstep = step;
      frameid(fnames.priorframes + step / interval);
      mdsave(0.0, 0.0);
    }
  }
};

TEST_F(MdsaveTest, ArchiveModeCallbackOrder) {
  system(3);
  outctl.archive = 1;
  run(35, 10);
  const std::vector<std::string> want = {
      "AddToArc run-0001.arf 12 draw 4",   "AppendChecksum run.dyn.tmp 11",
      "FrameCompleted 1 Finished a frame", "AddToArc run-0002.arf 12 draw 4",
      "AppendChecksum run.dyn.tmp 11",     "FrameCompleted 2 Finished a frame",
      "AddToArc run-0003.arf 12 draw 4",   "AppendChecksum run.dyn.tmp 11",
      "FrameCompleted 3 Finished a frame"};
  EXPECT_EQ(g_calls, want);
  // The archive holds the three frames; the restart file counts three.
  const std::vector<std::string> arc = lines("frames.arc");
  ASSERT_EQ(arc.size(), 3u * 5u);
  EXPECT_EQ(arc[0].substr(60), "0001");
  EXPECT_EQ(arc[10].substr(60), "0003");
  EXPECT_EQ(get("run.dyn").substr(60, 4), "0003");
  EXPECT_FALSE(exists("run-0003.arf"));
}

TEST_F(MdsaveTest, FrameFileLayout) {
  system(3);
  g_addToArcResult = 0;  // the frame file stays where the shell found it
  outctl.archive = 1;
  // A frame that cannot be archived ends the run as a local failure before
  // the restart file moves on to it: a later start computes it again.
  EXPECT_THROW(run(10, 10), EngineFatal);
  EXPECT_EQ(g_localCalls, 1);
  EXPECT_EQ(g_faultyCalls, 0);
  EXPECT_EQ(g_localReason, "MDSAVE  --  Frame 0001 could not be Archived");
  EXPECT_FALSE(exists("run.dyn"));
  const std::vector<std::string> l = lines("run-0001.arf");
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "1-2-3-FF:" + std::string(51, ' ') + "0001");
  EXPECT_EQ(l[1], "     3  test chain");
  EXPECT_EQ(l[2], "     1  OW     1.583333   -0.500000    0.666667     2     2");
  EXPECT_EQ(l[3], "     2  HW     2.833333   -1.000000    0.500000     1     1     3");
  EXPECT_NE(get("t.log").find(" MDSAVE  --  Frame 0001 could not be Archived"), std::string::npos);
  EXPECT_EQ(g_calls.back(), "AddToArc run-0001.arf 12 draw 4");
}

TEST_F(MdsaveTest, MoreDigitsWidenOnlyTheCoordinates) {
  system(2);
  msgctl.digits = 8;
  run(5, 5);
  const std::vector<std::string> l = lines("run.0001");
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].size(), 64u);
  EXPECT_EQ(l[2], "     1  OW     1.58333333   -0.49999999    0.66666667     2     2");
}

// A frame of the same atoms as the last one is its lines with the new
// coordinates; after any change to the atoms or the layout each frame still
// reads exactly as the coordinate layout writes its atoms.
TEST_F(MdsaveTest, EachFrameIsTheCoordinateLayoutOfItsAtoms) {
  system(4);
  mdctl.iwrite = 1;
  struct Change {
    const char* what;
    std::function<void()> apply;
  } changes[] = {
      {"first frame", [] {}},
      {"coordinates only", [] {}},
      {"coordinates again", [] {}},
      {"a type", [] { atomxyz.type(2) = 117; }},
      {"a name", [] { atprops.name(3).set("CA"); }},
      {"an attached atom", [] { links.attached(1, 4) = 1; }},
      {"one attached atom fewer", [] { links.nattached(4) = 0; }},
      {"more digits", [] { msgctl.digits = 9; }},
      {"an atom fewer", [] { atomxyz.n = 3; }},
      {"the atom back", [] { atomxyz.n = 4; }},
      {"coordinates at the last digits", [] {}},
  };
  int frame = 0;
  for (const Change& c : changes) {
    c.apply();
    ++frame;
    // Both signs, one to four digits before the point, the rounding of the
    // last decimal either way.
    for (int i = 1; i <= 4; ++i) {
      atomxyz.x(i) = (frame % 2 == 0 ? -1.0 : 1.0) * (1.0 + i) * std::pow(10.0, (frame + i) % 4) / 3.0;
      atomxyz.y(i) = -atomxyz.x(i) / 7.0 + 0.0000005 * frame;
      atomxyz.z(i) = 9999.9999994 - 1111.0 * i * frame / 3.0;
    }
    mdctl.currentstep = frame;
    frameid(frame);
    mdsave(0.0, 0.0);
    std::string want = std::string(mdctl.frameid.view()) + "\n" + xyzcount().line() + "\n";
    for (int i = 1; i <= atomxyz.n; ++i) {
      xyzatomLine(i, want);
      want += '\n';
    }
    EXPECT_EQ(get("run." + frameNumberText(frame)), want) << c.what;
  }
}

TEST_F(MdsaveTest, PlainModeKeepsFilesAndVersionsThem) {
  system(2);
  put("run.0001", "older\n");
  run(20, 10);
  EXPECT_EQ(get("run.0001"), "older\n");
  EXPECT_EQ(lines("run.0001_2")[0].substr(60), "0001");
  EXPECT_EQ(lines("run.0002")[0].substr(60), "0002");
  const std::vector<std::string> want = {"AppendChecksum run.dyn.tmp 11", "FrameCompleted 1 Finished a frame",
                                         "AppendChecksum run.dyn.tmp 11",
                                         "FrameCompleted 2 Finished a frame"};
  EXPECT_EQ(g_calls, want);
}

TEST_F(MdsaveTest, ResumedRunNumbersFromPriorFrames) {
  system(2);
  outctl.archive = 1;
  fnames.priorframes = 12;
  run(10, 10);
  EXPECT_EQ(g_calls.front(), "AddToArc run-0013.arf 12 draw 3");
  EXPECT_EQ(lines("frames.arc")[0].substr(60), "0013");
  EXPECT_EQ(g_calls.back(), "FrameCompleted 1 Finished a frame");
  EXPECT_EQ(frameNumberText(12345), "12345");
  EXPECT_EQ(frameNumberText(7), "0007");
}

TEST_F(MdsaveTest, VelocityFrame) {
  system(3);
  mdopts.savevelocity = 1;
  run(10, 10);
  const std::vector<std::string> v = lines("run.0001v");
  const std::vector<std::string> f = lines("run.0001");
  EXPECT_EQ(v.size() + 1, f.size());
  EXPECT_EQ(v[0], "     3  test chain");
  // velocities 0.1 j - 1 / (1 + j + 0.3)
  EXPECT_EQ(v[1], "     1  OW    -0.334783D+00   -0.103030D+00    0.674419D-01");
  ASSERT_EQ(v[1].size(), 59u);
}

TEST_F(MdsaveTest, StopRequestEndsRightAfterTheNextFrame) {
  system(2);
  outctl.archive = 1;
  mdctl.iwrite = 10;
  for (int step = 1; step <= 30; ++step) {
    if (step == 13) put("run.end", "");
    mdctl.currentstep = step;
    frameid(step / 10);
    if (step < 20) {
      mdsave(0.0, 0.0);
      continue;
    }
    EXPECT_THROW(mdsave(0.0, 0.0), EngineFatal);
    break;
  }
  EXPECT_EQ(mdctl.currentstep, 20);
  EXPECT_EQ(g_calls.back(), "FrameCompleted 2 Finished a frame");
  EXPECT_EQ(lines("frames.arc").size(), 2u * 4u);
  EXPECT_EQ(get("run.dyn").substr(60, 4), "0002");
  EXPECT_NE(logText().find("\n Molecular Dynamics run Terminating due to User Request\n"), std::string::npos);
}

TEST_F(MdsaveTest, FrameFileThatCannotBeWrittenEndsTheRun) {
  system(2);
  outctl.archive = 1;
  fnames.basename = "nowhere/run.xyz";
  fnames.baselen = 11;
  mdctl.iwrite = 1;
  mdctl.currentstep = 1;
  EXPECT_THROW(mdsave(0.0, 0.0), EngineFatal);
  EXPECT_NE(logText().find(" MDSAVE  --  Unable to Write the Frame File nowhere/run-0001.arf"),
            std::string::npos);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(MdsaveTest, LongBaseNamesReachTheShellWhole) {
  const std::string base = dir_ + "/" + std::string(60 - dir_.size() - 1, 'b');
  system(2, base);
  outctl.archive = 1;
  run(1, 1);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0], "AddToArc " + base + "-0001.arf 69 draw 3");
  EXPECT_EQ(g_calls[1], "AppendChecksum " + base + ".dyn.tmp 68");
}

TEST_F(MdsaveTest, CoordinateDump) {
  system(2);
  frameid(4);
  prterr();
  prterr();
  EXPECT_EQ(lines("run.err")[0].substr(60), "0004");
  EXPECT_EQ(lines("run.err").size(), 4u);
  EXPECT_TRUE(exists("run.err_2"));
  outctl.coordtype.set("none");
  prterr();
  EXPECT_EQ(get("run.err_3"), "");
}

}  // namespace
}  // namespace mdveltor
