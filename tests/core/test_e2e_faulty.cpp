// Units the engine ends as faulty: the stop request and a fatal error. Both
// take the faulty-unit exit, which waits ten seconds before it gathers the
// engine log, so the two cores run side by side.
#include "core/corestate.h"
#include "core/records.h"
#include "core/workunit.h"
#include "tests/core/e2e_support.h"

namespace {

using e2e::contains;
using e2e::WorkDir;

TEST(E2eFaulty, StopRequestAndFatalErrorGive114WithSignedFaultyResults) {
  unsetenv("QRV_KEY_FILE");
  WorkDir stopped, failed;
  stopped.makeUnit("f", e2e::keyfile(), e2e::unit_options(10));
  // The stop request is there from the start: the run ends after frame 1.
  e2e::write_file(stopped.base("f") + ".end", "");
  failed.makeUnit("f", e2e::keyfile("TESTENGINE-FATAL-AT 25\n"), e2e::unit_options(10));

  const std::vector<std::string> tail = {"-suffix", "f", "-cpu", "99", "-priority", "255"};
  std::vector<std::string> a = {"-dir", stopped.dir()}, b = {"-dir", failed.dir()};
  a.insert(a.end(), tail.begin(), tail.end());
  b.insert(b.end(), tail.begin(), tail.end());
  e2e::Child one = stopped.startCore(a);
  e2e::Child two = failed.startCore(b);
  WorkDir::wait(&one, 40000);
  WorkDir::wait(&two, 40000);
  EXPECT_EQ(one.code, 114);
  EXPECT_EQ(two.code, 114);

  struct Expect {
    WorkDir* w;
    const char* engineLine;
    const char* coreLine;
  } cases[] = {
      {&stopped, " Molecular Dynamics run Terminating due to User Request", "Finished a frame (1)\n"},
      {&failed, " TESTENGINE  --  Fatal Error at the Requested Step", "Finished a frame (2)\n"},
  };
  for (const Expect& e : cases) {
    const std::string log = e.w->coreLog("f");
    EXPECT_TRUE(contains(log, e.coreLine)) << log;
    EXPECT_TRUE(contains(log, "\nReceived faulty work unit.\n")) << log;
    EXPECT_TRUE(e2e::ends_with(log, "\nQuorvane Core Shutdown: BAD_WORK_UNIT\n")) << log;

    UnitHeader h{};
    std::vector<uint8_t> sections;
    bool signatureOk = false;
    CoreReset();
    ASSERT_EQ(ReadResultsFile(e.w->path("wuresults_f.dat").c_str(), &h, &sections, &signatureOk), 0);
    EXPECT_TRUE(signatureOk);
    EXPECT_EQ(h.status, STATUS_FAULTY);
    EXPECT_EQ(h.arc_size, 0u);
    EXPECT_EQ(h.bed_size, 0u);
    EXPECT_EQ(h.xyz_size | h.key_size | h.prm_size | h.extra_size, 0u);
    ASSERT_GT(h.log_size, 0u);
    const std::string engineLog(sections.begin(), sections.begin() + h.log_size);
    EXPECT_TRUE(contains(engineLog, e.engineLine)) << engineLog;
    EXPECT_TRUE(contains(engineLog, " VELTOR is Unable to Continue; Terminating the Current Calculation"));

    for (const char* ext : {".dat", ".log", ".arc", ".dyn", ".bed", ".chk", ".key", ".xyz", ".prm"})
      EXPECT_FALSE(e2e::exists(e.w->base("f") + ext)) << ext;
    EXPECT_FALSE(e2e::exists(e.w->path("wuinfo_f.dat")));
  }
}

}  // namespace
