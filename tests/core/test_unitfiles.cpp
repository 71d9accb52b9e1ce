// The unit's file sets and the border texts: local files, padding, the
// deletes, current.xyz at the start, engine log lines.
#include <sys/stat.h>

#include "core/unitfiles.h"
#include "tests/core/core_fixture.h"

namespace {

using qrvtest::exists;
using qrvtest::read_file;
using qrvtest::write_file;

class UnitFiles : public qrvtest::CoreFixture {};

TEST_F(UnitFiles, PadWithSpacesFillsExactlyTheField) {
  char field[61];
  std::string sixty(60, 'b');
  ASSERT_EQ(PadWithSpaces(sixty.c_str(), field, 60), 0);
  EXPECT_EQ(std::string(field), sixty);
  ASSERT_EQ(PadWithSpaces("abc", field, 60), 0);
  EXPECT_EQ(std::string(field), "abc" + std::string(57, ' '));
  // Too long: the field stays as it was.
  EXPECT_EQ(PadWithSpaces(std::string(61, 'x').c_str(), field, 60), -1);
  EXPECT_EQ(std::string(field), "abc" + std::string(57, ' '));
  // Text and field may be the same.
  char same[65] = "1-2-3-FF:";
  ASSERT_EQ(PadWithSpaces(same, same, 64), 0);
  EXPECT_EQ(std::string(same), "1-2-3-FF:" + std::string(55, ' '));
}

TEST_F(UnitFiles, ParametersLineFitsTheKeyfileColumns) {
  char line[1000];
  std::string base(60, 'b');
  BuildParametersLine(base.c_str(), line, sizeof line);
  EXPECT_EQ(std::string(line), "\nparameters " + base + ".prm\n");
  EXPECT_LE(std::string(line).size() - 2, 80u);
}

TEST_F(UnitFiles, WriteLocalFileModes) {
  const std::string p = path("local.txt");
  EXPECT_EQ(WriteLocalFile(p.c_str(), "first\n", 0), 0);
  EXPECT_EQ(WriteLocalFile(p.c_str(), "again\n", 0), -2);
  EXPECT_EQ(read_file(p), "first\n");
  EXPECT_EQ(WriteLocalFile(p.c_str(), "second\n", 2), 0);
  EXPECT_EQ(read_file(p), "first\nsecond\n");
  EXPECT_EQ(WriteLocalFile(p.c_str(), "new", 1), 0);
  EXPECT_EQ(read_file(p), "new");
  EXPECT_EQ(WriteLocalFile(p.c_str(), "x", 3), -1);
  EXPECT_EQ(WriteLocalFile(path("no/such/dir").c_str(), "x", 1), -1);
  const std::string l = log();
  EXPECT_NE(l.find("- Writing \"" + p + "\": (append) successful.\n"), std::string::npos) << l;
  EXPECT_NE(l.find("file already exists.\n"), std::string::npos);
  EXPECT_NE(l.find(" Could not open \"" + path("no/such/dir") + "\" for writing!\n"), std::string::npos);
}

TEST_F(UnitFiles, DeletesWipeTheirSetsAndCountMissingFilesAsDeleted) {
  const std::string base = Core().base;
  for (const char* ext : {".key", ".xyz", ".prm", ".arc", ".dyn", ".bed", ".chk", ".dat", ".log"})
    write_file(base + ext, "data");
  write_file(path("wuinfo_t.dat"), "info");
  write_file(path("wuinfo_t.dat.tmp"), "older info");
  write_file(base + ".evd", "other");
  // A stop request of this unit goes with it (left behind it would stop the
  // next unit of the suffix after its first frame).
  write_file(base + ".end", "");

  EXPECT_EQ(DeleteWorkFiles(base.c_str()), 0);
  for (const char* ext : {".key", ".xyz", ".prm"}) EXPECT_FALSE(exists(base + ext));
  EXPECT_TRUE(exists(base + ".arc"));
  EXPECT_EQ(DeleteFrameFiles(base.c_str()), 0);
  for (const char* ext : {".arc", ".dyn", ".bed", ".chk"}) EXPECT_FALSE(exists(base + ext));
  EXPECT_TRUE(exists(base + ".dat"));

  // <base>.err that cannot go does not count.
  ASSERT_EQ(::mkdir((base + ".err").c_str(), 0700), 0);
  write_file(base + ".err/keep", "x");
  EXPECT_EQ(DeleteUnitFiles(base.c_str()), 0);
  for (const char* ext : {".dat", ".log"}) EXPECT_FALSE(exists(base + ext));
  EXPECT_FALSE(exists(path("wuinfo_t.dat")));
  EXPECT_FALSE(exists(path("wuinfo_t.dat.tmp")));
  EXPECT_FALSE(exists(base + ".end"));
  EXPECT_TRUE(exists(base + ".evd"));

  // Nothing left: still success.
  EXPECT_EQ(DeleteWorkFiles(base.c_str()), 0);
  EXPECT_EQ(DeleteFrameFiles(base.c_str()), 0);
  // A counted file that cannot be deleted fails the set, the others still go.
  ASSERT_EQ(::mkdir((base + ".dyn").c_str(), 0700), 0);
  write_file(base + ".dyn/keep", "x");
  write_file(base + ".arc", "data");
  EXPECT_EQ(DeleteFrameFiles(base.c_str()), -1);
  EXPECT_FALSE(exists(base + ".arc"));
}

TEST_F(UnitFiles, DeletesRefuseABaseTheEngineCannotTake) {
  // Every name would be cut to 63 characters and name some other file.
  std::string longBase = dir_ + std::string(70 - dir_.size(), 'w');
  std::string cut = longBase.substr(0, 63);
  write_file(cut + ".key", "other");
  EXPECT_EQ(DeleteWorkFiles(longBase.c_str()), -1);
  EXPECT_TRUE(exists(cut + ".key"));
}

TEST_F(UnitFiles, StartCurrentXyzDrawsTheKeyfilesAtomCount) {
  std::string xyz = "   600  big one\n";
  for (int i = 1; i <= 600; ++i) xyz += "     " + std::to_string(i % 10) + "  C   1.0 2.0 3.0     1\n";
  xyz.push_back('\0');
  const std::string cur = path("current.xyz");
  auto draw = [&](const std::string& key) {
    WriteStartCurrentXyz(cur.c_str(), key.c_str(), key.size() + 1, xyz.c_str(), xyz.size());
    return read_file(cur);
  };

  // DRAW-ATOM 500: up to the 500th line feed less three bytes, 499 in front.
  std::string got = draw("ARCHIVE\nDRAW-ATOM 500\n");
  size_t k = 0;
  for (int lf = 0; lf < 500; ++k)
    if (xyz[k] == '\n') ++lf;
  EXPECT_EQ(got.size(), k - 3);
  EXPECT_EQ(got.substr(0, 6), "   499");
  EXPECT_EQ(got.substr(6), xyz.substr(6, k - 3 - 6));

  EXPECT_EQ(draw("FAST-WATER 2\n").substr(0, 6), "     1");
  EXPECT_EQ(draw("DRAW-ATOM 3\nFAST-WATER 2\n").substr(0, 6), "     2");
  // Neither word: the whole text (100000 lines asked for), less three bytes.
  got = draw("draw-atom 5\n");
  EXPECT_EQ(got.size(), xyz.size() - 3);
  EXPECT_EQ(got.substr(0, 6), "   600");
  // The word at the very end of the keyfile text, and a tiny coordinate text.
  std::string key = "DRAW-ATOM";
  WriteStartCurrentXyz(cur.c_str(), key.c_str(), key.size(), "ab", 2);
  EXPECT_EQ(read_file(cur), "     0");
  EXPECT_EQ(StartDrawCount("x DRAW-ATOM 12", 14), 12);
  EXPECT_EQ(StartDrawCount("DRAW-ATOM 12", 11), 1);  // only within the text's size
}

TEST_F(UnitFiles, EngineLinesAreLoggedAsTextAndCut) {
  LogEngineLine("VELTOR is Exiting following Normal Termination", 46);
  LogEngineLine("%s%n%x", 6);  // a text, never a format
  std::string longLine(1500, 'z');
  LogEngineLine(longLine.c_str(), 1500);
  LogEngineLine("abc", -1);
  EXPECT_EQ(log(),
            "VELTOR is Exiting following Normal Termination\n%s%n%x\n" + std::string(999, 'z') + "\n\n");
}

}  // namespace
