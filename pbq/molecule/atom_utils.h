// Operations on atom-record arrays and on molecules that every structure
// path needs: bounding boxes, points as atoms, random rigid rotations, direct
// Coulomb sums, conversion between molecules and records, gathering the
// molecules of a list, bonds from bond pairs and by distance, and values
// assigned from radius and charge tables by name patterns.
//
// Named blocks are allocated in the memory table of the handle given.
#pragma once

#include <vector>

#include "pbq/foundation/atom_record.h"
#include "pbq/foundation/units.h"

namespace pbq {

// The toolkit's Coulomb constant, kT angstrom per elementary charge squared.

// min and max over the records' x, y, z. 1. With no records both are 0.
int atoms_bounding_box(const atom_record* records, int count, float min[3], float max[3]);

// Makes (or reuses) the owner's block "p_to_atoms" of count records, one per
// point: chain "A", name "O   ", residue "VAT", residue number 1, serial
// i + 1, kind HETATM.
void points_to_atoms(int owner, const float* points, int count, atom_record** records);

// Rotates the records rigidly about their centroid by a uniformly
// distributed random rotation. 1.
int random_rotate_atoms(atom_record* records, int count);

// The unit quaternion of a uniformly random rotation (Marsaglia's method),
// from a generator of non-negative ints such as std::rand: two points drawn
// in the unit disk, coordinates 2 u - 1 with u = (r mod 10000) * 0.0001. The
// second point is drawn again while it is the centre, which would divide
// by zero.
void random_unit_quaternion(int (*next)(), float q[4]);

// Rotates the records about their centroid by the rotation of the unit
// quaternion (q0, q1, q2, q3). The deterministic half of random_rotate_atoms.
void rotate_atoms_about_centroid(atom_record* records, int count, float q0, float q1, float q2, float q3);

// Energy in kT between two charge sets in a uniform dielectric eps:
// 560.73706 / eps times the sum over all pairs of q_i q_j / r_ij. Pairs at
// distance 0 are left out; their number is logged as a warning.
float coulomb_energy(const atom_record* a, const float* qa, int na, const atom_record* b, const float* qb,
                     int nb, float eps);
// As coulomb_energy, but a pair closer than `cap` where either atom's name
// begins with "H" is taken at distance `cap`.
float coulomb_energy_h_capped(const atom_record* a, const float* qa, int na, const atom_record* b,
                              const float* qb, int nb, float eps, float cap);

// Counts of the pairs a Coulomb sum left out or capped.
struct coulomb_pair_counts {
  int coincident = 0;
  int capped = 0;
};
// The sum of coulomb_energy_h_capped without its log lines; cap <= 0 caps
// nothing (the plain sum).
float coulomb_sum(const atom_record* a, const float* qa, int na, const atom_record* b, const float* qb,
                  int nb, float eps, float cap, coulomb_pair_counts& counts);

// Fills the caller's records (room for the molecule's atom count) from a
// molecule. Each record is cleared first. 1; -1 for an unknown handle.
int molecule_to_atom_array(int molecule, atom_record* records);
// Stores count records in a molecule: count, coordinates, names, residue
// and chain names, and sequence and residue numbers when any is not 0. 1;
// -1 for an unknown handle.
int atom_array_to_molecule(int molecule, const atom_record* records, int count);

// The file names of the molecules of a list, as a file_list in the owner's
// blocks "file_list.pos" and "file_list.file". 1, or 0 (count 0) for a list
// without molecules.
int list_file_names(file_list* out, int list, int owner);
// Radii and charges of all molecules of a list, in list order, in the
// owner's blocks "radii" and "charge". 1, or 0 for a list without molecules
// or when a molecule lacks radii or charges.
int list_radii_and_charges(float** radii, float** charges, int list, int owner);
// All molecules of a list as one record array (owner's block "atoms") with
// their cumulative atom counts (owner's block "alist"). 1, or 0 for a list
// without molecules.
int list_to_atom_array(alist_entry** alist, atom_record** records, int list, int owner);

// Turns bond pairs (pairs of 1-based atom positions, as the PDB reader
// gives them) into the molecule's bonds with orders. 1; -1 for an unknown
// handle.
int set_unique_bonds(const int* pairs, int pair_count, int molecule);

// One bond (0-based atoms and order) of a molecule.
struct bond_triple {
  int first;
  int second;
  int order;
};
// The merging half of set_unique_bonds. Pairs that name a position outside
// 1..atom_count are dropped when atom_count is positive.
int merge_bond_pairs(const int* pairs, int pair_count, int atom_count, bond_triple* out);

// For each record the value of the matching table entry of highest
// specificity (the earlier one among equals), 0 where none matches.
void assign_by_name_pattern(const atom_record* records, int count, const assignment_entry* entries,
                            int entry_count, float* values);

// min and max of the molecule's atoms; with `use_radii` on and radii set,
// of the spheres. 1, 0 without coordinates, -1 for an unknown handle.
int molecule_extent(int molecule, float min[3], float max[3], int use_radii);
int molecule_bounding_box(int molecule, float min[3], float max[3]);

// The molecule's coordinates ("temp_coord", 3 floats per atom) and radii
// ("temp_radii"), blocks of the molecule reusing the pointers passed in,
// and its atom count. Radii missing are assigned by element first. 1, or
// -1 no atom count, -2 no atoms, -3 no coordinates, -4 radii could not be
// assigned, -5 radii could not be read (each with a queued warning).
int get_radii_and_coordinates(float** radii, float** coordinates, int* count, int molecule);

// Bonds between atoms closer than half the sum of their radii plus 0.1,
// stored in the molecule; each bonded pair appears once from each atom.
void assign_bonds_by_distance(int molecule);

// Molecules above this many atoms find their bond candidates with a k-d tree.
inline constexpr int bond_tree_threshold = 100;
// The search of assign_bonds_by_distance over n atoms (3 floats and one
// radius each): bonds (i, j, 1) in order of i, candidates of i in index
// order, at most 6 per atom. The tree finds candidates when n exceeds
// tree_threshold. Returns the number of atoms that reached 6 bonds.
int find_bonds_by_distance(const float* coordinates, const float* radii, int n, int tree_threshold,
                           std::vector<bond_triple>& bonds);

}  // namespace pbq
