// Signal delivery between processes through the two named semaphores, the
// real control signals taken by the watch thread, and the lifeline test.
//
// Each "core" here is a forked child that registers its handlers and reports
// every delivery through a pipe; it ends through v3Exit (or by a signal), so
// the test process itself never blocks or handles a signal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console_events.h"
#include "vexa/v3/lib/process.h"

namespace {

struct Msg {
  char kind;  // 'R' ready (value 1: registration as expected), 'S' handler, 'C' console handler
  int value;
  bool operator==(const Msg&) const = default;
};

void PrintTo(const Msg& m, std::ostream* os) { *os << m.kind << m.value; }

int toParent = -1;

void send(char kind, int value) {
  Msg m{kind, value};
  (void)!write(toParent, &m, sizeof m);
}

void onSignal(int n) { send('S', n); }

int onConsole(unsigned event) {
  send('C', static_cast<int>(event));
  return 1;
}

std::string shmPath(uint64_t pid, const char* suffix) {
  return "/dev/shm/sem." + v3SignalSemaphoreName(pid, suffix);
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

int threadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

[[noreturn]] void coreMain(int in, bool console) {
  uint64_t self = v3ProcessID();
  // Leftovers of an ended process with the same id, each with a count that
  // would deliver a signal at once if it were taken over.
  for (const char* suffix : {"-SIGINT", "-SIGTERM"}) {
    std::string name(1, '/');
    name += v3SignalSemaphoreName(self, suffix);
    sem_t* stale = sem_open(name.c_str(), O_CREAT, 0644, 1u);
    if (stale != SEM_FAILED) sem_close(stale);
  }
  if (console) platform::setConsoleHandler(onConsole);
  bool ok = v3SignalRegister(v3SigTerm, onSignal) == 0 && v3SignalRegister(v3SigInt, onSignal) == 0;
  // A second registration creates no further semaphore or thread.
  ino_t semBefore = inodeOf(shmPath(self, "-SIGINT"));
  int threadsBefore = threadCount();
  ok = ok && v3SignalRegister(v3SigTerm, onSignal) == 0 && inodeOf(shmPath(self, "-SIGINT")) == semBefore &&
       threadCount() == threadsBefore && threadsBefore == 2;
  ok = ok && v3SignalRegister(3, onSignal) == -1 && v3SignalRegister(v3SigInt, nullptr) == -1;
  send('R', ok ? 1 : 0);
  for (;;) {
    char c = 'q';
    if (read(in, &c, 1) <= 0) v3Exit(0);
    if (c == 'q') v3Exit(0);
    if (c == 'i') (void)v3ProcessSignal(self, v3SigInt);
    if (c == 't') (void)v3ProcessSignal(self, v3SigTerm);
    if (c == 'k') (void)v3ProcessSignal(self, v3SigKill);
  }
}

// A forked child acting as a core.
class Core {
 public:
  explicit Core(bool console) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      toParent = up[1];
      coreMain(down[0], console);
    }
    close(up[1]);
    close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  ~Core() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (const char* suffix : {"-SIGINT", "-SIGTERM"}) unlink(shmPath(pid(), suffix).c_str());
    close(from_);
    close(to_);
  }
  uint64_t pid() const { return static_cast<uint64_t>(pid_); }

  // The next message; kind 0 when none comes within 10 s or the pipe ends.
  Msg next() {
    Msg m{0, 0};
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, 10000) == 1 && read(from_, &m, sizeof m) == sizeof m) return m;
    return Msg{0, 0};
  }
  void command(char c) { (void)!write(to_, &c, 1); }

  // Waits for the end and returns the wait status.
  int finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
  bool reaped_ = false;
};

int runTool(uint64_t pid, const char* which) {
  std::string cmd = std::string(QRV_TOOLS_DIR) + "/qrvsignal " + std::to_string(pid) + " " + which;
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SignalSemaphores, NamesAreSixteenHexDigitsOfThePid) {
  EXPECT_EQ(v3SignalSemaphoreName(500, "-SIGINT"), "00000000000001F4-SIGINT");
  EXPECT_EQ(v3SignalSemaphoreName(500, "-SIGTERM"), "00000000000001F4-SIGTERM");
  EXPECT_EQ(v3SignalSemaphoreName(0xABCDEF0123456789ull, "-SIGINT"), "ABCDEF0123456789-SIGINT");
}

TEST(SignalSemaphores, ReleasesRunTheCrossedHandlerInTheCore) {
  Core core(true);
  ASSERT_EQ(core.next(), (Msg{'R', 1}));

  // Owner-only names while the core runs.
  for (const char* suffix : {"-SIGINT", "-SIGTERM"}) {
    struct stat st {};
    ASSERT_EQ(stat(shmPath(core.pid(), suffix).c_str(), &st), 0) << suffix;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }

  // Signal 2 goes through "-SIGTERM", 15 through "-SIGINT".
  EXPECT_EQ(v3ProcessSignal(core.pid(), v3SigInt), 0);
  EXPECT_EQ(core.next(), (Msg{'S', 2}));
  EXPECT_EQ(v3ProcessSignal(core.pid(), v3SigTerm), 0);
  EXPECT_EQ(core.next(), (Msg{'S', 15}));
  // The client's way, by semaphore name.
  EXPECT_EQ(runTool(core.pid(), "int"), 0);
  EXPECT_EQ(core.next(), (Msg{'S', 15}));
  EXPECT_EQ(runTool(core.pid(), "term"), 0);
  EXPECT_EQ(core.next(), (Msg{'S', 2}));

  // Real signals, and the console events they stand for.
  kill(static_cast<pid_t>(core.pid()), SIGINT);
  EXPECT_EQ(core.next(), (Msg{'S', 2}));
  kill(static_cast<pid_t>(core.pid()), SIGTERM);
  EXPECT_EQ(core.next(), (Msg{'S', 15}));
  kill(static_cast<pid_t>(core.pid()), SIGHUP);
  EXPECT_EQ(core.next(), (Msg{'C', 2}));
  kill(static_cast<pid_t>(core.pid()), SIGQUIT);
  EXPECT_EQ(core.next(), (Msg{'C', 1}));

  // Raised by the core itself.
  core.command('i');
  EXPECT_EQ(core.next(), (Msg{'S', 2}));
  core.command('t');
  EXPECT_EQ(core.next(), (Msg{'S', 15}));

  // A normal end removes both names, and nothing was delivered beyond the above.
  core.command('q');
  EXPECT_EQ(core.next(), (Msg{0, 0}));
  int status = core.finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(access(shmPath(core.pid(), "-SIGINT").c_str(), F_OK), 0);
  EXPECT_NE(access(shmPath(core.pid(), "-SIGTERM").c_str(), F_OK), 0);
  EXPECT_EQ(v3ProcessSignal(core.pid(), v3SigInt), -1);
  EXPECT_EQ(runTool(core.pid(), "int"), 1);
}

TEST(SignalSemaphores, UnhandledHangupTakesItsDefaultCourse) {
  Core core(false);
  ASSERT_EQ(core.next(), (Msg{'R', 1}));
  kill(static_cast<pid_t>(core.pid()), SIGHUP);
  int status = core.finish();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
  EXPECT_NE(access(shmPath(core.pid(), "-SIGINT").c_str(), F_OK), 0) << "name left behind";
}

TEST(SignalSemaphores, KillRequests) {
  {
    Core core(true);
    ASSERT_EQ(core.next(), (Msg{'R', 1}));
    core.command('k');  // own pid: v3Exit(-1)
    int status = core.finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_NE(access(shmPath(core.pid(), "-SIGTERM").c_str(), F_OK), 0);
  }
  {
    Core core(true);
    ASSERT_EQ(core.next(), (Msg{'R', 1}));
    EXPECT_EQ(v3ProcessSignal(core.pid(), v3SigKill), 0);
    int status = core.finish();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  }
}

TEST(ProcessSignal, LifelineAndRefusedIds) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) pause();
  }
  uint64_t pid = static_cast<uint64_t>(child);
  const uint64_t self = v3ProcessID();
  EXPECT_EQ(v3ProcessSignal(pid, 0), 0) << "running process";
  // A process without the semaphores cannot be reached by them.
  EXPECT_EQ(v3ProcessSignal(pid, v3SigInt), -1);
  EXPECT_EQ(v3ProcessSignal(pid, v3SigTerm), -1);
  EXPECT_EQ(v3ProcessSignal(pid, 3), -1);

  struct Case {
    uint64_t pid;
    int signal;
  };
  const Case refused[] = {
      {0, 0},
      {0, v3SigInt},
      {0, v3SigKill},
      {UINT64_MAX, 0},
      {UINT64_MAX, v3SigKill},
      {(1ull << 32) + 1, 0},
      {(1ull << 32) + pid, 0},
      {self, 0},  // the lifeline names another process
      {self, 3},
  };
  for (const Case& c : refused) EXPECT_EQ(v3ProcessSignal(c.pid, c.signal), -1) << c.pid;

  kill(child, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(v3ProcessSignal(pid, 0), -1) << "zombie";
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(v3ProcessSignal(pid, 0), -1) << "reaped";
}

TEST(ProcessSignal, ToolRefusesBadArguments) {
  EXPECT_EQ(runTool(0, "int"), 2);
  EXPECT_EQ(runTool(4294967297ull, "int"), 2);
  EXPECT_EQ(runTool(1, "hup"), 2);
}

}  // namespace
