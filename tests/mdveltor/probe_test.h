// Test fixture for running the set-up probe as a separate program: a private
// temporary directory, fixtures of tests/data/md copied into it, and probe
// runs with standard input at its end and the core log on <dir>/core.txt.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace mdveltor {

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }

  void put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string get(const std::string& name) const {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Copies a fixture of tests/data/md under a name of the test's own.
  void fixture(const std::string& from, const std::string& to) const {
    std::filesystem::copy_file(std::string(QRV_TEST_DATA) + "/md/" + from, dir_ + "/" + to);
  }

  // Runs the probe on <dir>/<args>; with `inDir` from the directory itself,
  // so that relative PARAMETERS names in the keyfiles resolve. Returns the
  // probe's standard output and keeps its exit status in status_.
  std::string runProbe(const std::string& args, bool inDir = false) {
    std::string cmd = (inDir ? "cd " + dir_ + " && " : std::string()) + "timeout 60 " +
                      std::string(QRV_TOOLS_DIR) + "/setup_probe " + dir_ + "/" + args + " </dev/null 2>" +
                      dir_ + "/core.txt";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    status_ = pclose(p);
    return out;
  }

  qrvtest::ScratchDir scratch_{"probe"};
  std::string dir_;
  int status_ = -1;
};

}  // namespace mdveltor
