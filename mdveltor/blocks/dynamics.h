// Dynamics blocks: integrator options, velocities and accelerations, the
// random-number state, the run sums and the distance-constraint list.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

inline constexpr int kMaxRat = 30800;    // distance constraints
inline constexpr int kShuffleSize = 32;  // shuffle table of the generator
// Moduli of the generator's two congruential sequences: every state word
// lies in 1 .. modulus - 1.
inline constexpr int kRanModulus1 = 2147483563;
inline constexpr int kRanModulus2 = 2147483399;
inline constexpr int kStatCount = 14;  // quantities of the run statistics

// Integrator options.
struct Mdopts {
  int savevelocity;     // velocity frames are written with the coordinate frames
  int saveinduced;      // read by nothing
  FText<10> integrate;  // "VERLET" or the INTEGRATE word, upper case
};
MDV_BLOCK(Mdopts, mdopts);

// Velocities (angstrom/ps), accelerations and previous accelerations
// (angstrom/ps^2): element (j, i) for axis j (1 x, 2 y, 3 z) of atom i.
struct Velacc {
  Arr2<double, 3, kMaxAtom> v;
  Arr2<double, 3, kMaxAtom> a;
  Arr2<double, 3, kMaxAtom> aold;
};
MDV_BLOCK(Velacc, velacc);

// State of the uniform generator and of the normal deviates drawn from it,
// saved in and restored from the restart file.
struct Rngstate {
  int firstseed;  // seed the generator was started from
  int seed1;      // state of the first congruential generator
  int seed2;      // state of the second congruential generator
  int lastdraw;   // last shuffled output, the table selector
  Arr1<int, kShuffleSize> shuffle;
  int resumed;         // the run resumes from a restart file
  int extendmissing;   // the restart file had no EXTEND section
  int started;         // the generator has been started, or its state restored
  int gausspending;    // rangauss holds the second deviate of a pair
  double gaussstored;  // that deviate
};
MDV_BLOCK(Rngstate, rngstate);

// Run sums of the statistics and the energy booked outside the integrator.
struct Runsums {
  Arr1<FText<20>, kStatCount> savednames;  // names as read back from the restart file
  Arr1<FText<20>, kStatCount> statnames;   // names as set at start-up
  Arr1<double, kStatCount> sums;
  Arr1<double, kStatCount> sums2;  // sums of squares
  double reassign;                 // kcal/mol removed by motion removal and velocity reassignment
  int restored;                    // sums and reassign came from the restart file's run sums
};
MDV_BLOCK(Runsums, runsums);

inline constexpr int kCorrSeries = 5;      // correlated quantities
inline constexpr int kCorrPoints = 10000;  // samples kept per series, and statistics-file entries
inline constexpr int kCorrLags = 5000;     // lags of the autocorrelation (two samples apart)

// Correlation analysis of the free-energy and volume series (one sample
// every 5 steps). The series of one quantity are contiguous: sample(i, s) is
// point i of series s, oldest first.
struct Corrbuf {
  Arr2<double, kCorrPoints, kCorrSeries> sample;     // the last (up to) 10000 samples
  Arr2<double, kCorrPoints, kCorrSeries> bedseries;  // one sample every bedskip steps, index step/bedskip
  Arr2<double, kCorrLags, kCorrSeries> prod;         // P(k): products at lag 2(k-1) samples
  Arr2<double, kCorrLags, kCorrSeries> pairsum;      // S(k): sums of the pair at lag 2(k-1)
  Arr1<double, kCorrSeries> corrtime;                // ps
  Arr1<double, kCorrSeries> average;
  Arr1<double, kCorrSeries> sum;
  Arr1<double, kCorrSeries> sum2;  // sums of squares
  Arr1<double, kCorrSeries> variance;
  int points;     // samples held in sample, at most 10000
  int samples;    // samples taken
  int bedskip;    // BEDFILE-CORR-SKIP, default 100
  int bedlength;  // entries of bedseries written to the statistics file
  Arr1<FText<6>, kCorrSeries> names;
};
MDV_BLOCK(Corrbuf, corrbuf);

// Distance constraints, numbered from 1 in the order they were added.
struct Ratlist {
  Arr1<double, kMaxRat> krat;   // target distance (angstrom)
  double maxiter;               // sweep limit, default 100
  double rateps;                // tolerance, default 0.001
  int nrat;                     // constraints held
  Arr2<int, 2, kMaxRat> irat;   // irat(1|2, c): the two atoms
  Arr1<int, kMaxRat> ratimage;  // 1: the pair is taken through the minimum image
  int use_rattle;               // 1 when there is a constraint
};
MDV_BLOCK(Ratlist, ratlist);

// Results of the last Verlet step, kept between steps for the statistics and
// the frames, and the step's working arrays.
struct Verstep {
  double etot;                              // total energy (kcal/mol)
  double epot;                              // potential energy
  double ekin;                              // kinetic energy
  double temp;                              // temperature (kelvin), before the thermostat acted
  double pres;                              // pressure (atm); only the barostat changes it
  int nodof;                                // the no-degrees-of-freedom line has been logged
  Arr1<double, kMaxAtom> xold, yold, zold;  // positions at the start of the step
  Arr2<double, 3, kMaxAtom> derivs;         // gradient of the step
};
MDV_BLOCK(Verstep, verstep);

// Results of the last piston (constant-pressure Verlet) step and its
// working arrays. temp is the temperature at the end of the step, which the
// thermostat of the next step starts from; started says whether this
// process has taken a piston step yet.
struct Pverstep {
  double etot;     // total energy, with the PV term and piston energy (kcal/mol)
  double epot;     // potential energy, with the long-range corrections
  double ekin;     // kinetic energy
  double ekinmol;  // kinetic energy of the molecule centres
  double temp;     // temperature (kelvin)
  int started;
  int nodof;                                // the no-degrees-of-freedom line has been logged
  Arr1<double, kMaxAtom> xold, yold, zold;  // positions at the start of the step
  Arr2<double, 3, kMaxAtom> derivs;         // gradient of the step
  Arr2<double, 3, kMaxAtom> xmol;           // mass centre of each molecule
  Arr2<double, 3, kMaxAtom> umol;           // mean velocity of each molecule
};
MDV_BLOCK(Pverstep, pverstep);

// Stochastic step: the integration coefficients of the current step, the
// working radii of the friction refresh and whether this process has
// computed the frictions yet.
struct Sdwork {
  Arr1<double, kMaxAtom> cp, cv, ca;  // position, velocity, acceleration factors
  Arr2<double, 3, kMaxAtom> xr, vr;   // random displacement and velocity
  Arr1<double, kMaxAtom> radius;      // friction radii (angstrom)
  int refreshed;
};
MDV_BLOCK(Sdwork, sdwork);

}  // namespace mdveltor
