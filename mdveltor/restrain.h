// Geometric restraints of the keyfile: one position, one distance and one
// dihedral restraint at most, and the BASIN and WALL confinements.
#pragma once

namespace mdveltor {

// Reads the restraint keywords into rstlist, taking unspecified targets from
// the current coordinates; switches the restraint term off when nothing is
// requested. A second restraint of a kind, or a restraint on an atom that is
// not in the system, ends the run through fatal.
void restrain();

}  // namespace mdveltor
