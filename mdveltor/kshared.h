// Helpers shared by the parameter-assignment routines: table lookups, keyfile
// additions and the ring-membership tests of bonds, angles and torsions.
#pragma once

#include <string>
#include <string_view>

#include "mdveltor/ffscan.h"
#include "mdveltor/fixed.h"

namespace mdveltor {

// Number of entries of a class-keyed table: the index of the last entry
// before the first empty key.
template <int W, int C>
int tableCount(const Arr1<FText<W>, C>& keys) {
  int n = 0;
  while (n < C && !emptyKey(keys(n + 1))) ++n;
  return n;
}

// Entry for a keyfile addition: the first entry whose key is empty or equal
// to `key` (its key is set); 0 when the table is full.
template <int W, int C>
int additionEntry(Arr1<FText<W>, C>& keys, std::string_view key) {
  for (int e = 1; e <= C; ++e) {
    if (emptyKey(keys(e)) || keys(e).view() == key) {
      keys(e).set(key);
      return e;
    }
  }
  return 0;
}

// First entry 1..count holding `key`; 0 when none.
template <int W, int C>
int findKey(const Arr1<FText<W>, C>& keys, int count, std::string_view key) {
  for (int e = 1; e <= count; ++e)
    if (keys(e).view() == key) return e;
  return 0;
}

// True when atom j is attached to atom i.
bool attachedTo(int i, int j);
// True when atom j is in the 1-3 partner list of atom i (atoms with lists only).
bool partner13(int i, int j);
// Bond number joining atoms a and b; 0 when they are not bonded.
int bondBetween(int a, int b);

// Ring size (3, 4 or 5) whose ring table decides the term, 0 for the general
// table. useN: the structure has an N-ring and the N-ring table has entries.
int bondRing(int a, int b, bool use3, bool use4, bool use5);
int angleRing(int a, int v, int c, bool use3, bool use4, bool use5);
int torsionRing(int a, int b, int c, int d, bool use4, bool use5);

// Label of a ring table in the report lines ("5-Ring").
std::string ringLabel(int size);

// Name of an atom as a 3-column text.
std::string atomName(int i);

// Reads the four atom classes and six (amplitude, phase, fold) triples of a
// torsion-like keyfile line after its keyword (missing values 0) and sorts
// the folds with torphase; false when a class is outside -999..999.
bool readTorsionKey(const ScanRecord& s, int c[4], int fold[6], double amp[6], double phase[6]);

struct TorsFold;
// Fills the cosine and sine of a torsion fold's phase (given in degrees),
// which the torsion-like terms use.
void setPhaseCosSin(TorsFold& x);

}  // namespace mdveltor
