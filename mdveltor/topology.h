// The molecular graph: partner lists, valence-term lists, rings and molecules,
// all derived from the attached-atom lists of the coordinate file.
//
// Set-up calls attach(), then (after the active atoms are known) bonds(),
// angles(), torsions() and rings(), and, once the masses are assigned,
// molecule(). Each routine works on the shared blocks only.
#pragma once

#include "mdveltor/blocks/atoms.h"

namespace mdveltor {

// Whether atom k is on the attached-atom list of atom i.
inline bool isAttached(int i, int k) {
  const int* a = links.attached.col(i);
  for (int m = 0; m < links.nattached(i); ++m)
    if (a[m] == k) return true;
  return false;
}

// 1-3 and 1-4 partners of every atom into links (duplicates through two
// paths are kept; each list ascending).
void attach();
// Bonds, each once with the lower atom first, and the bond number of every
// attached atom (atbonds).
void bonds();
// Bond angles at every atom with two or more attached atoms.
void angles();
// Torsions around every bond.
void torsions();
// Rings of 3, 4, 5 and 6 atoms, each once, in ring order. Builds the bond,
// angle and torsion lists first when they are empty.
void rings();
// Splits the system into covalently bonded molecules with their masses.
void molecule();

}  // namespace mdveltor
