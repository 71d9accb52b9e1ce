// The core's process-wide state: settings from the command line, the file
// names built from them, the flags shared between the main thread, the work
// thread and the signal handlers, the unit header and payload, the result
// sections and the unit-info record.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/records.h"
#include "vexa/v3/lib/vexafile.h"

inline constexpr int CORE_NAME_SIZE = 112;  // buffer of every built file name

struct CoreState {
  // Settings (command line).
  char workDir[CORE_NAME_SIZE];  // ends with '/' unless empty
  char suffix[16];
  int echo = 0;  // LogPrintf also writes to standard output
  uint8_t priority = 1;
  int cpu = 100;
  uint64_t lifeline = 0;

  // Shared between threads. The status word is written by the work thread:
  // 1 running, 0 finished with results ready, -1 failed.
  std::atomic<int> status{1};
  std::atomic<int> paused{0};
  // Set while a digest or a frame is being written to the archive files; an
  // interrupt waits for it to clear.
  std::atomic<int> checksumming{0};

  // File names (empty until CoreBuildNames).
  char base[CORE_NAME_SIZE];          // <dir>wudata_<suffix>
  char coreLogName[CORE_NAME_SIZE];   // <dir>logfile_<suffix>.txt
  char unitFile[CORE_NAME_SIZE];      // <base>.dat
  char archive[CORE_NAME_SIZE];       // <base>.arc
  char currentXyz[CORE_NAME_SIZE];    // <dir>current.xyz
  char unitInfoFile[CORE_NAME_SIZE];  // <dir>wuinfo_<suffix>.dat
  char resultsFile[CORE_NAME_SIZE];   // <dir>wuresults_<suffix>.dat
  char engineLog[CORE_NAME_SIZE];     // <base>.log

  // The core log; open only when coreLogOpen is set.
  v3File coreLog;
  bool coreLogOpen = false;

  // The unit header in host order, and the payload block of the three texts.
  UnitHeader header;
  uint8_t* payload = nullptr;
  uint64_t payloadSize = 0;
  const char* xyzText = nullptr;
  const char* keyText = nullptr;
  const char* prmText = nullptr;
  // Steps the engine still has to run (the header keeps the unit's own count).
  uint32_t remainingSteps = 0;

  // Result sections; their sizes are the header's arc_size, log_size and
  // bed_size (extra_size is always 0).
  uint8_t* arcData = nullptr;
  uint8_t* logData = nullptr;
  uint8_t* bedData = nullptr;

  UnitInfo info;
};

// The one core state of the process.
CoreState& Core();

// Builds every file name from the work directory and the suffix. Returns 0,
// or -1 when a name does not fit its buffer.
[[nodiscard]] int CoreBuildNames(const char* workDir, const char* suffix);

// Frees the payload and the result sections and puts the state back to its
// start values (the core log is closed). For tests and tools.
void CoreReset();
