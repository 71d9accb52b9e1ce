// End-to-end support: a scratch directory with its own registry store, work
// units made by qrvpack, and the test-engine core run as a child process
// whose exit code, output and CPU time the tests look at.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "vexa/v3/lib/process.h"

extern char** environ;

namespace e2e {

inline const std::string kCore = QRV_TESTENGINE_CORE;
inline const std::string kTools = QRV_TOOLS_DIR;

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), std::streamsize(data.size()));
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Polls the condition every 10 ms until it holds or the time is up.
inline bool poll_until(const std::function<bool()>& condition, int timeoutMs = 20000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A three-atom structure.
inline const char* kXyz =
    "     3  water test\n"
    "     1  O      0.000000    0.000000    0.000000     1     2     3\n"
    "     2  H      0.957200    0.000000    0.000000     2     1\n"
    "     3  H     -0.239988    0.926627    0.000000     2     1\n";
inline const char* kPrm = "forcefield test\n";

// A child process: the core or a tool.
struct Child {
  pid_t pid = -1;
  int code = -1;   // exit code once ended; -1 while running or when killed
  int signal = 0;  // terminating signal, if any
  double cpuSeconds = 0;
};

// A scratch work directory with a registry store of its own.
class WorkDir {
 public:
  // In the system's temporary directory, or under the given parent (a
  // memory file system keeps runs that write many small files fast).
  explicit WorkDir(const std::string& parent = "") : scratch_("qrv_e2e", parent) {
    dir_ = scratch_.path() + "/";
    ::mkdir((dir_ + "registry").c_str(), 0700);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + name; }
  std::string base(const std::string& suffix) const { return dir_ + "wudata_" + suffix; }
  std::string coreLog(const std::string& suffix) const {
    return read_file(dir_ + "logfile_" + suffix + ".txt");
  }
  std::string out() const { return read_file(dir_ + "stdout.txt"); }
  std::string err() const { return read_file(dir_ + "stderr.txt"); }

  // Makes wudata_<suffix>.dat from the keyfile text and qrvpack options.
  void makeUnit(const std::string& suffix, const std::string& keyText,
                const std::vector<std::string>& options) {
    write_file(dir_ + "src.xyz", kXyz);
    write_file(dir_ + "src.key", keyText);
    write_file(dir_ + "src.prm", kPrm);
    std::vector<std::string> args = {kTools + "/qrvpack",
                                     "-o",
                                     dir_ + "wudata_" + suffix + ".dat",
                                     "--xyz",
                                     dir_ + "src.xyz",
                                     "--key",
                                     dir_ + "src.key",
                                     "--prm",
                                     dir_ + "src.prm"};
    args.insert(args.end(), options.begin(), options.end());
    Child c = start(args, "pack");
    wait(&c, 20000);
    ASSERT_EQ(c.code, 0) << read_file(dir_ + "pack.out");
  }

  // Starts a program in this directory with QRV_REGISTRY_DIR pointing at its
  // store; standard output and error go to <name>.out / .err files, or to
  // stdout.txt and stderr.txt for the core.
  Child start(const std::vector<std::string>& args, const std::string& name = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("QRV_REGISTRY_DIR=", 0) == 0 || v.rfind("QRV_KEY_FILE=", 0) == 0) continue;
      env.push_back(v);
    }
    env.push_back("QRV_REGISTRY_DIR=" + dir_ + "registry");
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string outName = dir_ + (name.empty() ? "stdout.txt" : name + ".out");
    const std::string errName = dir_ + (name.empty() ? "stderr.txt" : name + ".err");
    Child c;
    const rlim_t fileLimit = fileSizeLimit_;
    c.pid = ::fork();
    if (c.pid == 0) {
      int o = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
      if (fileLimit != 0) {
        // A write beyond the limit fails (EFBIG) as on a full disk instead
        // of raising SIGXFSZ.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {};
        rl.rlim_cur = rl.rlim_max = fileLimit;
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(126);
      }
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return c;
  }

  // Children started from now on can write no file beyond this many bytes
  // (0: no limit), as if the disk filled up there.
  void limitFileSize(uint64_t bytes) { fileSizeLimit_ = rlim_t(bytes); }

  // Runs the core with the arguments to its end.
  Child runCore(const std::vector<std::string>& args, int timeoutMs = 40000) {
    std::vector<std::string> all = {kCore};
    all.insert(all.end(), args.begin(), args.end());
    Child c = start(all);
    wait(&c, timeoutMs);
    return c;
  }

  Child startCore(const std::vector<std::string>& args) {
    std::vector<std::string> all = {kCore};
    all.insert(all.end(), args.begin(), args.end());
    return start(all);
  }

  // Waits for the child to end (killing it after the time is up) and takes
  // its exit code and CPU time. The semaphore names of a killed core are
  // removed.
  static void wait(Child* c, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    struct rusage ru {};
    for (;;) {
      pid_t r = ::wait4(c->pid, &status, WNOHANG, &ru);
      if (r == c->pid) break;
      if (std::chrono::steady_clock::now() > until) {
        ::kill(c->pid, SIGKILL);
        ::wait4(c->pid, &status, 0, &ru);
        ADD_FAILURE() << "child " << c->pid << " did not end in time";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    c->cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    if (WIFEXITED(status)) {
      c->code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      c->signal = WTERMSIG(status);
      removeSemaphores(uint64_t(c->pid));
    }
  }

  static void removeSemaphores(uint64_t pid) {
    for (const char* suffix : {"-SIGINT", "-SIGTERM"}) {
      std::string name(1, '/');
      name += v3SignalSemaphoreName(pid, suffix);
      ::sem_unlink(name.c_str());
    }
  }

  // Frames done in the unit-info record (0 when there is none yet).
  uint32_t framesDone(const std::string& suffix) const {
    std::string rec = read_file(dir_ + "wuinfo_" + suffix + ".dat");
    if (rec.size() != 512) return 0;
    uint32_t v = 0;
    std::memcpy(&v, rec.data() + 88, 4);
    return v;
  }

  // Waits until the core log holds the text.
  bool waitForLog(const std::string& suffix, const std::string& text, int timeoutMs = 20000) const {
    return poll_until([&] { return contains(coreLog(suffix), text); }, timeoutMs);
  }

 private:
  qrvtest::ScratchDir scratch_;
  std::string dir_;
  rlim_t fileSizeLimit_ = 0;
};

// Releases one of the core's semaphores as the client does.
inline void qrvsignal(WorkDir& w, pid_t pid, const char* which) {
  e2e::Child s = w.start({e2e::kTools + "/qrvsignal", std::to_string(pid), which}, "qrvsignal");
  WorkDir::wait(&s, 10000);
  ASSERT_EQ(s.code, 0) << e2e::read_file(w.path("qrvsignal.err"));
}

// CPU time a running process has used so far, in seconds (user + system).
inline double process_cpu_seconds(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t p = stat.rfind(')');
  if (p == std::string::npos) return -1;
  std::istringstream in(stat.substr(p + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name: state is field 3; utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A keyfile for the test engine: archive mode with every atom drawn, and the
// given extra lines.
inline std::string keyfile(const std::string& extra = "") { return "ARCHIVE\nDRAW-ATOM 3\n" + extra; }

// qrvpack options of a unit with `frames` frames of 10 steps each.
inline std::vector<std::string> unit_options(int frames, std::vector<std::string> more = {}) {
  std::vector<std::string> o = {"--nsteps",
                                std::to_string(frames * 10),
                                "--dt",
                                "10",
                                "--dt-dump",
                                "1",
                                "--id",
                                "1,2,3,255",
                                "--clone",
                                "7",
                                "--gen",
                                "8",
                                "--run",
                                "9",
                                "--compressed",
                                "1",
                                "--results-compressed",
                                "1"};
  o.insert(o.end(), more.begin(), more.end());
  return o;
}

}  // namespace e2e
