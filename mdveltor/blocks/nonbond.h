// Nonbonded set-up: combined vdW pairs, implicit solvation, charges, groups.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

// Combined vdW radius and well depth per pair of classes, (i, k) symmetric.
struct Vdwpair {
  Arr2<double, kMaxClass, kMaxClass> radmin;
  Arr2<double, kMaxClass, kMaxClass> epsilon;
  Arr2<double, kMaxClass, kMaxClass> radmin14;
  Arr2<double, kMaxClass, kMaxClass> epsilon14;
  Arr1<int, kMaxClass> zerodepth;  // 1 when the class's well depth was set to 0
};
MDV_BLOCK(Vdwpair, vdwpair);

struct Solvset {
  Arr1<double, kMaxAtom> solvradius;
  Arr1<double, kMaxAtom> solvvolume;
  Arr1<double, kMaxAtom> surfcoef;
  Arr1<double, kMaxAtom> bornradius;
  Arr1<double, kMaxAtom> borndrv;
  double radoffset;
  double stillp1, stillp2, stillp3, stillp4, stillp5;
  Arr1<double, kMaxAtom> gbself;
  Arr1<double, kMaxAtom> hctscale;
  Arr2<double, kMaxClass, kMaxClass> acew;  // (class i, class k)
  Arr2<double, kMaxClass, kMaxClass> aces2;
  Arr2<double, kMaxClass, kMaxClass> aceu;
  FText<5> solvmodel;
};
MDV_BLOCK(Solvset, solvset);

struct Chglist {
  Arr1<double, kMaxAtom> charge;  // per site
  int nsites;
  Arr1<int, kMaxAtom> siteatom;    // atom of each site
  Arr1<int, kMaxAtom> neighgroup;  // neighbour-group atom of each atom
  Arr1<int, kMaxAtom> cutsite;     // cut-off site of each atom
  Arr1<int, kMaxAtom> atomsite;    // site of each atom
};
MDV_BLOCK(Chglist, chglist);

struct Grplist {
  Arr1<int, kMaxAtom> atomlist;         // atoms of group 1, then group 2 ...
  Arr1<int, kMaxGroup + 1> firstentry;  // first atomlist index of each group, n + 1 after the last
  Arr1<int, kMaxGroup> centre;
  int ngroups;
};
MDV_BLOCK(Grplist, grplist);

}  // namespace mdveltor
