#include "core/coremain.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "core/archive.h"
#include "core/corelog.h"
#include "core/corestate.h"
#include "core/options.h"
#include "core/resultcodes.h"
#include "core/shutdown.h"
#include "core/supervise.h"
#include "core/unitfiles.h"
#include "core/workunit.h"
#include "platform/console_events.h"
#include "vexa/v3/lib/process.h"
#include "vexa/v3/lib/vexafile.h"

void WinMain(int argc, char** argv) {
  CoreState& c = Core();
  c.checksumming = 0;
  c.priority = 1;

  const bool consoleHandler = platform::setConsoleHandler(ConsoleCtrlHandler);
  // The first registration blocks the control signals in this thread, so it
  // comes before any other thread is started.
  (void)v3SignalRegister(v3SigTerm, SignalHandler);
  (void)v3SignalRegister(v3SigInt, SignalHandler);

  c.lifeline = 0;
  (void)SetCorePID(v3ProcessID());

  CoreOptions options;
  const bool deleteMode = ParseArguments(argc, argv, &options) == 0;
  (void)v3ProcessPriority(c.priority);

  const std::string dir = NormaliseWorkDir(options.dir);
  if (CoreBuildNames(dir.c_str(), options.suffix.c_str()) != 0) {
    std::fprintf(stderr, "qrvcore: work directory refused (the file names in it would be too long): %.200s\n",
                 dir.c_str());
    std::fflush(stderr);
    CoreShutdown(RESULT_BAD_ARGUMENTS);
  }
  (void)CoreLogOpen(c.coreLogName);  // without it the core runs without a log file
  LogPrintf("%.99s Version %.2f (%.99s)\n\n", CORE_NAME, CoreVersionNumber(), CORE_BUILD_DATE);
  if (!consoleHandler) LogPrintf("Could not set Windows control handler");

  // Every unit file is named from at most 63 characters of the base and the
  // engine takes 60: a longer base is refused before any file is touched.
  if (!BaseFitsEngine(c.base)) {
    LogPrintf("Could not convert project name string.  Exiting.\n");
    CoreShutdown(RESULT_FILE_IO_ERROR);
  }
  LogPrintf("Proj: %.256s\n", c.base);

  if (deleteMode) {
    LogPrintf("Delete mode\n");
    LogPrintf("Deleting frame files\n");
    (void)DeleteFrameFiles(c.base);
    LogPrintf("Deleting work files\n");
    (void)DeleteUnitFiles(c.base);
    CoreShutdown(RESULT_SPECIAL_EXIT);
  }

  v3File probe{};
  if (v3FileOpen(&probe, c.unitFile, V3_FILE_EXISTS, 0) != 0) {
    // Also on standard error: in a directory that does not exist there is
    // no core log to tell it.
    struct stat st {};
    const bool noDir = !dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode));
    if (noDir)
      std::fprintf(stderr, "qrvcore: no work directory %.200s\n", dir.c_str());
    else
      std::fprintf(stderr, "qrvcore: no work-unit file %.200s\n", c.unitFile);
    std::fflush(stderr);
    CoreShutdown(RESULT_MISSING_WORK_FILES);
  }
  if (ReadWorkUnit(c.unitFile) != 0) {
    LogPrintf("Error: Could not open work file\n");
    CoreShutdown(RESULT_FILE_IO_ERROR);
  }
  int code = 0;
  if (CheckWorkUnitHeader(&code) != 0) {
    LogPrintf("Error: Work unit read from disk is invalid\n");
    CoreShutdown(code);
  }

  if (VerifyCheckpoint() != 0) {
    (void)DeleteFrameFiles(c.base);
    LogPrintf("Starting from initial work packet\n\n");
  } else {
    LogPrintf("Restarting from checkpointed files.\n\n");
  }
  if (WriteUnitInfo(c.base) < 0) {
    LogPrintf("Error: Work unit read from disk is invalid\n");
    CoreShutdown(RESULT_BAD_FILE_FORMAT);
  }

  const UnitInfo& info = c.info;
  const uint32_t remainingFrames = info.frames_total - info.frames_done;
  LogPrintf("Protein: %.256s\n", info.name);
  LogPrintf("- Run: %u (Clone %u, Gen %u)\n", c.header.run_no, c.header.clone_no, c.header.gen_no);
  LogPrintf("- Frames Completed: %u, Remaining: %u\n", info.frames_done, remainingFrames);
  LogPrintf("- Dynamic steps required: %u\n\n", c.remainingSteps);

  c.paused = 0;
  c.status = 1;
  if (StartWorkThread() != 0) {
    LogPrintf("FATAL:Couldn't start core work thread");
    c.status = -1;
  }
  SuperviseWorkThread();

  int result = RESULT_FILE_IO_ERROR;
  if (c.status.load() == 0) {
    // From here the results belong to this ending: a late interrupt waits.
    ClaimEndingOrWait();
    if (WriteWorkResults(c.resultsFile) != 0) {
      LogPrintf("- Error: Could not write out results to file\n");
    } else {
      result = DeleteFrameFiles(c.base) == 0 ? RESULT_FINISHED_UNIT : RESULT_FILE_IO_ERROR;
    }
  }
  LogPrintf("- Shutting down core\n");
  CoreShutdown(result);
}
