// Set-up of the nonbonded terms: vdW parameters and combining rules, and the
// implicit-solvation model with its per-atom and per-class constants.
#pragma once

namespace mdveltor {

// Merges the VDW, VDW14, VDWPR and HBOND keyfile lines into the parameter
// tables, builds the combined class-pair tables by the radius and well-depth
// rules, applies the special pairs and, when LONG-RANGE-VDW or
// ANTI-TAPER-VDW is on, the long-range correction coefficients of cutset.
// Rewrites the per-class values in place: run it once per set-up.
void kvdw();

// Integrals over the current cut-off window (tapcof, smoothing start to
// cut-off) of the soft-core vdW energy and virial for the lambda state
// `state` (an index into the tables of fepset) and x = 2 / R^6; Simpson's
// rule with 800 steps. 0 for an empty window.
double vdwlrint(int state, double x);
double vdwlrvir(int state, double x);

// Chooses the implicit-solvation model from the SOLVATE keyword and fills the
// solvation radii, surface coefficients, volumes, STILL self terms, HCT
// scale factors and the ACE class-pair tables.
void ksolv();

// The ACE constants of the ordered atom pair (i, k): weight w, squared
// gaussian width s2 and volume-term length u, from the atoms' ACE radii and
// the volume of atom k. A pair with a zero radius or volume, or whose
// values would not be finite, gives all three 0.
void acepair(int i, int k, double& w, double& s2, double& u);

}  // namespace mdveltor
