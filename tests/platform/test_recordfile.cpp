#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/recordfile.h"
#include "tests/support/scratch_dir.h"

namespace rec {
namespace {

class RecordFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }
  void TearDown() override { closeAll(); }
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
  qrvtest::ScratchDir scratch_{"recordfile"};
  std::string dir_;
};

TEST_F(RecordFile, RecordsOfAWidth) {
  std::string longLine(200, 'L');
  put("in.txt", "short\r\n" + longLine + "\n\n" + std::string(80, 'x') + "\r\n" + std::string(79, 'y') +
                    "\r\n" + "a\rb\n" + "last");
  ASSERT_TRUE(open(3, path("in.txt"), Status::Old));
  std::string r;
  const std::string want[] = {
      "short", std::string(80, 'L'), "", std::string(80, 'x'), std::string(79, 'y'), "a\rb", "last"};
  for (const std::string& w : want) {
    ASSERT_EQ(readRecord(3, 80, r), ReadStatus::Ok);
    std::string padded = w;
    padded.resize(80, ' ');
    EXPECT_EQ(r, padded);
  }
  EXPECT_EQ(readRecord(3, 80, r), ReadStatus::Eof);
  EXPECT_EQ(readRecord(3, 80, r), ReadStatus::Eof);
  ASSERT_TRUE(rewind(3));
  ASSERT_EQ(readRecord(3, 3, r), ReadStatus::Ok);
  EXPECT_EQ(r, "sho");
  ASSERT_EQ(readLine(3, r), ReadStatus::Ok);
  EXPECT_EQ(r, longLine);
  close(3);
  EXPECT_FALSE(isOpen(3));
  EXPECT_EQ(readRecord(3, 80, r), ReadStatus::Error);
}

TEST_F(RecordFile, OpenStatuses) {
  EXPECT_FALSE(open(1, path("missing"), Status::Old));
  EXPECT_FALSE(exists(path("missing")));

  ASSERT_TRUE(open(1, path("f"), Status::New));
  EXPECT_TRUE(writeRecord(1, "one"));
  EXPECT_FALSE(open(1, path("g"), Status::Replace));  // unit in use
  ASSERT_TRUE(close(1));
  EXPECT_TRUE(exists(path("f") + "   "));         // trailing blanks do not count
  EXPECT_FALSE(open(1, path("f"), Status::New));  // never overwrites

  ASSERT_TRUE(open(2, path("f"), Status::Append));
  writeRecord(2, "two");
  close(2);
  EXPECT_EQ(get("f"), "one\ntwo\n");

  ASSERT_TRUE(open(2, path("f"), Status::Replace));
  writeText(2, "three");
  writeRecord(2, "");
  close(2);
  EXPECT_EQ(get("f"), "three\n");

  ASSERT_TRUE(open(99, path("u"), Status::Unknown));
  EXPECT_EQ(fileName(99), path("u"));
  close(99);
  EXPECT_TRUE(exists(path("u")));

  EXPECT_FALSE(open(0, path("x"), Status::Replace));    // standard error
  EXPECT_FALSE(open(100, path("x"), Status::Replace));  // out of range
  EXPECT_FALSE(open(-1, path("x"), Status::Replace));
  EXPECT_TRUE(isOpen(0));
}

// A device, a pipe or a directory would be waited for or read without end
// (/dev/zero has no line end): only a regular file is opened for reading.
TEST_F(RecordFile, OnlyRegularFilesAreOpenedForReading) {
  put("plain", "x\n");
  std::filesystem::create_directory(path("dir"));
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(path("plain"), path("link"));
  EXPECT_TRUE(isRegular(path("plain") + "  "));
  EXPECT_TRUE(isRegular(path("link")));
  for (const std::string& name : {std::string("/dev/zero"), std::string("/dev/full"),
                                  std::string("/dev/null"), path("dir"), path("pipe")}) {
    if (!exists(name)) continue;
    EXPECT_FALSE(isRegular(name)) << name;
    errno = 0;
    EXPECT_FALSE(open(3, name, Status::Old)) << name;
    EXPECT_EQ(errno, EINVAL) << name;
    EXPECT_FALSE(isOpen(3)) << name;
  }
  ASSERT_TRUE(open(3, path("link"), Status::Old));
  close(3);
  // Writing to a device is no reading without end.
  ASSERT_TRUE(open(4, "/dev/null", Status::Append));
  close(4);
}

// Rewrite writes over a file from its start and cuts it where the writing
// ended: the result is the text written, whatever was there before.
TEST_F(RecordFile, RewriteLeavesExactlyTheTextWritten) {
  struct Case {
    const char* what;
    bool before;
    std::string old;
  } cases[] = {{"missing", false, ""},
               {"empty", true, ""},
               {"longer", true, std::string(10000, 'o') + "\n"},
               {"shorter", true, "ab\n"},
               {"same length", true, std::string(11, 'x')}};
  for (const Case& c : cases) {
    std::filesystem::remove(path("r"));
    if (c.before) put("r", c.old);
    ASSERT_TRUE(open(5, path("r"), Status::Rewrite)) << c.what;
    EXPECT_TRUE(writeRecord(5, "first"));
    EXPECT_TRUE(writeText(5, "second"));
    ASSERT_TRUE(close(5)) << c.what;
    EXPECT_EQ(get("r"), "first\nsecond") << c.what;
  }
  // A rewind starts over: the cut follows the last text written.
  ASSERT_TRUE(open(5, path("r"), Status::Rewrite));
  EXPECT_TRUE(writeText(5, "0123456789"));
  ASSERT_TRUE(rewind(5));
  EXPECT_TRUE(writeText(5, "abc"));
  ASSERT_TRUE(close(5));
  EXPECT_EQ(get("r"), "abc");
  EXPECT_FALSE(open(5, path("nowhere/r"), Status::Rewrite));
  EXPECT_FALSE(isOpen(5));
}

TEST_F(RecordFile, MoveOverReplacesInOneStep) {
  // Nothing under the target yet: a plain move.
  put("new", "one");
  ASSERT_TRUE(moveOver(path("new"), path("target") + "  "));
  EXPECT_EQ(get("target"), "one");
  EXPECT_FALSE(exists(path("new")));
  // Over an old file: the target holds the new text; the old one is gone
  // or kept under the other name for the next rewrite, never mixed in.
  put("new", "two, longer");
  ASSERT_TRUE(moveOver(path("new"), path("target")));
  EXPECT_EQ(get("target"), "two, longer");
  if (exists(path("new"))) {
    EXPECT_EQ(get("new"), "one");
  }
  // Nothing to move: false, and the target stays.
  std::filesystem::remove(path("new"));
  errno = 0;
  EXPECT_FALSE(moveOver(path("new"), path("target")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(get("target"), "two, longer");
}

TEST_F(RecordFile, CloseAllFreesEveryUnit) {
  for (int u = 1; u <= kMaxUnit; ++u) ASSERT_TRUE(open(u, path("f") + std::to_string(u), Status::Replace));
  closeAll();
  for (int u = 1; u <= kMaxUnit; ++u) EXPECT_FALSE(isOpen(u));
}

}  // namespace
}  // namespace rec
