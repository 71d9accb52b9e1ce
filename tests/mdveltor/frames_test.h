// Test fixture for the restart and frame files: a small system filled into
// the shared blocks directly, and a recording shell whose digest callback
// appends a 32-byte trailer as the real shell does.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine_test.h"
#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"

namespace mdveltor {

// Every callback the engine made, in order, one text each.
inline std::vector<std::string> g_calls;
inline int g_addToArcResult = 1;
inline int g_appendResult = 1;

class FramesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
    g_calls.clear();
    g_addToArcResult = 1;
    g_appendResult = 1;
    ShellCallbacks cb = shellCallbacks();
    cb.NoOp = [](const double*, const double*, const double*, const double*) { g_calls.push_back("NoOp"); };
    cb.AppendChecksum = [](const char* name, std::int32_t length) {
      std::string file(name, strnlen(name, static_cast<std::size_t>(length)));
      while (!file.empty() && file.back() == ' ') file.pop_back();
      g_calls.push_back("AppendChecksum " + file + " " + std::to_string(length));
      if (g_appendResult == 0) return 0;
      std::FILE* f = std::fopen(file.c_str(), "ab");
      if (f == nullptr) return 0;
      unsigned char digest[32] = {};
      for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(i * 37 + 10);  // holds line feeds
      std::fwrite(digest, 1, sizeof digest, f);
      std::fclose(f);
      return 1;
    };
    cb.AddToArc = [](const std::int32_t* draw, const char* name, std::int32_t length) {
      std::string file(name, strnlen(name, static_cast<std::size_t>(length)));
      while (!file.empty() && file.back() == ' ') file.pop_back();
      g_calls.push_back("AddToArc " + file + " " + std::to_string(length) + " draw " + std::to_string(*draw));
      if (g_addToArcResult == 0) return 0;
      // Archive as the shell does: append, then delete the frame file.
      std::FILE* in = std::fopen(file.c_str(), "rb");
      std::FILE* out = std::fopen("frames.arc", "ab");
      if (in == nullptr || out == nullptr) return 0;
      char buf[4096];
      std::size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, got, out);
      std::fclose(in);
      std::fclose(out);
      std::remove(file.c_str());
      return 1;
    };
    cb.FrameCompleted = [](const std::int32_t* frame, const char* text, std::int32_t length) {
      g_calls.push_back("FrameCompleted " + std::to_string(*frame) + " " +
                        std::string(text, static_cast<std::size_t>(length)));
    };
    setShellCallbacks(cb);
  }

  // n atoms in a chain, with names, types, bonds, a title and a run header.
  void system(int n, const std::string& base = "run") {
    fnames.basename = base + ".xyz";
    fnames.baselen = static_cast<int>(base.size());
    atomxyz.n = n;
    xyztitle.title.set("test chain");
    xyztitle.titlelen = 10;
    for (int i = 1; i <= n; ++i) {
      atomxyz.x(i) = 1.25 * i + 1.0 / 3.0;
      atomxyz.y(i) = -0.5 * i + 1e-7 / 7.0;
      atomxyz.z(i) = 2.0 / (i + 2.0);
      atomxyz.type(i) = i % 2 == 0 ? 1 : 2;
      atprops.name(i).set(i % 2 == 0 ? "HW" : "OW");
      for (int j = 1; j <= 3; ++j) {
        velacc.v(j, i) = 0.1 * j - 1.0 / (i + j + 0.3);
        velacc.a(j, i) = 3.0e3 / (j + i * 7.0);
        velacc.aold(j, i) = -2.0e-3 / (j * 3.0 + i);
      }
      links.nattached(i) = 0;
      if (i > 1) links.attached(++links.nattached(i), i) = i - 1;
      if (i < n) links.attached(++links.nattached(i), i) = i + 1;
      actlist.activeflag(i) = 1;
    }
    actlist.nactive = n;
    mutrange.drawatom = n + 1;
    mdctl.runheader.set("1-2-3-FF:");
    frameid(0);
    msgctl.digits = 4;
    outctl.coordtype.set("cartesian");
  }
  // The frame identifier of frame k: the run header's first 60 characters
  // and the frame number in four digits.
  void frameid(int k) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", k % 10000);
    mdctl.frameid.set(std::string(mdctl.runheader.view().substr(0, 60)) + number);
  }
  std::vector<std::string> lines(const std::string& name) const {
    std::vector<std::string> out;
    std::string text = get(name), line;
    for (char ch : text) {
      if (ch == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line.push_back(ch);
      }
    }
    if (!line.empty()) out.push_back(line);
    return out;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
};

}  // namespace mdveltor
