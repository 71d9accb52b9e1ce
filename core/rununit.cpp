/*
 * Takes one unit through three stages on the calling thread: input files written under names built
 * from one base, a blocking call into the engine, and the collection of its output. Buffers and
 * their lengths are left in the shared core state, each length stored once its buffer is settled.
 * Returning 0 leaves the ending to the caller, whereas CoreShutdown ends the process from here.
 */
#include "core/rununit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/archive.h"
#include "core/callbacks.h"
#include "core/corelog.h"
#include "core/corestate.h"
#include "core/resultcodes.h"
#include "core/shutdown.h"
#include "core/unitfiles.h"
#include "core/workunit.h"
#include "mdveltor/border.h"
#include "mdveltor/simdisa.h"
#include "vexa/v3/lib/memory.h"
#include "vexa/v3/lib/process.h"
#include "vexa/v3/lib/vexafile.h"

namespace {

constexpr uint32_t kArcEvery = 10;
constexpr uint32_t kBeforeEngineMs = 500;

// Length of a file, at most bound; 0 when it cannot be read.
uint32_t bounded_length(const std::string& path, uint32_t bound) {
  v3FileStatus st{};
  if (v3FileInfo(&st, path.c_str()) != 0 || st.length < 0) return 0;
  // Capping in 64 bits before the cast keeps a file of 4294967306 bytes at bound instead of
  // wrapping to 10.
  return st.length > int64_t(bound) ? bound : uint32_t(st.length);
}

}  // namespace

int RunWorkUnit(uint32_t nsteps, double dt, double dtDump, double temperature, const char* base,
                const char* xyzText, const char* keyText, const char* prmText) {
  CoreState& c = Core();
  // The engine takes the base in 60 characters; a longer one would put files
  // under cut names, so it is refused before anything is written.
  char paddedBase[ENGINE_BASE_MAX + 1];
  if (PadWithSpaces(base, paddedBase, ENGINE_BASE_MAX) != 0) {
    LogPrintf("Could not convert project name string.  Exiting.\n");
    return 0;
  }
  // Built from the unpadded base; the engine gets the blank-filled copy. At most 60 characters
  // remain here, so UnitFileName's cut at 63 never applies.
  const std::string keyName = UnitFileName(base, ".key");
  const std::string xyzName = UnitFileName(base, ".xyz");
  const std::string bedName = UnitFileName(base, ".bed");
  const std::string evdName = UnitFileName(base, ".evd");
  const std::string prmName = UnitFileName(base, ".prm");
  const std::string logName = UnitFileName(base, ".log");

  if (v3FileDelete(evdName.c_str()) != 0) LogPrintf("Could not delete evdfile\n");

  LogPrintf("Writing local files:\n");
  char parameters[1000];
  BuildParametersLine(base, parameters, sizeof parameters);
  LogPrintf("%.999s", parameters);
  // The keyfile is overwritten before the parameters line is appended; that line's leading line
  // feed keeps it apart from a last key line without one. The first failure skips the remaining
  // writes.
  if (WriteLocalFile(keyName.c_str(), keyText, 1) != 0 || WriteLocalFile(xyzName.c_str(), xyzText, 1) != 0 ||
      WriteLocalFile(prmName.c_str(), prmText, 1) != 0 ||
      WriteLocalFile(keyName.c_str(), parameters, 2) != 0) {
    LogPrintf("Error: Could not write local file.  Exiting.\n");
    return 0;
  }
  WriteStartCurrentXyz(c.currentXyz, keyText, c.header.key_size, xyzText, c.header.xyz_size);

  LogPrintf("\n");
  LogPrintf("PROJECT=\"%.63s\", NSTEPS=%u, DT=%.4f, DTDUMP=%.6f, TEMP=%.2f\n", base, nsteps, dt, dtDump,
            temperature);
  // Which build of the vector kernels the engine runs (processor and
  // QRV_SIMD cap): results differ between sets by the order of additions.
  LogPrintf("Vector kernels: %.20s\n", mdveltor::simdIsaName(mdveltor::simdIsa()));
  v3Sleep(kBeforeEngineMs);

  char runHeader[RUN_HEADER_LENGTH + 1];
  BuildRunHeader(runHeader);
  // Padded in place: a header of 50 characters gains 14 blanks and a zero byte at index 64.
  if (PadWithSpaces(runHeader, runHeader, RUN_HEADER_LENGTH) != 0) {
    LogPrintf("Could not convert frame header string.  Exiting.\n");
    return 0;
  }

  InstallShellCallbacks();
  int steps = int(nsteps);
  double engineDt = dt, engineDump = dtDump, engineTemp = temperature;
  WorkSafePoint();
  mdveltor::dynamic(steps, engineDt, engineDump, engineTemp, runHeader, paddedBase);
  // An ending that asked for a stop during the run holds the thread here, before it touches the
  // result buffers.
  WorkSafePoint();
  LogPrintf("\nFinished Work Unit:\n");

  v3MemFree(c.arcData);
  c.arcData = static_cast<uint8_t*>(v3MemAlloc(ARC_EXCERPT_MAX, v3MemKindOrdinary));
  if (!c.arcData) {
    LogPrintf("Could not allocate memory for arcfile\n");
    CoreShutdown(RESULT_NO_MEMORY);
  }
  // Verified before any excerpt is taken. The frames are deleted here because CoreShutdown with
  // 112 removes only the work files.
  if (VerifyARCFile() != 0) {
    LogPrintf("Error: ARC file integrity could not be confirmed. Exiting\n");
    (void)DeleteFrameFiles(base);
    CoreShutdown(RESULT_BAD_FRAME_CHECKSUM);
  }
  int64_t arc = ReadArcFrames(c.archive, reinterpret_cast<char*>(c.arcData), ARC_EXCERPT_MAX, kArcEvery);
  if (arc < 0) {
    LogPrintf("Error: could not open arcfile. Exiting.\n");
    return 0;
  }
  // The sign test must precede this cast, which would turn -1 into 4294967295.
  c.header.arc_size = uint32_t(arc);

  uint32_t bed = bounded_length(bedName, BED_FILE_MAX);
  v3MemFree(c.bedData);
  // An empty or unreadable statistics file gives length 0, a null buffer and a failed unit, unlike
  // the engine log below.
  c.bedData = bed ? static_cast<uint8_t*>(v3MemAlloc(bed, v3MemKindOrdinary)) : nullptr;
  if (!c.bedData || ReadWholeFile(c.bedData, bed, bedName.c_str()) != 0) {
    LogPrintf("Error: could not open bedfile.\n");
    return 0;
  }
  c.header.bed_size = bed;

  uint32_t log = bounded_length(logName, ENGINE_LOG_MAX);
  LogPrintf("logfile size: %u\n", log);
  v3MemFree(c.logData);
  c.logData = log ? static_cast<uint8_t*>(v3MemAlloc(log, v3MemKindOrdinary)) : nullptr;
  if (log != 0) {
    if (!c.logData) {
      LogPrintf("Warning: Core could not open logfile.\n");
      // A null buffer must go with length 0 in the header.
      log = 0;
    } else if (ReadWholeFile(c.logData, log, logName.c_str()) != 0) {
      // The section then holds zero bytes of the log's length.
      LogPrintf("Warning: Core could not open logfile.\n");
      std::memset(c.logData, 0, log);
    }
  }
  c.header.log_size = log;
  return 1;
}
