// The fixed records the core reads and writes: the 512-byte unit header at
// the start of the work-unit and results files, the 512-byte unit-info record
// the client reads, and one checksum-file entry per archived frame.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t UNIT_QRV = 101;          // the only unit type this core runs
inline constexpr uint32_t CORE_VERSION = 253;      // core version number (2.53)
inline constexpr uint32_t STATUS_NEW_UNIT = 1000;  // status word of a work unit
inline constexpr uint32_t STATUS_FINISHED = 1100;  // results of a finished unit
inline constexpr uint32_t STATUS_FAULTY = 1200;    // results of a faulty unit
inline constexpr uint32_t UNIT_INFO_TYPE = 101;

// Bounds of the result sections and of the whole results payload.
inline constexpr uint32_t ARC_EXCERPT_MAX = 3145728;  // 3 MiB
inline constexpr uint32_t ENGINE_LOG_MAX = 1994240;
inline constexpr uint32_t BED_FILE_MAX = 102400;
inline constexpr uint32_t RESULTS_DATA_MAX = 5242368;  // 5 MiB less the header
// Largest work-unit payload (the three texts together) the core accepts.
inline constexpr uint64_t UNIT_PAYLOAD_MAX = 64ull << 20;

// The unit header. In the files every numeric field is big-endian; the core
// holds it in host order between reading and writing. `id`, the reserved
// areas and the tail are copied byte for byte and never converted.
struct UnitHeader {
  uint32_t status;              // 0x00
  uint32_t unit_type;           // 0x04
  uint32_t core_version;        // 0x08 minimum core version (unit), 253 (results)
  uint32_t compressed;          // 0x0C 1: payload is one bzip2 stream
  uint8_t signature[32];        // 0x10 keyed v3Digest
  uint8_t marker[4];            // 0x30 hashed as FF FF FF FF
  uint32_t clone_no;            // 0x34
  uint32_t gen_no;              // 0x38
  uint32_t run_no;              // 0x3C
  uint8_t reserved40[16];       // 0x40
  uint8_t id[16];               // 0x50 four identifier words, never converted
  uint8_t reserved60[4];        // 0x60
  uint32_t nsteps;              // 0x64
  float dt;                     // 0x68 femtoseconds
  float dt_dump;                // 0x6C frame interval; the engine gets dt_dump x 0.1 ps
  float temperature;            // 0x70 kelvin
  uint32_t word74;              // 0x74
  uint32_t word78;              // 0x78
  uint32_t extra_size;          // 0x7C
  uint32_t arc_size;            // 0x80
  uint32_t xyz_size;            // 0x84
  uint32_t key_size;            // 0x88
  uint32_t prm_size;            // 0x8C
  uint32_t log_size;            // 0x90
  uint32_t bed_size;            // 0x94
  uint32_t word98;              // 0x98
  uint32_t results_compressed;  // 0x9C 1: compress the results
  uint8_t tail[352];            // 0xA0
};
static_assert(sizeof(UnitHeader) == 512);
static_assert(offsetof(UnitHeader, signature) == 0x10);
static_assert(offsetof(UnitHeader, clone_no) == 0x34);
static_assert(offsetof(UnitHeader, id) == 0x50);
static_assert(offsetof(UnitHeader, nsteps) == 0x64);
static_assert(offsetof(UnitHeader, extra_size) == 0x7C);
static_assert(offsetof(UnitHeader, results_compressed) == 0x9C);
static_assert(offsetof(UnitHeader, tail) == 0xA0);

// The unit-info record, little-endian (host order), rewritten whole.
struct UnitInfo {
  uint32_t type;             // 0: 101
  char name[41];             // 4: title of the coordinate text, at most 40 characters
  uint8_t zero45[39];        // 45
  uint32_t frames_total;     // 84
  uint32_t frames_done;      // 88
  uint32_t steps_per_frame;  // 92
  uint8_t zero96[416];       // 96
};
static_assert(sizeof(UnitInfo) == 512);
static_assert(offsetof(UnitInfo, frames_total) == 84);
static_assert(offsetof(UnitInfo, steps_per_frame) == 92);

// One entry of <base>.chk: the frame file's length (32-bit, little-endian)
// and its keyed file digest. 36 bytes on disk.
inline constexpr size_t CHECKSUM_RECORD_SIZE = 36;
