// The product qrvcore on a unit with the Poisson-Boltzmann extra term: three
// waters in implicit solvent for four frames end with 100 and a signed
// results file; the same unit with a grid the toolkit cannot set up ends as
// a faulty unit, the reason in the engine log.
#include "core/corestate.h"
#include "core/records.h"
#include "core/workunit.h"
#include "e2e_support.h"

using namespace e2e;

namespace {

const std::string kProduct = QRV_PRODUCT_CORE;

// The first three waters of the water-box fixture, without the box.
void makeUnit(WorkDir& w, const std::string& pbqLines) {
  const std::string data = std::string(QRV_TEST_DATA) + "/md/";
  std::istringstream in(read_file(data + "wbox.xyz"));
  std::string line, xyz = "     9  three waters\n";
  std::getline(in, line);
  for (int i = 0; i < 9 && std::getline(in, line); ++i) xyz += line + "\n";
  write_file(w.path("src.xyz"), xyz);
  write_file(w.path("src.prm"), read_file(data + "wbox.prm"));
  write_file(w.path("src.key"), "EXTRATERM\n" + pbqLines + "randomseed 7\narchive\n");
  Child c = w.start({kTools + "/qrvpack", "-o", w.base("01") + ".dat", "--xyz", w.path("src.xyz"), "--key",
                     w.path("src.key"), "--prm", w.path("src.prm"), "--nsteps", "20", "--dt", "1.0",
                     "--dt-dump", "0.05", "--temperature", "300", "--id", "7,8,9,10"},
                    "pack");
  WorkDir::wait(&c, 20000);
  ASSERT_EQ(c.code, 0) << read_file(w.path("pack.err"));
}

Child start(WorkDir& w) {
  return w.start({kProduct, "-dir", w.dir(), "-suffix", "01", "-cpu", "99", "-priority", "255"});
}

TEST(E2eExtraTerm, UnitWithThePoissonBoltzmannTermRunsToItsEnd) {
  if (kProduct.empty()) GTEST_SKIP() << "qrvcore is not built";
  unsetenv("QRV_KEY_FILE");
  WorkDir good, bad;
  makeUnit(good, "PBQ_GRIDSPACING 0.6\n");
  makeUnit(bad, "PBQ_GRIDSPACING 1e-9\n");
  // The faulty exit waits before it gathers the log: run both side by side.
  Child one = start(good);
  Child two = start(bad);
  WorkDir::wait(&one, 120000);
  WorkDir::wait(&two, 120000);

  UnitHeader h{};
  std::vector<uint8_t> sections;
  bool signatureOk = false;
  CoreReset();
  ASSERT_EQ(ReadResultsFile(good.path("wuresults_01.dat").c_str(), &h, &sections, &signatureOk), 0);
  EXPECT_TRUE(signatureOk);
  ASSERT_GT(h.log_size, 0u);
  const std::string engineLog(sections.begin(), sections.begin() + h.log_size);
  EXPECT_EQ(one.code, 100) << engineLog;
  EXPECT_TRUE(contains(good.coreLog("01"), "Finished a frame (4)")) << good.coreLog("01");
  // The energy line of the evaluation before the first step: the extra
  // term's slot is a clearly negative solvation energy.
  const std::size_t solv = engineLog.find("Solv: ");
  ASSERT_NE(solv, std::string::npos) << engineLog;
  EXPECT_LT(std::stod(engineLog.substr(solv + 6, 13)), -1.0) << engineLog.substr(solv, 60);
  EXPECT_TRUE(exists(good.path("initial.pdb")));

  EXPECT_EQ(two.code, 114) << bad.coreLog("01");
  const std::string badLog = bad.coreLog("01");
  EXPECT_TRUE(contains(badLog, "\nReceived faulty work unit.\n")) << badLog;
  h = UnitHeader{};
  sections.clear();
  CoreReset();
  ASSERT_EQ(ReadResultsFile(bad.path("wuresults_01.dat").c_str(), &h, &sections, &signatureOk), 0);
  EXPECT_TRUE(signatureOk);
  EXPECT_EQ(h.status, STATUS_FAULTY);
  ASSERT_GT(h.log_size, 0u);
  const std::string failLog(sections.begin(), sections.begin() + h.log_size);
  EXPECT_TRUE(contains(failLog, " EXTRA1  --  Poisson-Boltzmann Run Failed")) << failLog;
  EXPECT_TRUE(contains(failLog, " EXTRA1  --  Toolkit Error 1: ")) << failLog;
}

}  // namespace
