// Shared fixture of the structure-file tests: a fresh toolkit, a captured
// output sink, a scratch directory for files the tests write, and the
// hand-made structure files under tests/data/pbq.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/queues.h"
#include "tests/pbq/foundation/toolkit_fixture.h"
#include "tests/support/scratch_dir.h"

class StructureTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    dir_ = scratch_.path();
  }
  void TearDown() override { ToolkitTest::TearDown(); }

  // Writes `bytes` to a file of the scratch directory; returns its path.
  std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string scratch(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string data(const std::string& name) { return std::string(QRV_TEST_DATA) + "/pbq/" + name; }

  static bool warning_queued(const std::string& text) {
    for (const std::string& m : pbq::queue_messages(pbq::warning_queue()))
      if (m == text) return true;
    return false;
  }
  static bool error_queued(const std::string& text) {
    for (const std::string& m : pbq::queue_messages(pbq::error_queue()))
      if (m == text) return true;
    return false;
  }

  qrvtest::ScratchDir scratch_{"pbq-structure"};
  std::filesystem::path dir_;
};

inline std::string name_of(const pbq::atom_record& a) {
  return std::string(a.name, pbq::atom_name_length(a));
}
inline std::string residue_of(const pbq::atom_record& a) {
  return std::string(a.residue, pbq::atom_residue_length(a));
}
