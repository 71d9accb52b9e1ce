// The command line and the result-code names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/corestate.h"
#include "core/options.h"
#include "core/resultcodes.h"

namespace {

// What one call of ParseOptions gave back, together with the text it wrote to each standard
// stream.
struct Parsed {
  ParseOutcome outcome;
  CoreOptions options;
  std::string out;
  std::string err;
};

// Takes the arguments by value because argv needs writable characters that live through the call.
// The program name goes in before any pointer is taken, since the insertion moves the strings.
// Resetting the core before and after keeps one command line from affecting the next.
Parsed parse(std::vector<std::string> args) {
  CoreReset();
  args.insert(args.begin(), "qrvcore");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Parsed p;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  p.outcome = ParseOptions(int(argv.size()), argv.data(), &p.options);
  p.out = ::testing::internal::GetCapturedStdout();
  p.err = ::testing::internal::GetCapturedStderr();
  CoreReset();
  return p;
}

// The cut to eight bits comes before the range check: 300 is 256 + 44 and passes as 44, 4294967346
// is 2^32 + 50 and passes as 50, and -1 becomes 255. A CPU share outside 5 to 100 then turns into
// 100, while a priority is kept as it is, so 256 gives 0.
TEST(Options, NumericValuesTakeTheirLowEightBits) {
  struct Case {
    const char* option;
    const char* value;
    int expected;
  } cases[] = {
      {"-cpu", "50", 50},         {"-cpu", "5", 5},           {"-cpu", "4", 100},
      {"-cpu", "0", 100},         {"-cpu", "101", 100},       {"-cpu", "300", 44},
      {"-cpu", "-1", 100},        {"-cpu", "x", 100},         {"-priority", "0", 0},
      {"-priority", "255", 255},  {"-priority", "256", 0},    {"-priority", "257", 1},
      {"-priority", "12abc", 12}, {"-cpu", "4294967346", 50},
  };
  for (const Case& c : cases) {
    Parsed p = parse({"-suffix", "s", c.option, c.value});
    ASSERT_EQ(p.outcome.kind, ParseOutcome::kRun) << c.option << " " << c.value;
    int got = std::string(c.option) == "-cpu" ? p.options.cpu : p.options.priority;
    EXPECT_EQ(got, c.expected) << c.option << " " << c.value;
  }
  Parsed defaults = parse({"-suffix", "s"});
  EXPECT_EQ(defaults.options.cpu, 100);
  EXPECT_EQ(defaults.options.priority, 1);
  EXPECT_EQ(defaults.options.lifeline, 0u);
}

// The cases sit on both sides of each limit: 79 characters for a directory, 15 for a suffix. An
// unknown option is passed over and does not stop the run, and -cleanup needs a suffix to act on.
TEST(Options, DirectoryAndSuffixBounds) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome::Kind kind;
  } cases[] = {
      {{"-dir", std::string(79, 'd'), "-suffix", "s"}, ParseOutcome::kRun},
      {{"-dir", std::string(80, 'd'), "-suffix", "s"}, ParseOutcome::kShutdown},
      {{"-suffix", std::string(15, 's')}, ParseOutcome::kRun},
      {{"-suffix", std::string(16, 's')}, ParseOutcome::kShutdown},
      {{"-suffix", "a.b_c-D9"}, ParseOutcome::kRun},
      {{"-suffix", ""}, ParseOutcome::kShutdown},
      {{"-suffix", "."}, ParseOutcome::kShutdown},
      {{"-suffix", ".."}, ParseOutcome::kShutdown},
      {{"-suffix", "a/b"}, ParseOutcome::kShutdown},
      {{"-suffix", "a b"}, ParseOutcome::kShutdown},
      {{"-suffix", "a\\b"}, ParseOutcome::kShutdown},
      {{"-suffix", "s", "-cleanup"}, ParseOutcome::kDelete},
      {{"-cleanup"}, ParseOutcome::kExit},
      {{"-suffix", "s", "-unknown", "-dir", "d"}, ParseOutcome::kRun},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.outcome.kind, c.kind) << ::testing::PrintToString(c.args);
    // The code is compared only for the two kinds that end the core here; a run or a deletion is
    // judged by its kind alone.
    if (c.kind == ParseOutcome::kShutdown || c.kind == ParseOutcome::kExit) {
      EXPECT_EQ(p.outcome.code, RESULT_BAD_ARGUMENTS);
    }
  }
}

// The suffix given first is valid, so the missing value alone must be what ends the parse.
TEST(Options, AValueOptionLastEndsAtOnce) {
  for (const char* option : {"-dir", "-suffix", "-priority", "-cpu"}) {
    Parsed p = parse({"-suffix", "s", option});
    EXPECT_EQ(p.outcome.kind, ParseOutcome::kExit);
    EXPECT_EQ(p.outcome.code, RESULT_BAD_ARGUMENTS);
    EXPECT_EQ(p.out, std::string("Error: ") + option + " must be followed by an argument\n");
  }
  // Unlike the four options above, -lifeline without a value ends with the same code but prints no
  // message.
  Parsed p = parse({"-suffix", "s", "-lifeline"});
  EXPECT_EQ(p.outcome.kind, ParseOutcome::kExit);
  EXPECT_EQ(p.outcome.code, RESULT_BAD_ARGUMENTS);
  EXPECT_EQ(p.out, "");
  // A value is taken whatever it holds.
  Parsed q = parse({"-dir", "-suffix", "s"});
  // Here -dir swallows "-suffix", the "s" left over counts as an unknown argument, and the parse
  // ends for want of a suffix.
  EXPECT_EQ(q.outcome.kind, ParseOutcome::kExit);
  EXPECT_EQ(q.options.dir, "-suffix");
}

TEST(Options, BannerUsageAndWarnings) {
  Parsed none = parse({});
  EXPECT_EQ(none.outcome.kind, ParseOutcome::kExit);
  EXPECT_EQ(none.outcome.code, RESULT_VERSION_BANNER);
  EXPECT_EQ(none.err, "Quorvane Client Core Version 2.53\nBuilt June 29, 2004\n");
  EXPECT_EQ(none.out, "");

  Parsed nosuffix = parse({"-dir", "d"});
  EXPECT_EQ(nosuffix.outcome.code, RESULT_BAD_ARGUMENTS);
  EXPECT_EQ(nosuffix.out, std::string("Error: Must provide suffix for core working files\n") + UsageText());
  EXPECT_NE(std::string(UsageText()).find("-cpu x      Try to use x% of the CPU. x = 5 - 100\n"),
            std::string::npos);

  // Options take effect as they are read, so the deletion notice is printed only if -echo stands
  // before -cleanup. The deletion itself is settled after the whole line is read, which is why the
  // suffix may follow.
  Parsed echoed = parse({"-echo", "-cleanup", "-suffix", "s"});
  EXPECT_EQ(echoed.outcome.kind, ParseOutcome::kDelete);
  EXPECT_EQ(echoed.out, "Deleting work files for given suffix...\n");
  Parsed quiet = parse({"-cleanup", "-echo", "-suffix", "s"});
  EXPECT_EQ(quiet.out, "");

  // 4294967297 is 2^32 + 1. Cut to 32 bits it would name process 1, so it has to be refused rather
  // than shortened as a CPU share is. A refused pid leaves the lifeline at 0.
  for (const char* pid : {"0", "-1", "4294967297", "x"}) {
    Parsed p = parse({"-suffix", "s", "-lifeline", pid});
    EXPECT_EQ(p.options.lifeline, 0u) << pid;
    EXPECT_EQ(p.out, "Warning: Invalid lifeline pid for client. Ignoring... \n") << pid;
  }
  // The parent of the test is a real process, so its pid is accepted without having to start one.
  Parsed self = parse({"-suffix", "s", "-lifeline", std::to_string(getppid())});
  EXPECT_EQ(self.options.lifeline, uint64_t(getppid()));
}

// Help without a unit named prints the usage alone and succeeds; beside a
// suffix it is an unknown argument like any other, so a client's command
// line runs as it always did.
TEST(Options, HelpWithoutASuffixPrintsTheUsage) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome::Kind kind;
    int code;
  } cases[] = {
      {{"--help"}, ParseOutcome::kExit, 0},
      {{"-h"}, ParseOutcome::kExit, 0},
      {{"-dir", "d", "-cleanup", "-h"}, ParseOutcome::kExit, 0},
      {{"-suffix", "s", "--help"}, ParseOutcome::kRun, 0},
      {{"-h", "-suffix", "s", "-cleanup"}, ParseOutcome::kDelete, 0},
      {{"-dir", "-h"}, ParseOutcome::kExit, RESULT_BAD_ARGUMENTS},  // -h is the directory
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.outcome.kind, c.kind) << ::testing::PrintToString(c.args);
    if (c.kind == ParseOutcome::kExit) {
      EXPECT_EQ(p.outcome.code, c.code) << ::testing::PrintToString(c.args);
      // Both endings print the usage; the error line in front of it and the code tell a missing
      // suffix from a request for help.
      EXPECT_EQ(p.out, c.code == 0 ? std::string(UsageText())
                                   : std::string("Error: Must provide suffix for core working files\n") +
                                         UsageText());
    } else {
      EXPECT_EQ(p.out, "");
    }
    EXPECT_EQ(p.err, "");
  }
}

// A refused directory or suffix says so on standard error (the core log is
// not open yet), one line naming what was refused.
TEST(Options, RefusalsSayWhatWasRefused) {
  Parsed dir = parse({"-dir", std::string(80, 'd'), "-suffix", "s"});
  EXPECT_EQ(dir.err, "qrvcore: work directory refused (80 characters, at most 79 allowed): " +
                         std::string(80, 'd') + "\n");
  Parsed suffix = parse({"-suffix", "a/b"});
  // Only the start of the message is fixed, up to the length of what was refused; the line count
  // below holds the rest to one line.
  EXPECT_EQ(suffix.err.rfind("qrvcore: suffix refused (3 characters, ", 0), 0u) << suffix.err;
  EXPECT_EQ(std::count(suffix.err.begin(), suffix.err.end(), '\n'), 1);
  EXPECT_EQ(parse({"-dir", std::string(79, 'd'), "-suffix", "s"}).err, "");
}

// An empty name stays empty, since a slash added to it would mean the root directory. A closing
// backslash is replaced, not followed by a slash. The longest directory allowed, 79 characters,
// grows to 80.
TEST(Options, WorkDirectoryGetsItsSlash) {
  EXPECT_EQ(NormaliseWorkDir(""), "");
  EXPECT_EQ(NormaliseWorkDir("work"), "work/");
  EXPECT_EQ(NormaliseWorkDir("work/"), "work/");
  EXPECT_EQ(NormaliseWorkDir("work\\"), "work/");
  EXPECT_EQ(NormaliseWorkDir(std::string(79, 'd')).size(), 80u);
}

// Leading blanks and a sign are accepted, reading stops at the first character that is no digit,
// and no digits at all give 0. The value is 64 bits wide and stops at the maximum on overflow;
// narrowing it is left to the option that uses it.
TEST(Options, DecimalValues) {
  EXPECT_EQ(DecimalValue("  42x"), 42);
  EXPECT_EQ(DecimalValue("-7"), -7);
  EXPECT_EQ(DecimalValue("+8"), 8);
  EXPECT_EQ(DecimalValue(""), 0);
  EXPECT_EQ(DecimalValue("4294967297"), 4294967297);  // not cut down to 1
  EXPECT_EQ(DecimalValue("99999999999999999999999"), INT64_MAX);
}

// The newline is part of each name. Codes without a name of their own, such as 0, 118 and 119,
// give the same text as 103.
TEST(ResultCodes, NamesAsLogged) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {100, "FINISHED_UNIT\n"},      {101, "SPECIAL_EXIT\n"},       {102, "INTERRUPTED\n"},
      {103, "UNKNOWN_ERROR\n"},      {110, "CORE_OUTDATED\n"},      {111, "BAD_FILE_FORMAT\n"},
      {112, "BAD_FRAME_CHECKSUM\n"}, {113, "BAD_CORE_FILES\n"},     {114, "BAD_WORK_UNIT\n"},
      {115, "BAD_ARGUMENTS\n"},      {116, "MISSING_WORK_FILES\n"}, {117, "FILE_IO_ERROR\n"},
      {119, "UNKNOWN_ERROR\n"},      {118, "UNKNOWN_ERROR\n"},      {0, "UNKNOWN_ERROR\n"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ResultCodeName(c.code), c.name) << c.code;
}

}  // namespace
