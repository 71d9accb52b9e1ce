/*
 * Exercises the routines that start and stop the engine, and those that pick unit numbers and file
 * names, through the shared blocks and real files. Results are read from three places: the console
 * lines in g_coreLines, the log on unit 1, and the name strings that suffix and version rewrite in
 * place. A run that ends through fatal shows up as an EngineFatal exception with g_faultyCalls at
 * 1.
 */
#include <string>

#include "engine_test.h"
#include "mdveltor/fatal.h"
#include "mdveltor/startup.h"

namespace mdveltor {
namespace {

class Startup : public EngineTest {};

TEST_F(Startup, InitialOpensTheLogAndWritesTheBanner) {
  // Old text and nonzero fields are planted first, so the checks below show that initial replaces
  // and clears them.
  put("run.log", "old contents\n");
  atomxyz.n = 9;
  ensbl.isobaric = 1;
  pbcbox.usebounds = 1;
  // The trailing blanks must be trimmed, since the log is read back as plain run.log.
  initial(path("run.log") + "    ");
  EXPECT_EQ(iochan.inunit, 5);
  EXPECT_EQ(iochan.logunit, 1);
  EXPECT_EQ(atomxyz.n, 0);
  EXPECT_EQ(ensbl.isobaric, 0);
  EXPECT_EQ(pbcbox.usebounds, 0);
  EXPECT_EQ(outctl.coordtype.trimmed(), "none");
  ASSERT_EQ(g_coreLines.size(), 5u);
  const std::size_t lengths[] = {43, 25, 43, 43, 42};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_coreLines[i].size(), lengths[i]);
  std::string log = logText("run.log");
  EXPECT_EQ(log.find("old contents"), std::string::npos);  // replaced
  EXPECT_EQ(log.substr(0, 1), "\n");
  // Every line of the box is 79 characters.
  std::istringstream in(log.substr(1));
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.size(), 79u) << line;
    EXPECT_TRUE(line.rfind(" ##", 0) == 0) << line;
  }
  final();
  EXPECT_FALSE(rec::isOpen(1));
  EXPECT_EQ(g_coreLines.back(), "VELTOR is Exiting following Normal Termination");
}

TEST_F(Startup, LogThatCannotBeCreatedEndsThroughFatal) {
  // With no log to write to, the message has to be found among the console lines.
  EXPECT_THROW(initial(path("no/such/dir/run.log")), EngineFatal);
  EXPECT_EQ(g_faultyCalls, 1);
  ASSERT_FALSE(g_coreLines.empty());
  EXPECT_NE(g_coreLines.back().find("INITIAL  --  Unable to Create the Engine Log"), std::string::npos);
}

TEST_F(Startup, FatalWritesItsLinesClosesTheLogAndExitsOnce) {
  openLog();
  rec::writeRecord(1, "before");
  EXPECT_THROW(fatal(), EngineFatal);
  EXPECT_EQ(g_faultyCalls, 1);
  EXPECT_FALSE(rec::isOpen(1));
  EXPECT_EQ(get("t.log"), "before\n\n VELTOR is Unable to Continue; Terminating the Current Calculation\n\n");
}

TEST_F(Startup, FreeunitSkipsReservedUnitsAndEndsWhenNoneIsLeft) {
  openLog();  // log on unit 1
  // Asking does not reserve a unit: the loop's first call gets 2 again, and only the open makes
  // the next answer 3.
  EXPECT_EQ(freeunit(), 2);
  for (int u = 2; u <= rec::kMaxUnit; ++u) {
    // Unit 5 is kept for input, so the answer after 4 is 6.
    if (u == 5) continue;
    ASSERT_EQ(freeunit(), u);
    ASSERT_TRUE(rec::open(u, path("f" + std::to_string(u)), rec::Status::Replace));
  }
  EXPECT_THROW(freeunit(), EngineFatal);
  EXPECT_EQ(g_faultyCalls, 1);
  EXPECT_EQ(get("t.log"),
            " FREEUNIT  --  No Available Fortran I/O Units\n"
            "\n VELTOR is Unable to Continue; Terminating the Current Calculation\n\n");
}

TEST_F(Startup, Suffix) {
  // A dot in the directory part is no extension: d.x/run still gets .key, while run.dat is left
  // alone. An existing file with the bare name also stops the suffix.
  struct Case {
    std::string name, ext, want;
    bool fileExists;
  } cases[] = {
      {"run", "xyz", "run.xyz", false}, {"run.dat", "xyz", "run.dat", false},
      {"run", "xyz", "run", true},      {"d.x/run   ", "key", "d.x/run.key", false},
      {"run", "pr ", "run.pr", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path("run"));
    if (c.fileExists) put("run", "");
    std::string name = c.name;
    suffix(name, c.ext);
    EXPECT_EQ(name, c.want) << c.name;
  }
}

TEST_F(Startup, Version) {
  struct Case {
    std::vector<std::string> files;
    std::string status;
    std::string want;
  } cases[] = {
      {{"f.0001", "f.0001_2"}, "new", "f.0001_3"},
      {{"f.0001", "f.0001_2"}, "old", "f.0001_2"},
      {{"f.0001", "f.0001_2"}, "OLD", "f.0001_2"},
      {{}, "new", "f.0001"},
      {{}, "old", "f.0001"},
      {{"f.0001"}, "old", "f.0001"},
      {{"f.0001"}, "new", "f.0001_2"},
      {{"f.0001", "f.0001_3"}, "old", "f.0001"},  // a gap ends the series
      {{"f.0001", "f.0001_3"}, "new", "f.0001_2"},
  };
  for (const Case& c : cases) {
    // Files left by the previous case would lengthen this one's series.
    for (const char* f : {"f.0001", "f.0001_2", "f.0001_3"}) std::filesystem::remove(path(f));
    for (const std::string& f : c.files) put(f, "");
    std::string name = "f.0001";
    version(name, c.status);
    EXPECT_EQ(name, c.want) << c.status << " with " << c.files.size() << " files";
  }
}

TEST_F(Startup, VersionNeverOverwritesWithNoversion) {
  openLog();
  put("out", "");
  // The name is kept instead of moving on to out_2, so a new file that would clash ends the run.
  outctl.noversion = 1;
  std::string name = "out";
  version(name, "old");
  EXPECT_EQ(name, "out");
  EXPECT_THROW(version(name, "new"), EngineFatal);
  EXPECT_NE(get("t.log").find(" VERSION  --  Output File out Already Exists"), std::string::npos);
}

TEST_F(Startup, VersionStopsAtItsLimit) {
  openLog();
  put("v", "");
  // The bare name counts as version one, so numbering starts at 2 and these files fill the series
  // up to 9999.
  for (int k = 2; k <= 9999; ++k) put("v_" + std::to_string(k), "");
  std::string name = "v";
  version(name, "old");
  EXPECT_EQ(name, "v_9999");
  name = "v";
  EXPECT_THROW(version(name, "new"), EngineFatal);
  EXPECT_EQ(name, "v");
}

}  // namespace
}  // namespace mdveltor
