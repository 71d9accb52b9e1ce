// The command lines of the programs and scripts: help goes to standard
// output with exit code 0, a wrong argument gives the usage on standard
// error with exit code 2, and neither does any work (no file appears in the
// current directory, nor in the tree for the scripts). A reader that cannot
// open or parse its file says which file and why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kTools = QRV_TOOLS_DIR;
const std::string kSource = QRV_SOURCE_DIR;

struct Outcome {
  int code = -1;  // exit code; -1 when killed or not started
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs argv in cwd with standard input at its end; output lands in files of
// a directory of its own, so that cwd sees only what the program writes. A
// program still running after two minutes is killed (a script that started
// a build on --help would otherwise hold the suite).
Outcome run(const std::vector<std::string>& args, const std::string& cwd) {
  qrvtest::ScratchDir capture("qrv_args_out");
  const std::string outPath = capture.file("out"), errPath = capture.file("err");
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Outcome o;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return o;
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
  o.out = slurp(outPath);
  o.err = slurp(errPath);
  return o;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Program {
  std::string path;  // empty: not built in this configuration
  const char* bad;   // an argument it does not take
  int badCode;       // what that argument ends with
};

std::vector<Program> programs() {
  return {
      {kTools + "/qrvpack", "--bogus", 2},
      {kTools + "/qrvunpack", "--bogus", 2},
      {kTools + "/qrvsignal", "--bogus", 2},
      {kTools + "/setup_probe", "--bogus", 2},
      {kTools + "/pbq_job", "--bogus", 2},
      {QRV_FUZZ_REPLAY, "--bogus", 2},
      // The core ignores an argument it does not know, as its client
      // expects; without a suffix it prints the usage and ends with 115.
      {QRV_PRODUCT_CORE, "--bogus", 115},
  };
}

TEST(Arguments, HelpAndABadArgumentOfEveryProgram) {
  for (const Program& p : programs()) {
    if (p.path.empty()) continue;
    SCOPED_TRACE(p.path);
    for (const char* help : {"--help", "-h"}) {
      qrvtest::ScratchDir cwd("qrv_args");
      Outcome o = run({p.path, help}, cwd.path());
      EXPECT_EQ(o.code, 0) << help << "\n" << o.err;
      EXPECT_TRUE(has(o.out, "sage")) << help << "\n" << o.out;
      EXPECT_EQ(o.err, "") << help;
      EXPECT_TRUE(entries(cwd.path()).empty())
          << help << ": " << ::testing::PrintToString(entries(cwd.path()));
    }
    qrvtest::ScratchDir cwd("qrv_args");
    Outcome o = run({p.path, p.bad}, cwd.path());
    EXPECT_EQ(o.code, p.badCode) << o.out << o.err;
    EXPECT_TRUE(has(p.badCode == 2 ? o.err : o.out, "sage")) << o.out << o.err;
    if (p.badCode == 2) {
      EXPECT_EQ(o.out, "");
    }
    EXPECT_TRUE(entries(cwd.path()).empty()) << ::testing::PrintToString(entries(cwd.path()));
  }
}

// Help anywhere on the line wins over the rest; a missing or unknown value
// is a usage error, before any work.
TEST(Arguments, HelpBesideOtherArgumentsAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{kTools + "/qrvpack", "-o", "unit.dat", "--help"}, 0},
      {{kTools + "/qrvpack", "-o"}, 2},
      {{kTools + "/qrvpack", "-o", "unit.dat", "--nsteps", "x", "--xyz", "a", "--key", "b", "--prm", "c"}, 2},
      {{kTools + "/qrvunpack", "unit.dat", "--help"}, 0},
      {{kTools + "/qrvunpack"}, 2},
      {{kTools + "/qrvunpack", "unit.dat", "--write"}, 2},
      {{kTools + "/qrvsignal", "1", "-h"}, 0},
      {{kTools + "/qrvsignal", "1", "stop"}, 2},
      {{kTools + "/qrvsignal", "x1", "int"}, 2},
      {{kTools + "/setup_probe", "base", "-h"}, 0},
      {{kTools + "/setup_probe", "base", "upto=nowhere"}, 2},
      {{kTools + "/setup_probe"}, 2},
      {{kTools + "/pbq_job", "-v", "--help"}, 0},
      {{kTools + "/pbq_job"}, 2},
      {{kTools + "/pbq_job", "forces", "a.pdb", "extra"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    qrvtest::ScratchDir cwd("qrv_args");
    Outcome o = run(c.args, cwd.path());
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_TRUE(has(c.code == 0 ? o.out : o.err, "sage")) << o.out << o.err;
    EXPECT_TRUE(entries(cwd.path()).empty()) << ::testing::PrintToString(entries(cwd.path()));
  }
}

// A reader that cannot open or parse its input names the file and the reason.
TEST(Arguments, UnreadableInputsAreNamedWithTheReason) {
  qrvtest::ScratchDir cwd("qrv_args");
  std::ofstream(cwd.file("short.dat"), std::ios::binary) << std::string(100, '\1');
  std::ofstream(cwd.file("empty.pdb"), std::ios::binary) << "";
  const std::string missing = cwd.file("missing");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // on standard error
  } cases[] = {
      {{kTools + "/qrvunpack", missing},
       1,
       "qrvunpack: cannot open " + missing + ": No such file or directory"},
      {{kTools + "/qrvunpack", cwd.file("short.dat")}, 1, "100 bytes, shorter than the 512-byte header"},
      {{kTools + "/qrvunpack", cwd.file("short.dat"), "--results"}, 1, "shorter than the 512-byte header"},
      {{kTools + "/qrvpack", "-o", cwd.file("u.dat"), "--xyz", missing, "--key", missing, "--prm", missing},
       1,
       "qrvpack: cannot read " + missing + ": No such file or directory"},
      {{kTools + "/pbq_job", missing}, 2, "cannot read the parameter file " + missing + " (No such file"},
      {{kTools + "/pbq_job", "solvation", missing},
       2,
       "cannot open the structure file " + missing + ": No such"},
      {{kTools + "/setup_probe", cwd.file("none")},
       3,
       "stopped in stage coordinates; the engine's reason is in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = run(c.args, cwd.path());
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    EXPECT_TRUE(has(o.err, c.err)) << o.err;
  }
  EXPECT_FALSE(fs::exists(cwd.file("u.dat")));
}

// The set-up, format and fuzzing scripts: run by POSIX sh, with their run
// bit; help and usage errors leave the tree as it was (no build started,
// no fuzzing begun, nothing installed).
TEST(Arguments, ScriptsAnswerHelpAndRefuseBadArguments) {
  const std::string scripts = kSource + "/scripts/";
  const std::vector<std::string> before = entries(kSource);
  // A work directory whose unit file names the core would refuse, refused
  // before anything is built or made.
  const std::string longDir = "/tmp/" + std::string(50, 'd');
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err = "usage: ";  // on standard error when code is not 0
  } cases[] = {
      {{"test-all.sh", "--help"}, 0},
      {{"test-all.sh", "-h"}, 0},
      {{"test-all.sh", "--bogus"}, 2},
      {{"run-sample.sh", "--help"}, 0},
      {{"run-sample.sh", "villin", "-h"}, 0},
      {{"run-sample.sh", "nosuch"}, 2},
      {{"run-sample.sh", "water", "dir", "extra"}, 2},
      {{"run-sample.sh", "water", longDir},
       2,
       "has 55 characters; the core's file names in it would be too long"},
      {{"install-deps.sh", "--help"}, 0},
      {{"install-deps.sh", "--bogus"}, 2},
      {{"check-format.sh", "-h"}, 0},
      {{"check-format.sh", "--bogus"}, 2},
      {{"fuzz.sh", "--help"}, 0},
      {{"fuzz.sh", "--help", "pdb"}, 0},
      {{"fuzz.sh", "0"}, 2},
      {{"fuzz.sh", "pdb"}, 2},
      {{"fuzz.sh", "10", "nosuch"}, 2},
      {{"fuzz.sh", "10", "../pdb"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args[0] = scripts + args[0];
    args.insert(args.begin(), "sh");
    qrvtest::ScratchDir cwd("qrv_args");
    Outcome o = run(args, cwd.path());
    EXPECT_EQ(o.code, c.code) << o.out << o.err;
    if (c.code == 0) {
      EXPECT_TRUE(has(o.out, "scripts/")) << o.out;
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_TRUE(has(o.err, c.err)) << o.err;
      EXPECT_EQ(o.out, "");
    }
    EXPECT_TRUE(entries(cwd.path()).empty());
  }
  EXPECT_FALSE(fs::exists(longDir));
  EXPECT_EQ(entries(kSource), before);
  for (const auto& e : fs::directory_iterator(scripts)) {
    if (e.path().extension() != ".sh") continue;
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << e.path() << " has no run bit";
  }
}

}  // namespace
