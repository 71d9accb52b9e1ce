#include "core/corelog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/corestate.h"
#include "vexa/v3/lib/print.h"
#include "vexa/v3/lib/vexafile.h"

namespace {
constexpr int kLogLineMax = 1024;
// The work thread, the main thread and the signal handlers all log; the
// lock keeps an ending that closes the log from closing it under a write
// (whose descriptor could then be reused by the next file opened).
std::mutex g_logMutex;
}  // namespace

int CoreLogOpen(const char* path) {
  CoreState& c = Core();
  CoreLogClose();
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::memset(&c.coreLog, 0, sizeof c.coreLog);
  int rc = v3FileOpen(&c.coreLog, path, V3_FILE_WRITE | V3_FILE_CREATE | V3_FILE_TRUNCATE, 0);
  c.coreLogOpen = rc == 0;
  return rc;
}

void CoreLogClose() {
  CoreState& c = Core();
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (c.coreLogOpen) (void)v3FileClose(&c.coreLog);
  c.coreLogOpen = false;
}

void LogPrintf(const char* format, ...) {
  if (!format) return;
  CoreState& c = Core();
  // Formatted once by the print engine, so the log file and the echo carry
  // the same text: the engine's letters are not the C library's.
  char line[kLogLineMax + 1];
  va_list args;
  va_start(args, format);
  uint64_t n = v3PrintStringV(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (c.echo) {
    std::fwrite(line, 1, n, stdout);
    std::fflush(stdout);
  }
  if (c.coreLogOpen) {
    uint64_t written = 0;
    (void)v3FileWrite(&c.coreLog, &written, line, n);
  }
}
