// The shell's signed files: the work unit (read, verified, its header
// checked and current.xyz written from its texts) and the results file.
//
// Work-unit input: the first byte chooses the form. Even: the rest is the
// file as it stands, so the signature check guards everything behind it.
// Odd: the rest is a header (512 bytes, file byte order) and the payload
// texts uncompressed; the target signs them (and compresses them when the
// header says so) as the project's server would, so the readers behind the
// signature see mutated but validly signed units.
#include <cstring>
#include <string>
#include <vector>

#include "core/corestate.h"
#include "core/unitfiles.h"
#include "core/workunit.h"
#include "fuzz/support.h"
#include "fuzz/targets.h"

namespace qrvfuzz {

int workunit(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool resign = (data[0] & 1) != 0;
  ++data;
  --size;
  CoreReset();
  std::vector<std::uint8_t> file;
  if (resign) {
    if (size < sizeof(UnitHeader)) return 0;
    UnitHeader h;
    std::memcpy(&h, data, sizeof h);
    HeaderToHost(&h);
    if (BuildWorkUnit(h, data + sizeof h, size - sizeof h, 1, &file) != 0) return 0;
  } else {
    file.assign(data, data + size);
  }
  putFile("wudata_fz.dat", file.data(), file.size());
  const std::string path = scratch() + "/wudata_fz.dat";
  bool accepted = false;
  if (ReadWorkUnit(path.c_str()) == 0) {
    int code = 0;
    if ((accepted = CheckWorkUnitHeader(&code) == 0)) {
      const CoreState& c = Core();
      const std::string current = scratch() + "/current.xyz";
      WriteStartCurrentXyz(current.c_str(), c.keyText, c.header.key_size, c.xyzText, c.header.xyz_size);
    }
  }
  note("work unit", accepted);
  CoreReset();
  return 0;
}

int results(const std::uint8_t* data, std::size_t size) {
  putFile("wuresults_fz.dat", data, size);
  const std::string path = scratch() + "/wuresults_fz.dat";
  UnitHeader h{};
  std::vector<std::uint8_t> sections;
  bool signatureOk = false;
  note("results file", ReadResultsFile(path.c_str(), &h, &sections, &signatureOk) == 0);
  return 0;
}

}  // namespace qrvfuzz
