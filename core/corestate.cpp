/*
 * Holds the one state object that the core reaches through Core(), builds its file names from the
 * work directory and suffix, and can return it to its start values. WinMain opens the log and the
 * unit file by these names, so CoreBuildNames has to succeed first. CoreReset empties the names,
 * which then have to be built again.
 */
#include "core/corestate.h"

#include <cstdio>
#include <cstring>

#include "core/corelog.h"
#include "vexa/v3/lib/memory.h"

// The object has static storage, so members without an initializer start as zero and the name
// buffers as empty strings.
CoreState& Core() {
  static CoreState state;
  return state;
}

namespace {

// Builds one name; false when it does not fit its buffer.
template <typename... Args>
bool build(char (&out)[CORE_NAME_SIZE], const char* fmt, Args... args) {
  int n = std::snprintf(out, sizeof out, fmt, args...);
  // snprintf returns the full length wanted, so 112 or more means the name was cut; it is emptied
  // rather than left naming another file.
  if (n < 0 || n >= int(sizeof out)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace

int CoreBuildNames(const char* workDir, const char* suffix) {
  CoreState& c = Core();
  if (!workDir || !suffix) return -1;
  if (std::strlen(workDir) >= sizeof c.workDir || std::strlen(suffix) >= sizeof c.suffix) return -1;
  std::snprintf(c.workDir, sizeof c.workDir, "%s", workDir);
  std::snprintf(c.suffix, sizeof c.suffix, "%s", suffix);
  bool ok = build(c.base, "%s%s_%s", workDir, "wudata", suffix);
  // The call stands before "&& ok" so that later names are still built after a failure, while ok
  // stays false.
  ok = build(c.coreLogName, "%s%s_%s.txt", workDir, "logfile", suffix) && ok;
  ok = build(c.unitFile, "%s.dat", c.base) && ok;
  ok = build(c.archive, "%s.arc", c.base) && ok;
  ok = build(c.currentXyz, "%scurrent.xyz", workDir) && ok;
  ok = build(c.unitInfoFile, "%swuinfo_%s.dat", workDir, suffix) && ok;
  ok = build(c.resultsFile, "%s%s_%s.dat", workDir, "wuresults", suffix) && ok;
  ok = build(c.engineLog, "%s.log", c.base) && ok;
  return ok ? 0 : -1;
}

void CoreReset() {
  CoreState& c = Core();
  CoreLogClose();
  v3MemFree(c.payload);
  v3MemFree(c.arcData);
  v3MemFree(c.logData);
  v3MemFree(c.bedData);
  c.payload = c.arcData = c.logData = c.bedData = nullptr;
  c.payloadSize = 0;
  c.xyzText = c.keyText = c.prmText = nullptr;
  c.remainingSteps = 0;
  std::memset(&c.header, 0, sizeof c.header);
  std::memset(&c.info, 0, sizeof c.info);
  c.workDir[0] = c.suffix[0] = '\0';
  c.base[0] = c.coreLogName[0] = c.unitFile[0] = c.archive[0] = '\0';
  c.currentXyz[0] = c.unitInfoFile[0] = c.resultsFile[0] = c.engineLog[0] = '\0';
  c.echo = 0;
  c.priority = 1;
  c.cpu = 100;
  c.lifeline = 0;
  c.status = 1;
  c.paused = 0;
  c.checksumming = 0;
}
