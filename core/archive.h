// The frame archive <base>.arc with its checksum file <base>.chk, the keyed
// digests that close the restart and statistics files, the unit-info file
// the client reads, and current.xyz, the latest drawn structure.
//
// Keyed file digest: v3Digest(lead constant || file bytes || trail constant).
// Each archived frame adds one 36-byte record to <base>.chk: the frame file's
// length (32-bit little-endian) and its keyed digest.
#pragma once

#include <cstdint>

#include "vexa/v3/lib/security.h"

// The keyed digest of *length bytes of a file from offset; a length of 0
// means the whole file (use it with offset 0) and is replaced by the file's
// length. 0, or -1 after logging.
[[nodiscard]] int ChecksumFile(v3Digest* out, const char* path, uint64_t offset, uint64_t* length);

// Moves one frame file into the archive: digest record to <base>.chk, the
// frame appended to <base>.arc, current.xyz redrawn with at most *drawAtoms
// lines, the frame file wiped and deleted. The name is a blank-padded field
// of nameLength characters. 1 when the frame was archived, 0 otherwise.
[[nodiscard]] int AddToArc(const int32_t* drawAtoms, const char* name, int32_t nameLength);

// Appends the keyed digest of a closed file to its end (restart and
// statistics files). The name is a blank-padded field. 1, or 0 after a failure.
[[nodiscard]] int AppendChecksum(const char* name, int32_t nameLength);

// Counts one more finished frame, logs the text and rewrites the unit-info file.
void FrameCompleted(const int32_t* frame, const char* text, int32_t textLength);

// 0 when the unit can resume from its restart file and archive, -1 otherwise.
[[nodiscard]] int VerifyCheckpoint();

// 0 when the archive matches its checksum file, -1 otherwise.
[[nodiscard]] int VerifyARCFile();

// The frame number in characters 61-64 of the first line of <base>.dyn; 0
// when the file is missing, short, or the four characters are not digits.
uint32_t ReadCheckpointFrame(const char* base);

// Computes the frame counts, fills and writes the unit-info record and
// returns the steps that remain (also kept as the core's remainingSteps;
// the header keeps the unit's own nsteps). -1 when the unit gives no whole
// frame (after logging).
[[nodiscard]] int64_t WriteUnitInfo(const char* base);

// Writes the unit-info record to its file by way of a temporary file in the
// same directory. 0 or -1.
[[nodiscard]] int WriteUnitInfoRecord();

// Copies every every-th frame of the archive, as text lines ending with one
// line feed, into buffer, at most bound bytes. Returns the bytes copied, or
// -1 when the archive cannot be opened.
[[nodiscard]] int64_t ReadArcFrames(const char* path, char* buffer, uint64_t bound, uint32_t every);

// The run header: "%X-%X-%X-%X:" of the unit's four identifier words (each
// read as a little-endian word), padded with blanks to 64 characters.
void BuildRunHeader(char out[65]);
