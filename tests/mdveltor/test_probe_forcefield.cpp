// The probe's force-field stage on the fixtures, run as a separate program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class ProbeForcefield : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/probe_ff_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* f : {"wbox.xyz", "wbox.key", "wbox.prm", "rings.xyz", "rings.key", "rings.prm"})
      std::filesystem::copy_file(std::string(QRV_TEST_DATA) + "/md/" + f, dir_ + "/" + f);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string get(const std::string& name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Runs the probe (in the fixture directory, so the keyfiles' relative
  // PARAMETERS names resolve); returns standard output.
  std::string run(const std::string& base) {
    std::string cmd = "cd " + dir_ + " && timeout 60 " + std::string(QRV_TOOLS_DIR) + "/setup_probe " +
                      dir_ + "/" + base + " </dev/null 2>" + dir_ + "/core.txt";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
  }
  static bool has(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
  }
  std::string dir_;
};

TEST_F(ProbeForcefield, WaterBox) {
  std::string out = run("wbox");
  for (const char* line :
       {"ureys=0", "impropers=0", "imptors=0", "sum_bond_k=27000.000000", "sum_bond_r0=51.688800",
        "sum_angle_k=1350.000000", "sum_angle_theta=2822.040000", "sum_tors_amp=0.000000",
        "sum_charge=0.000000", "sum_charge_sq=25.920000", "undefined=0", "term.BOND=1",
        "term.UREY=0", "term.TORSION=0", "term.GBSA=0", "cutsite.2=1", "cutsite.3=1", "cutsite.4=4",
        "exit=normal"})
    EXPECT_TRUE(has(out, line)) << line << "\n" << out.substr(0, 2000);
}

TEST_F(ProbeForcefield, RingsAndAMissingBond) {
  std::string out = run("rings");
  for (const char* line : {"ureys=18", "impropers=14", "undefined=0", "sites=60", "term.IMPTORS=0",
                           "bond.8=9 10 290.0000 1.5100", "bond.56=57 58 570.0000 1.2000",
                           "exit=normal"})
    EXPECT_TRUE(has(out, line)) << line;

  std::string prm = get("rings.prm");
  prm.erase(prm.find("BOND 3 4 "), prm.find('\n', prm.find("BOND 3 4 ")) - prm.find("BOND 3 4 ") + 1);
  std::ofstream(dir_ + "/rings.prm", std::ios::binary) << prm;
  out = run("rings");
  for (const char* line : {"undefined=30", "abort=1", "failed=forcefield", "exit=fatal"})
    EXPECT_TRUE(has(out, line)) << line;
  EXPECT_NE(get("rings.log").find("\n MECHANIC  --  Some Required Potential Energy Parameters are Undefined\n"),
            std::string::npos);
}

}  // namespace
