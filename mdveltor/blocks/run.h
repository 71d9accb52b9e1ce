// Run set-up read by the set-up routines: ensemble, free energy, mutations.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

struct Ensbl {
  double bathtemp;     // target temperature (kelvin)
  double appliedpres;  // atm, default 1.0
  double tautemp;      // thermostat coupling time (ps)
  double taupres;      // barostat coupling time (ps)
  double compress;     // compressibility (1/atm)
  double pvterm;       // kcal/mol
  double pistonkin;    // piston kinetic energy
  int isothermal;
  int isobaric;
  double pistonmass;
  double instpres;  // instantaneous pressure (atm)
  double volume;
  double volspeed;   // volume velocity
  int andersenpres;  // 1 volume piston, 0 weak coupling
  int tempscale;     // 1 velocity scaling, 0 Maxwell reassignment
  int fixedvolume;
};
MDV_BLOCK(Ensbl, ensbl);

// Positions of the lambda values in Fepset::lambda and its factor tables:
// three sets (current, lower, upper) of four values each.
enum Lambda : int {
  kLamChgIn = 1,
  kLamChgOut,
  kLamVdwIn,
  kLamVdwOut,
  kLamMinusChgIn,
  kLamMinusChgOut,
  kLamMinusVdwIn,
  kLamMinusVdwOut,
  kLamPlusChgIn,
  kLamPlusChgOut,
  kLamPlusVdwIn,
  kLamPlusVdwOut
};

struct Fepset {
  double ljalpha;                     // LJ soft-core alpha, default 0.5
  Arr1<double, kLambdaCount> lambda;  // indexed by Lambda
  double hlambda;                     // H(lambda) accumulator
  double hminus;                      // at the lower lambda set
  double hplus;                       // at the upper lambda set
  double springmut;                   // mutation spring constant
  double softratio;                   // default 0.3
  double hsoftcore;                   // default 0.01
  double dhdlchg;                     // dH/dlambda of the charges
  double dhdlvdw;                     // dH/dlambda of the vdW terms
  // Factor tables, entry k belonging to lambda value k (Lk):
  Arr1<double, kLambdaCount> onemlam;    // 1 - Lk
  Arr1<double, kLambdaCount> alamomlam;  // alpha Lk (1 - Lk)
  Arr1<double, kLambdaCount> lam;        // Lk
  Arr1<double, kLambdaCount> lam4;       // Lk^4
  Arr1<double, kLambdaCount> lam4x6;     // 6 Lk^4
  Arr1<double, kLambdaCount> lam3x4;     // 4 Lk^3
  Arr1<double, kLambdaCount> lam4x12;    // 12 Lk^4
  Arr1<double, kLambdaCount> aomlam2;    // alpha (1 - Lk)^2
  Arr1<double, 2> signs;                 // +1.0, -1.0
  int molscaling;
  int molvirial;
  int fepmode;  // free-energy mode
  int springmutate;
  int correlate;
  int fastchange;
};
MDV_BLOCK(Fepset, fepset);

// Mutation ranges (1 mutated in, 2 mutated out, 3 unmutated) and water set-up.
struct Mutrange {
  Arr1<int, 3> rangefirst;  // first atom of each range, 0 when empty
  Arr1<int, 3> rangelast;   // last atom of each range, 0 when empty
  Arr1<int, 3> groupfirst;  // first group holding an atom of the range
  Arr1<int, 3> grouplast;
  int fastwateratom;  // first fast-water atom, default n + 1
  int fastwatergroup;
  int drawatom;        // DRAW-ATOM count, default n + 1
  Arr1<int, 3> inuse;  // in-use flag of each range
  int fastwater;       // fast-water flag
};
MDV_BLOCK(Mutrange, mutrange);

// Atoms whose coordinates go with every periodic statistics report.
struct Logatom {
  Arr1<int, kMaxAtom> flag;  // 1: LOG-ATOM named the atom
};
MDV_BLOCK(Logatom, logatom);

}  // namespace mdveltor
