/*
 * Runs the probe on key files and compares its report, log and core.txt with expected text, for a
 * normal end, a fatal end and no key file.
 */
#include <string>

#include "probe_test.h"

namespace {

using mdveltor::ProbeTest;

class SetupProbe : public ProbeTest {
 protected:
  std::string run(const std::string& base) { return runProbe(base); }
};

TEST_F(SetupProbe, KeyfileStageEndsNormally) {
  put("wbox.key",
      "ECHO water box fixture\nA-AXIS 9.3\nCUTOFF 4.5\n\nNEUTRAL-GROUPS\nDIGITS 6\nARCHIVE\n"
      "PARAMETERS wbox.prm\n");
  // Seven of the eight lines count: the blank one after CUTOFF does not.
  EXPECT_EQ(run("wbox upto=keyfile"), "keylines=7\ndigits=6\nverbose=0\narchive=1\nexit=normal\n");
  std::string log = get("wbox.log");
  EXPECT_NE(log.find(" ##"), std::string::npos);  // the banner
  EXPECT_NE(log.find("\n\n water box fixture\n"), std::string::npos);
  std::string core = get("core.txt");
  // 47 is the length of this line with its newline; change both together.
  EXPECT_EQ(core.substr(core.size() - 47), "VELTOR is Exiting following Normal Termination\n");
}

TEST_F(SetupProbe, OversizedKeyfileEndsThroughFatal) {
  std::string text;
  for (int i = 1; i <= 4000; ++i) text += "VERBOSE\n";
  put("big.key", text);
  EXPECT_EQ(run("big"), "failed=keyfile\nexit=fatal\n");
  std::string log = get("big.log");
  const std::string tail =
      "\n GETKEY  --  Keyfile Too Large; Increase MAXKEY\n"
      "\n VELTOR is Unable to Continue; Terminating the Current Calculation\n\n";
  // On a shorter log the unsigned subtraction below would wrap and substr would throw.
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(SetupProbe, NoKeyfileKeepsDefaults) {
  // No put comes first, so digits=4 is the default.
  EXPECT_EQ(run("none upto=keyfile"), "keylines=0\ndigits=4\nverbose=0\narchive=0\nexit=normal\n");
}

}  // namespace
