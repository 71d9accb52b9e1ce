/*
 * Saves a grid_record to disk as binary or text and loads the binary form back. Writing goes
 * through write_grid_file, which hands over to write_binary or write_text; reading is done by
 * read_grid_file alone. Both binary directions rely on the same layout, header then integers then
 * floats, so a change to one side must be made to the other. Host byte order is dealt with in the
 * small word helpers. Failures are reported as a 0 return together with a message, and the file is
 * closed on those paths too.
 */
#include "pbq/grid/grid_files.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/queues.h"

namespace pbq {
namespace {

// The branches below test only for a big-endian host and treat everything else as little-endian,
// so a mixed-order host must not compile.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Built from single bytes, so neither host order nor alignment matters. Each byte is widened
// before its shift, because p[3] << 24 as a plain int would reach the sign bit for bytes of 128
// and up.
std::uint32_t load_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Inverse of load_le32: each cast keeps the low 8 bits, so 0x01020304 is stored as 04 03 02 01.
void store_le32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Blocks are stored little-endian; on a big-endian host the 4-byte words are
// swapped after reading and before writing.
void to_from_little_endian(void* data, std::int64_t count) {
  // The swap is done in place, and count is in 4-byte words, not bytes.
  if constexpr (std::endian::native == std::endian::big) {
    auto* w = static_cast<std::uint32_t*>(data);
    for (std::int64_t i = 0; i < count; ++i) {
      unsigned char b[4];
      std::memcpy(b, &w[i], 4);
      w[i] = load_le32(b);
    }
  } else {
    (void)data;
    (void)count;
  }
}

// A result of 0 makes the reader skip both the size check and the allocations, so a header-only
// file is accepted.
int blocks_of_kind(int kind) {
  return kind == grid_kind_floats || kind == grid_kind_integers ? 1 : kind == grid_kind_both ? 2 : 0;
}

// Bytes from the stream's position to its end; -1 when it cannot be told.
long remaining_bytes(std::FILE* f) {
  // The position is put back before returning, since the caller goes on to read the first block
  // from there.
  const long at = std::ftell(f);
  if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  if (std::fseek(f, at, SEEK_SET) != 0 || end < at) return -1;
  return end - at;
}

// Writes a block of count 4-byte words from data.
bool write_block(std::FILE* f, const void* data, std::int64_t count) {
  // An empty block succeeds without looking at data, which may then be null.
  if (count <= 0) return true;
  if constexpr (std::endian::native == std::endian::big) {
    const auto* w = static_cast<const std::uint32_t*>(data);
    for (std::int64_t i = 0; i < count; ++i) {
      unsigned char b[4];
      store_le32(b, w[i]);
      if (std::fwrite(b, 1, 4, f) != 4) return false;
    }
    return true;
  } else {
    return std::fwrite(data, 4, static_cast<std::size_t>(count), f) == static_cast<std::size_t>(count);
  }
}

// Closes f itself, so a caller must not touch the stream afterwards; the constant 0 lets it return
// this call directly. The precisions cap how much of the path and reason reaches report_error.
int refuse_file(object_handle owner, std::FILE* f, const char* path, const char* why) {
  close_file_pointer(f);
  object_log(owner, "grid file %s %s\n", path, why);
  report_error("grid file %.120s %.60s\n", path, why);
  return 0;
}

int write_binary(grid_record g, const char* path, int kind) {
  toolkit_print("writing BINARY grid file\n");
  const std::int64_t n = grid_point_count(g);
  const bool need_val = kind == grid_kind_floats || kind == grid_kind_both;
  const bool need_ival = kind == grid_kind_integers || kind == grid_kind_both;
  // Tested before the open, because mode "wb" would already have emptied an existing file.
  if (n > 0 && ((need_val && g.val == nullptr) || (need_ival && g.ival == nullptr))) {
    toolkit_print("grid has no values for a file of kind %d\n", kind);
    return 0;
  }
  std::FILE* f = open_file_shared(path, "wb");
  if (f == nullptr) {
    toolkit_print("Cannot open file %s\n", path);
    return 0;
  }
  unsigned char header[grid_file_header_bytes];
  const float fields[5] = {g.center_x, g.center_y, g.center_z, g.spacing, g.inv_spacing};
  // The bit pattern is stored, so a float comes back exactly. Five floats fill bytes 0 to 19 and
  // the four integers start at 20, which ends the header at 36.
  for (int i = 0; i < 5; ++i) store_le32(header + 4 * i, std::bit_cast<std::uint32_t>(fields[i]));
  const std::int32_t words[4] = {g.nx, g.ny, g.nz, kind};
  for (int i = 0; i < 4; ++i) store_le32(header + 20 + 4 * i, static_cast<std::uint32_t>(words[i]));
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  if (ok && need_ival) ok = write_block(f, g.ival, n);
  if (ok && need_val) ok = write_block(f, g.val, n);
  // The flush stands before && so that it runs even after a failure. Buffered data may meet a full
  // disk only here, and the result of the close is not looked at.
  ok = std::fflush(f) == 0 && ok;
  close_file_pointer(f);
  if (!ok) {
    toolkit_print("Cannot write file %s\n", path);
    return 0;
  }
  return 1;
}

int write_text(object_handle owner, grid_record g, const char* path, int batch) {
  const std::int64_t n = grid_point_count(g);
  // The batch size sets the line buffer and the line breaks; the buffer's
  // size must fit a table allocation.
  if (batch < 1 || batch > (INT32_MAX - 4) / 13) {
    toolkit_print("bad batch size %d for a text grid file\n", batch);
    return 0;
  }
  if (n > 0 && g.val == nullptr) {
    toolkit_print("grid has no values for a text grid file\n");
    return 0;
  }
  // Each value takes 13 characters. A batch of 6 gives a width of 78 and a buffer of 82 bytes, the
  // 4 extra being two blanks, a newline and the terminator of the blank line.
  const std::size_t width = 13 * static_cast<std::size_t>(batch);
  char* line =
      static_cast<char*>(malloc_Z_plain(owner, static_cast<std::int64_t>(width) + 4, 1, "a", nullptr));
  std::FILE* f = open_file_shared(path, "w");
  if (f == nullptr) {
    toolkit_print("Cannot open file %s\n", path);
    free_Z(owner, line);
    return 0;
  }
  bool ok = std::fprintf(f, "Ascii Grid file\n\n") >= 0;
  ok = ok && std::fprintf(f, "Grid spacing = %10.5f\n", g.spacing) >= 0;
  ok =
      ok && std::fprintf(f, "Grid center  = %10.5f %10.5f %10.5f\n", g.center_x, g.center_y, g.center_z) >= 0;
  ok = ok && std::fprintf(f, "Grid size    = %d %d %d\n", g.nx, g.ny, g.nz) >= 0;
  ok = ok && std::fprintf(f, "\n") >= 0;
  ok = ok && std::fprintf(f, "Grid values in batches of %d\n", batch) >= 0;
  std::memset(line, ' ', width + 2);
  line[width + 2] = '\n';
  line[width + 3] = '\0';
  ok = ok && std::fputs(line, f) >= 0;
  std::size_t used = 0;  // characters of the line collected so far
  for (std::int64_t v = 0; v < n && ok; ++v) {
    // A full line goes out just before the next value is added. With batch 3 and 7 values this
    // happens at v = 3 and v = 6, and the seventh value is left for the write after the loop.
    if (v % batch == 0 && v != 0) {
      line[used] = '\n';
      ok = std::fwrite(line, 1, used + 1, f) == used + 1;
      used = 0;
    }
    // A float in %12.5e always takes 12 characters (two exponent digits).
    char field[32];
    std::snprintf(field, sizeof field, "%12.5e ", static_cast<double>(g.val[v]));
    // Copies the 12 characters and the trailing blank but not the terminator; the line is written
    // by length.
    std::memcpy(line + used, field, 13);
    used += 13;
  }
  if (ok && used > 0) {
    line[used] = '\n';
    ok = std::fwrite(line, 1, used + 1, f) == used + 1;
  }
  ok = std::fflush(f) == 0 && ok;
  close_file_pointer(f);
  free_Z(owner, line);
  if (!ok) {
    toolkit_print("Cannot write file %s\n", path);
    return 0;
  }
  return 1;
}

}  // namespace

// Works in local variables until every check and read has passed, which is what keeps *dst
// unchanged on failure. The previous val and ival pointers are replaced without being freed, so
// their release stays with the caller.
int read_grid_file(object_handle owner, grid_record* dst, const char* path) {
  std::FILE* f = open_file_shared(path, "rb");
  if (f == nullptr) {
    object_log(owner, "Cannot open file %s\n", path);
    return 0;
  }
  // The file comes from outside: check the header and the block sizes
  // against the file before anything is allocated.
  unsigned char header[grid_file_header_bytes];
  if (std::fread(header, 1, sizeof header, f) != sizeof header)
    return refuse_file(owner, f, path, "has a short header");
  float fields[5];
  for (int i = 0; i < 5; ++i) fields[i] = std::bit_cast<float>(load_le32(header + 4 * i));
  for (float v : fields)
    if (!std::isfinite(v)) return refuse_file(owner, f, path, "has a centre or spacing that is not a number");
  std::int32_t words[4];
  for (int i = 0; i < 4; ++i) words[i] = static_cast<std::int32_t>(load_le32(header + 20 + 4 * i));
  const std::int32_t nx = words[0], ny = words[1], nz = words[2], kind = words[3];
  // Must come before the point count: with all dimensions at least 1, a count of 0 can only mean
  // too many points.
  if (nx < 1 || ny < 1 || nz < 1) return refuse_file(owner, f, path, "has a dimension below 1");
  const std::int64_t n = grid_point_count(nx, ny, nz);
  if (n == 0) return refuse_file(owner, f, path, "has more points than a grid can hold");
  const int blocks = blocks_of_kind(kind);
  if (blocks > 0) {
    // Each block must fit one table allocation, and the file must hold them.
    const long rest = remaining_bytes(f);
    // The bound on n is tested first, so the product after it cannot overflow. A 10 x 10 x 10 grid
    // of kind 3 needs 8000 bytes after the header; extra bytes at the end are accepted.
    if (n > INT32_MAX / 4 || rest < 0 || static_cast<std::int64_t>(rest) < n * 4 * blocks)
      return refuse_file(owner, f, path, "is shorter than its values");
  }
  float* val = nullptr;
  std::int32_t* ival = nullptr;
  const std::size_t count = static_cast<std::size_t>(n);
  bool ok = true;
  if (kind == grid_kind_integers || kind == grid_kind_both) {
    ival = static_cast<std::int32_t*>(malloc_Z_plain(owner, n, 4, "grid", nullptr));
    // The integers come first in the file, so this read must precede that of the floats.
    ok = std::fread(ival, 4, count, f) == count;
    to_from_little_endian(ival, n);
  }
  if (ok && (kind == grid_kind_floats || kind == grid_kind_both)) {
    val = static_cast<float*>(malloc_Z_plain(owner, n, 4, "grid", nullptr));
    ok = std::fread(val, 4, count, f) == count;
    to_from_little_endian(val, n);
  }
  if (!ok) {
    // The size was checked above; a read can still fail on a damaged medium.
    if (val != nullptr) free_Z(owner, val);
    // If the integer read failed, val was never allocated; if the float read failed, both blocks
    // may exist.
    if (ival != nullptr) free_Z(owner, ival);
    return refuse_file(owner, f, path, "could not be read");
  }
  close_file_pointer(f);
  dst->center_x = fields[0];
  dst->center_y = fields[1];
  dst->center_z = fields[2];
  dst->spacing = fields[3];
  dst->inv_spacing = fields[4];
  dst->nx = nx;
  dst->ny = ny;
  dst->nz = nz;
  dst->val = val;
  dst->ival = ival;
  return 1;
}

// The last argument is the kind for a binary file and the batch size for a text file. The owner is
// needed only for the text line buffer.
int write_grid_file(object_handle owner, grid_record g, int format, const char* path, int kind_or_batch) {
  if (format == grid_file_binary) return write_binary(g, path, kind_or_batch);
  if (format == grid_file_text) return write_text(owner, g, path, kind_or_batch);
  return 1;
}

}  // namespace pbq
