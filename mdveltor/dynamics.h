// Dynamics routines: random numbers and Maxwell velocities, centre-of-mass
// motion removal and the distance constraints.
#pragma once

#include <string_view>

#include "mdveltor/blocks/dynamics.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

// Run keywords: ensemble, barostat and thermostat kinds, free-energy set-up
// (lambda sets, soft-core factor tables, mutation ranges), statistics
// options and statistics carried over from earlier runs. Inconsistent
// settings end the run. Needs the atom count; runs before mechanic.
void kdeltag();
// The MULTICANONICAL keyword: reads the configuration file it names.
void kmcanon();
// Reads the multicanonical window and polynomial from the file (80
// characters, blank-padded) into mcanpar; a file that cannot be read is
// reported and leaves multicanonical scaling off.
void initmcanon(std::string_view filename);
// Integrator keywords, then the starting state: restored from <base>.dyn
// when it exists (no energy evaluation, no velocity draw, no motion
// removal), else Maxwell velocities and the accelerations of one gradient.
void mdinit();
// Restores the run state from the restart file open on the unit.
void readdyn(int unit);

// Uniform deviate in (0, 1): two combined multiplicative congruential
// generators behind a 32-entry shuffle table. Started at the first call
// from RANDOMSEED or the clock, or continued from the state of rngstate
// when an extended run resumes.
double random();
// Checks the generator words of rngstate (as a restart file gave them) for
// a state random() can go on from: a generator never started (every word
// 0; it starts at its first draw) or a started one, whose seed is at least
// 1 and whose congruential states, last draw and table entries lie between
// 1 and their modulus less 1. Any other word would index the table outside
// its 32 entries, overflow a draw or stick at 0 and repeat one value for
// ever. Returns -1 for a valid state, else 0 when one of the four words is
// out of range, or k when table entry k is.
int generatorStateFault();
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

// One velocity Verlet step of dt ps (dthalf = dt/2, dt2half = dt^2/2):
// drift and half kick, constraints, new gradient, half kick, velocity
// constraints, kinetic energy and temperature, thermostat, barostat, then
// the step statistics and frame output. Results are kept in verstep.
void verlet(double dt, double dthalf, double dt2half);
// Thermostat: weak-coupling velocity scaling, or Maxwell reassignment of the
// velocities (and of the volume velocity of the piston). temp is the
// caller's instantaneous temperature; scaling raises an exact 0 to 0.1.
void temper(double dt, double& temp);
// Weak-coupling barostat: sets pres (atm) from the virial and the kinetic
// energy ekin (kcal/mol), then scales the box and the active atoms toward
// the applied pressure. Ends the run, box and atoms untouched, when the
// scaling has no real cube root, would change the box axes by more than
// kMaxBarostatAxisChange, or would leave the box narrower than twice the
// largest cut-off of the pair terms (the vdW and charge cut-offs).
void pressure(double dt, double& pres, double ekin);
// The largest relative change of the box axes that one weak-coupling step
// may make. The coupling moves the box far less: at a time step of 1 fs,
// water's compressibility (4.6e-5 / atm) and a coupling time of 0.1 ps, a
// pressure 1000 atm off the target changes the axes by 1.5e-4; a step that
// would change them by 1 % comes from a pressure or a setting far outside
// what the scheme is for, and would crush or blow up the box.
inline constexpr double kMaxBarostatAxisChange = 0.01;
// The axis scale of a weak-coupling step: the cube root of the volume
// factor 1 + (dt compressibility / coupling time) (P - P0). Ends the run
// through fatal, with its own line, for a factor that is not positive and
// finite or a scale that changes the axes by more than
// kMaxBarostatAxisChange.
double barostatScale(double volumeFactor);
// One constant-pressure velocity Verlet step of dt ps with the volume piston
// (dthalf = dt/2, dt2half = dt^2/2): pverletmol with MOLECULAR-SCALING, else
// pverletatom. The thermostat acts first, from the temperature at the end of
// the previous step; the volume, its velocity and the pressure carry over in
// ensbl, the step's results are kept in pverstep.
void pverlet(double dt, double dthalf, double dt2half);
// The piston step with the molecule centres scaled with the box.
void pverletmol(double dt, double dthalf, double dt2half);
// The piston step with every atom scaled with the box.
void pverletatom(double dt, double dthalf, double dt2half);
// Pressure (atm) of the current velocities, the virial of the last gradient
// and the volume of ensbl, as the piston step computes it: the pressure a
// fresh piston run starts from.
double pistonPressure();
// Statistics of one step: the per-step, period and final reports, the
// correlation samples, the frame identifier and, at the last step, the
// statistics file <base>.bed. etot is the step routine's total energy (with
// the PV term and piston energy when the step routine includes them).
void mdstat(double dt, double etot, double epot, double ekin, double temp, double pres);
// Takes one correlation sample (every 5 steps) and, at the last step, the
// correlation analysis.
void correlate(double dt, double ep, double em, double volume);
// Correlation time (ps) of an autocorrelation function r[0..lags-1] given at
// lags `lagtime` apart: the trapezoid integral while r stays above 0.1, and
// 0.05 lagtime for every further lag while it stays above 0.
double correlationTime(const double* r, int lags, double lagtime);
// Frame output of one step.
void mdsave(double etot, double epot);

// One step of Langevin dynamics of dt ps in velocity Verlet form, with a
// friction per atom scaled by its exposed surface and the matching noise.
void sdstep(double dt);
// Refreshes the per-atom frictions of mdctl; step counts the steps of
// earlier runs too (globalStep()).
void sdfriction(long long step);
// Integration coefficients and the correlated random displacement and
// velocity of every active atom for a step of dt ps.
void sdcoeff(double dt, Arr1<double, kMaxAtom>& cp, Arr1<double, kMaxAtom>& cv, Arr1<double, kMaxAtom>& ca,
             Arr2<double, 3, kMaxAtom>& xr, Arr2<double, 3, kMaxAtom>& vr);

}  // namespace mdveltor
