// The engine's set-up under hostile input: one of the keyfile, the
// coordinate file and the parameter file comes from the fuzzer, the other two
// are the ring fixture (every valence term, no box). Like the shell, the
// keyfile ends with a line naming the parameter file, so no fuzzed keyword
// sends the engine to another file. The set-up is followed by one energy and
// gradient evaluation, which reaches the terms that use what was read.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"
#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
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
// there as the restart file, so the run resumes from it.
void runInFolder(const std::string& key, const std::string* restart) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(scratch()) / "run";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directory(dir, ec);
  if (ec) return;
  putFile("run/fz.key", key + "\nparameters fz.prm\n");
  putFile("run/fz.xyz", ringsFile("xyz"));
  putFile("run/fz.prm", ringsFile("prm"));
  if (restart) putFile("run/fz.dyn", *restart);
  if (::chdir(dir.c_str()) != 0) return;

  freshEngine();
  mdveltor::ShellCallbacks cb = mdveltor::shellCallbacks();
  cb.AddToArc = [](const std::int32_t*, const char*, std::int32_t) { return 1; };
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

}  // namespace

// A whole run under a fuzzed keyfile, so the run's own keywords, the frames
// and the statistics see it too; a keyfile naming a file outside the run's
// folder is skipped.
int run(const std::uint8_t* data, std::size_t size) {
  if (holds(data, size, "/")) return 0;
  runInFolder(std::string(reinterpret_cast<const char*>(data), size), nullptr);
  return 0;
}

// A run resumed from a fuzzed restart file (the shell has already checked
// its seal, so what reaches the reader is a file the engine once wrote or
// one tampered with and sealed again): the reader and the first steps after
// it under every value the file can hold.
int restart(const std::uint8_t* data, std::size_t size) {
  const std::string dyn(reinterpret_cast<const char*>(data), size);
  runInFolder(ringsFile("key"), &dyn);
  return 0;
}

int keyfile(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Key, data, size); }
int coordinates(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Xyz, data, size); }
int parameters(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Prm, data, size); }

}  // namespace qrvfuzz
