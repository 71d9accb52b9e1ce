// Shared helpers of the grid tests: a fresh toolkit per test with captured
// output, an owner object for named allocations, and a logging switch.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/object.h"
#include "pbq/grid/grid_object.h"

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pbq::reset_toolkit_state();
    pbq::set_output_sink([this](std::string_view text) { output_.append(text); });
    owner_ = pbq::new_grid_object();
  }
  void TearDown() override {
    pbq::set_output_sink({});
    pbq::reset_toolkit_state();
  }
  // Makes handle-0 messages print (they follow the level of the previous call).
  void enable_log() {
    pbq::set_object_verbosity("standard", owner_);
    pbq::object_log(owner_, "%s", "");
  }
  std::string take_output() {
    std::string out;
    out.swap(output_);
    return out;
  }
  std::string temp_path(const std::string& name) const {
    return ::testing::TempDir() + "pbq_grid_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
  }

  std::string output_;
  pbq::object_handle owner_ = 0;
};
