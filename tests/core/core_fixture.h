// Shared set-up of the core tests: a scratch work directory, a known key
// through QRV_KEY_FILE, the core state pointed at the directory with its log
// open, and small helpers for files and the test tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/corelog.h"
#include "core/corestate.h"
#include "core/keys.h"
#include "tests/support/scratch_dir.h"

namespace qrvtest {

// The test key: signing key 00..0f, lead 10..17, trail 18..1f.
inline std::string test_key_hex() {
  std::string s;
  char b[3];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(b, sizeof b, "%02x", i);
    s += b;
  }
  return s;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), std::streamsize(data.size()));
}

inline bool exists(const std::string& path) { return std::ifstream(path).good(); }

inline int run(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path() + "/";
    keyFile_ = dir_ + "test.key";
    write_file(keyFile_, test_key_hex() + "\n");
    setenv("QRV_KEY_FILE", keyFile_.c_str(), 1);
    CoreReset();
    ASSERT_EQ(CoreBuildNames(dir_.c_str(), "t"), 0);
    ASSERT_EQ(CoreLogOpen((dir_ + "core.log").c_str()), 0);
  }
  void TearDown() override {
    CoreReset();
    unsetenv("QRV_KEY_FILE");
  }
  // Everything logged so far.
  std::string log() const { return read_file(dir_ + "core.log"); }
  // Starts the log afresh, so a check sees only what follows.
  void clear_log() { ASSERT_EQ(CoreLogOpen((dir_ + "core.log").c_str()), 0); }
  std::string path(const std::string& name) const { return dir_ + name; }

  qrvtest::ScratchDir scratch_{"qrv_core"};
  std::string dir_;
  std::string keyFile_;
};

}  // namespace qrvtest
