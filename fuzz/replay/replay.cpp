// qrv_fuzz_replay: runs fuzz targets over their corpora without a fuzzer, so
// every seed and every input that once found a fault is replayed by the
// normal test run (under the sanitizer build it checks what libFuzzer
// checks, short of new inputs).
//
//   qrv_fuzz_replay <target> <file or folder>...   one target over the inputs
//   qrv_fuzz_replay --all <corpus root>            every target over <root>/<target>
//   qrv_fuzz_replay --list                         the target names
//
// An input that runs longer than 10 seconds ends the program with its name.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace fs = std::filesystem;

namespace {

char g_current[512];

void onAlarm(int) {
  const char msg[] = "qrv_fuzz_replay: input runs too long: ";
  (void)!write(2, msg, sizeof msg - 1);
  (void)!write(2, g_current, std::strlen(g_current));
  (void)!write(2, "\n", 1);
  _exit(3);
}

// The files under the paths, sorted, so that runs are repeatable.
std::vector<fs::path> inputs(const std::vector<std::string>& paths) {
  std::vector<fs::path> out;
  for (const std::string& p : paths) {
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) out.push_back(fs::absolute(e.path()));
    } else {
      out.push_back(fs::absolute(p));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

int replay(const qrvfuzz::Target& t, const std::vector<std::string>& paths) {
  const std::vector<fs::path> files = inputs(paths);
  if (files.empty()) {
    std::fprintf(stderr, "qrv_fuzz_replay: no inputs for %s\n", t.name);
    return 1;
  }
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qrv_fuzz_replay: cannot read %s\n", f.c_str());
      return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::snprintf(g_current, sizeof g_current, "%s %s", t.name, f.c_str());
    alarm(10);
    t.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    alarm(0);
  }
  std::printf("%s: %zu inputs\n", t.name, files.size());
  return 0;
}

}  // namespace

const char kUsage[] =
    "usage: qrv_fuzz_replay <target> <file or folder>...\n"
    "       qrv_fuzz_replay --all <corpus root>\n"
    "       qrv_fuzz_replay --list\n"
    "Runs each kept input through its fuzz target once (QRV_FUZZ_VERBOSE=1 tells\n"
    "whether each was taken or refused). Exit code 0 when every input passes.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  signal(SIGALRM, onAlarm);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    std::size_t n = 0;
    const qrvfuzz::Target* all = qrvfuzz::targets(&n);
    for (std::size_t i = 0; i < n; ++i) std::printf("%s\n", all[i].name);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--all") == 0) {
    // The targets change the current directory: the root is fixed first.
    const fs::path root = fs::absolute(argv[2]);
    std::size_t n = 0;
    const qrvfuzz::Target* all = qrvfuzz::targets(&n);
    for (std::size_t i = 0; i < n; ++i)
      if (replay(all[i], {(root / all[i].name).string()}) != 0) return 1;
    return 0;
  }
  if (argc >= 3) {
    const qrvfuzz::Target* t = qrvfuzz::findTarget(argv[1]);
    if (t == nullptr) {
      std::fprintf(stderr, "qrv_fuzz_replay: no target %s\n", argv[1]);
      return 2;
    }
    return replay(*t, std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fputs(kUsage, stderr);
  return 2;
}
