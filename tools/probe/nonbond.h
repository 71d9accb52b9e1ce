// The nonbonded set-up's summary lines of setup_probe.
#pragma once

// Prints, after the force-field stage: the combined vdW tables for every
// pair of classes present, the zero-depth flags, the cut-off window and
// replicas, the long-range coefficients, the solvation model with sums over
// its per-atom arrays and its ACE entries, and the count of non-finite
// values found in the solvation tables.
void printNonbondKeys();
