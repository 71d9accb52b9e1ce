// Readers of the structure files the toolkit takes: PDB (plain, with CONECT
// bonds and COMPND names, and "delphi_pdb" with a radius and a charge on each
// atom line), mol2, binary atom-list files, radius and charge assignment
// tables, file lists, and list files that name many molecule files of one
// type.
//
// `owner` is the object (or table) handle whose memory table receives the
// blocks a reader hands out; the block names are given with each reader.
// Out parameters receive pointers to blocks of the owner. A reader that fails
// (its file cannot be opened or read, or does not hold what it must) leaves
// its out parameters as they were.
//
// Every reader is bounded: columns beyond the end of a short line read as
// blanks, a field that holds no number leaves the record's cleared value,
// long lines are cut, a last line without a newline is read, and counts in
// binary and mol2 files are checked against what the file holds.
//
// `read_mode` (see atom_record.h): 0 records only, 1 radius and charge per
// atom from the file, 2 zero-filled radius and charge arrays; the bitwise
// complement of each also asks for TER records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pbq/foundation/atom_record.h"

namespace pbq {

// --- PDB ------------------------------------------------------------------

// One PDB file into "atoms" (count records), with "radii" and "charge" by
// read mode: mode 1 hands out new arrays read from the atom lines, mode 2
// frees the caller's arrays (when not null) and hands out zero-filled ones,
// mode 0 leaves them alone. With `want_bonds`, the CONECT pairs are handed
// out in "bonds" (pairs of 1-based record positions: the serials of the
// CONECT lines are mapped to the atom lines that carry them) with their
// count. 1, or 0 when the file cannot be opened.
int read_pdb_full(int owner, const char* path, int read_mode, atom_record** atoms, int* count, float** radii,
                  float** charges, int want_bonds, int** bonds, int* bond_pair_count);
int read_pdb(int owner, const char* path, int read_mode, atom_record** atoms, int* count, float** radii,
             float** charges);

// Appends the serial pairs of one CONECT line to `bonds` (room for four more
// pairs is needed): the atom's serial in columns 7-11 and each bonded
// atom's serial in the fields 12-16, 17-21, 22-26 and 27-31. A blank field,
// a 0 or a field that is not a number ends the list. 1.
int parse_conect_record(const char* line, int* bonds, int* pair_count);
int parse_conect_record(std::string_view line, int* bonds, int* pair_count);

// Every file of a file list into one "atoms" array; counts[f] is the
// cumulative atom count after file f. Mode 1 gives "radii" and "charge"
// from the files, mode 2 zero-filled ones. A file that cannot be opened is
// logged and adds no atoms. 1.
int read_pdbs(int owner, int file_count, const char* names, const int* offsets, int read_mode,
              atom_record** atoms, int* total, int* counts, float** radii, float** charges);

// The appending reader: reads one PDB file and appends its records behind
// `previous_total` in the running blocks "pdb_atoms" (and with mode 1
// "pdb_radii" and "pdb_charge"), and its COMPND names, each with its NUL,
// behind `*names_length` bytes of the running block "mol_names". *total
// becomes previous_total plus the records read, *name_count the number of
// COMPND names of this file. Modes 0 and 1 (2 acts as 0). 1, or 0 when the
// file cannot be opened.
int read_pdb_atoms(int owner, const char* path, int read_mode, atom_record** atoms, int* total,
                   int previous_total, char** names, int* name_count, int* names_length, float** radii,
                   float** charges);

// --- mol2 -----------------------------------------------------------------

// Radius of an atom from the first word of its name, shortened from the
// right until it matches an element of the built-in table. The 1-based
// table entry, or 0 (radius 2.0, with a logged warning) when none matched.
int radius_by_atom_name(int owner, const char* atom_name, float* radius);

// One mol2 file into "atoms", with "charge" and "radii" by read mode (1:
// charges from the file, radii by atom name; 2: zero-filled). In the
// file's "PROTEIN" mode names, residues and residue numbers come from the
// atom lines. 1; 0 when the file cannot be opened.
int read_mol2_file(int owner, const char* path, int read_mode, atom_record** atoms, int* count,
                   float** charges, float** radii);
// Every file of a file list into one array; counts as in read_pdbs. With a
// TER request, a TER record goes before every molecule after the first. 1;
// 0 when a file cannot be opened.
int read_mol2_files(int owner, int file_count, const char* names, const int* offsets, int read_mode,
                    atom_record** atoms, int* total, int* counts, float** charges, float** radii);

// --- binary atom-list files ------------------------------------------------

// Reads a binary atom-list file: the file list ("flist.pos", "flist.file"),
// "alist" and "atoms"; the charged form also "radii" and "charge". 1, or 0
// when the file cannot be opened or its counts do not fit what it holds.
int read_atom_list_file(int owner, const char* path, file_list* list, atom_record** atoms,
                        alist_entry** alist);
int read_atom_list_file_charged(int owner, const char* path, file_list* list, atom_record** atoms,
                                alist_entry** alist, float** radii, float** charges);

// --- tables and lists -------------------------------------------------------

inline constexpr int assignment_table_charge = 0;
inline constexpr int assignment_table_radius = 1;

// A radius (kind 1) or charge (kind 0) assignment table into "r". 1, or 0
// when the file cannot be opened.
int read_assignment_table(int owner, const char* path, assignment_entry** entries, int* count,
                          int table_kind);

// One name per line into "file_list.pos" and "file_list.file". 1, or 0 when
// the file cannot be opened.
int read_file_list(int owner, const char* path, file_list* list);

// Splits a concatenated record array at its TER records into molecule
// objects added to `list`. The first molecule is named `names`; the next
// `extra_names` take the following names of the block (at most
// `names_bytes` bytes are looked at); later ones get the last name with
// "_2", "_3", ... before its last ".". Radii and charges may be null. 1, or
// 0 when there are no atoms or a molecule cannot be made.
int extract_molecules_from_pdb_array(int list, const atom_record* atoms, const float* charges,
                                     const float* radii, const char* names, int extra_names, int atom_count,
                                     std::size_t names_bytes = static_cast<std::size_t>(-1));

// Reads a list file naming structure files of one type; every molecule of
// every listed file becomes a molecule object added to `list`, which also
// owns the reading blocks. 1, or 0 on failure.
int read_molecule_list_file(const char* path, const char* type_name, int list);
int read_pdb_list(const char* path, int list);
int read_delphi_pdb_list(const char* path, int list);
int read_mol2_list(const char* path, int list);

// Creates a list object and fills it from a list file of the type named:
// "pdb", "delphi_pdb", "mol2" or "mol2_charged". The reader's result; 0 and
// no list for any other type name.
int read_list_by_type(const char* path, const char* type_name, int* list);

// Creates a molecule (handed out whatever happens) and fills it from one
// file of the type named: "pdb" (with its CONECT bonds), "delphi" or
// "delphi_pdb" (with radii and charges), "mol2" or "mol2_charged". 1, or 0
// on failure or for any other type name.
int read_molecule_file(const char* path, const char* type_name, int* molecule);

}  // namespace pbq
