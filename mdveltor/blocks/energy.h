// Energy blocks: the potential-energy components, the per-term gradient
// arrays, the virial and the intermolecular energy of the latest evaluation,
// and the run-control members that the energy terms read (current step,
// multicanonical window).
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

inline constexpr int kEnergySlots = 24;  // components of eparts
inline constexpr int kGradArrays = 12;   // per-term arrays of gparts

// Slots of eparts.e. The slots not named are reserved: never written, but
// part of the sum.
enum EnergySlot : int {
  kSlotBond = 1,     // bond stretching
  kSlotAngle = 2,    // angle bending
  kSlotUrey = 4,     // Urey-Bradley
  kSlotImprop = 8,   // improper dihedrals
  kSlotImptor = 9,   // improper torsions
  kSlotTors = 10,    // torsions
  kSlotVdw = 13,     // van der Waals pairs
  kSlotVdw14 = 14,   // vdW of 1-4 pairs in the generalized-Born pair kernel
  kSlotCharge = 15,  // Coulomb pairs
  kSlotSolv = 21,    // implicit solvation
  kSlotGeom = 23,    // geometric restraints
  kSlotExtra = 24    // extra term and mutation spring
};

// Arrays of gparts.g.
enum GradArray : int {
  kGradBond = 1,
  kGradAngle = 2,
  kGradUrey = 3,
  kGradImprop = 4,
  kGradImptor = 5,
  kGradTors = 6,
  kGradPair1 = 7,  // 7 to 9: the nonbonded pair kernels
  kGradPair2 = 8,
  kGradPair3 = 9,
  kGradSolv = 10,  // implicit solvation
  kGradGeom = 11,  // geometric restraints
  kGradExtra = 12  // extra term and mutation spring
};

// Potential-energy components (kcal/mol), e(slot).
struct Eparts {
  Arr1<double, kEnergySlots> e;
};
MDV_BLOCK(Eparts, eparts);

// One per-term gradient: grad(j, i) is dE/d(coordinate j of atom i),
// j = 1 x, 2 y, 3 z, in kcal/mol per angstrom.
using GradArr = Arr2<double, 3, kMaxAtom>;

// Per-term gradient arrays, g(array)(j, i). Each term assigns its own arrays
// (clears them, then adds). written holds bit 1 << array for every array
// the latest gradient() evaluation wrote; that evaluation has cleared the
// arrays an earlier one wrote and it did not, so apart from terms called on
// their own every array outside written is zero.
struct Gparts {
  Arr1<GradArr, kGradArrays> g;
  unsigned written;
};
MDV_BLOCK(Gparts, gparts);

// Virial of the evaluation: vir(axis) the diagonal (sum of coordinate times
// gradient), virmol(axis) the same sum over intermolecular forces taken with
// molecule-centre separations.
struct Virtens {
  Arr1<double, 3> vir;
  Arr1<double, 3> virmol;
};
MDV_BLOCK(Virtens, virtens);

// Intermolecular energy of the evaluation: pair energies between atoms of
// different molecules.
struct Interen {
  double einter;
};
MDV_BLOCK(Interen, interen);

// Largest TOTNSTEP: with the steps of a run the total still fits the 15
// columns of the restart and statistics files.
inline constexpr long long kMaxEarlierSteps = 100000000000000LL;

// Run control.
struct Mdctl {
  FText<64> runheader;          // as passed in by the shell
  FText<64> frameid;            // rebuilt at every step
  int currentstep;              // step being taken, 1..nsteps; 0 before the first
  int nsteps;                   // steps of this run
  long long totnstep;           // steps of earlier runs (TOTNSTEP, and with EXTEND those of the restart file)
  int statperiod;               // steps between statistics lines, default 50000
  int iwrite;                   // frame interval in steps
  int extend;                   // extend flag
  double friction;              // 1/ps, default 91.0
  Arr1<double, kMaxAtom> fric;  // per-atom friction (stochastic step)
};
MDV_BLOCK(Mdctl, mdctl);

// Multicanonical ensemble: U(E) = R T (c0 + c1 E + c2 E^2 + c3 E^3) inside
// the window mcemin..mcemax, continued linearly beyond it.
struct Mcanpar {
  double c0, c1, c2, c3;
  double mcemax;  // upper energy of the window (kcal/mol)
  double mcemin;  // lower energy of the window
  int on;         // multicanonical sampling on
};
MDV_BLOCK(Mcanpar, mcanpar);

}  // namespace mdveltor
