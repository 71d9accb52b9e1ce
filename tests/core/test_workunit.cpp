/*
 * Checks how a work unit is read, how its header is judged and how its results are written, using
 * units made by the qrvpack tool or signed in memory by BuildWorkUnit. The usual path is bytes
 * into the unit file, ReadWorkUnit into the shared Core() state, then CheckWorkUnitHeader or
 * WriteWorkResults working from that state, so a read has to succeed before either of them means
 * anything. Expected outcomes are compared through return codes, the log text and raw file
 * offsets. Finished results are also decoded with bzip2, sha1sum and qrvunpack, so the writer is
 * not judged by its own code alone.
 */
#include <cmath>
#include <cstring>

#include "core/records.h"
#include "core/workunit.h"
#include "core_fixture.h"
#include "vexa/v3/lib/memory.h"
#include "vexa/v3/lib/vexafile.h"

using namespace qrvtest;

namespace {

const std::string kXyz =
    "     3  protein X\n"
    "     1  C      0.000000    0.000000    0.000000     1     2\n"
    "     2  C      1.500000    0.000000    0.000000     1     1     3\n"
    "     3  C      3.000000    0.000000    0.000000     1     2\n";
const std::string kKey = "ARCHIVE\nDRAW-ATOM 2\n";
const std::string kPrm = "atom 1 1 C \"carbon\" 6 12.011 4\n";

// There is no bounds check: off + 4 must lie within the string, which is why the results test
// first asserts that the file is longer than its 512-byte header.
uint32_t be32(const std::string& s, size_t off) {
  uint32_t v = 0;
  v3LoadU32(&v, s.data() + off);
  return v;
}

void put_be32(std::string* s, size_t off, uint32_t v) { v3SaveU32(s->data() + off, v); }

// Puts the three input texts on disk for pack(), and offers two ways to get a unit: pack() runs
// the real tool, while signed_unit() can produce a validly signed unit whose header contradicts
// its payload. read_unit() then feeds either one to the reader.
class WorkUnit : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    write_file(path("in.xyz"), kXyz);
    write_file(path("in.key"), kKey);
    write_file(path("in.prm"), kPrm);
  }
  // A unit made by qrvpack; returns its bytes.
  std::string pack(const std::string& options) {
    // The numbers given here come back in later checks: clone 7, gen 8 and run 9 are expected at
    // 0x34, 0x38 and 0x3C of a results file, and the id bytes 1,2,3,255 at 0x50. A changed value
    // has to be changed there too.
    std::string cmd = std::string(QRV_TOOLS_DIR) + "/qrvpack -o '" + path("pack.dat") + "' --xyz '" +
                      path("in.xyz") + "' --key '" + path("in.key") + "' --prm '" + path("in.prm") +
                      "' --clone 7 --gen 8 --run 9 --id 1,2,3,255 --nsteps 500000 --dt 2 --dt-dump 100 " +
                      options + " > /dev/null";
    // EXPECT is needed because gtest's ASSERT macros only work in functions returning void.
    EXPECT_EQ(run(cmd), 0) << cmd;
    return read_file(path("pack.dat"));
  }
  // Writes bytes as the unit file and reads it; the log holds only this read.
  int read_unit(const std::string& bytes) {
    write_file(Core().unitFile, bytes);
    clear_log();
    return ReadWorkUnit(Core().unitFile);
  }
  // A unit signed with the current key whose payload and header sizes the
  // test chooses freely.
  std::string signed_unit(UnitHeader h, const std::string& payload, int compressed) {
    // The section sizes in h are left alone even if they disagree with the payload. Because the
    // signature is made afterwards, such a unit gets past the signature check and reaches the
    // size, decompression and text checks.
    h.compressed = uint32_t(compressed);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(BuildWorkUnit(h, payload.data(), payload.size(), 9, &bytes), 0);
    return std::string(bytes.begin(), bytes.end());
  }
  UnitHeader plain_header() {
    UnitHeader h{};
    h.status = 1000;
    h.unit_type = 101;
    h.core_version = 253;
    h.nsteps = 500000;
    h.dt = 2;
    h.dt_dump = 100;
    // The sizes count the final zero byte, hence the + 1; they must agree with texts(), which
    // appends one zero byte to each text. Section sizes not set here stay 0 through the value
    // initialisation above.
    h.xyz_size = uint32_t(kXyz.size() + 1);
    h.key_size = uint32_t(kKey.size() + 1);
    h.prm_size = uint32_t(kPrm.size() + 1);
    return h;
  }
  static std::string texts() { return kXyz + '\0' + kKey + '\0' + kPrm + '\0'; }
};

}  // namespace

TEST_F(WorkUnit, PackedUnitsAreReadAndTheirTextsLocated) {
  for (const char* opts : {"--compressed 0", "--compressed 1"}) {
    ASSERT_EQ(read_unit(pack(opts)), 0) << opts << "\n" << log();
    const CoreState& c = Core();
    // Building a string from the bare pointer stops at the first zero byte, so equality also shows
    // that the text is terminated at the right place.
    EXPECT_EQ(std::string(c.xyzText), kXyz);
    EXPECT_EQ(std::string(c.keyText), kKey);
    EXPECT_EQ(std::string(c.prmText), kPrm);
    EXPECT_EQ(c.header.status, 1000u);
    EXPECT_EQ(c.header.nsteps, 500000u);
    EXPECT_EQ(c.header.run_no, 9u);
    EXPECT_EQ(c.header.dt_dump, 100.0f);
    EXPECT_EQ(c.header.id[12], 255);  // identifier words stay as stored
    int code = 0;
    EXPECT_EQ(CheckWorkUnitHeader(&code), 0);
    EXPECT_NE(log().find("keyfile:\n\"ARCHIVE"), std::string::npos);
  }
}

// Sorts the bytes of a unit by whether a change matters. Header, payload and the whole 32-byte
// signature field (0x10 to 0x2F) must be intact, while the four marker bytes from 0x30 and
// anything after the end of a raw payload may differ.
TEST_F(WorkUnit, TamperedUnitsAreRefusedWithTheirMessage) {
  const std::string sigMsg = "- Error: Bad work unit. Digital signatures don't match\n";
  const std::string decMsg = "- Fatal: Could not decompress work unit data.\n";
  const std::string raw = pack("--compressed 0");
  const std::string packed = pack("--compressed 1");
  UnitHeader h = plain_header();
  const std::string t = texts();
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
    std::string message;  // expected in the log; empty: nothing logged
  };
  // Takes the string by value, so raw and packed stay intact for the other cases. XOR with 0x20
  // toggles one bit and therefore changes the byte whatever it held; nested calls change two
  // places.
  auto flip = [](std::string s, size_t at) {
    s[at] = char(s[at] ^ 0x20);
    return s;
  };
  // The type is changed without signing again, and the case still expects the message about the
  // type, so that check must not hide behind the signature check.
  std::string type102 = raw;
  put_be32(&type102, 0x04, 102);
  std::vector<Case> cases = {
      {"payload byte", flip(raw, 512 + 20), -1, sigMsg},
      {"header byte (run_no)", flip(raw, 0x3F), -1, sigMsg},
      {"header byte (id)", flip(raw, 0x51), -1, sigMsg},
      {"header byte (tail)", flip(raw, 0x1F0), -1, sigMsg},
      {"signature byte", flip(raw, 0x10), -1, sigMsg},
      {"signature tail byte", flip(raw, 0x2F), -1, sigMsg},
      {"compressed payload's header byte", flip(packed, 0x68), -1, sigMsg},
      {"unit type 102", type102, -1, "Error: Unit type 102, not UNIT_QRV\n"},
      {"stream one byte long", signed_unit(h, t + "X", 1), -1, decMsg},
      {"stream one byte short", signed_unit(h, t.substr(0, t.size() - 1), 1), -1, decMsg},
      {"raw payload one byte short", raw.substr(0, raw.size() - 1), -1, ""},
      {"marker changed", flip(flip(raw, 0x30), 0x33), 0, ""},
      {"marker changed (compressed)", flip(packed, 0x31), 0, ""},
      {"raw payload one byte long", raw + "Z", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_unit(c.bytes), c.rc) << c.what;
    // An empty message only rules out the word "Error"; other log lines may be present, and the
    // short raw payload is refused with -1 all the same.
    if (c.message.empty())
      EXPECT_EQ(log().find("Error"), std::string::npos) << c.what << ": " << log();
    else
      EXPECT_NE(log().find(c.message), std::string::npos) << c.what << ": " << log();
  }
}

// Sizes from the header are checked before anything is allocated or
// decompressed; a text must end with its zero byte.
TEST_F(WorkUnit, MalformedSizesAreRefused) {
  const std::string sizeMsg = "- Error: Bad work unit. Section sizes out of bounds";
  const std::string t = texts();
  struct Case {
    const char* what;
    // A pointer to member lets a row spoil exactly one field of an otherwise valid header. For the
    // wrapping row, the key and parameter sizes are 21 and 32, so 0xFFFFFFF0 + 53 would come to 37
    // in 32-bit arithmetic and look harmless; the sum has to be made in a wider type. In the 64
    // MiB row the key size alone equals the limit and the other two texts push the total over it.
    uint32_t UnitHeader::*field;
    uint32_t value;
  } cases[] = {
      {"extra section", &UnitHeader::extra_size, 1},
      {"archive section", &UnitHeader::arc_size, 16},
      {"empty coordinate text", &UnitHeader::xyz_size, 0},
      {"empty parameter text", &UnitHeader::prm_size, 0},
      {"sizes that wrap in 32 bits", &UnitHeader::xyz_size, 0xFFFFFFF0u},
      {"payload above 64 MiB", &UnitHeader::key_size, 64u << 20},
  };
  for (const Case& c : cases) {
    for (int compressed : {0, 1}) {
      UnitHeader h = plain_header();
      h.*c.field = c.value;
      EXPECT_EQ(read_unit(signed_unit(h, t, compressed)), -1) << c.what;
      EXPECT_NE(log().find(sizeMsg), std::string::npos) << c.what << ": " << log();
    }
  }
  // A correctly signed unit whose texts lack their final zero byte.
  std::string noZero = t;
  // Index kXyz.size() is the coordinate text's zero byte. Overwriting it makes that text run on
  // into the keyfile text, while total size and signature remain valid.
  noZero[kXyz.size()] = 'A';
  EXPECT_EQ(read_unit(signed_unit(plain_header(), noZero, 0)), -1);
  EXPECT_NE(log().find("A text lacks its final zero byte"), std::string::npos) << log();

  // A small stream that expands far beyond the declared sizes stops at them.
  std::string bomb(20u << 20, '\0');
  UnitHeader h = plain_header();
  EXPECT_EQ(read_unit(signed_unit(h, bomb, 1)), -1);
  EXPECT_NE(log().find("- Fatal: Could not decompress work unit data.\n"), std::string::npos);
}

TEST_F(WorkUnit, KeySetting) {
  // A unit made with the built-in key is refused under another key and
  // accepted when the setting is unset.
  unsetenv("QRV_KEY_FILE");
  const std::string builtin = pack("--compressed 1");
  EXPECT_EQ(read_unit(builtin), 0) << log();
  setenv("QRV_KEY_FILE", keyFile_.c_str(), 1);
  EXPECT_EQ(read_unit(builtin), -1);
  EXPECT_NE(log().find("Digital signatures don't match"), std::string::npos);

  // Blanks and line ends in the key file do not matter.
  const std::string mine = pack("--compressed 0");
  std::string spaced;
  // Cuts the 64 digits into eight groups of eight. Groups at 0, 16, 32 and 48 are followed by a
  // blank and a tab, those at 8, 24, 40 and 56 by CR LF, so the file also ends with a line end.
  for (size_t i = 0; i < 64; i += 8) spaced += test_key_hex().substr(i, 8) + (i % 16 ? "\r\n" : " \t");
  write_file(keyFile_, spaced);
  EXPECT_EQ(read_unit(mine), 0) << log();

  // Set but unusable: one line names the setting, the key never shows.
  const std::string good = test_key_hex();
  // One digit too few, one too many, a non-hexadecimal last digit, and an empty file. The first
  // three still begin with the real key's digits, so a log line that echoed the file would be
  // caught by the search for its first 16 characters.
  for (const std::string& bad : {good.substr(0, 63), good + "0", good.substr(0, 63) + "g", std::string()}) {
    write_file(keyFile_, bad);
    EXPECT_EQ(read_unit(mine), -1) << bad;
    EXPECT_NE(log().find("QRV_KEY_FILE"), std::string::npos) << log();
    EXPECT_EQ(log().find(good.substr(0, 16)), std::string::npos);
  }
  setenv("QRV_KEY_FILE", path("missing.key").c_str(), 1);
  EXPECT_EQ(read_unit(mine), -1);
  EXPECT_NE(log().find("QRV_KEY_FILE"), std::string::npos) << log();
}

TEST_F(WorkUnit, HeaderChecks) {
  ASSERT_EQ(read_unit(pack("--compressed 0")), 0);
  // A copy, not a reference: the loop restores it before each change, so a row is judged by its
  // own change alone.
  const UnitHeader good = Core().header;
  // The code tells the reasons apart: 110 for a unit that wants a newer core than 253, 111 for the
  // other bad values, and it stays 0 on success. NaN has its own row because comparisons such as
  // dt_dump <= 0 are false for it and would let it through.
  struct Case {
    const char* what;
    void (*change)(UnitHeader*);
    int rc;
    int code;
  } cases[] = {
      {"as packed", [](UnitHeader*) {}, 0, 0},
      {"status 1001", [](UnitHeader* h) { h->status = 1001; }, -1, 111},
      {"core version 253", [](UnitHeader* h) { h->core_version = 253; }, 0, 0},
      {"core version 254", [](UnitHeader* h) { h->core_version = 254; }, -1, 110},
      {"dt_dump 0", [](UnitHeader* h) { h->dt_dump = 0; }, -1, 111},
      {"dt_dump NaN", [](UnitHeader* h) { h->dt_dump = std::nanf(""); }, -1, 111},
      {"less than one frame", [](UnitHeader* h) { h->nsteps = 10; }, -1, 111},
  };
  for (const Case& c : cases) {
    Core().header = good;
    c.change(&Core().header);
    int code = 0;
    EXPECT_EQ(CheckWorkUnitHeader(&code), c.rc) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
}

// Stands in for a finished run: finish_run() reads a real unit, then places known arc, log and bed
// sections in Core(). The same bytes stay in sections_ for comparison with what WriteWorkResults
// produces.
class Results : public WorkUnit {
 protected:
  // Reads a unit and fills the result sections as a finished run would.
  void finish_run(const std::string& options) {
    ASSERT_EQ(read_unit(pack(options)), 0) << log();
    CoreState& c = Core();
    sections_[0] = "frame excerpt\n";
    sections_[1] = "engine log line\n";
    sections_[2] = std::string("statistics\n") + std::string(32, '\x7f');
    uint8_t** data[3] = {&c.arcData, &c.logData, &c.bedData};
    // The buffers come from the library's allocator because they are released with v3MemFree, as
    // the size test does with logData.
    for (int i = 0; i < 3; ++i) {
      *data[i] = static_cast<uint8_t*>(v3MemAlloc(sections_[i].size(), v3MemKindOrdinary));
      std::memcpy(*data[i], sections_[i].data(), sections_[i].size());
    }
    c.header.arc_size = uint32_t(sections_[0].size());
    c.header.log_size = uint32_t(sections_[1].size());
    c.header.bed_size = uint32_t(sections_[2].size());
    c.header.word74 = c.header.word78 = 0;
    // The input texts are not part of the results, so their sizes must be 0; the compressed test
    // finds these zeros again in the written header.
    c.header.xyz_size = c.header.key_size = c.header.prm_size = c.header.extra_size = 0;
    c.header.status = 1100;
  }
  std::string all() const { return sections_[0] + sections_[1] + sections_[2]; }
  std::string sections_[3];
};

TEST_F(Results, CompressedResultsDecodeWithTheSystemToolAndVerify) {
  finish_run("--compressed 1 --results-compressed 1");
  const char* out = Core().resultsFile;
  ASSERT_EQ(WriteWorkResults(out), 0) << log();
  EXPECT_FALSE(exists(std::string(out) + ".tmp"));
  const std::string file = read_file(out);
  ASSERT_GT(file.size(), 512u);

  // Header plus exactly one bzip2 stream holding the four sections.
  write_file(path("stream.bz2"), file.substr(512));
  ASSERT_EQ(run("bzip2 -dc '" + path("stream.bz2") + "' > '" + path("stream.out") + "'"), 0);
  EXPECT_EQ(read_file(path("stream.out")), all());

  EXPECT_EQ(be32(file, 0x00), 1100u);
  EXPECT_EQ(be32(file, 0x04), 101u);
  EXPECT_EQ(be32(file, 0x08), 253u);
  EXPECT_EQ(be32(file, 0x0C), 1u);
  EXPECT_EQ(file.substr(0x30, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(be32(file, 0x34), 7u);
  EXPECT_EQ(be32(file, 0x38), 8u);
  EXPECT_EQ(be32(file, 0x3C), 9u);
  // Compared as raw bytes, not through be32: the identifier words must leave in the byte order in
  // which they came, here with the low byte first.
  EXPECT_EQ(file.substr(0x50, 16), std::string("\1\0\0\0\2\0\0\0\3\0\0\0\xff\0\0\0", 16));
  EXPECT_EQ(be32(file, 0x64), 500000u);
  for (size_t off : {0x74, 0x78, 0x7C, 0x84, 0x88, 0x8C}) EXPECT_EQ(be32(file, off), 0u) << off;
  EXPECT_EQ(be32(file, 0x80), sections_[0].size());
  EXPECT_EQ(be32(file, 0x90), sections_[1].size());
  EXPECT_EQ(be32(file, 0x94), sections_[2].size());

  // The signature recomputed by the system's sha1sum over key bytes 0-7,
  // the header with signature and marker as FF, the sections, key bytes 8-15.
  std::string header = file.substr(0, 512);
  // 36 bytes are the 32 of the signature plus the 4 of the marker, ending just before the clone
  // number at 0x34.
  std::memset(header.data() + 0x10, 0xFF, 36);
  std::string key;
  for (int i = 0; i < 16; ++i) key += char(i);
  // The sections are hashed uncompressed, although the file holds them as a bzip2 stream. The key
  // bytes 0 to 15 are rebuilt by the loop above and have to match the start of the fixture's key.
  write_file(path("signed"), key.substr(0, 8) + header + all() + key.substr(8));
  ASSERT_EQ(run("sha1sum '" + path("signed") + "' | cut -c1-40 > '" + path("sum") + "'"), 0);
  std::string sig;
  char hex[3];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", uint8_t(file[0x10 + i]));
    sig += hex;
  }
  // SHA-1 gives 20 bytes, or 40 hex digits, in a field of 32 bytes; the remaining 12 bytes must be
  // zero, which makes the 24 trailing '0' digits.
  EXPECT_EQ(sig, read_file(path("sum")).substr(0, 40) + std::string(24, '0'));

  // The test tool verifies it with the library's own reader.
  EXPECT_EQ(run(std::string(QRV_TOOLS_DIR) + "/qrvunpack '" + out + "' --write '" + path("x") + "' > '" +
                path("unpack.txt") + "'"),
            0);
  EXPECT_NE(read_file(path("unpack.txt")).find("signature: ok"), std::string::npos);
  EXPECT_EQ(read_file(path("x.log")), sections_[1]);
  std::string tampered = file;
  tampered[0x3C] ^= 1;
  write_file(path("bad.dat"), tampered);
  EXPECT_EQ(run(std::string(QRV_TOOLS_DIR) + "/qrvunpack '" + path("bad.dat") + "' > /dev/null"), 1);
}

TEST_F(Results, RawResultsAndTheSizeBound) {
  finish_run("--compressed 1 --results-compressed 0");
  const char* out = Core().resultsFile;
  ASSERT_EQ(WriteWorkResults(out), 0) << log();
  const std::string file = read_file(out);
  EXPECT_EQ(be32(file, 0x0C), 0u);
  EXPECT_EQ(file.substr(512), all());
  EXPECT_EQ(run(std::string(QRV_TOOLS_DIR) + "/qrvunpack '" + out + "' > /dev/null"), 0);

  // Sections of exactly 5,242,368 bytes are written, one byte more is not
  // (and leaves no file behind).
  CoreState& c = Core();
  for (uint32_t extraByte : {0u, 1u}) {
    v3MemFree(c.logData);
    // The log fills up whatever the other two sections leave: with 14 and 43 bytes there it
    // becomes 5,242,311, for a total of 5,242,368. Together with the 512-byte header that is a
    // file of exactly 5 MiB. Size and buffer must change together, since the writer relies on
    // both.
    c.header.log_size = 5242368u - c.header.arc_size - c.header.bed_size + extraByte;
    c.logData = static_cast<uint8_t*>(v3MemAlloc(c.header.log_size, v3MemKindOrdinary));
    // Without this the file from the first round would still be there in the second, and exists()
    // could not show that the refused write left nothing.
    std::remove(out);
    clear_log();
    EXPECT_EQ(WriteWorkResults(out), extraByte ? -1 : 0);
    EXPECT_EQ(exists(out), !extraByte);
    if (extraByte) {
      EXPECT_NE(log().find("- Data size (5242369) exceeded bounds. \n"), std::string::npos);
    }
  }
}
