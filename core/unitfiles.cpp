#include "core/unitfiles.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/corelog.h"
#include "core/corestate.h"
#include "core/shutdown.h"
#include "vexa/v3/lib/vexafile.h"

namespace {

constexpr int kEngineTextMax = 999;
constexpr int64_t kDrawAll = 100000;

int write_all(v3File* f, const void* data, uint64_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t done = 0;
  while (done < n) {
    uint64_t chunk = n - done < (1u << 30) ? n - done : (1u << 30);
    uint64_t put = 0;
    if (v3FileWrite(f, &put, p + done, chunk) != 0 || put == 0) return -1;
    done += put;
  }
  return 0;
}

// Deletes each name; -1 when a counted one failed.
int delete_set(const char* base, const char* const* extensions, int count) {
  if (!base || !BaseFitsEngine(base)) return -1;
  int rc = 0;
  for (int i = 0; i < count; ++i)
    if (v3FileDelete(UnitFileName(base, extensions[i]).c_str()) != 0) rc = -1;
  return rc;
}

// The decimal number at text[pos], read within size bytes as the command
// line reads numbers: blanks, a sign, digits. 0 without digits.
int64_t number_at(const char* text, uint64_t size, uint64_t pos) {
  if (pos >= size) return 0;
  uint64_t i = pos;
  while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v < kDrawAll * 100) v = v * 10 + (text[i] - '0');  // large enough to draw everything
  }
  return negative ? -v : v;
}

const char* find_word(const char* text, uint64_t size, const char* word) {
  size_t n = std::strlen(word);
  if (!text || size < n) return nullptr;
  const void* hit = memmem(text, size, word, n);
  return static_cast<const char*>(hit);
}

}  // namespace

bool BaseFitsEngine(const char* base) { return base && std::strlen(base) <= size_t(ENGINE_BASE_MAX); }

std::string UnitFileName(const char* base, const char* extension) {
  return std::string(base, strnlen(base, 63)) + extension;
}

void BuildParametersLine(const char* base, char* out, int size) {
  std::snprintf(out, size_t(size), "\nparameters %.63s.prm\n", base);
}

int WriteLocalFile(const char* path, const char* text, int mode) {
  if (!path || !text) return -1;
  LogPrintf("- Writing \"%.256s\": ", path);
  int flags = 0;
  switch (mode) {
    case 0: {
      v3File probe{};
      if (v3FileOpen(&probe, path, V3_FILE_EXISTS, 0) == 0) {
        LogPrintf("\tCannot write to file \"%.256s\"- file already exists.\n", path);
        return -2;
      }
      flags = V3_FILE_WRITE | V3_FILE_CREATE;
      break;
    }
    case 1:
      LogPrintf("(overwrite)");
      flags = V3_FILE_WRITE | V3_FILE_CREATE | V3_FILE_TRUNCATE;
      break;
    case 2:
      LogPrintf("(append)");
      flags = V3_FILE_WRITE | V3_FILE_APPEND | V3_FILE_CREATE;
      break;
    default: return -1;
  }
  v3File f{};
  if (v3FileOpen(&f, path, flags, 2) != 0) {
    LogPrintf(" Could not open \"%.256s\" for writing!\n", path);
    return -1;
  }
  // The bytes the print engine would write with "%.*s", in one go.
  int rc = write_all(&f, text, std::strlen(text));
  if (v3FileClose(&f) != 0) rc = -1;
  if (rc != 0) {
    LogPrintf(" Could not write \"%.256s\"!\n", path);
    return -1;
  }
  LogPrintf(" successful.\n");
  return 0;
}

int PadWithSpaces(const char* text, char* field, int n) {
  if (!text || !field || n < 0) return -1;
  size_t len = std::strlen(text);
  if (len > size_t(n)) return -1;
  std::memmove(field, text, len);
  std::memset(field + len, ' ', size_t(n) - len);
  field[n] = '\0';
  return 0;
}

int DeleteWorkFiles(const char* base) {
  static const char* const kSet[] = {".key", ".xyz", ".prm"};
  return delete_set(base, kSet, 3);
}

int DeleteFrameFiles(const char* base) {
  // .dyn.tmp: a restart file the engine was writing when the run was cut off.
  static const char* const kSet[] = {".arc", ".dyn", ".bed", ".chk", ".dyn.tmp"};
  return delete_set(base, kSet, 5);
}

int DeleteUnitFiles(const char* base) {
  static const char* const kCounted[] = {".dat", ".log"};
  if (!base || !BaseFitsEngine(base)) return -1;
  int rc = delete_set(base, kCounted, 2);
  const CoreState& c = Core();
  char info[400];
  std::snprintf(info, sizeof info, "%.256swuinfo_%.99s.dat", c.workDir, c.suffix);
  if (v3FileDelete(info) != 0) rc = -1;
  // The record of an earlier frame, kept to be written over by the next.
  (void)v3FileDelete((std::string(info) + ".tmp").c_str());  // not counted
  (void)v3FileDelete(UnitFileName(base, ".err").c_str());    // not counted
  // A stop request belongs to this unit: left behind it would stop the next
  // unit of the suffix after its first frame.
  (void)v3FileDelete(UnitFileName(base, ".end").c_str());  // not counted
  return rc;
}

int64_t StartDrawCount(const char* keyText, uint64_t keySize) {
  const char* hit = find_word(keyText, keySize, "DRAW-ATOM");
  if (!hit) hit = find_word(keyText, keySize, "FAST-WATER");
  if (!hit) return kDrawAll;
  return number_at(keyText, keySize, uint64_t(hit - keyText) + 10);
}

void WriteStartCurrentXyz(const char* path, const char* keyText, uint64_t keySize, const char* xyzText,
                          uint64_t xyzSize) {
  int64_t n = StartDrawCount(keyText, keySize);
  // Up to and including the n-th line feed, or the whole text.
  uint64_t k = 0, lines = 0;
  if (n > 0 && xyzText) {
    for (; k < xyzSize; ++k) {
      if (xyzText[k] == '\n' && int64_t(++lines) == n) {
        ++k;
        break;
      }
    }
  }
  // Three bytes fewer than counted; never below nothing.
  uint64_t keep = k >= 3 ? k - 3 : 0;
  v3File f{};
  if (v3FileOpen(&f, path, V3_FILE_WRITE | V3_FILE_CREATE | V3_FILE_TRUNCATE, 0) != 0) {
    LogPrintf("Warning: Could not open current.xyz for writing\n");
    return;
  }
  bool ok = keep == 0 || write_all(&f, xyzText, keep) == 0;
  char count[32];
  int printed = std::snprintf(count, sizeof count, "%6u", unsigned(lines > 0 ? lines - 1 : 0));
  ok = ok && printed == 6;
  ok = ok && v3FileSeek(&f, 0) == 0 && write_all(&f, count, 6) == 0;
  if (!ok) LogPrintf("Warning: Write error on current.xyz.\n");
  (void)v3FileClose(&f);
}

void LogEngineLine(const char* text, int32_t length) {
  int n = length < 0 ? 0 : (length > kEngineTextMax ? kEngineTextMax : length);
  if (!text) n = 0;
  LogPrintf("%.*s\n", n, text ? text : "");
}

void NoOp(const double*, const double*, const double*, const double*) {
  // Between two steps no file of the run is half-written: an ending may hold
  // the work thread here.
  WorkSafePoint();
}
