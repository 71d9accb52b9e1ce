// Dynamics routines: random numbers and Maxwell velocities, centre-of-mass
// motion removal and the distance constraints.
#pragma once

#include "mdveltor/blocks/dynamics.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

// Uniform deviate in (0, 1): two combined multiplicative congruential
// generators behind a 32-entry shuffle table. Started at the first call
// from RANDOMSEED or the clock, or continued from the state of rngstate
// when an extended run resumes.
double random();
// Standard normal deviate (polar method; every second call returns the
// stored partner of the previous pair).
double rangauss();
// A unit vector uniformly distributed on the sphere.
void ranunit(double vector[3]);
// A speed (angstrom/ps) from the Maxwell-Boltzmann distribution for an atom
// of the mass (amu) at the temperature (kelvin).
double maxwell(double mass, double temperature);
// Starting velocities: every active atom gets maxwell(mass, temperature)
// times ranunit(), drawn in atom order; inactive atoms, and every atom at a
// temperature not above 0, get zero velocity.
void maxwellVelocities(double temperature);

// Removes the centre-of-mass translation from the velocities and, without a
// periodic box, the rotation about the centre of mass; books the kinetic
// energy removed in runsums.reassign.
void mdrest();

// Builds the constraint list of ratlist from the keyfile.
void shakeup();
// Moves positions (and the matching velocities) onto the constraint
// distances after a drift from the old positions of the step; dt in ps.
// Inactive atoms are never moved. Ends the run when the sweeps do not
// converge within the iteration limit.
void rattle(double dt, const Arr1<double, kMaxAtom>& xold, const Arr1<double, kMaxAtom>& yold,
            const Arr1<double, kMaxAtom>& zold);
// Removes the relative velocities along the constraints and adds the
// constraint forces to the diagonal virial; ends the run like rattle.
void rattle2(double dt);

// Dumps the coordinates to <base>.err before a failed constraint solver
// ends the run.
void prterr();

}  // namespace mdveltor
