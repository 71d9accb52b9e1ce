/*
 * Decides which thread ends the process and carries out its ending. The first claim stores a
 * thread id that is never cleared; threads that lose sleep until the exit. The two reporting
 * functions claim first, do their own work, then call CoreShutdown, whose second claim succeeds
 * for the same thread. Separately, a stop request and a parked flag let an ending hold the work
 * thread.
 */
#include "core/shutdown.h"

#include <atomic>
#include <cstring>

#include "core/corelog.h"
#include "core/corestate.h"
#include "core/resultcodes.h"
#include "core/unitfiles.h"
#include "core/workunit.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "vexa/v3/lib/memory.h"
#include "vexa/v3/lib/process.h"
#include "vexa/v3/lib/vexafile.h"

namespace {

// System id of the thread that carries out the ending; 0 while none does.
std::atomic<uint64_t> g_endingOwner{0};

// Both flags only ever go from false to true; an ending sets the first and then polls the second.
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_parked{false};

[[noreturn]] void wait_forever() {
  for (;;) v3Sleep(60000);
}

}  // namespace

bool ClaimEnding() {
  const uint64_t self = platform::currentThreadId();
  uint64_t expected = 0;
  // A failed exchange loads the owner's id into expected, so a repeated claim passes: after thread
  // 7 claims, 7 gets true again and 9 gets false.
  if (g_endingOwner.compare_exchange_strong(expected, self)) return true;
  return expected == self;
}

bool EndingClaimed() { return g_endingOwner.load() != 0; }

void ClaimEndingOrWait() {
  if (!ClaimEnding()) wait_forever();
}

void RequestWorkStop() { g_stopRequested.store(true); }

void WorkSafePoint() {
  if (!g_stopRequested.load()) return;
  // Set before the endless sleep, since the thread cannot report afterwards.
  g_parked.store(true);
  wait_forever();
}

bool WorkParked() { return g_parked.load(); }

int SetCorePID(uint64_t pid) { return platform::setCorePID(pid) ? 0 : -1; }

void CoreShutdown(int code) {
  ClaimEndingOrWait();
  CoreState& c = Core();
  LogPrintf("\nQuorvane Core Shutdown: %.99s", ResultCodeName(code));
  // Names built from a base the engine cannot take would be cut: such a base
  // never gets its files deleted.
  const bool baseBuilt = c.base[0] != '\0' && BaseFitsEngine(c.base);
  if (baseBuilt) {
    if (code == RESULT_FINISHED_UNIT) (void)DeleteUnitFiles(c.base);
    if (DeleteWorkFiles(c.base) != 0) LogPrintf("Failed to delete temporary files");
  }
  // Closed after the deletions, which may still log a failure.
  CoreLogClose();
  (void)SetCorePID(0);
  // Ends at once: no static destructor runs while the work thread still runs.
  v3Exit(code);
}

void ReportFaultyWorkUnit() {
  ClaimEndingOrWait();
  CoreState& c = Core();
  LogPrintf("\nReceived faulty work unit.\n");
  // A faulty unit returns no frames and no statistics.
  v3MemFree(c.arcData);
  v3MemFree(c.bedData);
  c.arcData = c.bedData = nullptr;
  c.header.arc_size = 0;
  c.header.bed_size = 0;
  v3Sleep(FAULTY_UNIT_WAIT_MS);

  uint32_t logSize = 0;
  v3FileStatus st{};
  if (v3FileInfo(&st, c.engineLog) == 0 && st.length > 0)
    logSize = st.length > int64_t(ENGINE_LOG_MAX) ? ENGINE_LOG_MAX : uint32_t(st.length);
  LogPrintf("logfile size: %u\n", logSize);
  v3MemFree(c.logData);
  c.logData = nullptr;
  if (logSize != 0) {
    c.logData = static_cast<uint8_t*>(v3MemAlloc(logSize, v3MemKindOrdinary));
    // Unlike in RunWorkUnit, a failed read drops the log: null buffer and length 0.
    if (!c.logData || ReadWholeFile(c.logData, logSize, c.engineLog) != 0) {
      LogPrintf("Warning: Core could not open logfile.\n");
      v3MemFree(c.logData);
      c.logData = nullptr;
      logSize = 0;
    }
  }
  c.header.log_size = logSize;
  // Cleared before the write, so that the header gives no length for sections left out.
  c.header.extra_size = 0;
  c.header.xyz_size = 0;
  c.header.prm_size = 0;
  c.header.key_size = 0;
  c.header.word74 = 0;
  c.header.word78 = 0;
  c.header.status = STATUS_FAULTY;
  (void)WriteWorkResults(c.resultsFile);  // reports its own failures
  // Deleted after the attempt to write results; CoreShutdown with 114 would remove only the work
  // files.
  int unitRc = DeleteUnitFiles(c.base);
  int frameRc = DeleteFrameFiles(c.base);
  if (unitRc != 0 && frameRc != 0) LogPrintf("Could not delete work unit files after finishing\n");
  CoreShutdown(RESULT_BAD_WORK_UNIT);
}

void ReportLocalFailure(const char* text, int32_t length) {
  ClaimEndingOrWait();
  constexpr int kTextMax = 999;
  // The text needs no terminating zero, as the precision n bounds the read: length 1500 gives 999,
  // and -1 or a null text gives 0.
  const int n = !text || length < 0 ? 0 : (length > kTextMax ? kTextMax : int(length));
  LogPrintf("\nThe run could not write its files: %.*s\n", n, text ? text : "");
  LogPrintf("The unit and its frames are kept; a later start resumes from the last saved frame.\n");
  CoreShutdown(RESULT_FILE_IO_ERROR);
}
