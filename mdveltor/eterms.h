// The potential energy and its gradient: the driver and every energy term.
//
// Each term takes no arguments and works on the shared blocks: it reads the
// coordinates and its term list, writes its own slots of eparts and its own
// arrays of gparts, and adds to virtens (and, for pair terms, interen).
// gradient() clears the slots, the virial and interen before any term runs;
// each term clears its own arrays (the mutation spring adds to the extra
// term's), and gradient() sums the arrays the terms it ran have written.
#pragma once

#include "mdveltor/blocks/energy.h"

namespace mdveltor {

// Potential energy (kcal/mol) of the current coordinates into energy, and
// its gradient into derivs(j, i) for atoms 1..n (times the multicanonical
// factor when multicanonical sampling is on; energy is never scaled).
void gradient(double& energy, GradArr& derivs);

// Valence terms.
void ebond1();    // bond stretching: slot 1, array 1
void eangle1();   // angle bending: slot 2, array 2
void eurey1();    // Urey-Bradley: slot 4, array 3
void eimprop1();  // improper dihedrals: slot 8, array 4
void eimptor1();  // improper torsions: slot 9, array 5
void etors1();    // torsions: slot 10, array 6

// Nonbonded and implicit-solvation terms.
void enbn1();      // plain pair kernel: slots 13-15, array 9
void esolv1();     // pair terms with generalized-Born solvation
void enbn1mut();   // free-energy soft-core pair kernels
void esolv_old();  // solvation of free-energy runs

// Extra, spring and restraint terms.
void extra1();    // Poisson-Boltzmann extra term: sets slot 24, array 12
void mspring1();  // mutation spring: adds to slot 24, array 12
void egeom1();    // geometric restraints: slot 23, array 11

// Multicanonical force factor dU/dE at the potential energy e.
double mcanon1(const double& e);

}  // namespace mdveltor
