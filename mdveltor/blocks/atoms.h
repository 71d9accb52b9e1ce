// Atom blocks: coordinates, per-atom properties, connectivity, molecules,
// active atoms.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

// Atom count, Cartesian coordinates (angstrom) and force-field atom types.
struct Atomxyz {
  Arr1<double, kMaxAtom> x;
  Arr1<double, kMaxAtom> y;
  Arr1<double, kMaxAtom> z;
  int n;
  Arr1<int, kMaxAtom> type;
};
MDV_BLOCK(Atomxyz, atomxyz);

// Title of the coordinate file.
struct Xyztitle {
  int titlelen;
  FText<60> title;
};
MDV_BLOCK(Xyztitle, xyztitle);

// Per-atom properties.
struct Atprops {
  Arr1<int, kMaxAtom> tag;                // number the coordinate file gives the atom
  Arr1<int, kMaxAtom> atomclass;          // atom class of the atom's type
  Arr1<int, kMaxAtom> atomicnum;          // atomic number, 0 for an undefined type
  Arr1<int, kMaxAtom> valence;            // expected number of attached atoms
  Arr1<FText<3>, kMaxAtom> name;          // atom name
  Arr1<FText<20>, kMaxAtom> description;  // type description
};
MDV_BLOCK(Atprops, atprops);

// Per-atom mass (amu).
struct Atmass {
  Arr1<double, kMaxAtom> mass;
};
MDV_BLOCK(Atmass, atmass);

// Attached atoms and the 1-3 and 1-4 partner lists.
struct Links {
  Arr1<int, kMaxAtom> nattached;          // 0..5
  Arr2<int, kMaxVal, kMaxAtom> attached;  // attached(k, i), ascending, rest 0
  Arr1<int, kMaxAtom> count13;
  Arr2<int, kMaxN13, kMaxN1314Atom> list13;  // list13(k, i), ascending
  Arr1<int, kMaxAtom> count14;
  Arr2<int, kMaxN14, kMaxN1314Atom> list14;  // list14(k, i), ascending
};
MDV_BLOCK(Links, links);

// Bond number of each attached atom: atombonds(k, i) is the bond between atom
// i and its k-th attached atom.
struct Atbonds {
  Arr2<int, kMaxVal, kMaxAtom> atombonds;
};
MDV_BLOCK(Atbonds, atbonds);

// Active atoms.
struct Actlist {
  int nactive;
  Arr1<int, kMaxAtom> activeflag;  // 1 active, 0 not
};
MDV_BLOCK(Actlist, actlist);

// Molecules.
struct Molinfo {
  Arr1<double, kMaxAtom> molmasses;  // mass of each molecule
  double totalmass;
  int nmolecules;
  Arr1<int, kMaxAtom> molatoms;    // atoms ordered by molecule
  Arr2<int, 2, kMaxAtom> molspan;  // molspan(1|2, m): first and last position in molatoms
  Arr1<int, kMaxAtom> atommol;     // molecule of each atom
};
MDV_BLOCK(Molinfo, molinfo);

}  // namespace mdveltor
