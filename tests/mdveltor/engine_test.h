// Test fixture for engine routines: a fresh engine state in a temporary
// working directory, a core log that records its lines, and a faulty-unit
// exit that throws EngineFatal so that fatal() comes back to the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "platform/recordfile.h"
#include "tests/support/scratch_dir.h"

namespace mdveltor {

struct EngineFatal {};

inline std::vector<std::string> g_coreLines;
inline int g_faultyCalls = 0;
// Ends through the local-failure exit (a file of the run could not be
// written); that exit throws EngineFatal as well, so a test that only waits
// for the run to end sees either.
inline int g_localCalls = 0;
inline std::string g_localReason;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngineState();
    g_coreLines.clear();
    g_faultyCalls = 0;
    g_localCalls = 0;
    g_localReason.clear();
    ShellCallbacks cb;
    cb.LogEngineLine = [](const char* text, int length) {
      g_coreLines.emplace_back(text, static_cast<std::size_t>(length));
    };
    cb.ReportFaultyWorkUnit = [] {
      ++g_faultyCalls;
      throw EngineFatal{};
    };
    cb.ReportLocalFailure = [](const char* text, int length) {
      ++g_localCalls;
      g_localReason.assign(text, static_cast<std::size_t>(length));
      throw EngineFatal{};
    };
    setShellCallbacks(cb);
    dir_ = scratch_.path();
    // A test may set up again midway; the directory to return to stays the
    // one the test started in.
    if (old_.empty()) old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    resetEngineState();
    setShellCallbacks(ShellCallbacks{});
    std::filesystem::current_path(old_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Opens an engine log on unit 1 without the banner.
  void openLog(const std::string& name = "t.log") {
    iochan.inunit = 5;
    iochan.logunit = 1;
    ASSERT_TRUE(rec::open(1, path(name), rec::Status::Replace));
  }
  // The log's text so far (the log is flushed, not closed).
  std::string logText(const std::string& name = "t.log") {
    rec::flush(iochan.logunit);
    return get(name);
  }
  qrvtest::ScratchDir scratch_{"engine"};
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace mdveltor
