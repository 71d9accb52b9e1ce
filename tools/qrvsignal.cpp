// qrvsignal <pid> int|term
//
// Releases a running core's "-SIGINT" or "-SIGTERM" semaphore, as the client
// does. Mind the crossing: "int" releases the "-SIGINT" semaphore, which
// toggles the core's pause (SIGTERM); "term" releases "-SIGTERM", which
// interrupts it (SIGINT). Exit code 0 when released, 1 when the semaphore
// cannot be opened or released, 2 for bad arguments.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/lifeline.h"
#include "platform/named_semaphore.h"
#include "vexa/v3/lib/process.h"

namespace {

const char kUsage[] =
    "usage: qrvsignal <pid> int|term\n"
    "Releases the named semaphore of the core with process id <pid>, as the\n"
    "client does: \"int\" toggles its pause (pause, then resume), \"term\"\n"
    "interrupts it (result 102; run it again on the same directory to resume).\n"
    "Exit code 0 when released, 1 when the semaphore cannot be opened or\n"
    "released, 2 for bad usage.\n";

// Help on standard output (exit 0); a usage error on standard error (2).
int usage(bool asked = false) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

// Decimal digits only, no sign, no blanks.
bool parsePid(const char* text, uint64_t* pid) {
  if (!*text) return false;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0x7fffffffu) return false;
  }
  *pid = value;
  return platform::validProcessId(value);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return usage(true);
  if (argc != 3) return usage();
  uint64_t pid = 0;
  if (!parsePid(argv[1], &pid)) {
    std::fprintf(stderr, "qrvsignal: not a process id: %s\n", argv[1]);
    return usage();
  }
  const char* suffix = nullptr;
  if (std::strcmp(argv[2], "int") == 0) suffix = "-SIGINT";
  if (std::strcmp(argv[2], "term") == 0) suffix = "-SIGTERM";
  if (!suffix) {
    std::fprintf(stderr, "qrvsignal: not int or term: %s\n", argv[2]);
    return usage();
  }

  std::string name = v3SignalSemaphoreName(pid, suffix);
  auto sem = platform::NamedSemaphore::open(name);
  if (!sem) {
    std::fprintf(stderr, "qrvsignal: cannot open semaphore %s: %s\n", name.c_str(), std::strerror(errno));
    return 1;
  }
  if (!sem->release()) {
    std::fprintf(stderr, "qrvsignal: cannot release semaphore %s: %s\n", name.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
