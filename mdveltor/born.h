// Generalized-Born solvation: Born radii and the kernels of the two GB/SA
// paths (esolv1 and esolv_old in eterms.h).
#pragma once

namespace mdveltor {

// Fills solvset.bornradius for atoms 1..n by the method of solvset.solvmodel
// (ONION, STILL, HCT or ACE; any other model word leaves the radii as they
// are) and writes the listing when debug output is on. Every method visits
// all atom pairs, without periodic images or cut-offs.
void born();

// Derivative of atom i's Born radius by one unit of its descreening sum, as
// taken by the last born() call: the chain rule multiplies each pair's
// d(term)/dr by it. STILL a^2/166.02691, HCT 0.5 a^2 (0 where the radius sits
// on its lower bound), ACE 2 a^2 (8 rmu^2 below the threshold, where the
// radius is the tangent 4 rmu (1 - rmu sum)), ONION 0.
double bornChainFactor(int i);

// The largest Born radius (angstrom) that STILL and HCT give: a descreening
// sum that would put the radius beyond it (or make it infinite or negative,
// as for a heavily buried atom) leaves the radius here, with chain factor 0.
inline constexpr double kMaxBornRadius = 30.0;

// Kernels of esolv1: the GB, Coulomb and Lennard-Jones pair loop, then the
// Born-radius chain rule. Called only by esolv1, in this order.
void esolv1gb();
void esolv1rb();
// Kernels of esolv_old: the GB pair loop over charge sites, then the chain
// rule. Called only by esolv_old, in this order.
void esolvoldgb();
void esolvoldrb();

}  // namespace mdveltor
