// Test fixture for the force-field set-up: an engine log, a keyfile given as
// lines, and a parameter file written into the test directory.
#pragma once

#include <string>
#include <vector>

#include "engine_test.h"

namespace mdveltor {

class ForceFieldTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
    fnames.basename = path("t.xyz");
    fnames.baselen = static_cast<int>(fnames.basename.size()) - 4;
    fnames.dirlen = static_cast<int>(dir_.size()) + 1;
  }
  // The keyfile lines, as getkey would hold them.
  void keys(const std::vector<std::string>& lines) {
    keytext.nkeylines = 0;
    for (const std::string& l : lines) keytext.keylines(++keytext.nkeylines).set(l);
  }
  // Writes t.prm from lines.
  void prm(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    put("t.prm", text);
  }
  // Lines of the log written so far.
  std::vector<std::string> logLines() {
    std::vector<std::string> out;
    std::istringstream in(logText());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool logHas(const std::string& line) {
    for (const std::string& l : logLines())
      if (l == line) return true;
    return false;
  }
};

}  // namespace mdveltor
