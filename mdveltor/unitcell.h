// The periodic box: box keywords, cell shape and lattice terms.
#pragma once

namespace mdveltor {

// Reads the box keywords (A-AXIS, B-AXIS, C-AXIS, ALPHA, BETA, GAMMA,
// OCTAHEDRON, SPACEGROUP), completes missing lengths and angles, classifies
// the cell and switches periodic boundaries on when a box is given.
void unitcell();
// From the current box: half lengths, cell lengths, lattice terms, the cell
// volume and the reciprocal lattice. Does nothing without periodic boundaries.
void lattice();

}  // namespace mdveltor
