// Shared fixture: a fresh toolkit and a captured output sink for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/object.h"

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pbq::reset_toolkit_state();
    pbq::set_output_sink([this](std::string_view text) { output_.append(text); });
  }
  void TearDown() override {
    pbq::set_output_sink({});
    pbq::reset_toolkit_state();
  }
  // Returns what was written since the last call and forgets it.
  std::string take_output() {
    std::string out;
    out.swap(output_);
    return out;
  }

  std::string output_;
};
