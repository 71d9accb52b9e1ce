// Writers of the structure files: PDB-style atom files (plain, "delphi_pdb"
// with a radius and a charge per atom, or two other values per atom at
// higher precision, optionally with GRASP headers), GRASP vector files and
// the binary atom-list files. Every writer opens its file through the
// open-file registry and returns 1, or 0 when the file cannot be opened or
// written.
#pragma once

#include "pbq/foundation/atom_record.h"

namespace pbq {

// Modes of write_pdb_atoms. The bitwise complement of each of the first
// three writes the GRASP atom-file header in place of the PDB one.
inline constexpr int pdb_write_plain = 0;          // no header, no extra columns
inline constexpr int pdb_write_radius_charge = 1;  // "%6.2f" and "%6.3f" from column 55
inline constexpr int pdb_write_two_values = 2;     // two "%10.5f" from column 56

// Writes a molecule as a PDB-style file: "pdb" or "PDB" plain, "delphi_pdb"
// or "DELPHI_PDB" with its radii and charges (0 where the molecule has
// none). 0 when the atom count is not set, for an empty path (with the
// queued error "file name length"), for any other type name and when the
// file cannot be written.
int write_molecule_file(const char* path, const char* type_name, int molecule);

// One "ATOM" line per record, then "TER". A path that the caller holds open
// in the registry is written to and left open, so that several calls can
// fill one file. Missing value arrays are written as 0.
int write_pdb_atoms(const char* path, int mode, const atom_record* atoms, int count,
                    const float* first_values, const float* second_values);

// Item kinds of write_grasp_vectors.
inline constexpr int grasp_items_atoms = 0;    // positions are atom records, vectors floats
inline constexpr int grasp_items_floats = 1;   // both float triples
inline constexpr int grasp_items_doubles = 2;  // both double triples

// A GRASP vector file: one line per item with its position and the negated
// vector. 0 also for an unknown item kind.
int write_grasp_vectors(const char* path, int item_kind, const void* vectors, const void* positions,
                        int count);

// The binary atom-list file: the file list, `alist` and the records; the
// charged form adds the radii, then the charges. 0 also for a list without
// names or with offsets that do not run forward.
int write_atom_list_file(const char* path, file_list list, const atom_record* atoms,
                         const alist_entry* alist);
int write_atom_list_file_charged(const char* path, file_list list, const atom_record* atoms,
                                 const alist_entry* alist, const float* charges, const float* radii);

}  // namespace pbq
