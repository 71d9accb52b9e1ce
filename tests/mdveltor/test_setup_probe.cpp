#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class SetupProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/probe_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void put(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string get(const std::string& name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Runs the probe with standard input at its end; returns standard output.
  std::string run(const std::string& base) {
    std::string cmd = "timeout 60 " + std::string(QRV_TOOLS_DIR) + "/setup_probe " + dir_ + "/" +
                      base + " </dev/null 2>" + dir_ + "/core.txt";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    status_ = pclose(p);
    return out;
  }
  std::string dir_;
  int status_ = -1;
};

TEST_F(SetupProbe, KeyfileStageEndsNormally) {
  put("wbox.key",
      "ECHO water box fixture\nA-AXIS 9.3\nCUTOFF 4.5\n\nNEUTRAL-GROUPS\nDIGITS 6\nARCHIVE\n"
      "PARAMETERS wbox.prm\n");
  EXPECT_EQ(run("wbox upto=keyfile"), "keylines=7\ndigits=6\nverbose=0\narchive=1\nexit=normal\n");
  std::string log = get("wbox.log");
  EXPECT_NE(log.find(" ##"), std::string::npos);  // the banner
  EXPECT_NE(log.find("\n\n water box fixture\n"), std::string::npos);
  std::string core = get("core.txt");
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
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(SetupProbe, NoKeyfileKeepsDefaults) {
  EXPECT_EQ(run("none upto=keyfile"), "keylines=0\ndigits=4\nverbose=0\narchive=0\nexit=normal\n");
}

}  // namespace
