// The work-unit file wudata_<suffix>.dat and the results file
// wuresults_<suffix>.dat: both are a 512-byte UnitHeader followed by a
// payload, raw or as one bzip2 stream, signed with a keyed SHA-1 digest:
//   v3Digest(key[0..7] || header with signature and marker as FF ||
//            payload sections (uncompressed, non-empty ones) || key[8..15]).
#pragma once

#include <cstdint>
#include <vector>

#include "core/records.h"
#include "vexa/v3/lib/security.h"

struct v3File;

// Header byte order: every numeric field between the file's big-endian form
// and host order. The identifier words and the reserved bytes stay as they are.
void HeaderToHost(UnitHeader* h);
void HeaderToFile(UnitHeader* h);

struct SignedSection {
  const void* data;
  uint64_t size;
};

// The keyed signature of a file whose header (in file byte order) is
// `fileHeader`; its signature and marker are taken as FF bytes. Sections of
// size 0 are skipped. `results` selects the results file's wording of the
// key failure. 0, or -1 after logging.
[[nodiscard]] int ComputeSignature(v3Digest* out, const UnitHeader& fileHeader, const SignedSection* sections,
                                   int count, bool results);

// Steps between two frames of the unit: the frame interval dt_dump x 0.1 ps
// in steps of dt fs, rounded as the engine rounds it (mdveltor::frameSteps
// with the values the work thread hands to the engine), so the shell's frame
// and step counts are the engine's. 0 with *steps set, or -1 when the
// interval is shorter than half a step, not a usable number or beyond the
// engine's int range.
[[nodiscard]] int UnitFrameSteps(const UnitHeader& h, uint32_t* steps);

// Frames of the whole unit: nsteps / steps per frame (a tail of steps after
// the last frame is run but saves no frame). 0 with *total set, or -1 when
// the frame interval is refused, there is no whole frame, or nsteps exceeds
// the engine's int step count.
[[nodiscard]] int UnitFramesTotal(const UnitHeader& h, uint32_t* total);

// Reads and verifies the work unit into the core state. 0, or -1 after
// logging the cause (a short file or a short raw payload logs nothing here).
// On success the header is in host order and the three texts are located.
[[nodiscard]] int ReadWorkUnit(const char* path);

// 0, or -1 with *code set to 111 (status, frame count) or 110 (version).
[[nodiscard]] int CheckWorkUnitHeader(int* code);

// Writes the results file from the core's header and result sections, by way
// of a temporary file in the same directory that is renamed into place.
// 0, or -1 after logging.
[[nodiscard]] int WriteWorkResults(const char* path);

// Compresses (level 1-9) or decompresses srcLength bytes into dest, which
// holds capacity bytes; *outLength receives the bytes produced. A
// decompression that would produce more than capacity stops as soon as it
// does. 0, or -1 after logging.
[[nodiscard]] int CompressBuffer(const void* src, uint64_t srcLength, void* dest, uint64_t capacity,
                                 uint64_t* outLength, int level);
[[nodiscard]] int DecompressBuffer(const void* src, uint64_t srcLength, void* dest, uint64_t capacity,
                                   uint64_t* outLength);

// The first n bytes of a file: 0 when all n were read, -1 otherwise (also n = 0).
[[nodiscard]] int ReadWholeFile(void* dest, uint64_t n, const char* path);
// Writes size x count bytes; a size or count of 0 counts as success. Returns
// the number of whole blocks written (count on success).
uint64_t WriteBlock(const void* data, uint64_t size, uint64_t count, v3File* file);

// Builds a signed work-unit file from a header in host order and the payload
// (the three texts, each with its final zero byte). With compressed 1 the
// payload is stored as one bzip2 stream of the given level. 0, or -1.
[[nodiscard]] int BuildWorkUnit(const UnitHeader& hostHeader, const void* payload, uint64_t payloadSize,
                                int level, std::vector<uint8_t>* fileBytes);

// Reads a results file: header in host order, the uncompressed sections
// (extra, archive excerpt, engine log, statistics file) in one block, and
// whether the signature matches. 0 when the file could be read and unpacked
// (whatever the signature), -1 after logging otherwise.
[[nodiscard]] int ReadResultsFile(const char* path, UnitHeader* hostHeader, std::vector<uint8_t>* sections,
                                  bool* signatureOk);
