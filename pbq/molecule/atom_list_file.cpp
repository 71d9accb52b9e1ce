// Binary atom-list files: several molecules with their file names, in host
// byte order. The layout: int32 N; int32 offsets[N + 1]; the names block of
// offsets[N] bytes; int32 alist[N]; alist[N-1] records of 36 bytes; in the
// charged form alist[N-1] float radii, then as many float charges.
//
// A file from outside is checked before anything is allocated: every count
// must fit in what the file holds, the offsets must run forward from 0 with
// every name ended by its NUL, and `alist` must not run backward.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/filereg.h"
#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"
#include "pbq/foundation/queues.h"
#include "pbq/molecule/pdb_lines.h"
#include "pbq/molecule/structure_read.h"
#include "pbq/molecule/structure_write.h"

namespace pbq {
namespace {

// Reading has two stages: the file is parsed and checked into temporary vectors, and only then are
// blocks allocated in the owner's table and handed back, so a rejected file leaves the caller's
// outputs untouched. Writing first checks the caller's offsets and counts, then emits the sections
// in the order the reader consumes them. The entries of `alist` are running atom totals, so the
// last one sizes the record, radius and charge sections. A single flag selects the plain or
// charged form on both sides.
constexpr std::int64_t record_bytes = static_cast<std::int64_t>(sizeof(atom_record));

// An empty atom list still requests one element, so the allocator is not asked for a zero-sized
// block.
std::int64_t at_least_one(std::int64_t n) { return n > 0 ? n : 1; }

// Bytes left between the stream's position and its end, or -1.
std::int64_t bytes_left(std::FILE* f) {
  // The position is restored after measuring, since the caller goes on reading from it. The -1 of
  // a failed seek is caught by the caller's `left < 4` test.
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  if (end < 0 || std::fseek(f, here, SEEK_SET) != 0) return -1;
  return static_cast<std::int64_t>(end) - here;
}

template <class T>
bool read_exact(std::FILE* f, T* into, std::int64_t count) {
  // An empty section succeeds without touching the stream or the pointer, which may be null for an
  // empty vector.
  if (count <= 0) return true;
  return std::fread(into, sizeof(T), static_cast<std::size_t>(count), f) == static_cast<std::size_t>(count);
}

// Being vectors, the contents are released on every early return of a failed read.
struct atom_list_contents {
  std::int32_t count = 0;
  std::vector<std::int32_t> offsets;
  std::vector<char> names;
  std::vector<alist_entry> alist;
  std::vector<atom_record> atoms;
  std::vector<float> radii;
  std::vector<float> charges;
};

// Reads and checks the whole file; false when it is not a well-formed
// atom-list file of the form asked for.
bool read_contents(int owner, std::FILE* f, bool charged, atom_list_contents& c) {
  // `left` tracks the unread bytes, so each count is tested against what remains before it sizes a
  // vector. Example, plain form: two names of 2 and 3 bytes and 7 atoms make 281 bytes; `left`
  // runs 281, 277 after N, 265 after the offsets, 260 after the names and 252 after alist, and 252
  // / 36 = 7 just admits the atoms.
  std::int64_t left = bytes_left(f);
  if (left < 4 || !read_exact(f, &c.count, 1)) return false;
  left -= 4;
  const std::int64_t n = c.count;
  // Offsets and alist take 8 bytes per file and 4 more.
  if (n < 1 || 8 * n + 4 > left) return false;
  object_log(owner, "number of files = %d\n", c.count);
  c.offsets.resize(static_cast<std::size_t>(n + 1));
  if (!read_exact(f, c.offsets.data(), n + 1)) return false;
  left -= 4 * (n + 1);
  if (c.offsets[0] != 0) return false;
  // Strictly rising offsets give each name at least one byte, which keeps `offsets[i] - 1` a valid
  // index in the NUL test below, and make the last offset the size of the names block.
  for (std::int64_t i = 0; i < n; ++i)
    if (c.offsets[static_cast<std::size_t>(i + 1)] <= c.offsets[static_cast<std::size_t>(i)]) return false;
  const std::int64_t name_bytes = c.offsets[static_cast<std::size_t>(n)];
  // The 4 * n bytes of alist are set aside here, so names cannot claim them.
  if (name_bytes > left - 4 * n) return false;
  if (charged) object_log(owner, "number of characters = %d\n", static_cast<int>(name_bytes));
  c.names.resize(static_cast<std::size_t>(name_bytes));
  if (!read_exact(f, c.names.data(), name_bytes)) return false;
  left -= name_bytes;
  for (std::int64_t i = 1; i <= n; ++i)
    if (c.names[static_cast<std::size_t>(c.offsets[static_cast<std::size_t>(i)] - 1)] != '\0') return false;
  c.alist.resize(static_cast<std::size_t>(n));
  if (!read_exact(f, c.alist.data(), n)) return false;
  left -= 4 * n;
  // A first entry of at least 0 and no later decrease together guarantee that the last entry, the
  // atom total, is not negative.
  if (c.alist[0] < 0) return false;
  for (std::size_t i = 1; i < c.alist.size(); ++i)
    if (c.alist[i] < c.alist[i - 1]) return false;
  const std::int64_t atoms = c.alist.back();
  const std::int64_t per_atom = record_bytes + (charged ? 8 : 0);
  // Dividing avoids a product of two file-derived sizes; an atom takes 36 bytes, or 44 with its
  // radius and charge. Leftover bytes are accepted, so the plain form also reads the leading part
  // of a charged file.
  if (atoms > left / per_atom) return false;
  c.atoms.resize(static_cast<std::size_t>(atoms));
  if (!read_exact(f, c.atoms.data(), atoms)) return false;
  if (charged) {
    c.radii.resize(static_cast<std::size_t>(atoms));
    c.charges.resize(static_cast<std::size_t>(atoms));
    if (!read_exact(f, c.radii.data(), atoms) || !read_exact(f, c.charges.data(), atoms)) return false;
  }
  return true;
}

int read_atom_list(int owner, const char* path, bool charged, file_list* list, atom_record** atoms,
                   alist_entry** alist, float** radii, float** charges) {
  atom_list_contents c;
  {
    pdb::shared_reader file(path, "rb");
    if (!file.stream()) {
      object_log(owner, "Cannot open file %s\n", path ? path : "");
      return 0;
    }
    if (!read_contents(owner, file.stream(), charged, c)) {
      object_log(owner, "Corrupt atom list file %s\n", path);
      report_error("corrupt atom list file %s\n", path);
      return 0;
    }
  }
  // Values that are not finite would reach the grid as NaN cell indices.
  for (std::size_t i = 0; i < c.atoms.size(); ++i) {
    const atom_record& a = c.atoms[i];
    // `charged` is tested before radii and charges are indexed, because both vectors are empty in
    // the plain form. Only the first bad value is reported, with its atom counted from 1.
    const char* bad = !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) ? "coordinate"
                      : charged && !std::isfinite(c.radii[i])                           ? "radius"
                      : charged && !std::isfinite(c.charges[i])                         ? "charge"
                                                                                        : nullptr;
    if (bad) {
      object_log(owner, "Corrupt atom list file %s: the %s of atom %d is not a finite number\n", path, bad,
                 static_cast<int>(i) + 1);
      report_error("corrupt atom list file %s\n", path);
      return 0;
    }
  }
  const std::int64_t n = c.count;
  // The first block in the owner's table is requested after the last check, so a rejected file
  // leaves none behind.
  std::int32_t* pos = malloc_Z_of<std::int32_t>(owner, malloc_plain, n + 1, nullptr, "flist.pos");
  std::copy(c.offsets.begin(), c.offsets.end(), pos);
  char* names = malloc_Z_of<char>(
      owner, malloc_plain, at_least_one(static_cast<std::int64_t>(c.names.size())), nullptr, "flist.file");
  std::copy(c.names.begin(), c.names.end(), names);
  alist_entry* al = malloc_Z_of<alist_entry>(owner, malloc_plain, n, nullptr, "alist");
  std::copy(c.alist.begin(), c.alist.end(), al);
  const std::int64_t na = static_cast<std::int64_t>(c.atoms.size());
  atom_record* a = malloc_Z_of<atom_record>(owner, malloc_plain, at_least_one(na), nullptr, "atoms");
  std::copy(c.atoms.begin(), c.atoms.end(), a);
  if (charged) {
    float* r = malloc_Z_of<float>(owner, malloc_plain, at_least_one(na), nullptr, "radii");
    float* q = malloc_Z_of<float>(owner, malloc_plain, at_least_one(na), nullptr, "charge");
    std::copy(c.radii.begin(), c.radii.end(), r);
    std::copy(c.charges.begin(), c.charges.end(), q);
    *radii = r;
    *charges = q;
  }
  *list = file_list{c.count, names, pos};
  *alist = al;
  *atoms = a;
  return 1;
}

// A list the writer can lay out: at least one name, offsets that run
// forward from 0, and counts that do not run backward.
bool writable(const file_list& list, const atom_record* atoms, const alist_entry* alist) {
  // The pointers are tested before the loops read through them; `offsets` must hold count + 1
  // entries, one more than `alist`.
  if (list.count < 1 || !list.offsets || !list.names || !alist) return false;
  if (list.offsets[0] != 0) return false;
  for (int i = 0; i < list.count; ++i)
    if (list.offsets[i + 1] <= list.offsets[i]) return false;
  if (alist[0] < 0) return false;
  for (int i = 1; i < list.count; ++i)
    if (alist[i] < alist[i - 1]) return false;
  // Null atoms are allowed only when the total is 0, as no record is then read.
  return alist[list.count - 1] == 0 || atoms;
}

int write_atom_list(const char* path, const file_list& list, const atom_record* atoms,
                    const alist_entry* alist, const float* charges, const float* radii, bool charged) {
  // The checks must precede the open, because mode "wb" empties an existing file.
  if (!writable(list, atoms, alist)) return 0;
  const int n = list.count;
  const int total = alist[n - 1];
  if (charged && total > 0 && (!charges || !radii)) return 0;
  // A null or empty path takes the same exit as a failed open.
  std::FILE* f = path && *path ? open_file_shared(path, "wb") : nullptr;
  if (!f) {
    toolkit_print("Cannot open file %s\n", path ? path : "");
    return 0;
  }
  const std::int32_t count = n;
  std::fwrite(&count, 4, 1, f);
  std::fwrite(list.offsets, 4, static_cast<std::size_t>(n) + 1, f);
  std::fwrite(list.names, 1, static_cast<std::size_t>(list.offsets[n]), f);
  std::fwrite(alist, 4, static_cast<std::size_t>(n), f);
  for (int i = 0; i < total; ++i) {
    // The record is copied so that `reserved` can be cleared without changing the caller's atoms.
    atom_record r = atoms[i];
    r.reserved = 0;  // no stray memory bytes in the file
    std::fwrite(&r, sizeof r, 1, f);
  }
  // Radii go first, matching the reader, although the parameters list charges first.
  if (charged) {
    std::fwrite(radii, 4, static_cast<std::size_t>(total), f);
    std::fwrite(charges, 4, static_cast<std::size_t>(total), f);
  } else {
    // The printed sizes are those of offsets, names, alist and records, leaving out the leading
    // count: 12, 5, 8 and 252 for two files with 5 name bytes and 7 atoms.
    toolkit_print("in binary write: %d %d %d %d\n", 4 * (n + 1), list.offsets[n], 4 * n,
                  static_cast<int>(record_bytes) * total);
  }
  // The stream's error flag stays set after a failed fwrite, so one test covers all the writes
  // above. The flush pushes buffered bytes out first, so that a full disk shows up here, and both
  // must happen before the close.
  const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  close_file_pointer(f);
  return ok ? 1 : 0;
}

}  // namespace

int read_atom_list_file(int owner, const char* path, file_list* list, atom_record** atoms,
                        alist_entry** alist) {
  // The null radii and charges are never written through, since the flag is false.
  return read_atom_list(owner, path, false, list, atoms, alist, nullptr, nullptr);
}

int read_atom_list_file_charged(int owner, const char* path, file_list* list, atom_record** atoms,
                                alist_entry** alist, float** radii, float** charges) {
  return read_atom_list(owner, path, true, list, atoms, alist, radii, charges);
}

int write_atom_list_file(const char* path, file_list list, const atom_record* atoms,
                         const alist_entry* alist) {
  return write_atom_list(path, list, atoms, alist, nullptr, nullptr, false);
}

// Charges come before radii here but after them in the charged reader; both are float pointers, so
// swapped arguments compile without complaint.
int write_atom_list_file_charged(const char* path, file_list list, const atom_record* atoms,
                                 const alist_entry* alist, const float* charges, const float* radii) {
  return write_atom_list(path, list, atoms, alist, charges, radii, true);
}

}  // namespace pbq
