// The shell's signed files: the work unit (read, verified, its header
// checked and current.xyz written from its texts) and the results file.
//
// Work-unit input: the first byte chooses the form. Even: the rest is the
// file as it stands, so the signature check guards everything behind it.
// Odd: the rest is a header (512 bytes, file byte order) and the payload
// texts uncompressed; the target signs them (and compresses them when the
// header says so) as the project's server would, so the readers behind the
// signature see mutated but validly signed units.
#include "core/unitfiles.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/corestate.h"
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

// The checkpoint a restarting unit trusts: the restart file's first line
// and digest, the frame archive and its checksum file, then the archive
// excerpt of the results. Input: a flag byte, the restart file's length
// (16 bits, little-endian), the number of checksum records (8 bits), the
// restart file, the records, and the archive as the rest. Flag even: the
// restart file ends with its own digest and each record is 36 bytes as
// stored. Flag odd: the target appends the restart file's digest and each
// record is a 32-bit frame length whose digest the target computes over the
// archive, so the checks behind the digests see mutated frames.
int checkpoint(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const bool sign = (data[0] & 1) != 0;
  std::size_t dynLength = data[1] | static_cast<std::size_t>(data[2]) << 8;
  const std::size_t records = data[3];
  data += 4;
  size -= 4;
  if (dynLength > size) dynLength = size;
  const std::uint8_t* dyn = data;
  data += dynLength;
  size -= dynLength;
  const std::size_t recordBytes = sign ? 4 : CHECKSUM_RECORD_SIZE;
  const std::size_t chkLength = records * recordBytes < size ? records * recordBytes : size;
  const std::uint8_t* chk = data;
  putFile("wudata_fz.arc", data + chkLength, size - chkLength);

  CoreReset();
  CoreState& c = Core();
  if (CoreBuildNames("", "fz") != 0) return 0;
  // A unit of 200 frames (2 fs x 100000 steps / (10 x 100)) with identifier words.
  c.header.nsteps = 100000;
  c.header.dt = 2.0f;
  c.header.dt_dump = 10.0f;
  const std::uint32_t id[4] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(c.header.id, id, sizeof id);

  putFile("wudata_fz.dyn", dyn, dynLength);
  std::vector<std::uint8_t> chkFile;
  if (sign) {
    v3Digest d{};
    std::uint64_t length = dynLength;
    if (dynLength > 0 && ChecksumFile(&d, "wudata_fz.dyn", 0, &length) == 0) {
      std::vector<std::uint8_t> signedDyn(dyn, dyn + dynLength);
      signedDyn.insert(signedDyn.end(), d.bytes, d.bytes + sizeof d.bytes);
      putFile("wudata_fz.dyn", signedDyn.data(), signedDyn.size());
    }
    std::uint64_t offset = 0;
    for (std::size_t r = 0; r + 4 <= chkLength; r += 4) {
      std::uint8_t record[CHECKSUM_RECORD_SIZE] = {};
      std::memcpy(record, chk + r, 4);
      std::uint64_t length = record[0] | record[1] << 8 | record[2] << 16 | std::uint64_t(record[3]) << 24;
      if (length > 0 && ChecksumFile(&d, "wudata_fz.arc", offset, &length) == 0)
        std::memcpy(record + 4, d.bytes, sizeof d.bytes);
      offset += length;
      chkFile.insert(chkFile.end(), record, record + sizeof record);
    }
  } else {
    chkFile.assign(chk, chk + chkLength);
  }
  putFile("wudata_fz.chk", chkFile.data(), chkFile.size());

  note("checkpoint", VerifyCheckpoint() == 0);
  (void)ReadCheckpointFrame(c.base);
  std::vector<char> excerpt(4096);
  (void)ReadArcFrames(c.archive, excerpt.data(), excerpt.size(), 2);
  CoreReset();
  return 0;
}

}  // namespace qrvfuzz
