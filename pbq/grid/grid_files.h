// Grid files.
//
// Binary grid file: little-endian, no padding, no magic. A 36-byte header
// (centre x, y, z, spacing, inverse spacing as 32-bit floats; nx, ny, nz and
// the kind as 32-bit signed integers), then the value blocks the kind asks
// for, each nx*ny*nz 4-byte values in point order: kind 1 the floats (val),
// kind 2 the integers (ival), kind 3 the integers then the floats; any other
// kind, 0 in particular, has no block. The name is not stored.
//
// Text grid file (write-only): a short header giving spacing, centre, size
// and the batch size b, a line of 13*b + 2 blanks, then the float values in
// point order, b to a line, each in a 13-character "%12.5e " field.
#pragma once

#include "pbq/foundation/object.h"
#include "pbq/grid/grid_record.h"

namespace pbq {

inline constexpr int grid_file_binary = 1;
inline constexpr int grid_file_text = 2;

inline constexpr int grid_kind_none = 0;
inline constexpr int grid_kind_floats = 1;
inline constexpr int grid_kind_integers = 2;
inline constexpr int grid_kind_both = 3;

inline constexpr int grid_file_header_bytes = 36;

// Reads a binary grid file into *dst: geometry from the header, and val and
// ival as new allocations "grid" of owner for the blocks the kind carries
// (null for those it does not). The name is left as it was. Returns 0 with
// *dst unchanged when the file cannot be opened, or when its header is short,
// a dimension is below 1, or the file is shorter than its blocks.
int read_grid_file(object_handle owner, grid_record* dst, const char* path);

// Writes g as a binary (format 1, with the given kind) or text (format 2,
// with the given batch size) grid file. Any other format writes nothing and
// returns 1. Returns 0 when the file cannot be opened or written, or when the
// grid lacks an array the kind needs; a text file needs a batch size of at
// least 1.
int write_grid_file(object_handle owner, grid_record g, int format, const char* path, int kind_or_batch);

}  // namespace pbq
