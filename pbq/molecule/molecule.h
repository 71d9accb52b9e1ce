// The molecule object (object type 3, "molecule"): atom and bond counts,
// coordinates, bonds, packed atom, residue and chain names, residue and
// sequence numbers, element codes, radii, charges and the name of the file
// it came from, each with a set word so that a consumer can ask what a
// producer has filled in. Every array is a named allocation of the
// molecule's memory table and goes with it.
//
// Return convention: -1 for a handle that names no molecule (after the line
// "illegitimate handle!: %d"), 1 for success or set, 0 for not set or a
// refused argument. Data arguments come first, the handle last.
//
// Per-atom arrays are sized by the atom count when they are set. A getter
// copies as many entries as the current atom count; where that is more than
// the property holds (the count was raised after setting it), the missing
// entries are written as 0.
#pragma once

#include <cstddef>

namespace pbq {

inline constexpr int molecule_type_tag = 3;

// Registers the "molecule" type on first use; idempotent.
void km_register_molecule_type();
// A new, empty molecule: every property unset, one conformer, active 1.
int km_create_molecule();
// Deletes the molecule and every block it holds: 1, or -1.
int km_free_molecule(int handle);

// Counts. The setters store any count from 0 up (a negative one is refused
// with 0); the getters store the count in *out and return 1 when it is set.
int km_set_molecule_atom_count(int n, int handle);
int km_has_molecule_atom_count(int handle);
int km_get_molecule_atom_count(int* out, int handle);
int km_set_molecule_bond_count(int n, int handle);
int km_has_molecule_bond_count(int handle);
int km_get_molecule_bond_count(int* out, int handle);

// x, y, z per atom of the active conformer ("coordinates").
int km_set_molecule_coordinates(const float* xyz, int handle);
int km_has_molecule_coordinates(int handle);
int km_get_molecule_coordinates(float* xyz, int handle);

// Bond triples (0-based first atom, second atom, multiplicity), bond count
// of them ("bonds").
int km_set_molecule_bonds(const int* bonds, int handle);
int km_get_molecule_bonds(int* bonds, int handle);

// Names: one NUL-terminated text per atom, packed one after another. The
// setter reads atom-count texts; the form with `bytes` refuses (0) a block
// that ends before them. The getters copy min(length, stored) bytes and
// return 1 (also when nothing is stored); a null destination gives 0.
int km_set_molecule_atom_names(const char* names, int handle);
int km_set_molecule_atom_names(const char* names, std::size_t bytes, int handle);
int km_has_molecule_atom_names(int handle);
int km_get_molecule_atom_names(char* names, int length, int handle);
int km_get_molecule_atom_names_length(int handle);
// offsets[i] = start of atom i's name in the packed block, for the atom count.
int km_get_molecule_atom_name_offsets(int* offsets, int handle);

int km_set_molecule_residue_names(const char* names, int handle);
int km_set_molecule_residue_names(const char* names, std::size_t bytes, int handle);
int km_has_molecule_residue_names(int handle);
int km_get_molecule_residue_names(char* names, int length, int handle);
int km_get_molecule_residue_names_length(int handle);

int km_set_molecule_chain_names(const char* names, int handle);
int km_set_molecule_chain_names(const char* names, std::size_t bytes, int handle);
int km_has_molecule_chain_names(int handle);
int km_get_molecule_chain_names(char* names, int length, int handle);
int km_get_molecule_chain_names_length(int handle);

// One int per atom ("residue_number", "sequence_number").
int km_set_molecule_residue_numbers(const int* numbers, int handle);
int km_has_molecule_residue_numbers(int handle);
int km_get_molecule_residue_numbers(int* numbers, int handle);
int km_set_molecule_sequence_numbers(const int* numbers, int handle);
int km_has_molecule_sequence_numbers(int handle);
int km_get_molecule_sequence_numbers(int* numbers, int handle);

// One element code per atom ("molecule[i].element").
int km_set_molecule_elements(const char* codes, int handle);
int km_has_molecule_elements(int handle);
int km_get_molecule_elements(char* codes, int handle);

// One float per atom ("radii", "charges").
int km_set_molecule_radii(const float* radii, int handle);
int km_has_molecule_radii(int handle);
int km_get_molecule_radii(float* radii, int handle);
int km_set_molecule_charges(const float* charges, int handle);
int km_has_molecule_charges(int handle);
int km_get_molecule_charges(float* charges, int handle);

// The file the molecule came from ("file_name"). The setter refuses a null
// or empty name. The getter copies the name with its NUL; the form with a
// capacity copies at most capacity - 1 characters and the NUL.
int km_set_molecule_file_name(const char* name, int handle);
int km_get_molecule_file_name(char* buffer, int handle);
int km_get_molecule_file_name(char* buffer, std::size_t capacity, int handle);
int km_get_molecule_file_name_length(int handle);

}  // namespace pbq
