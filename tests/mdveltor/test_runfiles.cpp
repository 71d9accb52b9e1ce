// Whole runs through dynamic() with a recording shell: the order of the
// callbacks over a three-frame run, the files it leaves, and continuity: a
// run of 2F steps and a run of F steps resumed for F more write the same
// frames byte for byte and the same restart file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mdveltor/dynfile.h"
#include "run_test.h"

namespace mdveltor {
namespace {

inline std::vector<std::string> g_order;

std::string leaf(const char* name, int length) {
  std::string s(name, strnlen(name, static_cast<std::size_t>(length)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.substr(s.rfind('/') + 1);
}

class RunFilesTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    g_order.clear();
    ShellCallbacks cb = shellCallbacks();
    cb.LogEngineLine = [](const char*, int) { g_order.push_back("LogEngineLine"); };
    cb.NoOp = [](const double*, const double*, const double*, const double*) { g_order.push_back("NoOp"); };
    cb.AppendChecksum = [](const char* name, int length) {
      g_order.push_back("AppendChecksum " + leaf(name, length));
      return 1;
    };
    // The shell's archive in short: the frame appended to <base>.arc, then
    // deleted.
    cb.AddToArc = [](const int*, const char* name, int length) {
      std::string file(name, strnlen(name, static_cast<std::size_t>(length)));
      g_order.push_back("AddToArc " + leaf(name, length));
      const std::string arc = file.substr(0, file.rfind('-')) + ".arc";
      std::FILE* in = std::fopen(file.c_str(), "rb");
      std::FILE* out = std::fopen(arc.c_str(), "ab");
      char buf[8192];
      std::size_t got;
      while (in && out && (got = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, got, out);
      if (in) std::fclose(in);
      if (out) std::fclose(out);
      std::remove(file.c_str());
      return 1;
    };
    cb.FrameCompleted = [](const int* frame, const char*, int) {
      g_order.push_back("FrameCompleted " + std::to_string(*frame));
    };
    setShellCallbacks(cb);
  }

  // Runs A (2F steps) and B (F steps, then resumed for F) of the same unit
  // and compares their archives and final restart files.
  void continuity(const std::vector<std::string>& keys, int f, double dtfs, bool villin = false) {
    auto make = [&](const std::string& base) {
      if (villin)
        unit(base, keys, joinedLines(fixtureLines("villin.xyz")), joinedLines(fixtureLines("villin.prm")));
      else
        waterUnit(base, keys);
    };
    const double dtdump = f * dtfs * 0.001;
    make("a");
    ASSERT_TRUE(run("a", 2 * f, dtfs, dtdump, 300.0)) << get("a.log");
    resetEngineState();
    setShellCallbacks(callbacks_);
    make("b");
    ASSERT_TRUE(run("b", f, dtfs, dtdump, 300.0)) << get("b.log");
    resetEngineState();
    setShellCallbacks(callbacks_);
    ASSERT_TRUE(run("b", f, dtfs, dtdump, 300.0)) << get("b.log");
    EXPECT_EQ(fnames.priorframes, 1);
    const std::string arcA = get("a.arc"), arcB = get("b.arc");
    ASSERT_FALSE(arcA.empty());
    EXPECT_EQ(arcA.substr(0, arcA.size() / 2), arcB.substr(0, arcB.size() / 2));
    EXPECT_TRUE(arcA == arcB) << "frame 2 differs";
    const std::string dynA = get("a.dyn"), dynB = get("b.dyn");
    ASSERT_FALSE(dynA.empty());
    EXPECT_TRUE(dynA == dynB) << "restart files differ";
  }
  void SetUpCallbacks() { callbacks_ = shellCallbacks(); }
  ShellCallbacks callbacks_;
};

TEST_F(RunFilesTest, CallbackOrderOfAThreeFrameRun) {
  waterUnit("a", {"archive"});
  ASSERT_TRUE(run("a", 30, 1.0, 0.01, 300.0)) << get("a.log");
  std::vector<std::string> want(5, "LogEngineLine");
  for (int step = 1; step <= 30; ++step) {
    want.push_back("NoOp");
    if (step == 30) want.push_back("AppendChecksum a.bed");
    if (step % 10 == 0) {
      want.push_back("AddToArc a-000" + std::to_string(step / 10) + ".arf");
      want.push_back("AppendChecksum a.dyn.tmp");
      want.push_back("FrameCompleted " + std::to_string(step / 10));
    }
  }
  want.push_back("LogEngineLine");
  EXPECT_EQ(g_order, want);

  // The files of the run, each headed by the frame identifier.
  const std::string id = "1-2-3-FF:" + std::string(51, ' ');
  const std::vector<std::string> dyn = lines("a.dyn");
  EXPECT_EQ(dyn[0], id + "0003");
  EXPECT_EQ(dyn[1], " Number of Atoms and Title :");
  EXPECT_EQ(dyn[2], "   192  lattice water 64");
  EXPECT_EQ(dyn[3], " Periodic Box Dimensions :");
  EXPECT_EQ(dyn[4].substr(0, 26), "   0.12420000000000000D+02");
  EXPECT_EQ(dyn[5].substr(0, 26), "   0.90000000000000000D+02");
  EXPECT_EQ(dyn[6], " Current Atomic Positions :");
  EXPECT_EQ(dyn[7 + 192], " Current Atomic Velocities :");
  EXPECT_EQ(dyn[8 + 2 * 192], " Current Atomic Accelerations :");
  EXPECT_EQ(dyn[9 + 3 * 192], " Previous Atomic Accelerations :");
  const std::vector<std::string> arc = lines("a.arc");
  ASSERT_EQ(arc.size(), 3u * (2 + 192));
  EXPECT_EQ(arc[0], id + "0001");
  EXPECT_EQ(arc[1], "   192  lattice water 64");
  EXPECT_EQ(arc[2].substr(0, 11), "     1  OW ");
  EXPECT_EQ(arc[2].size(), 11u + 36u + 18u);
  EXPECT_EQ(arc[2 * 194], id + "0003");
  const std::vector<std::string> bed = lines("a.bed");
  EXPECT_EQ(bed[0], id + "0003");
  EXPECT_EQ(bed[1], "VDate_Tue-Feb__3_16:54:40__2004");
  EXPECT_EQ(bed[2], "RunVariables");
  EXPECT_EQ(bed[3], "SetNStep                         30");
}

TEST_F(RunFilesTest, VerletRigidWaterContinuesBitForBit) {
  SetUpCallbacks();
  continuity({"archive", "rattle water"}, 25, 2.0);
}

TEST_F(RunFilesTest, StochasticExtendedRunContinuesBitForBit) {
  // The frictions are refreshed every 100 steps: the resumed run starts at
  // step 31, between two refreshes, with the frictions of the restart file.
  SetUpCallbacks();
  continuity({"archive", "integrate stochastic", "extend", "randomseed 31415", "friction 20"}, 30, 1.0);
}

TEST_F(RunFilesTest, PistonRunsContinueBitForBit) {
  // The piston's first step in the resumed process takes its thermostat
  // temperature from the restored velocities and its volume from the
  // restored box: both what the uninterrupted run carried on.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"NPT, molecular scaling, weak coupling",
       {"archive", "rattle water", "ensemble NPT", "molecular-scaling", "molecular-virial",
        "piston-mass 0.0005", "applied-pressure 500", "tau-temperature 0.1"}},
      {"NPT, atomic scaling, reassignment every 10 steps",
       {"archive", "ensemble NPT", "temperature-assign", "tau-temperature 0.01", "extend", "randomseed 2718",
        "piston-mass 0.001"}},
      {"NPH, atomic scaling", {"archive", "rattle water", "ensemble NPH"}},
  };
  SetUpCallbacks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetEngineState();
    setShellCallbacks(callbacks_);
    for (const char* f : {"a.dyn", "a.arc", "b.dyn", "b.arc"}) std::remove(path(f).c_str());
    continuity(c.keys, 15, 1.0);
    EXPECT_NE(ensbl.volspeed, 0.0);
  }
}

TEST_F(RunFilesTest, FreeEnergyNeighborListRunContinuesBitForBit) {
  // The list is rebuilt every 4 steps (at steps 1, 5, 9, 13 ...): the
  // resumed run starts at step 11 with the list built at step 9 and
  // rebuilds it at step 13.
  SetUpCallbacks();
  continuity({"archive", "deltag", "mutate-in 3", "lambda 0.5 0 0.5 0", "neighbor-list", "neighbor-cut 6.2",
              "neighbor-freq 4", "ensemble NVT", "randomseed 7"},
             10, 1.0);
}

TEST_F(RunFilesTest, StochasticRunWithoutFrictionsInTheFileStillResumes) {
  // A restart file without the friction section (as written by an older
  // build): the frictions are computed at the first step of the resumed run.
  SetUpCallbacks();
  waterUnit("c", {"archive", "integrate stochastic", "extend", "randomseed 31415", "friction 20"});
  ASSERT_TRUE(run("c", 10, 1.0, 0.01, 300.0));
  std::string dyn = get("c.dyn");
  dyn = dyn.substr(0, dyn.find(std::string(kDynFrictionTitle)));
  put("c.dyn", dyn);
  resetEngineState();
  setShellCallbacks(callbacks_);
  ASSERT_TRUE(run("c", 10, 1.0, 0.01, 300.0)) << get("c.log");
  EXPECT_EQ(fnames.priorframes, 1);
  EXPECT_EQ(lines("c.arc").size(), 2u * 194u);
}

TEST_F(RunFilesTest, StopRequestEndsTheRunAfterTheNextArchivedFrame) {
  waterUnit("s", {"archive"});
  put("s.end", "");
  EXPECT_FALSE(run("s", 30, 1.0, 0.01, 300.0));
  EXPECT_EQ(lines("s.arc").size(), 194u);
  EXPECT_EQ(g_order.back(), "FrameCompleted 1");
  EXPECT_TRUE(logHas("s", " Molecular Dynamics run Terminating due to User Request"));
}

}  // namespace
}  // namespace mdveltor
