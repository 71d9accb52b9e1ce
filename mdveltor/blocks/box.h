// Periodic box, replicated cell, cut-offs and the cut-off window in use.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

struct Pbcbox {
  double aaxis, baxis, caxis;  // box lengths
  double alpha, beta, gamma;   // cell angles (degrees)
  double halfa, halfb, halfc;
  double octacorner;         // 0.75 a, truncated octahedron only
  Arr2<double, 3, 3> recip;  // recip(i, j): component i of reciprocal vector j
  double boxvolume;
  double betasin, betacos, gammasin, gammacos, betaterm, gammaterm;
  double aaxis0, baxis0, caxis0, boxvolume0;  // the box as set up (barostat reference)
  int orthogonal, monoclinic, triclinic, octahedron;
  FText<10> spacegroup;
  int usebounds;      // periodic boundaries on
  int use_image;      // nearest-image separations
  int replicaneeded;  // a cut-off exceeds half the box
};
MDV_BLOCK(Pbcbox, pbcbox);

struct Cellrep {
  double xcell, ycell, zcell;           // cell lengths (box lengths times replica counts)
  double xcell2, ycell2, zcell2;        // their halves
  int replicas;                         // box copies besides the central one, 0..100
  Arr2<int, 3, kMaxCell> replicashift;  // replicashift(axis, copy): whole-box offsets
};
MDV_BLOCK(Cellrep, cellrep);

// Offset of every atom from its molecule's mass centre, written by bounds()
// at each evaluation with periodic boundaries (angstrom).
struct Molrel {
  Arr1<double, kMaxAtom> xrel;
  Arr1<double, kMaxAtom> yrel;
  Arr1<double, kMaxAtom> zrel;
};
MDV_BLOCK(Molrel, molrel);

struct Cutset {
  double vdwcutoff, chgcutoff, dplcutoff, mpolecutoff;
  double vdwtaper, chgtaper, dpltaper, mpoletaper;  // smoothing starts, as distances
  double ewaldcutoff;
  double neighborcut;
  double wint12, wint6, wdint12, wdint6;  // water-window integrals
  double ce, cp;                          // long-range vdW energy and pressure coefficients
  double tint12, tint6, tdint12, tdint6;  // main-window integrals
  double ae, ap;                          // anti-taper energy and pressure coefficients
  // Conserved-energy terms of the two corrections under a moving volume,
  // written by the piston step for the statistics (kcal/mol).
  double lrvdwcons, antitapercons;
  int neighborfreq;  // steps between neighbour-list rebuilds
  int longrangeclass;
  int uselights, useewald, useneighborlist, longrangevdw;
  double watertaper, watercutoff, neighborwatercut;
  int antitapervdw;
  int antitaperclass;
};
MDV_BLOCK(Cutset, cutset);

// The HESS-CUTOFF distance: stored, read by nothing.
struct Hesscut {
  double hesscutoff;
};
MDV_BLOCK(Hesscut, hesscut);

// The cut-off window in use and its taper polynomials.
struct Tapcof {
  double off, off2, cut, cut2;
  double c0, c1, c2, c3, c4, c5;          // fifth-order taper
  double f0, f1, f2, f3, f4, f5, f6, f7;  // seventh-order charge smoothing
  double s0, s1, s2, s3;                  // main-window switch in r^2
  double w0, w1, w2, w3;                  // water-window switch in r^2
  double woff, woff2, wcut, wcut2;
};
MDV_BLOCK(Tapcof, tapcof);

}  // namespace mdveltor
