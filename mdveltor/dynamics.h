// Dynamics routines: random numbers and Maxwell velocities, centre-of-mass
// motion removal and the distance constraints.
#pragma once

#include "mdveltor/blocks/dynamics.h"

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
// Corrects positions (and velocities) towards the constraint distances after
// a drift from the old positions xold, yold, zold (atoms 1-based, element i
// at index i - 1); dt in ps.
void rattle(double dt, const double* xold, const double* yold, const double* zold);
// Removes the velocity components along the constraints and adds the
// constraint forces to the diagonal virial.
void rattle2(double dt);

}  // namespace mdveltor
