// The atom record that every structure path of the toolkit passes around,
// and the small companions that travel with arrays of it.
//
// `atom_record` is also the record of the binary atom-list files, stored byte
// for byte, so its layout is fixed: 36 bytes, little-endian, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pbq {

// Values of `atom_record::kind`.
enum atom_kind : std::int32_t {
  atom_kind_unset = 0,
  atom_kind_atom = 1,
  atom_kind_hetatm = 2,
  atom_kind_ter = 3,
};

struct atom_record {
  float x;                      // offset 0, angstrom
  float y;                      // offset 4
  float z;                      // offset 8
  char chain;                   // offset 12, one character
  char chain_end;               // offset 13, NUL
  char name[4];                 // offset 14, left-justified, blank-padded by the readers
  char name_end;                // offset 18, NUL
  char residue[3];              // offset 19, left-justified, NUL-padded
  char residue_end;             // offset 22, NUL
  char reserved;                // offset 23, ignored by every reader
  std::int32_t residue_number;  // offset 24
  std::int32_t serial;          // offset 28
  std::int32_t kind;            // offset 32, see atom_kind
};

static_assert(sizeof(atom_record) == 36);
static_assert(alignof(atom_record) == 4);
static_assert(offsetof(atom_record, x) == 0);
static_assert(offsetof(atom_record, y) == 4);
static_assert(offsetof(atom_record, z) == 8);
static_assert(offsetof(atom_record, chain) == 12);
static_assert(offsetof(atom_record, name) == 14);
static_assert(offsetof(atom_record, name_end) == 18);
static_assert(offsetof(atom_record, residue) == 19);
static_assert(offsetof(atom_record, residue_end) == 22);
static_assert(offsetof(atom_record, reserved) == 23);
static_assert(offsetof(atom_record, residue_number) == 24);
static_assert(offsetof(atom_record, serial) == 28);
static_assert(offsetof(atom_record, kind) == 32);

// Length of the atom name held in a record: up to its NUL, at most 4.
inline std::size_t atom_name_length(const atom_record& a) {
  std::size_t n = 0;
  while (n < sizeof a.name && a.name[n] != '\0') ++n;
  return n;
}

// Length of the residue name held in a record: up to its NUL, at most 3.
inline std::size_t atom_residue_length(const atom_record& a) {
  std::size_t n = 0;
  while (n < sizeof a.residue && a.residue[n] != '\0') ++n;
  return n;
}

// Copies at most 4 characters of `text` into the name field and ends it with
// NUL; the rest of the field is NUL.
inline void set_atom_name(atom_record& a, const char* text) {
  std::memset(a.name, 0, sizeof a.name);
  a.name_end = '\0';
  std::memcpy(a.name, text, strnlen(text, sizeof a.name));
}

// Copies at most 3 characters of `text` into the residue field, NUL-padded.
inline void set_atom_residue(atom_record& a, const char* text) {
  std::memset(a.residue, 0, sizeof a.residue);
  a.residue_end = '\0';
  for (std::size_t i = 0; i < sizeof a.residue && text[i] != '\0'; ++i) a.residue[i] = text[i];
}

// The record that ends a molecule inside a concatenated array: name and
// residue "TER", chain "T", everything else 0.
inline atom_record make_ter_record() {
  atom_record t{};
  set_atom_name(t, "TER");
  set_atom_residue(t, "TER");
  t.chain = 'T';
  t.kind = atom_kind_ter;
  return t;
}

// Molecule boundaries are recognised by the first three name characters.
inline bool is_ter_record(const atom_record& a) {
  return a.name[0] == 'T' && a.name[1] == 'E' && a.name[2] == 'R';
}

// `alist`: one int32 per molecule (or file) of a concatenated atom array;
// entry k is the number of atoms in molecules 0 to k, the last one the total.
using alist_entry = std::int32_t;

// A list of names: `names` holds them one after another, each ended by NUL;
// `offsets` has count + 1 entries, entry i the start of name i and entry
// count the number of bytes used.
struct file_list {
  std::int32_t count;
  char* names;
  std::int32_t* offsets;
};

// One line of a radius or charge assignment table. '?' in a pattern
// position is the wildcard; `specificity` has one bit per position that is
// not: name characters 1, 2, 4, 8; residue characters 16, 32, 64; chain 128.
struct assignment_entry {
  char name[4];     // compared with atom_record::name, no terminator
  char residue[4];  // the first 3 are compared with atom_record::residue
  char chain;       // compared with atom_record::chain
  float value;      // radius in angstrom or charge in elementary charges
  std::int32_t specificity;
};

// Specificity bits of a pattern, as the table readers compute them.
inline std::int32_t assignment_specificity(const assignment_entry& e) {
  std::int32_t s = 0;
  for (int i = 0; i < 4; ++i)
    if (e.name[i] != '?') s |= 1 << i;
  for (int i = 0; i < 3; ++i)
    if (e.residue[i] != '?') s |= 16 << i;
  if (e.chain != '?') s |= 128;
  return s;
}

// What a structure reader produces beside the records. A negative value is
// the bitwise complement of one of these and asks for TER records as well.
enum read_mode : std::int32_t {
  read_records_only = 0,       // radius and charge pointers are left alone
  read_radii_and_charges = 1,  // radius and charge per atom from the file
  read_zeroed_arrays = 2,      // radius and charge arrays, zero-filled
};

// The mode without its TER request, and whether TER records are asked for.
inline std::int32_t read_mode_base(std::int32_t mode) { return mode < 0 ? ~mode : mode; }
inline bool read_mode_wants_ter(std::int32_t mode) { return mode < 0; }

}  // namespace pbq
