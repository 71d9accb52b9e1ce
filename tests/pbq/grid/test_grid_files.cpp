// Binary and text grid files: exact layouts, round trips, and damaged files
// that must be refused without touching the destination.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "pbq/foundation/memtable.h"
#include "pbq/grid/grid_files.h"

using namespace pbq;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating replaces the whole previous file, so a short damaged case cannot inherit the tail of
// a longer one written to the same path.
void spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Shifting bytes out low end first makes the result independent of the host's byte order: 5
// becomes 05 00 00 00.
std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// Builds nine 4-byte words, 36 bytes in all: the centre, the spacing and its inverse, then the
// dimensions from byte 20 and the kind at byte 32. The damaged cases cut and splice at these
// offsets, so they must change together with the layout.
std::string header(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t kind) {
  std::string s;
  const float f[5] = {1.0f, 2.0f, 3.0f, 0.5f, 2.0f};
  for (float x : f) {
    std::uint32_t w;
    // Copying the bits keeps the float's exact representation; a cast would convert 0.5 to 0.
    std::memcpy(&w, &x, 4);
    s += le32(w);
  }
  for (std::int32_t w : {nx, ny, nz, kind}) s += le32(static_cast<std::uint32_t>(w));
  return s;
}

// The record points into the two vectors, which own the values, so it is valid only while this
// object lives and the vectors are not resized.
struct TestGrid {
  std::vector<float> val;
  std::vector<std::int32_t> ival;
  grid_record g;
  TestGrid(int nx, int ny, int nz) {
    g = make_grid_geometry(-1.5f, 0.25f, 8.0f, nx, ny, nz, 0.4f);
    const int n = nx * ny * nz;
    for (int i = 0; i < n; ++i) {
      val.push_back(0.1f * static_cast<float>(i) - 3.0f);
      ival.push_back(1000 - 7 * i);
    }
    // The addresses are taken after the loop because push_back may move the storage.
    g.val = val.data();
    g.ival = ival.data();
  }
};

}  // namespace

TEST_F(GridTest, BinaryFilesOfEveryKindRoundTrip) {
  struct Case {
    int kind;
    int blocks;
    bool has_val;
    bool has_ival;
  };
  // The blocks column counts the arrays of n 4-byte values that follow the header. Kind 9 stands
  // for a kind outside 0 to 3: it is written and read back as a bare header.
  const Case cases[] = {{0, 0, false, false},
                        {1, 1, true, false},
                        {2, 1, false, true},
                        {3, 2, true, true},
                        {9, 0, false, false}};
  for (auto [nx, ny, nz] : {std::array{2, 2, 2}, std::array{3, 4, 5}}) {
    TestGrid t(nx, ny, nz);
    const std::size_t n = static_cast<std::size_t>(nx * ny * nz);
    for (const Case& c : cases) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " n " + std::to_string(n));
      const std::string path = temp_path("kind" + std::to_string(c.kind));
      ASSERT_EQ(write_grid_file(owner_, t.g, grid_file_binary, path.c_str(), c.kind), 1);
      EXPECT_EQ(take_output(), "writing BINARY grid file\n");
      const std::string bytes = slurp(path);
      // With 3 x 4 x 5 points and kind 3 this is 36 + 4 * 60 * 2 = 516 bytes. It is an assertion
      // because the comparisons below read the string at fixed offsets.
      ASSERT_EQ(bytes.size(), 36 + 4 * n * static_cast<std::size_t>(c.blocks));
      EXPECT_EQ(bytes.substr(32, 4), le32(static_cast<std::uint32_t>(c.kind)));
      if (c.kind == 3) {  // integers first, then floats
        EXPECT_EQ(std::memcmp(bytes.data() + 36, t.ival.data(), 4 * n), 0);
        EXPECT_EQ(std::memcmp(bytes.data() + 36 + 4 * n, t.val.data(), 4 * n), 0);
      }

      // The name is not part of the file, so the reader must leave a pointer the caller had
      // already set.
      char name[] = "kept";
      grid_record r{};
      r.name = name;
      ASSERT_EQ(read_grid_file(owner_, &r, path.c_str()), 1);
      EXPECT_EQ(r.name, name);
      EXPECT_EQ(r.center_x, t.g.center_x);
      EXPECT_EQ(r.center_y, t.g.center_y);
      EXPECT_EQ(r.center_z, t.g.center_z);
      EXPECT_EQ(r.spacing, t.g.spacing);
      EXPECT_EQ(r.inv_spacing, t.g.inv_spacing);
      EXPECT_EQ(r.nx, nx);
      EXPECT_EQ(r.ny, ny);
      EXPECT_EQ(r.nz, nz);
      EXPECT_EQ(r.val != nullptr, c.has_val);
      EXPECT_EQ(r.ival != nullptr, c.has_ival);
      if (r.val) {
        EXPECT_EQ(std::memcmp(r.val, t.val.data(), 4 * n), 0);
      }
      if (r.ival) {
        EXPECT_EQ(std::memcmp(r.ival, t.ival.data(), 4 * n), 0);
      }
      if (r.val && r.ival) {
        EXPECT_NE(static_cast<void*>(r.val), static_cast<void*>(r.ival));
      }
      // The block is registered under the owner with exactly the size needed, 32 bytes for 8
      // points and 240 for 60.
      if (r.val) {
        EXPECT_EQ(pointer_allocated_size(owner_, r.val), static_cast<std::int64_t>(4 * n));
      }
      std::remove(path.c_str());
    }
  }
}

// For text files the last argument is the number of values per line, not a kind. Seven values in
// batches of 5 give one full line and one of two values, which covers both reasons for a line
// break.
TEST_F(GridTest, TextFileLayout) {
  TestGrid t(7, 1, 1);
  const std::string path = temp_path("text");
  ASSERT_EQ(write_grid_file(owner_, t.g, grid_file_text, path.c_str(), 5), 1);
  std::string expected = "Ascii Grid file\n\n";
  char buf[200];
  std::snprintf(buf, sizeof buf, "Grid spacing = %10.5f\n", 0.4);
  expected += buf;
  std::snprintf(buf, sizeof buf, "Grid center  = %10.5f %10.5f %10.5f\n", -1.5, 0.25, 8.0);
  expected += buf;
  expected += "Grid size    = 7 1 1\n\nGrid values in batches of 5\n";
  expected += std::string(67, ' ') + "\n";
  for (int i = 0; i < 7; ++i) {
    std::snprintf(buf, sizeof buf, "%12.5e ", static_cast<double>(t.val[i]));
    // Twelve characters plus a blank, as in "-3.00000e+00 ". The offsets computed for the
    // ten-value file below depend on this width.
    ASSERT_EQ(std::strlen(buf), 13u);
    expected += buf;
    // Index 4 closes the full batch and index 6 is the last value.
    if (i == 4 || i == 6) expected += "\n";
  }
  EXPECT_EQ(slurp(path), expected);
  // The line buffer is released again.
  EXPECT_EQ(find_pointer_by_name("a", owner_), nullptr);

  // Exactly two full lines leave no empty line behind.
  TestGrid t10(10, 1, 1);
  ASSERT_EQ(write_grid_file(owner_, t10.g, grid_file_text, path.c_str(), 5), 1);
  const std::string ten = slurp(path);
  // The 68 skips the 67 blanks and their newline, landing on the first value.
  const std::size_t values_at = ten.find(std::string(67, ' ') + "\n") + 68;
  // Each line holds 5 * 13 characters and a newline, so two lines take 132 bytes and the first
  // newline sits at offset 65. An extra empty line would make it 133.
  EXPECT_EQ(ten.size() - values_at, 2u * (5 * 13 + 1));
  EXPECT_EQ(ten[values_at + 65], '\n');
  EXPECT_EQ(ten.back(), '\n');
  std::remove(path.c_str());
}

TEST_F(GridTest, WriteRefusals) {
  TestGrid t(2, 2, 2);
  enable_log();
  take_output();
  // Opening fails because the parent directory does not exist.
  const std::string bad = ::testing::TempDir() + "no_such_dir_pbq/grid.bin";
  EXPECT_EQ(write_grid_file(owner_, t.g, grid_file_binary, bad.c_str(), 1), 0);
  std::string out = take_output();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("writing BINARY grid file\n", 0), 0u) << out;
  EXPECT_TRUE(out.ends_with("Cannot open file " + bad + "\n")) << out;
  EXPECT_EQ(write_grid_file(owner_, t.g, grid_file_text, bad.c_str(), 5), 0);
  EXPECT_TRUE(take_output().ends_with("Cannot open file " + bad + "\n"));
  EXPECT_EQ(find_pointer_by_name("a", owner_), nullptr);

  const std::string path = temp_path("refused");
  // A shallow copy: clearing its pointers leaves the values of t in place for the later calls.
  grid_record no_values = t.g;
  no_values.val = nullptr;
  no_values.ival = nullptr;
  // Kind 1 needs the floats, kind 2 the integers and text the floats. A batch size of 0 is refused
  // even when values are present.
  EXPECT_EQ(write_grid_file(owner_, no_values, grid_file_binary, path.c_str(), 1), 0);
  EXPECT_EQ(write_grid_file(owner_, no_values, grid_file_binary, path.c_str(), 2), 0);
  EXPECT_EQ(write_grid_file(owner_, no_values, grid_file_text, path.c_str(), 5), 0);
  EXPECT_EQ(write_grid_file(owner_, t.g, grid_file_text, path.c_str(), 0), 0);
  EXPECT_EQ(write_grid_file(owner_, no_values, grid_file_binary, path.c_str(), 0), 1);  // header only
  EXPECT_EQ(slurp(path).size(), 36u);
  // The call reports success, yet the 36 bytes from the previous write must survive, so the file
  // may not even be truncated.
  EXPECT_EQ(write_grid_file(owner_, t.g, 7, path.c_str(), 1), 1);  // other formats write nothing
  EXPECT_EQ(slurp(path).size(), 36u);
  std::remove(path.c_str());
}

TEST_F(GridTest, DamagedBinaryFilesAreRefused) {
  // 32 bytes are one complete block for a 2 x 2 x 2 grid, so cases that append it fail for the
  // reason they name and not for missing data.
  const std::string eight_floats(32, '\x01');
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The size cases target the overflow of nx * ny * nz. For example 65536 * 65536 is 2^32, which
  // becomes 0 in 32 bits and would make the file look long enough. The case without a block shows
  // that the dimensions are checked even when no values follow.
  const Case cases[] = {
      {"empty", ""},
      {"short header", header(2, 2, 2, 0).substr(0, 20)},
      {"zero dimension", header(2, 0, 2, 0)},
      {"negative dimension", header(-2, 2, 2, 1) + eight_floats},
      {"missing block", header(2, 2, 2, 1)},
      {"one byte short", header(2, 2, 2, 1) + eight_floats.substr(1)},
      {"kind 3 with one block", header(2, 2, 2, 3) + eight_floats},
      {"product beyond memory", header(100000, 100000, 100000, 1) + eight_floats},
      {"product wraps 32 bits", header(65536, 65536, 1, 2) + eight_floats},
      {"product beyond 64 bits, no block", header(INT32_MAX, INT32_MAX, INT32_MAX, 0)},
      {"spacing not a number", le32(0) + le32(0) + le32(0) + le32(0x7fc00000u) + le32(0) +
                                   header(2, 2, 2, 1).substr(20) + eight_floats},
      {"centre at infinity", le32(0x7f800000u) + header(2, 2, 2, 1).substr(4) + eight_floats},
      {"product beyond 64 bits", header(INT32_MAX, INT32_MAX, 4, 1) + eight_floats},
  };
  const std::string path = temp_path("damaged");
  // A refused read may not leave an allocation behind, so the owner's entry count has to stay the
  // same after each case.
  const int entries_before = memory_table_of(owner_)->count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spill(path, c.bytes);
    // The destination starts with a geometry unlike any in the files, so even a partly copied
    // header shows in the byte comparison.
    grid_record r = make_grid_geometry(4.0f, 5.0f, 6.0f, 3, 3, 3, 1.0f);
    const grid_record before = r;
    EXPECT_EQ(read_grid_file(owner_, &r, path.c_str()), 0);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_EQ(memory_table_of(owner_)->count, entries_before);
  }
  // Not there at all.
  grid_record r{};
  enable_log();
  take_output();
  const std::string missing = temp_path("missing");
  EXPECT_EQ(read_grid_file(owner_, &r, missing.c_str()), 0);
  EXPECT_TRUE(take_output().ends_with("Cannot open file " + missing + "\n"));
  // A good file after the damaged ones still reads: nothing was left open.
  spill(path, header(2, 2, 2, 1) + eight_floats);
  EXPECT_EQ(read_grid_file(owner_, &r, path.c_str()), 1);
  EXPECT_NE(r.val, nullptr);
  std::remove(path.c_str());
}
