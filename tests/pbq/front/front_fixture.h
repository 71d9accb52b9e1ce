// Shared helpers of the front-end tests: a fresh toolkit per test with the
// output captured, and a switch that makes handle-0 messages print.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/object.h"

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pbq::reset_toolkit_state();
    pbq::set_output_sink([this](std::string_view text) { output_.append(text); });
  }
  void TearDown() override {
    pbq::set_output_sink({});
    pbq::reset_toolkit_state();
  }
  // Handle-0 messages follow the level of the previous call.
  void enable_log(pbq::object_handle h) {
    pbq::set_object_verbosity("standard", h);
    pbq::object_log(h, "%s", "");
  }
  std::string take_output() {
    std::string out;
    out.swap(output_);
    return out;
  }

  std::string output_;
};
