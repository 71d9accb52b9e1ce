// The docking function: a score of how well a ligand fits against a target,
// summed over all target-ligand atom pairs of a gaussian-overlap contact
// term that is 1 when two atoms just touch, falls off as they separate and
// turns negative when they overlap deeply.
#pragma once

#include <cstdio>

#include "pbq/foundation/atom_record.h"

namespace pbq {

// One entry of a docking radius table.
struct AtomicRadiiList {
  char name[16];  // NUL-terminated, at most 15 characters
  double radius;  // angstrom
};

// The built-in table: 12 entries, "H" first.
inline constexpr int builtin_docking_radii_count = 12;
const AtomicRadiiList* builtin_docking_radii();

// Name of the file that replaces the built-in table when it exists in the
// working directory.
inline constexpr const char* docking_radii_file = "pbq_docking_radii";

// Scores `ligand` against `target`. use_radii 0 takes the radii passed in,
// 1 looks each atom's radius up by name in the table (the file's when it
// exists, which also forces use_radii 1). keep_hydrogens 0 gives hydrogens
// radius 0. 1 with the score written, 0 for a bad use_radii.
int ki_c_dock(int owner, int use_radii, int keep_hydrogens, const atom_record* target,
              const float* target_radii, int target_count, const atom_record* ligand,
              const float* ligand_radii, int ligand_count, float* score);

// The radius of the first entry whose name equals the atom name's first
// word cut to its longest matching prefix ("CA" finds "C", "HG21" finds
// "H"). The 1-based entry number, or 0 when none matches.
int lookup_docking_radius(int owner, const char* name, const AtomicRadiiList* table, int count,
                          double* radius);

// Reads a docking radius table from an open text file into the owner's
// block "AtomicRadiiList". Comment lines begin with "!" or "#"; other lines
// hold a name and a radius. Lines with a negative or unreadable radius, no
// radius, or a name above 15 characters are skipped with a queued warning.
void read_docking_radii(int owner, std::FILE* file, AtomicRadiiList** table, int* count);

// The score of atoms with the given docking radii; atoms with a radius
// below 0.01 and coincident pairs add nothing.
float docking_score(const atom_record* target, const float* target_radii, int target_count,
                    const atom_record* ligand, const float* ligand_radii, int ligand_count);

}  // namespace pbq
