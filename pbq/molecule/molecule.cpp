/*
 * Keeps a molecule's properties in a record behind an integer handle and copies data in and out,
 * so callers do not get pointers into the record. An operation on a handle first looks the record
 * up with find, then checks its arguments and the set words, and only then touches a block.
 * Per-property functions are thin: they pass a pointer to the record's field to a shared helper,
 * which does the lookup and the copying. Counts must be set before the arrays sized by them.
 * Changing a count later leaves the blocks alone, so arrays remember their own entry count and
 * getters reconcile the two.
 */
#include "pbq/molecule/molecule.h"

#include <cstdint>
#include <cstring>

#include "pbq/foundation/memtable.h"
#include "pbq/foundation/object.h"

namespace pbq {
namespace {

// A per-atom array property: the block, whether it is set, and how many
// entries it holds (the atom count when it was set).
template <class T>
struct atom_array {
  // Allocated under the molecule's handle, so the memory table owns the block and this struct
  // needs no destructor. Copying the struct copies only the pointer.
  T* data;
  int set;
  // Kept apart from the molecule's count because that may change later; this number is what bounds
  // reads of data.
  int entries;
};

// A packed-names property: the block and its byte length (0: not set).
struct name_block {
  // The texts lie end to end, each with its own NUL, so the block can't be treated as one C
  // string.
  char* data;
  int length;
};

struct molecule_record {
  char* file_name;
  int file_name_set;
  int atom_count;
  // A separate word is needed because 0 is a valid count: a molecule set to 0 atoms differs from
  // one whose count was not given.
  int atom_count_set;
  int bond_count;
  int bond_count_set;
  int conformer_count;
  // Counted from 1, so the code subtracts 1 before using it as an index into the coordinate block.
  int active_conformer;
  atom_array<float> coordinates;  // entries: atoms per conformer
  atom_array<int> bonds;          // entries: bonds
  name_block atom_names;
  // Holds one text per atom, not per residue, because set_names measures it by the atom count;
  // chain_names works the same way.
  name_block residue_names;
  name_block chain_names;
  atom_array<int> residue_numbers;
  atom_array<int> sequence_numbers;
  atom_array<char> elements;
  atom_array<float> radii;
  atom_array<float> charges;

  static constexpr int type_tag = molecule_type_tag;
  static constexpr const char* type_name = "molecule";
  static constexpr int growth_step = 100;
  // The object system hands out zero-filled records: everything unset.
  static void on_create(molecule_record& m, object_handle) {
    // Zero-filled would not do for these two: a conformer count of 0 would size the coordinate
    // block at nothing, and an active conformer of 0 would put the slice before the block's start.
    m.conformer_count = 1;
    m.active_conformer = 1;
  }
};

using molecule_type = ObjectType<molecule_record>;

// The name setters without a length trust the caller's block to hold the
// atom count's texts.
constexpr std::size_t unbounded = static_cast<std::size_t>(-1);

// The record of a molecule handle, or null (after the illegitimate-handle
// line) for a handle that names no molecule. A handle of another type is
// not a molecule either. Records move when molecules are made or deleted,
// so every operation looks its record up anew.
molecule_record* find(int handle) {
  molecule_record* m = molecule_type::get(handle);
  if (m == nullptr) illegitimate_handle(handle);
  return m;
}

// Stores a full copy of src and replaces what the property held. The caller has already checked
// that src is not null and entries is positive.
template <class T>
int set_array(atom_array<T>& a, const T* src, int entries, int per_entry, const char* name, int handle) {
  // Both factors are widened before the multiplication, so the product is not formed in int.
  const std::size_t n = static_cast<std::size_t>(entries) * static_cast<std::size_t>(per_entry);
  // The previous block goes in with the request and the result is stored at once, so the field
  // does not keep a stale pointer.
  a.data = malloc_Z_of<T>(handle, malloc_plain, static_cast<std::int64_t>(n), a.data, name);
  std::memcpy(a.data, src, n * sizeof(T));
  a.set = 1;
  a.entries = entries;
  return 1;
}

// Copies `wanted` entries of per_entry values; entries beyond what the
// property holds are written as 0.
template <class T>
void get_array(const atom_array<T>& a, T* dst, int wanted, int per_entry) {
  // The smaller of stored and wanted bounds the copy. With 3 entries stored, 5 wanted and 3 values
  // each, 9 values are copied and the 6 from index 9 on are zeroed.
  const int have = a.entries < wanted ? a.entries : wanted;
  const std::size_t pe = static_cast<std::size_t>(per_entry);
  if (have > 0) std::memcpy(dst, a.data, static_cast<std::size_t>(have) * pe * sizeof(T));
  if (wanted > have)
    std::memset(dst + static_cast<std::size_t>(have > 0 ? have : 0) * pe, 0,
                static_cast<std::size_t>(wanted - (have > 0 ? have : 0)) * pe * sizeof(T));
}

// Byte length of `count` packed NUL-terminated texts, reading at most
// `limit` bytes; -1 when the texts do not end within the limit.
long packed_length(const char* names, int count, std::size_t limit) {
  // Offset of the next unread text. For CA and N packed with their NULs it goes 0, 3, 5, and 5 is
  // returned; with a limit of 4 the second NUL is out of reach and the result is -1.
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (limit == unbounded) {
      at += std::strlen(names + at) + 1;
      continue;
    }
    // Texts are still owed but the bytes are used up. Testing this first also keeps limit - at
    // from being 0 or wrapping around.
    if (at >= limit) return -1;
    const void* end = std::memchr(names + at, '\0', limit - at);
    if (end == nullptr) return -1;
    at = static_cast<std::size_t>(static_cast<const char*>(end) - names) + 1;
  }
  return static_cast<long>(at);
}

// One body serves the three name blocks; field picks which. The result is -1 for a bad handle, 0
// for a refusal and 1 once stored.
int set_names(name_block molecule_record::*field, const char* names, std::size_t bytes, const char* block,
              int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (names == nullptr) return 0;
  // An unset count is taken as 0 atoms. The call then succeeds with a length of 0, which makes the
  // property read as not set.
  const int count = m->atom_count_set ? m->atom_count : 0;
  const long length = count > 0 ? packed_length(names, count, bytes) : 0;
  // Refused before the block is touched, so the names stored earlier stay as they were.
  if (length < 0) return 0;
  name_block& nb = m->*field;
  nb.data = malloc_Z_of<char>(handle, malloc_plain, length, nb.data, block);
  if (length > 0) std::memcpy(nb.data, names, static_cast<std::size_t>(length));
  nb.length = static_cast<int>(length);
  return 1;
}

// Copies raw bytes and adds no terminator. If CA and N take 5 bytes and length is 4, the caller
// gets CA, its NUL and a bare N. A negative length copies nothing and still gives 1.
int get_names(name_block molecule_record::*field, char* dst, int length, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (dst == nullptr) return 0;
  const name_block& nb = m->*field;
  const int n = length < nb.length ? length : nb.length;
  if (n > 0) std::memcpy(dst, nb.data, static_cast<std::size_t>(n));
  return 1;
}

// The length counts the NULs, so it is the buffer size that get_names needs for a complete copy.
int names_length(name_block molecule_record::*field, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  return (m->*field).length;
}

// The length doubles as the set word. Even an empty name takes one byte for its NUL, so names
// stored for one or more atoms can't come out as 0.
int has_names(name_block molecule_record::*field, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  return (m->*field).length != 0 ? 1 : 0;
}

// Per-atom set: refused for null data or an atom count of 0 (or unset).
template <class T>
int set_per_atom(atom_array<T> molecule_record::*field, const T* src, int per_atom, const char* block,
                 int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (src == nullptr || !m->atom_count_set || m->atom_count <= 0) return 0;
  return set_array(m->*field, src, m->atom_count, per_atom, block, handle);
}

// Looks at the set word only, so the answer stays 1 after the atom count changes, even if some
// atoms then have no stored entry.
template <class T>
int has_per_atom(atom_array<T> molecule_record::*field, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  return (m->*field).set;
}

// The destination needs room for the current atom count times per_atom values, not for the number
// stored. With 10 stored and the count lowered to 4, the first 4 are copied and the other 6 stay
// in the block.
template <class T>
int get_per_atom(atom_array<T> molecule_record::*field, T* dst, int per_atom, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  const atom_array<T>& a = m->*field;
  if (dst == nullptr || !a.set) return 0;
  get_array(a, dst, m->atom_count_set ? m->atom_count : 0, per_atom);
  return 1;
}

}  // namespace

void km_register_molecule_type() { molecule_type::ensure_registered(); }

int km_create_molecule() { return molecule_type::create(); }

int km_free_molecule(int handle) {
  // The lookup comes first because delete_object is given a bare handle: a handle to another type
  // of object stops here instead of being deleted.
  if (find(handle) == nullptr) return -1;
  return delete_object(handle);
}

// Counts.

int km_set_molecule_atom_count(int n, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (n < 0) return 0;
  // No array is resized or cleared here. Arrays set earlier keep their own entry counts, and those
  // set later use the new one.
  m->atom_count = n;
  m->atom_count_set = 1;
  return 1;
}

int km_has_molecule_atom_count(int handle) {
  molecule_record* m = find(handle);
  return m == nullptr ? -1 : m->atom_count_set;
}

int km_get_molecule_atom_count(int* out, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  // Leaves the destination untouched when the count is unset, so the caller must look at the
  // result before using it.
  if (!m->atom_count_set || out == nullptr) return 0;
  *out = m->atom_count;
  return 1;
}

int km_set_molecule_bond_count(int n, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (n < 0) return 0;
  m->bond_count = n;
  m->bond_count_set = 1;
  return 1;
}

int km_has_molecule_bond_count(int handle) {
  molecule_record* m = find(handle);
  return m == nullptr ? -1 : m->bond_count_set;
}

int km_get_molecule_bond_count(int* out, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (!m->bond_count_set || out == nullptr) return 0;
  *out = m->bond_count;
  return 1;
}

// Coordinates: atoms x conformers x 3 floats, the active conformer's slice
// starting at float 3 n (active - 1).

int km_set_molecule_coordinates(const float* xyz, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (xyz == nullptr || !m->atom_count_set || m->atom_count <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(m->atom_count);
  const std::size_t c = static_cast<std::size_t>(m->conformer_count);
  atom_array<float>& a = m->coordinates;
  a.data =
      malloc_Z_of<float>(handle, malloc_plain, static_cast<std::int64_t>(n * c * 3), a.data, "coordinates");
  // With 10 atoms, conformer 1 starts at float 0 and conformer 2 would start at float 30.
  std::memcpy(a.data + 3 * n * static_cast<std::size_t>(m->active_conformer - 1), xyz, 3 * n * sizeof(float));
  a.set = 1;
  // Records atoms per conformer, not the total over conformers; the getter derives the slice's
  // start from it.
  a.entries = m->atom_count;
  return 1;
}

int km_has_molecule_coordinates(int handle) { return has_per_atom(&molecule_record::coordinates, handle); }

int km_get_molecule_coordinates(float* xyz, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  const atom_array<float>& a = m->coordinates;
  if (xyz == nullptr || !a.set) return 0;
  // A copy of the descriptor only, so that its pointer can be moved to the slice without
  // disturbing the record.
  atom_array<float> slice = a;
  // The offset uses the stored entries because the layout was fixed when the block was written. If
  // the count rose from 10 to 12 since, conformer 2 would still start at float 30, not 36.
  slice.data =
      a.data + 3 * static_cast<std::size_t>(a.entries) * static_cast<std::size_t>(m->active_conformer - 1);
  get_array(slice, xyz, m->atom_count_set ? m->atom_count : 0, 3);
  return 1;
}

// Bonds: bond count x 3 ints.

int km_set_molecule_bonds(const int* bonds, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  // The bond count must be set and positive first; a molecule without bonds is described by its
  // count alone.
  if (bonds == nullptr || !m->bond_count_set || m->bond_count <= 0) return 0;
  return set_array(m->bonds, bonds, m->bond_count, 3, "bonds", handle);
}

int km_get_molecule_bonds(int* bonds, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (bonds == nullptr || !m->bonds.set) return 0;
  get_array(m->bonds, bonds, m->bond_count_set ? m->bond_count : 0, 3);
  return 1;
}

// Names.

int km_set_molecule_atom_names(const char* names, int handle) {
  return set_names(&molecule_record::atom_names, names, unbounded, "atom_names", handle);
}
int km_set_molecule_atom_names(const char* names, std::size_t bytes, int handle) {
  return set_names(&molecule_record::atom_names, names, bytes, "atom_names", handle);
}
int km_has_molecule_atom_names(int handle) { return has_names(&molecule_record::atom_names, handle); }
int km_get_molecule_atom_names(char* names, int length, int handle) {
  return get_names(&molecule_record::atom_names, names, length, handle);
}
int km_get_molecule_atom_names_length(int handle) {
  return names_length(&molecule_record::atom_names, handle);
}

// Walks the packed block once, noting where each name starts. The destination must hold one int
// per atom of the current count.
int km_get_molecule_atom_name_offsets(int* offsets, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  const name_block& nb = m->atom_names;
  if (offsets == nullptr || nb.length == 0) return 0;
  const int count = m->atom_count_set ? m->atom_count : 0;
  const std::size_t length = static_cast<std::size_t>(nb.length);
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    offsets[i] = static_cast<int>(at);
    // Atoms beyond the stored names (the count was raised) start at the end.
    if (at < length) {
      // The search is bounded by the stored length, not by the count. With CA and N stored and the
      // count raised to 3, the offsets are 0, 3 and 5, the last one being the block's length.
      const void* end = std::memchr(nb.data + at, '\0', length - at);
      at = end ? static_cast<std::size_t>(static_cast<const char*>(end) - nb.data) + 1 : length;
    }
  }
  return 1;
}

int km_set_molecule_residue_names(const char* names, int handle) {
  return set_names(&molecule_record::residue_names, names, unbounded, "residue_names", handle);
}
int km_set_molecule_residue_names(const char* names, std::size_t bytes, int handle) {
  return set_names(&molecule_record::residue_names, names, bytes, "residue_names", handle);
}
int km_has_molecule_residue_names(int handle) { return has_names(&molecule_record::residue_names, handle); }
int km_get_molecule_residue_names(char* names, int length, int handle) {
  return get_names(&molecule_record::residue_names, names, length, handle);
}
int km_get_molecule_residue_names_length(int handle) {
  return names_length(&molecule_record::residue_names, handle);
}

int km_set_molecule_chain_names(const char* names, int handle) {
  return set_names(&molecule_record::chain_names, names, unbounded, "chain_names", handle);
}
int km_set_molecule_chain_names(const char* names, std::size_t bytes, int handle) {
  return set_names(&molecule_record::chain_names, names, bytes, "chain_names", handle);
}
int km_has_molecule_chain_names(int handle) { return has_names(&molecule_record::chain_names, handle); }
int km_get_molecule_chain_names(char* names, int length, int handle) {
  return get_names(&molecule_record::chain_names, names, length, handle);
}
int km_get_molecule_chain_names_length(int handle) {
  return names_length(&molecule_record::chain_names, handle);
}

// Per-atom numbers, codes, radii and charges.

int km_set_molecule_residue_numbers(const int* v, int handle) {
  return set_per_atom(&molecule_record::residue_numbers, v, 1, "residue_number", handle);
}
int km_has_molecule_residue_numbers(int handle) {
  return has_per_atom(&molecule_record::residue_numbers, handle);
}
int km_get_molecule_residue_numbers(int* v, int handle) {
  return get_per_atom(&molecule_record::residue_numbers, v, 1, handle);
}

int km_set_molecule_sequence_numbers(const int* v, int handle) {
  return set_per_atom(&molecule_record::sequence_numbers, v, 1, "sequence_number", handle);
}
int km_has_molecule_sequence_numbers(int handle) {
  return has_per_atom(&molecule_record::sequence_numbers, handle);
}
int km_get_molecule_sequence_numbers(int* v, int handle) {
  return get_per_atom(&molecule_record::sequence_numbers, v, 1, handle);
}

// Codes are copied by count, not as text: a 0 byte is an ordinary value and no closing NUL is
// expected or added.
int km_set_molecule_elements(const char* v, int handle) {
  return set_per_atom(&molecule_record::elements, v, 1, "molecule[i].element", handle);
}
int km_has_molecule_elements(int handle) { return has_per_atom(&molecule_record::elements, handle); }
int km_get_molecule_elements(char* v, int handle) {
  return get_per_atom(&molecule_record::elements, v, 1, handle);
}

int km_set_molecule_radii(const float* v, int handle) {
  return set_per_atom(&molecule_record::radii, v, 1, "radii", handle);
}
int km_has_molecule_radii(int handle) { return has_per_atom(&molecule_record::radii, handle); }
// Atoms gained by raising the count after the radii were set read back as 0, so a result of 1 does
// not mean that each atom was given a radius.
int km_get_molecule_radii(float* v, int handle) {
  return get_per_atom(&molecule_record::radii, v, 1, handle);
}

int km_set_molecule_charges(const float* v, int handle) {
  return set_per_atom(&molecule_record::charges, v, 1, "charges", handle);
}
int km_has_molecule_charges(int handle) { return has_per_atom(&molecule_record::charges, handle); }
int km_get_molecule_charges(float* v, int handle) {
  return get_per_atom(&molecule_record::charges, v, 1, handle);
}

// File name.

int km_set_molecule_file_name(const char* name, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  // A refusal keeps the earlier name. It also means that a stored name has at least one character,
  // so a length of 0 can stand for not set.
  if (name == nullptr || name[0] == '\0') return 0;
  const std::size_t n = std::strlen(name);
  // The extra byte holds the NUL, which the getters and the length function rely on to find the
  // end.
  m->file_name =
      malloc_Z_of<char>(handle, malloc_plain, static_cast<std::int64_t>(n + 1), m->file_name, "file_name");
  std::memcpy(m->file_name, name, n + 1);
  m->file_name_set = 1;
  return 1;
}

// The buffer must hold the name's length plus one byte, since no capacity is passed;
// km_get_molecule_file_name_length gives the length.
int km_get_molecule_file_name(char* buffer, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  if (buffer == nullptr) {
    object_log(handle, "NULL character pointer sent to km_get_molecule_file_name\n");
    return 0;
  }
  if (!m->file_name_set) return 0;
  std::strcpy(buffer, m->file_name);
  return 1;
}

int km_get_molecule_file_name(char* buffer, std::size_t capacity, int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  // Tested before the set word, so a null buffer is logged even when there is no name to copy.
  // Refusing a capacity of 0 also keeps capacity - 1 below from wrapping to a huge value.
  if (buffer == nullptr || capacity == 0) {
    object_log(handle, "NULL character pointer sent to km_get_molecule_file_name\n");
    return 0;
  }
  if (!m->file_name_set) return 0;
  const std::size_t n = std::strlen(m->file_name);
  // One byte is held back for the NUL. A capacity of 5 with the name model.pdb gives mode and a
  // NUL; the result is still 1, so a caller finds a cut only by comparing lengths.
  const std::size_t k = n < capacity - 1 ? n : capacity - 1;
  std::memcpy(buffer, m->file_name, k);
  buffer[k] = '\0';
  return 1;
}

// The NUL is not counted, unlike in the lengths of the packed names.
int km_get_molecule_file_name_length(int handle) {
  molecule_record* m = find(handle);
  if (m == nullptr) return -1;
  return m->file_name_set ? static_cast<int>(std::strlen(m->file_name)) : 0;
}

}  // namespace pbq
