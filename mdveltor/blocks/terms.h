// Valence-term lists found in the structure and their assigned parameters,
// and the rings.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

// One Fourier fold of a torsion-like term: amplitude, phase (degrees) and the
// cosine and sine of the phase.
struct TorsFold {
  double amp;
  double phase;
  double cosphase;
  double sinphase;
};

struct Bondlst {
  Arr1<double, kMaxBond> bondforce;  // force constant
  Arr1<double, kMaxBond> bondideal;  // ideal length (angstrom)
  int nbonds;
  Arr2<int, 2, kMaxBond> bondatoms;  // bondatoms(1|2, b), the lower atom first
};
MDV_BLOCK(Bondlst, bondlst);

struct Anglst {
  Arr2<int, kMaxAtomAngles, kMaxAtom> atomangles;  // angles centred on each atom
  Arr1<double, kMaxAngle> angleforce;
  Arr1<double, kMaxAngle> angleideal;   // degrees (Fourier angle: its phase shift)
  Arr1<double, kMaxAngle> angleperiod;  // Fourier angles only
  int nangles;
  Arr2<int, 4, kMaxAngle> angleatoms;   // outer, centre, outer, 0 or the third neighbour
  Arr1<FText<8>, kMaxAngle> angletype;  // "HARMONIC" or "FOURIER"
};
MDV_BLOCK(Anglst, anglst);

struct Ureylst {
  Arr1<double, kMaxAngle> ureyforce;
  Arr1<double, kMaxAngle> ureyideal;  // ideal 1-3 distance
  int nurey;
  Arr2<int, 2, kMaxAngle> ureyatoms;
};
MDV_BLOCK(Ureylst, ureylst);

struct Imprlst {
  Arr1<double, kMaxTors> imprforce;
  Arr1<double, kMaxTors> imprideal;  // degrees
  int nimpr;
  Arr2<int, 4, kMaxTors> impratoms;  // the first is the central atom
};
MDV_BLOCK(Imprlst, imprlst);

struct Itorlst {
  Arr2<TorsFold, 3, kMaxTors> fold;  // fold(f, t), folds 1..3
  int nitors;
  Arr2<int, 4, kMaxTors> itoratoms;  // the third is the central atom
};
MDV_BLOCK(Itorlst, itorlst);

struct Torslst {
  Arr2<TorsFold, 6, kMaxTors> fold;  // fold(f, t), folds 1..6
  int ntorsions;
  Arr2<int, 4, kMaxTors> torsionatoms;  // chain order
};
MDV_BLOCK(Torslst, torslst);

// Rings, atoms in ring order.
struct Ringlst {
  int nrings3;
  Arr2<int, 3, kMaxRing3> ring3atoms;
  int nrings4;
  Arr2<int, 4, kMaxRing> ring4atoms;
  int nrings5;
  Arr2<int, 5, kMaxRing> ring5atoms;
  int nrings6;
  Arr2<int, 6, kMaxRing> ring6atoms;
};
MDV_BLOCK(Ringlst, ringlst);

}  // namespace mdveltor
