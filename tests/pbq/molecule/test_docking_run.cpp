#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pbq/foundation/list.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/foundation/tracked_alloc.h"
#include "pbq/molecule/docking.h"
#include "pbq/molecule/molecule.h"
#include "tests/pbq/foundation/toolkit_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

pbq::atom_record atom(const char* name, float x, float y, float z) {
  pbq::atom_record a{};
  pbq::set_atom_name(a, name);
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

// Runs each test in an empty directory of its own, since the docking
// function looks for its radii file in the working directory.
class Docking : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    old_ = std::filesystem::current_path();
    dir_ = scratch_.path();
    std::filesystem::current_path(dir_);
    owner_ = pbq::km_create_molecule();
  }
  void TearDown() override {
    pbq::km_free_molecule(owner_);
    std::filesystem::current_path(old_);
    ToolkitTest::TearDown();
  }
  void write_radii(const std::string& text) { std::ofstream(pbq::docking_radii_file) << text; }
  std::size_t warnings() { return pbq::queue_messages(pbq::warning_queue()).size(); }

  qrvtest::ScratchDir scratch_{"qrv_docking"};
  std::filesystem::path old_, dir_;
  int owner_ = 0;
};

TEST_F(Docking, BuiltInTableAndHydrogens) {
  // C (1.7) against O (1.6) touching at 3.3, plus a hydrogen 2.0 from the C.
  const pbq::atom_record t[] = {atom("CA  ", 0, 0, 0)};
  const pbq::atom_record l[] = {atom("O   ", 3.3f, 0, 0), atom("HB1 ", 0, 2.0f, 0)};
  const float unused[2] = {0, 0};
  float keep = 0, drop = 0;
  ASSERT_EQ(pbq::ki_c_dock(owner_, 1, 1, t, unused, 1, l, unused, 2, &keep), 1);
  ASSERT_EQ(pbq::ki_c_dock(owner_, 1, 0, t, unused, 1, l, unused, 2, &drop), 1);
  // Dropped hydrogens leave the touching pair alone: exactly 1.
  EXPECT_FLOAT_EQ(drop, 1.0f);
  // The H (1.0) pair: p = (3/1.7^2)(3/1)/(3/1.7^2 + 3), x = (4 - 2.7^2) p.
  const double ai = 3.0 / (1.7 * 1.7), aj = 3.0, p = ai * aj / (ai + aj);
  const double x = (4.0 - 2.7 * 2.7) * p;
  EXPECT_NEAR(keep, 1.0 + std::exp(-x) * (1 + x), 1e-4);
  // The built-in hydrogen radius is back for the next call.
  float again = 0;
  pbq::ki_c_dock(owner_, 1, 1, t, unused, 1, l, unused, 2, &again);
  EXPECT_FLOAT_EQ(again, keep);
}

TEST_F(Docking, ElectrostaticRadiiAndUnknownNames) {
  const pbq::atom_record t[] = {atom("C", 0, 0, 0)};
  const pbq::atom_record l[] = {atom("H", 2.0f, 0, 0)};
  const float rt[] = {1.0f}, rl[] = {1.0f};
  float s = 0;
  ASSERT_EQ(pbq::ki_c_dock(owner_, 0, 1, t, rt, 1, l, rl, 1, &s), 1);
  EXPECT_FLOAT_EQ(s, 1.0f);
  ASSERT_EQ(pbq::ki_c_dock(owner_, 0, 0, t, rt, 1, l, rl, 1, &s), 1);
  EXPECT_FLOAT_EQ(s, 0.0f);  // the hydrogen is dropped

  // "Q" matches nothing: radius 2.0 and one queued warning.
  const pbq::atom_record q[] = {atom("Q", 3.0f, 0, 0)};
  const std::size_t before = warnings();
  ASSERT_EQ(pbq::ki_c_dock(owner_, 1, 1, q, rt, 1, l, rl, 1, &s), 1);
  EXPECT_EQ(warnings(), before + 1);
  // Q (2.0) against H (1.0) at distance 1: x = (1 - 9) * p.
  const double p = 0.75 * 3.0 / 3.75, x = (1.0 - 9.0) * p;
  EXPECT_NEAR(s, std::exp(-x) * (1 + x), 1e-3 * std::exp(-x));

  s = -99;
  EXPECT_EQ(pbq::ki_c_dock(owner_, 2, 1, t, rt, 1, l, rl, 1, &s), 0);
  EXPECT_EQ(s, -99);
  EXPECT_EQ(pbq::find_pointer_by_name("target_radii", owner_), nullptr);
}

TEST_F(Docking, RadiiFileReplacesTheTable) {
  write_radii(
      "# docking radii\n"
      "   ! also a comment\n"
      "CA 2.1\n"
      "C  1.5   extra fields are ignored\n"
      "N -1.0\n"
      "O\n"
      "\n"
      "S 1.0");  // the last line has no newline
  // CA matches its own entry before C; the file forces table radii even
  // when the caller asks for the radii passed in.
  const pbq::atom_record t[] = {atom("CA  ", 0, 0, 0)};
  const pbq::atom_record l[] = {atom("S", 3.1f, 0, 0)};
  const float given[] = {9.0f};
  const std::size_t before = warnings();
  float s = 0;
  ASSERT_EQ(pbq::ki_c_dock(owner_, 0, 1, t, given, 1, l, given, 1, &s), 1);
  EXPECT_FLOAT_EQ(s, 1.0f);  // 2.1 + 1.0 = 3.1: touching
  const std::vector<std::string> w = pbq::queue_messages(pbq::warning_queue());
  ASSERT_EQ(w.size(), before + 3);  // the negative radius twice, the line without a radius once
  EXPECT_EQ(w[before], "RVT::WARNING: Attempt to read an illegal docking radius \n");
  EXPECT_EQ(w[before + 1], "RVT::WARNING: atom_name is N radius is -1.000000 \n");
  EXPECT_EQ(pbq::find_pointer_by_name("AtomicRadiiList", owner_), nullptr);
}

TEST_F(Docking, ReadTableEntries) {
  write_radii("MG 1.5\nZN1 0.5\nLONGER_THAN_FIFTEEN 1.0\nX 2.5\n");
  std::FILE* f = std::fopen(pbq::docking_radii_file, "r");
  ASSERT_NE(f, nullptr);
  pbq::AtomicRadiiList* table = nullptr;
  int n = 0;
  pbq::read_docking_radii(owner_, f, &table, &n);
  std::fclose(f);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(table[1].name, "ZN1");
  double r = 0;
  // Every entry is searched, the last one included.
  EXPECT_EQ(pbq::lookup_docking_radius(owner_, "X1", table, n, &r), 3);
  EXPECT_DOUBLE_EQ(r, 2.5);
}

TEST_F(Docking, TableGrowsPastItsFirstRoom) {
  std::string text;
  for (int i = 0; i < 100; ++i) {
    text += 'A';
    text += std::to_string(i);
    text += ' ';
    text += std::to_string(1 + i % 3);
    text += '\n';
  }
  write_radii(text);
  std::FILE* f = std::fopen(pbq::docking_radii_file, "r");
  pbq::AtomicRadiiList* table = nullptr;
  int n = 0;
  pbq::read_docking_radii(owner_, f, &table, &n);
  std::fclose(f);
  ASSERT_EQ(n, 100);
  EXPECT_STREQ(table[99].name, "A99");
  EXPECT_DOUBLE_EQ(table[98].radius, 3.0);
}

TEST_F(Docking, FramedLogOnAStandardOwner) {
  pbq::set_object_verbosity("standard", owner_);
  const pbq::atom_record t[] = {atom("C", 0, 0, 0)};
  const pbq::atom_record l[] = {atom("Q", 3.7f, 0, 0)};
  const float r[] = {1.0f};
  float s = 0;
  ASSERT_EQ(pbq::ki_c_dock(owner_, 1, 0, t, r, 1, l, r, 1, &s), 1);
  EXPECT_FLOAT_EQ(s, 1.0f);  // C 1.7 and the default 2.0 touch at 3.7
  EXPECT_EQ(take_output(),
            "+--------------------------------------------------+\n"
            "|--------------------------------------------------|\n"
            "|--Docking Function Evaluation---------------------|\n"
            "|--------------------------------------------------|\n"
            "|--------------------------------------------------|\n"
            "|--Using Internal radii table----------------------|\n"
            "|--H radius explicitly set to zero-----------------|\n"
            "Default radius of 2.00A assigned\n"
            "+--------------------------------------------------+\n");
  EXPECT_EQ(pbq::queue_messages(pbq::warning_queue()).back(),
            "RVT::WARNING: no match for atom number 0 atom_name: Q in ligand molecule\n");

  write_radii("C 1.0\n# only carbon\n");
  ASSERT_EQ(pbq::ki_c_dock(owner_, 7, 0, t, r, 1, l, r, 1, &s), 1);  // the file forces table radii
  const std::string out = take_output();
  EXPECT_NE(out.find("|--User supplied radii used by docking function----|\n"
                     "|--Number of radius records sucessfully read    1--|\n"),
            std::string::npos);
  EXPECT_EQ(out.find("Internal radii"), std::string::npos);
}

}  // namespace
