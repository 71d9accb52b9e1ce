// The engine's set-up under hostile input: one of the keyfile, the
// coordinate file and the parameter file comes from the fuzzer, the other two
// are the ring fixture (every valence term, no box). Like the shell, the
// keyfile ends with a line naming the parameter file, so no fuzzed keyword
// sends the engine to another file. The set-up is followed by one energy and
// gradient evaluation, which reaches the terms that use what was read.
#include <string>

#include "fuzz/support.h"
#include "fuzz/targets.h"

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

}  // namespace

int keyfile(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Key, data, size); }
int coordinates(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Xyz, data, size); }
int parameters(const std::uint8_t* data, std::size_t size) { return runSetup(Fuzzed::Prm, data, size); }

}  // namespace qrvfuzz
