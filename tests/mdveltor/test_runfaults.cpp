// Whole runs under interruption and under bad conditions: a unit resumed from
// its restart file after frames 3 and 6 writes the frames and the statistics
// file of the uninterrupted run byte for byte (stochastic dynamics, the
// reassigning thermostat, correlations with EXTEND, step totals beyond the
// int range); a run that blows up or is given a temperature below 0 ends as
// a faulty unit before any bad value reaches a frame; the statistics of a
// weak-coupling box report the box's motion whatever the piston mass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "mdveltor/dynamics.h"
#include "mdveltor/dynfile.h"
#include "run_test.h"

namespace mdveltor {
namespace {

constexpr int kInterval = 7;  // steps per frame: 7 fs at 1 fs
constexpr int kFrames = 10;
constexpr int kSteps = kInterval * kFrames;
constexpr double kDtDump = 0.007;  // ps

class WholeRunTest : public RunTest {
 protected:
  // The 27-water fixture box as a unit.
  void wboxUnit(const std::string& base, const std::vector<std::string>& keys) {
    std::vector<std::string> k;
    for (const std::string& l : fixtureLines("wbox.key"))
      if (l.rfind("PARAMETERS", 0) != 0) k.push_back(l);
    k.insert(k.end(), keys.begin(), keys.end());
    unit(base, k, joinedLines(fixtureLines("wbox.xyz")), joinedLines(fixtureLines("wbox.prm")));
  }
  // A new process on the same files: the engine starts from nothing.
  void newProcess() {
    resetEngineState();
    g_steps.clear();
  }
  // Runs the unit as processes that are cut off after the given frames: each
  // process is given the steps the shell gives it (the unit's steps less the
  // saved frames' steps) and ends a few steps after its last frame, as a
  // killed one would, except the last, which runs to the end.
  void runInterrupted(const std::string& base, const std::vector<int>& cutAfterFrames) {
    int saved = 0;
    for (int cut : cutAfterFrames) {
      newProcess();
      // Cut off a few steps past frame `cut`: run only that far.
      const int steps = (cut - saved) * kInterval + 4;
      ASSERT_TRUE(run(base, steps, 1.0, kDtDump, 300.0)) << get(base + ".log");
      ASSERT_EQ(get(base + ".dyn").substr(60, 4), frameNumberText(cut));
      saved = cut;
    }
    newProcess();
    ASSERT_TRUE(run(base, kSteps - saved * kInterval, 1.0, kDtDump, 300.0)) << get(base + ".log");
  }
  std::string frame(const std::string& base, int k) { return get(base + "." + frameNumberText(k)); }
};

struct ResumeCase {
  const char* what;
  std::vector<std::string> keys;
};

// Every case resumes after frames 3 and 6. Without the generator state in
// the restart file the stochastic and reassigning runs draw other numbers;
// counted on the process's own steps the reassignment, the frictions and the
// correlation samples fall on other steps (and an extended correlation run
// refuses its own restart file); the statistics file counts the whole unit.
const ResumeCase kResumeCases[] = {
    {"stochastic dynamics without EXTEND", {"integrate stochastic", "friction 20", "randomseed 5"}},
    {"reassigning thermostat without EXTEND",
     {"ensemble NVT", "temperature-assign", "tau-temperature 0.01", "randomseed 3"}},
    {"correlations with EXTEND",
     {"ensemble NVT", "temperature-assign", "tau-temperature 0.01", "randomseed 3", "correlate", "extend",
      "bedfile-corr-skip 5"}},
    {"step totals beyond the int range with EXTEND",
     {"ensemble NVT", "temperature-assign", "tau-temperature 0.01", "randomseed 3", "extend",
      "totnstep 2147483600"}},
};

TEST_F(WholeRunTest, ResumedUnitWritesTheUninterruptedRunsFilesByteForByte) {
  for (const ResumeCase& c : kResumeCases) {
    SCOPED_TRACE(c.what);
    newProcess();
    wboxUnit("a", c.keys);
    ASSERT_TRUE(run("a", kSteps, 1.0, kDtDump, 300.0)) << get("a.log");
    wboxUnit("b", c.keys);
    runInterrupted("b", {3, 6});
    for (int k = 1; k <= kFrames; ++k) {
      ASSERT_FALSE(frame("a", k).empty()) << k;
      EXPECT_EQ(frame("b", k), frame("a", k)) << "frame " << k;
    }
    EXPECT_FALSE(std::filesystem::exists(path("a." + frameNumberText(kFrames + 1))));
    EXPECT_FALSE(std::filesystem::exists(path("b." + frameNumberText(kFrames + 1))));
    ASSERT_FALSE(get("a.bed").empty());
    EXPECT_EQ(get("b.bed"), get("a.bed"));
    // The unit's engine log holds the runs of all three processes.
    const std::string log = get("b.log");
    int runs = 0;
    for (std::size_t p = log.find("Final Values over the last"); p != std::string::npos;
         p = log.find("Final Values over the last", p + 1))
      ++runs;
    EXPECT_EQ(runs, 3) << log;
    for (const std::string base : {"a", "b"}) {
      std::filesystem::remove(path(base + ".dyn"));
      std::filesystem::remove(path(base + ".log"));
      for (int k = 1; k <= kFrames; ++k) std::filesystem::remove(path(base + "." + frameNumberText(k)));
    }
  }
}

// The statistics file of a unit counts the unit's steps whichever process
// took them: set and total steps, and beyond the int range.
TEST_F(WholeRunTest, StatisticsFileCountsTheWholeUnit) {
  wboxUnit("b", {"extend", "totnstep 2147483600"});
  runInterrupted("b", {4});
  const std::string bed = get("b.bed");
  EXPECT_NE(bed.find("\nSetNStep                         70\n"), std::string::npos) << bed;
  EXPECT_NE(bed.find("\nTotNStep                 2147483670\n"), std::string::npos) << bed;
}

// Each saved frame holds only finite numbers.
bool allFinite(const std::string& text) {
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end != p) {
      if (!std::isfinite(v)) return false;
      p = end;
    } else {
      ++p;
    }
  }
  return true;
}

TEST_F(WholeRunTest, BlownUpRunEndsAsFaultyBeforeABadFrame) {
  wboxUnit("w", {"ensemble NVE"});
  EXPECT_FALSE(run("w", 400, 20.0, 0.04, 300.0));
  EXPECT_EQ(g_faultyCalls, 1);
  const std::string log = get("w.log");
  EXPECT_NE(log.find(" MDSTAT  --  Energy or Coordinates are not Finite at Step "), std::string::npos) << log;
  // No frame, restart or statistics file holds a value that is not finite.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("w.", 0) != 0 || name == "w.log" || name == "w.key" || name == "w.xyz" || name == "w.prm")
      continue;
    EXPECT_TRUE(allFinite(get(name))) << name;
  }
}

// The restart file a blown-up run used to leave behind (its values not
// numbers) ends the resumed run as a faulty unit, not with a frame of them.
TEST_F(WholeRunTest, RestartFileWithValuesThatAreNotNumbersEndsTheRun) {
  wboxUnit("n", {"ensemble NVE"});
  ASSERT_TRUE(run("n", kInterval, 1.0, kDtDump, 300.0)) << get("n.log");
  for (const std::string word : {"NaN", "nan", "Infinity", "-inf"}) {
    SCOPED_TRACE(word);
    std::string dyn = get("n.dyn");
    const std::size_t at = dyn.find(" Current Atomic Positions :\n");
    ASSERT_NE(at, std::string::npos);
    const std::size_t value = dyn.find('\n', at) + 1;
    dyn.replace(value, 26, std::string(26 - word.size(), ' ') + word);
    put("m.dyn", dyn);
    newProcess();
    g_faultyCalls = 0;
    wboxUnit("m", {"ensemble NVE"});
    EXPECT_FALSE(run("m", kInterval, 1.0, kDtDump, 300.0));
    EXPECT_EQ(g_faultyCalls, 1);
    EXPECT_FALSE(std::filesystem::exists(path("m.0002"))) << get("m.log");
    std::filesystem::remove(path("m.dyn"));
    std::filesystem::remove(path("m.log"));
  }
}

TEST_F(WholeRunTest, TemperatureBelowZeroOrNotFiniteIsRefused) {
  for (double t :
       {-1.0, -1e-9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(t);
    newProcess();
    g_faultyCalls = 0;
    wboxUnit("w", {"ensemble NVT"});
    EXPECT_FALSE(run("w", 7, 1.0, kDtDump, t));
    EXPECT_EQ(g_faultyCalls, 1);
    EXPECT_NE(get("w.log").find(" DYNAMIC  --  Temperature must be a Finite Value of at least 0 K; "),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("w.dyn")));
  }
  // 0 K stays a valid bath.
  newProcess();
  wboxUnit("z", {});
  EXPECT_TRUE(run("z", 7, 1.0, kDtDump, 0.0)) << get("z.log");
}

// The weak-coupling barostat moves the box whatever the piston mass says:
// PISTON-MASS 0 (a fixed volume for the piston) leaves its density and
// volume deviations in place.
TEST_F(WholeRunTest, WeakCouplingBoxReportsItsVolumeDeviation) {
  wboxUnit("p", {"ensemble NPT", "berensen-pressure", "piston-mass 0", "tau-pressure 0.1"});
  ASSERT_TRUE(run("p", 40, 1.0, 0.02, 300.0)) << get("p.log");
  const std::string bed = get("p.bed");
  for (const std::string label : {"\nDensity", "\nVolume"}) {
    const std::size_t at = bed.find(label);
    ASSERT_NE(at, std::string::npos) << bed;
    const std::string line = bed.substr(at + 1, bed.find('\n', at + 1) - at - 1);
    const double deviation = std::strtod(line.c_str() + line.size() - 26, nullptr);
    EXPECT_GT(deviation, 0.0) << line;
  }
}

}  // namespace
}  // namespace mdveltor
