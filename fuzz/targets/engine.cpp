// The engine's set-up under hostile input: one of the keyfile, the
// coordinate file and the parameter file comes from the fuzzer, the other two
// are the ring fixture (every valence term, no box). Like the shell, the
// keyfile ends with a line naming the parameter file, so no fuzzed keyword
// sends the engine to another file. The set-up is followed by one energy and
// gradient evaluation, which reaches the terms that use what was read.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/archive.h"
#include "core/corestate.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/dynfile.h"
#include "platform/recordfile.h"

namespace qrvfuzz {

namespace {

enum class Fuzzed { Key, Xyz, Prm };

const std::string& ringsFile(const char* ext) {
  static const std::string key = fixture("md/rings.key");
  static const std::string xyz = fixture("md/rings.xyz");
  static const std::string prm = fixture("md/rings.prm");
  const std::string e = ext;
  return e == "key" ? key : e == "xyz" ? xyz : prm;
}

// The first molecule of the ring fixture (ethane, atoms 1 to 8) alone: its
// restart file is small enough for the fuzzer to reach the sections after
// the atoms.
const std::string& ethaneXyz() {
  static const std::string xyz = [] {
    const std::string all = ringsFile("xyz");
    std::string out = "     8  ethane\n";
    std::size_t p = all.find('\n') + 1;
    for (int i = 0; i < 8; ++i) {
      const std::size_t e = all.find('\n', p) + 1;
      out += all.substr(p, e - p);
      p = e;
    }
    return out;
  }();
  return xyz;
}

int runSetup(Fuzzed which, const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string key = which == Fuzzed::Key ? input : ringsFile("key");
  key += "\nparameters fz.prm\n";
  putFile("fz.key", key);
  putFile("fz.xyz", which == Fuzzed::Xyz ? std::string_view(input) : ringsFile("xyz"));
  putFile("fz.prm", which == Fuzzed::Prm ? std::string_view(input) : ringsFile("prm"));
  runEngineSetup("fz");
  return 0;
}

// A short run of the ring fixture through dynamic() as the shell starts it
// (4 steps of 1 fs, a frame every 2 steps), in an empty folder of its own so
// nothing of an earlier input is picked up. `restart`, when given, is put
// there as the restart file, so the run resumes from it; with `seal` it is
// sealed first, and so is every restart file the run writes.
void runInFolder(const std::string& key, const std::string* restart, const std::string& xyz, bool seal) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(scratch()) / "run";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directory(dir, ec);
  if (ec) return;
  putFile("run/fz.key", key + "\nparameters fz.prm\n");
  putFile("run/fz.xyz", xyz);
  putFile("run/fz.prm", ringsFile("prm"));
  if (restart) putFile("run/fz.dyn", *restart);
  if (::chdir(dir.c_str()) != 0) return;
  if (restart && seal && AppendChecksum("fz.dyn", 6) != 1) return;

  freshEngine();
  mdveltor::ShellCallbacks cb = mdveltor::shellCallbacks();
  cb.AddToArc = [](const std::int32_t*, const char*, std::int32_t) { return 1; };
  // The frames' restart files are sealed as the shell seals them (the
  // digest of the unit's constants), the archive is not kept.
  if (seal)
    cb.AppendChecksum = ::AppendChecksum;
  else
    cb.AppendChecksum = [](const char*, std::int32_t) { return 1; };
  mdveltor::setShellCallbacks(cb);
  int nstep = 4;
  double dt = 1.0, dtdump = 0.002, temp = 300.0;
  char header[65], base[61];
  std::snprintf(header, sizeof header, "%-64s", "11-22-33-44:");
  std::snprintf(base, sizeof base, "%-60s", "fz");
  bool done = false;
  try {
    mdveltor::dynamic(nstep, dt, dtdump, temp, header, base);
    done = true;
  } catch (const EngineRefusal&) {
  }
  rec::closeAll();
  note(restart ? "restart" : "run", done);
}

// The offsets of the line after the one that starts with `title`, and of its
// end; npos when there is no such line.
std::size_t lineAfter(const std::string& text, const std::string& title, std::size_t* end) {
  const std::size_t at = text.find(title);
  if (at == std::string::npos) return std::string::npos;
  std::size_t line = text.find('\n', at);
  if (line == std::string::npos) return std::string::npos;
  ++line;
  *end = text.find('\n', line);
  if (*end == std::string::npos) *end = text.size();
  return line;
}

// Skips `lines` further lines from the line at `p`; npos past the end.
std::size_t skipLines(const std::string& text, std::size_t p, int lines, std::size_t* end) {
  for (int k = 0; k < lines && p != std::string::npos; ++k) {
    p = text.find('\n', p);
    if (p != std::string::npos) ++p;
  }
  if (p == std::string::npos || p > text.size()) return std::string::npos;
  *end = text.find('\n', p);
  if (*end == std::string::npos) *end = text.size();
  return p;
}

// Puts the four words and table entry `entry` into the generator sections of
// the restart text (the EXTEND section, one entry a line, and the resume
// section, four entries a line), as a writer would put them; a text without
// those sections stays as it is.
void replaceGeneratorWords(std::string& dyn, const std::int32_t words[5], int entry) {
  char record[96];
  std::snprintf(record, sizeof record, "%20d%20d%20d%20d", words[0], words[1], words[2], words[3]);
  std::size_t end = 0;
  std::size_t line =
      lineAfter(dyn, " Original Seed, Current Seed, Current Seed2, Iy, Current SeedTable:", &end);
  if (line != std::string::npos) {
    dyn.replace(line, end - line, record);
    line = skipLines(dyn, line, entry, &end);
    if (line != std::string::npos) {
      char value[32];
      std::snprintf(value, sizeof value, "%20d", words[4]);
      dyn.replace(line, end - line, value);
    }
  }
  line = lineAfter(dyn, std::string(mdveltor::kDynGeneratorTitle), &end);
  if (line != std::string::npos) {
    dyn.replace(line, end - line, record);
    line = skipLines(dyn, line, 1 + (entry - 1) / 4, &end);
    if (line != std::string::npos) {
      std::string table = dyn.substr(line, end - line);
      table.resize(80, ' ');
      char value[32];
      std::snprintf(value, sizeof value, "%20d", words[4]);
      table.replace(static_cast<std::size_t>((entry - 1) % 4) * 20, 20, value);
      dyn.replace(line, end - line, table);
    }
  }
}

}  // namespace

// A whole run under a fuzzed keyfile, so the run's own keywords, the frames
// and the statistics see it too; a keyfile naming a file outside the run's
// folder is skipped.
int run(const std::uint8_t* data, std::size_t size) {
  if (holds(data, size, "/")) return 0;
  runInFolder(std::string(reinterpret_cast<const char*>(data), size), nullptr, ringsFile("xyz"), false);
  return 0;
}

// A run of ethane resumed from a fuzzed restart file. The shell checks the file's
// seal before it resumes, so the target seals the text itself with the
// unit's digest (as the engine's AppendChecksum does) and the reader behind
// the seal sees every value the text can hold.
//
// Input: a settings byte, then the restart text. Settings bits: 1 EXTEND
// (the statistics and the generator words are read), 2 CORRELATE, 4 the
// stochastic integrator (every step draws), 8 a periodic box, 16 the next
// 21 bytes replace generator values before the text is sealed: four 32-bit
// words (little-endian; the first seed, both generator states and the last
// draw), a table index (its value mod 32, plus 1) and a 32-bit table entry.
int restart(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned settings = data[0];
  ++data;
  --size;
  std::int32_t words[5] = {};
  int entry = 0;
  const bool replace = (settings & 16) != 0;
  if (replace) {
    if (size < 21) return 0;
    for (int w = 0; w < 4; ++w) std::memcpy(&words[w], data + 4 * w, 4);
    entry = data[16] % 32 + 1;
    std::memcpy(&words[4], data + 17, 4);
    data += 21;
    size -= 21;
  }
  std::string dyn(reinterpret_cast<const char*>(data), size);
  if (replace) replaceGeneratorWords(dyn, words, entry);

  std::string key = ringsFile("key") + "\nRANDOMSEED 5\n";
  if (settings & 1) key += "EXTEND\n";
  if (settings & 2) key += "CORRELATE\n";
  if (settings & 4) key += "INTEGRATE STOCHASTIC\nFRICTION 91.0\n";
  if (settings & 8) key += "A-AXIS 40.0\n";
  CoreReset();
  runInFolder(key, &dyn, ethaneXyz(), true);
  CoreReset();
  return 0;
}

int keyfile(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Key, data, size); }
int coordinates(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Xyz, data, size); }
int parameters(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Prm, data, size); }

}  // namespace qrvfuzz
