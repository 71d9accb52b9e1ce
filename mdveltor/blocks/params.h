// Parameter tables of the parameter file. Class-keyed tables hold a key text
// per entry; an all-blank (or never set) key marks the end of the table.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

// Amplitude and phase (degrees) of one fold of a torsion parameter.
struct AmpPhase {
  double amp;
  double phase;
};

struct Prmatom {  // per atom type
  Arr1<double, kMaxType> mass;
  Arr1<int, kMaxType> atomclass;
  Arr1<int, kMaxType> atomicnum;
  Arr1<int, kMaxType> valence;
  Arr1<FText<3>, kMaxType> symbol;
  Arr1<FText<20>, kMaxType> description;
};
MDV_BLOCK(Prmatom, prmatom);

struct Prmvdw {  // per atom class
  Arr1<double, kMaxClass> radius;
  Arr1<double, kMaxClass> epsilon;
  Arr1<double, kMaxClass> radius14;
  Arr1<double, kMaxClass> epsilon14;
  Arr1<double, kMaxClass> reduction;
};
MDV_BLOCK(Prmvdw, prmvdw);

struct Prmvdwpr {
  Arr1<double, kMaxVdwPr> prradius;
  Arr1<double, kMaxVdwPr> prepsilon;
  Arr1<FText<6>, kMaxVdwPr> prkey;
  Arr1<double, kMaxVdwPr> hbradius;
  Arr1<double, kMaxVdwPr> hbepsilon;
  Arr1<FText<6>, kMaxVdwPr> hbkey;
};
MDV_BLOCK(Prmvdwpr, prmvdwpr);

struct Prmbond {
  Arr1<double, kMaxBondPrm> force;
  Arr1<double, kMaxBondRingPrm> force5;
  Arr1<double, kMaxBondRingPrm> force4;
  Arr1<double, kMaxBondRingPrm> force3;
  Arr1<double, kMaxBondPrm> ideal;
  Arr1<double, kMaxBondRingPrm> ideal5;
  Arr1<double, kMaxBondRingPrm> ideal4;
  Arr1<double, kMaxBondRingPrm> ideal3;
  Arr1<double, kMaxBondPrm> eneg;  // electronegativity length correction
  Arr1<FText<6>, kMaxBondPrm> key;
  Arr1<FText<6>, kMaxBondRingPrm> key5;
  Arr1<FText<6>, kMaxBondRingPrm> key4;
  Arr1<FText<6>, kMaxBondRingPrm> key3;
  Arr1<FText<9>, kMaxBondPrm> enegkey;
};
MDV_BLOCK(Prmbond, prmbond);

struct Prmangl {
  Arr1<double, kMaxAnglePrm> force;
  Arr1<double, kMaxAngle5Prm> force5;
  Arr1<double, kMaxAngleRingPrm> force4;
  Arr1<double, kMaxAngleRingPrm> force3;
  Arr1<double, kMaxAngleRingPrm> forcef;  // Fourier table
  Arr2<double, 3, kMaxAnglePrm> ideal;    // ideal(h + 1, e): h hydrogens on the vertex
  Arr2<double, 3, kMaxAngle5Prm> ideal5;
  Arr2<double, 3, kMaxAngleRingPrm> ideal4;
  Arr2<double, 3, kMaxAngleRingPrm> ideal3;
  Arr2<double, 2, kMaxAngleRingPrm> fourier;  // fourier(1 phase | 2 period, e)
  Arr1<FText<9>, kMaxAnglePrm> key;
  Arr1<FText<9>, kMaxAngle5Prm> key5;
  Arr1<FText<9>, kMaxAngleRingPrm> key4;
  Arr1<FText<9>, kMaxAngleRingPrm> key3;
  Arr1<FText<9>, kMaxAngleRingPrm> keyf;
};
MDV_BLOCK(Prmangl, prmangl);

struct Prmurey {
  Arr1<double, kMaxUreyPrm> force;
  Arr1<double, kMaxUreyPrm> ideal;
  Arr1<FText<9>, kMaxUreyPrm> key;
};
MDV_BLOCK(Prmurey, prmurey);

struct Prmimpr {
  Arr1<double, kMaxImprPrm> force;
  Arr1<double, kMaxImprPrm> ideal;
  Arr1<FText<12>, kMaxImprPrm> key;
};
MDV_BLOCK(Prmimpr, prmimpr);

struct Prmitor {
  Arr2<AmpPhase, 3, kMaxItorPrm> fold;  // fold(f, e), folds 1..3
  Arr1<FText<12>, kMaxItorPrm> key;
};
MDV_BLOCK(Prmitor, prmitor);

struct Prmtors {
  Arr2<AmpPhase, 6, kMaxTorsPrm> fold;  // fold(f, e), folds 1..6
  Arr2<AmpPhase, 6, kMaxTors5Prm> fold5;
  Arr2<AmpPhase, 6, kMaxTors4Prm> fold4;
  Arr1<FText<12>, kMaxTorsPrm> key;
  Arr1<FText<12>, kMaxTors5Prm> key5;
  Arr1<FText<12>, kMaxTors4Prm> key4;
};
MDV_BLOCK(Prmtors, prmtors);

struct Prmchg {  // partial charge per atom type
  Arr1<double, kMaxType> charge;
};
MDV_BLOCK(Prmchg, prmchg);

struct Biotab {  // atom type per biotype number
  Arr1<int, kMaxBio> biotype;
};
MDV_BLOCK(Biotab, biotab);

}  // namespace mdveltor
