// The result codes of the command line and of the unit checks at start-up,
// one case each, through the test-engine core.
#include "tests/core/e2e_support.h"

namespace {

using e2e::contains;
using e2e::WorkDir;

// One row of the table: setup fills a fresh directory and yields the command line, and the test
// body then runs the core and compares its exit code, log and output streams with the other
// fields. A null text field skips that comparison, except logEnd, where null demands that no core
// log exists.
struct CodeCase {
  const char* name;
  // Prepares the directory and returns the core's arguments.
  std::function<std::vector<std::string>(WorkDir&)> setup;
  int code;
  // The last line of the core log; nullptr: no core log is written.
  const char* logEnd;
  // Read only when logEnd is set, so a row with a null logEnd cannot check log text through this
  // field.
  const char* logHas;  // also in the log, or nullptr
  const char* outHas;  // on standard output, or nullptr
  const char* errHas;  // on standard error, or nullptr
};

// The options in more go after the common ones, so a row can add a mode such as -cleanup without
// repeating the rest.
std::vector<std::string> args(WorkDir& w, const std::string& suffix, std::vector<std::string> more = {}) {
  std::vector<std::string> a = {"-dir", w.dir(), "-suffix", suffix, "-cpu", "99", "-priority", "255"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Packs the unit under suffix s, the suffix the test body uses to find the log and work files, so
// a row that calls this must also run the core with s.
void unit(WorkDir& w, std::vector<std::string> more = {}) {
  w.makeUnit("s", e2e::keyfile(), e2e::unit_options(1, std::move(more)));
}

const CodeCase kCases[] = {
    {"NoArguments", [](WorkDir&) { return std::vector<std::string>{}; }, 253, nullptr, nullptr, nullptr,
     "Quorvane Client Core Version 2.53\nBuilt June 29, 2004\n"},
    {"MissingOptionValue",
     [](WorkDir& w) {
       return std::vector<std::string>{"-dir", w.dir(), "-suffix"};
     },
     115, nullptr, nullptr, "Error: -suffix must be followed by an argument\n", nullptr},
    {"MissingLifelineValue",
     [](WorkDir&) {
       // With all four text fields null, this row checks just the code 115 and that the directory
       // holds no core log.
       return std::vector<std::string>{"-suffix", "s", "-lifeline"};
     },
     115, nullptr, nullptr, nullptr, nullptr},
    {"NoSuffix",
     [](WorkDir& w) {
       return std::vector<std::string>{"-dir", w.dir(), "-echo"};
     },
     115, nullptr, nullptr, "Error: Must provide suffix for core working files\n\nUsage:   qrvcore [-mode]\n",
     nullptr},
    {"DirOf80Characters",
     [](WorkDir&) {
       // One character over the limit of 79. The directory is never created, yet the code is 115
       // and not the 116 of a missing directory, so the length is refused first.
       return std::vector<std::string>{"-dir", std::string(80, 'd'), "-suffix", "s"};
     },
     115, nullptr, nullptr, nullptr, "qrvcore: work directory refused (80 characters, at most 79 allowed)"},
    {"SuffixWithSlash",
     [](WorkDir& w) {
       // Four characters are within the allowed 1-15, so the refusal comes from the characters and
       // not from the length.
       return std::vector<std::string>{"-dir", w.dir(), "-suffix", "../s"};
     },
     115, nullptr, nullptr, nullptr, "qrvcore: suffix refused (4 characters, 1-15 letters"},
    {"SuffixOf16Characters",
     [](WorkDir& w) {
       return std::vector<std::string>{"-dir", w.dir(), "-suffix", std::string(16, 's')};
     },
     115, nullptr, nullptr, nullptr, "qrvcore: suffix refused (16 characters"},
    {"Cleanup",
     [](WorkDir& w) {
       unit(w);
       // These nine files are the three that the test body checks after each packed unit plus the
       // six it checks for code 101. The .dat file comes from unit() above.
       for (const char* ext : {".arc", ".dyn", ".bed", ".chk", ".key", ".xyz", ".prm", ".log", ".err"})
         e2e::write_file(w.base("s") + ext, "x");
       e2e::write_file(w.path("wuinfo_s.dat"), "x");
       return args(w, "s", {"-cleanup"});
     },
     101, "\nQuorvane Core Shutdown: SPECIAL_EXIT\n", "Delete mode\n", nullptr, nullptr},
    {"NoUnitFile", [](WorkDir& w) { return args(w, "s"); }, 116,
     "\nQuorvane Core Shutdown: MISSING_WORK_FILES\n", nullptr, nullptr, "qrvcore: no work-unit file "},
    {"NoWorkDirectory",
     [](WorkDir& w) {
       // Unlike NoUnitFile, which also ends with 116 but leaves a log, this row expects none.
       return std::vector<std::string>{"-dir", w.path("missing"), "-suffix", "s"};
     },
     116, nullptr, nullptr, nullptr, "qrvcore: no work directory "},
    {"Help", [](WorkDir&) { return std::vector<std::string>{"--help"}; }, 0, nullptr, nullptr,
     "\nUsage:   qrvcore [-mode]\n", nullptr},
    {"ShortHelpBesideADirectory",
     [](WorkDir& w) {
       // The suffix is missing here too, but -h wins: the result is 0 with the usage text, not the
       // 115 of NoSuffix.
       return std::vector<std::string>{"-dir", w.dir(), "-h"};
     },
     0, nullptr, nullptr, "\nUsage:   qrvcore [-mode]\n", nullptr},
    {"BadSignature",
     [](WorkDir& w) {
       unit(w, {"--compressed", "0"});
       std::string u = e2e::read_file(w.base("s") + ".dat");
       // Flips a single bit after packing, so the file keeps its length but no longer matches its
       // signature. The unit must be larger than 600 bytes for this index to be valid.
       u[600] ^= 0x20;
       e2e::write_file(w.base("s") + ".dat", u);
       return args(w, "s");
     },
     117, "\nQuorvane Core Shutdown: FILE_IO_ERROR\n",
     "- Error: Bad work unit. Digital signatures don't match\n", nullptr, nullptr},
    {"StatusNot1000",
     [](WorkDir& w) {
       unit(w, {"--status", "1001"});
       return args(w, "s");
     },
     111, "\nQuorvane Core Shutdown: BAD_FILE_FORMAT\n", "Error: Work unit read from disk is invalid\n",
     nullptr, nullptr},
    {"CoreVersion254",
     [](WorkDir& w) {
       // One above the core's own version 2.53, so the unit is refused with 110. The
       // CoreVersion253 row covers the other side of the boundary, where an equal version runs to
       // 100.
       unit(w, {"--core-version", "254"});
       return args(w, "s");
     },
     110, "\nQuorvane Core Shutdown: CORE_OUTDATED\n", nullptr, nullptr, nullptr},
    {"WorkFileUnwritable",
     [](WorkDir& w) {
       unit(w);
       // The parameter file's name leads nowhere: the work thread fails.
       EXPECT_EQ(::symlink("/nonexistent/dir/file", (w.base("s") + ".prm").c_str()), 0);
       return args(w, "s");
     },
     117, "\nQuorvane Core Shutdown: FILE_IO_ERROR\n", "Error: Could not write local file.  Exiting.\n",
     nullptr, nullptr},
    {"CoreVersion253",
     [](WorkDir& w) {
       unit(w, {"--core-version", "253"});
       return args(w, "s");
     },
     100, "\nQuorvane Core Shutdown: FINISHED_UNIT\n", nullptr, nullptr, nullptr},
};

// Shared by the table test and the plain TEST_F cases below. GetParam is valid only in the table
// test, since the others run without a parameter.
class E2eCodes : public ::testing::TestWithParam<CodeCase> {
 protected:
  void SetUp() override { unsetenv("QRV_KEY_FILE"); }
};

TEST_P(E2eCodes, EndsWithItsResultCode) {
  const CodeCase& tc = GetParam();
  WorkDir w;
  std::vector<std::string> a = tc.setup(w);
  e2e::Child c = w.runCore(a);
  EXPECT_EQ(c.code, tc.code) << w.out() << w.err();

  if (tc.logEnd) {
    const std::string log = w.coreLog("s");
    // rfind with position 0 can match only at the start, so this requires the log to begin with
    // the banner.
    EXPECT_EQ(log.rfind("Quorvane Client Core Version 2.53 (June 29, 2004)\n\n", 0), 0u) << log;
    EXPECT_TRUE(e2e::ends_with(log, tc.logEnd)) << log;
    if (tc.logHas) {
      EXPECT_TRUE(contains(log, tc.logHas)) << log;
    }
  } else {
    for (const std::string& f : e2e::list_dir(w.dir())) EXPECT_NE(f.rfind("logfile_", 0), 0u) << f;
  }
  if (tc.outHas) {
    EXPECT_TRUE(contains(w.out(), tc.outHas)) << w.out();
  }
  if (tc.errHas) {
    EXPECT_TRUE(contains(w.err(), tc.errHas)) << w.err();
  }

  // What each ending leaves: the unit file stays unless the unit finished or
  // was cleaned up; the work files never stay.
  if (e2e::exists(w.path("src.key"))) {
    // For example, 117, 111 and 110 must leave the .dat file in place, while 100 and 101 must have
    // removed it.
    const bool unitGone = tc.code == 100 || tc.code == 101;
    EXPECT_EQ(e2e::exists(w.base("s") + ".dat"), !unitGone);
    for (const char* ext : {".key", ".xyz", ".prm"}) EXPECT_FALSE(e2e::exists(w.base("s") + ext)) << ext;
  }
  if (tc.code == 101) {
    for (const char* ext : {".arc", ".dyn", ".bed", ".chk", ".log", ".err"})
      EXPECT_FALSE(e2e::exists(w.base("s") + ext)) << ext;
    EXPECT_FALSE(e2e::exists(w.path("wuinfo_s.dat")));
  }
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, E2eCodes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; });

// A base the engine cannot take is refused before any file is written under
// a cut name.
TEST_F(E2eCodes, TooLongBaseWritesNothing) {
  WorkDir w;
  // The terms taken off are 7 for wudata_, 1 for the slash and 4 for long. If w.dir() has 20
  // characters, sub gets 29, and 20 + 29 + 1 + 11 gives a base of 61. The subtraction is unsigned,
  // so w.dir() must stay below 49 characters.
  std::string sub = std::string(61 - w.dir().size() - 7 - 1 - 4, 'b');
  ASSERT_EQ(::mkdir(w.path(sub).c_str(), 0700), 0);
  const std::string dir = w.path(sub) + "/";
  ASSERT_EQ((dir + "wudata_long").size(), 61u);
  w.makeUnit("long", e2e::keyfile(), e2e::unit_options(1));
  // The unit is packed in the outer directory first and then moved to where the long base expects
  // it.
  ASSERT_EQ(::rename(w.base("long").append(".dat").c_str(), (dir + "wudata_long.dat").c_str()), 0);
  e2e::Child c = w.runCore({"-dir", dir, "-suffix", "long"});
  EXPECT_EQ(c.code, 117);
  const std::string log = e2e::read_file(dir + "logfile_long.txt");
  EXPECT_TRUE(contains(log, "Could not convert project name string.  Exiting.\n")) << log;
  EXPECT_TRUE(e2e::ends_with(log, "\nQuorvane Core Shutdown: FILE_IO_ERROR\n")) << log;
  EXPECT_TRUE(e2e::exists(dir + "wudata_long.dat"));
  // The exact listing is what proves the point: a file under a shortened base, such as one ending
  // in wudata_lon, would appear as an extra entry.
  EXPECT_EQ(e2e::list_dir(dir), (std::vector<std::string>{"logfile_long.txt", "wudata_long.dat"}));
}

// The core log names the instruction set of the engine's vector kernels; a
// QRV_SIMD value that is not a set's name is ignored with a warning on
// standard error, and the unit runs as without it.
TEST_F(E2eCodes, TheLogNamesTheVectorKernelsAndAnUnknownCapWarns) {
  struct Case {
    const char* simd;  // nullptr: unset
    // Only the baseline row fixes the name of the set. The other rows stop after the colon and
    // accept whichever set is logged.
    const char* logHas;
    bool warns;
  } cases[] = {
      {"baseline", "\nVector kernels: baseline\n", false},
      {"sse9", "\nVector kernels: ", true},
      {nullptr, "\nVector kernels: ", false},
      {"", "\nVector kernels: ", false},  // set but empty: as unset
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.simd ? tc.simd : "unset");
    // Tests the pointer, not the text, so the empty string is really set in the environment and
    // only nullptr removes the variable.
    if (tc.simd)
      setenv("QRV_SIMD", tc.simd, 1);
    else
      unsetenv("QRV_SIMD");
    WorkDir w;
    unit(w);
    e2e::Child c = w.runCore(args(w, "s"));
    // Cleared straight after the run, so the value does not carry over into later tests in this
    // process.
    unsetenv("QRV_SIMD");
    EXPECT_EQ(c.code, 100) << w.err();
    const std::string log = w.coreLog("s");
    EXPECT_TRUE(contains(log, tc.logHas)) << log;
    // Comparing with warns checks both directions: the sse9 row must print this warning, and the
    // other rows must not.
    EXPECT_EQ(contains(w.err(), "warning: QRV_SIMD=sse9 is not baseline, avx2 or avx512; ignored"), tc.warns)
        << w.err();
  }
}

}  // namespace
