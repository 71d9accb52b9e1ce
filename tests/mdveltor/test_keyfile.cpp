/*
 * Runs basefile() on coordinate-file names and checks what it leaves behind: the stored lines in
 * keytext, the settings in msgctl and outctl, the name parts in fnames and the text in the log. A
 * test writes its key file first, opens the log, then calls basefile(), which also applies the
 * words it finds. That state is global, so resetEngineState() has to come between loads where the
 * defaults should hold again.
 */
#include <string>

#include "engine_test.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/startup.h"

namespace mdveltor {
namespace {

class Keyfile : public EngineTest {
 protected:
  // Loads the text as run.key through basefile("run.xyz") with a log open.
  void load(const std::string& text) {
    put("run.key", text);
    // The log must be open before basefile() runs, because ECHO text and the fatal message are
    // written to it.
    openLog();
    basefile(path("run.xyz"));
  }
};

TEST_F(Keyfile, LoadsNonBlankLinesCutAt80Columns) {
  // The 5 + 75 leading characters end at column 80, so OVERFLOW starts at column 81 and must be
  // cut.
  std::string longLine = "LONG " + std::string(75, 'x') + "OVERFLOW";
  // The explicit length 7 keeps the two NUL characters in the string; a line starting with them
  // counts as blank although text follows.
  load("first line\n\n   \t \n" + std::string("\0\0 late", 7) + "\n" + longLine +
       "\r\nlast without line end");
  ASSERT_EQ(keytext.nkeylines, 3);
  EXPECT_EQ(keytext.keylines(1).view(), std::string("first line") + std::string(70, ' '));
  EXPECT_EQ(keytext.keylines(2).view(), longLine.substr(0, 80));
  EXPECT_EQ(keytext.keylines(3).trimmed(), "last without line end");
  EXPECT_EQ(g_faultyCalls, 0);
}

TEST_F(Keyfile, At3999LinesLoadsAndThe4000thStopsTheRun) {
  std::string text;
  // A blank line follows each numbered one, so 7998 file lines store only 3999.
  for (int i = 1; i <= 3999; ++i) text += "line " + std::to_string(i) + "\n\n";
  load(text);
  EXPECT_EQ(keytext.nkeylines, 3999);
  EXPECT_EQ(g_faultyCalls, 0);

  resetEngineState();
  put("run.key", text + "line 4000\n");
  openLog();
  EXPECT_THROW(basefile(path("run.xyz")), EngineFatal);
  EXPECT_EQ(g_faultyCalls, 1);
  EXPECT_FALSE(rec::isOpen(1));  // fatal closed the log
  EXPECT_EQ(get("t.log"),
            "\n GETKEY  --  Keyfile Too Large; Increase MAXKEY\n"
            "\n VELTOR is Unable to Continue; Terminating the Current Calculation\n\n");
  for (int u = 2; u <= rec::kMaxUnit; ++u) EXPECT_FALSE(rec::isOpen(u)) << u;
}

TEST_F(Keyfile, EchoLines) {
  // The text after the word keeps its leading blanks and loses its trailing ones, a bare ECHO
  // gives an empty line, and ECHOX or "ECHO," is no match. One blank line precedes the first echo.
  load("ECHO   text  \nDIGITS 5\nECHO\necho lower\nECHOX no\nECHO,no\n  ECHO last");
  EXPECT_EQ(logText(), "\n   text\n\n lower\n last\n");
}

TEST_F(Keyfile, ScanningConventionThroughControl) {
  // The default is 4. A missing or unreadable number leaves the current value, so "DIGITS 6" then
  // "DIGITS x" stays 6.
  struct Case {
    std::string keyfile;
    int digits;
  } cases[] = {
      {"digits 6", 6},           {"DIGITS", 4},    {"DIGITS x", 4}, {"DIGITS 6\nDIGITS 8", 8},
      {"DIGITS 6\nDIGITS x", 6}, {"DIGITSX 6", 4}, {"DIGITS,6", 4}, {"  Digits   7 9", 7},
      {"comment DIGITS 6", 4},
  };
  for (const Case& c : cases) {
    resetEngineState();
    load(c.keyfile);
    EXPECT_EQ(msgctl.digits, c.digits) << c.keyfile;
  }
  resetEngineState();
  load("VERBOSE\nARCHIVE\nbinary\nSAVE-CYCLE\nEXIT-PAUSE\nNOVERSION\nOVERWRITE\nunknown words");
  EXPECT_EQ(msgctl.verbose, 1);
  EXPECT_EQ(msgctl.debug, 0);
  EXPECT_EQ(outctl.archive, 1);
  EXPECT_EQ(outctl.binary, 1);
  EXPECT_EQ(outctl.savecycle, 1);
  EXPECT_EQ(msgctl.exitpause, 1);
  EXPECT_EQ(outctl.noversion, 0);
  EXPECT_EQ(outctl.overwrite, 0);
  resetEngineState();
  load("debug");
  EXPECT_EQ(msgctl.verbose, 1);
  EXPECT_EQ(msgctl.debug, 1);
  msgctl.abort = 1;
  control();
  EXPECT_EQ(msgctl.abort, 0);
}

TEST_F(Keyfile, BlankOrMissingKeyfileKeepsDefaults) {
  load("\n   \n\n");
  EXPECT_EQ(keytext.nkeylines, 0);
  EXPECT_EQ(msgctl.digits, 4);
  resetEngineState();
  openLog();
  basefile(path("none.xyz"));
  EXPECT_EQ(keytext.nkeylines, 0);
  EXPECT_EQ(msgctl.digits, 4);
  EXPECT_EQ(logText(), "");
}

TEST_F(Keyfile, BaseNamesAndKeyfileSearch) {
  // In "a.b.c" the cut at the last dot leaves "a.b", and the remaining dot ends the directory
  // part, giving 3 and 2. In "dir.d/file" the dot lies before the slash, so nothing is cut.
  struct Case {
    std::string name;
    int baselen;
    int dirlen;
  } cases[] = {
      {"C:\\w\\wudata_01.xyz", 14, 5}, {"wudata_01", 9, 0},     {"a.b.c", 3, 2},
      {"dir.d/file", 10, 6},           {"/w/run.xyz   ", 6, 3},
  };
  openLog();
  for (const Case& c : cases) {
    basefile(c.name);
    EXPECT_EQ(fnames.baselen, c.baselen) << c.name;
    EXPECT_EQ(fnames.dirlen, c.dirlen) << c.name;
  }
  // <base>.key first, then veltor.key in the directory part.
  put("sub/veltor.key", "");
  std::filesystem::create_directory(path("sub"));
  put("sub/veltor.key", "DIGITS 7\n");
  basefile(path("sub/run.xyz"));
  EXPECT_EQ(msgctl.digits, 7);
  put("sub/run.key", "DIGITS 9\n");
  basefile(path("sub/run.xyz"));
  EXPECT_EQ(msgctl.digits, 9);
  // No directory part: veltor.key of the working directory.
  put("veltor.key", "DIGITS 3\n");
  basefile("wudata_01");
  EXPECT_EQ(msgctl.digits, 3);
}

TEST_F(Keyfile, LongBaseNamesAreKeptWhole) {
  // A name near 60 characters still finds <base>.key beside it.
  std::string base = "b" + std::string(58, 'x');
  put(base + ".key", "DIGITS 8\n");
  openLog();
  basefile(path(base + ".xyz"));
  EXPECT_EQ(fnames.base(), path(base));
  EXPECT_EQ(msgctl.digits, 8);
}

}  // namespace
}  // namespace mdveltor
