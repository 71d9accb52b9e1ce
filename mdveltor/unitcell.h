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
// True when the angles (degrees) describe a cell: its volume factor is above
// 0 and gamma leaves the b axis off the a axis. Other angles would turn the
// lattice terms and every periodic distance into NaN.
bool cellAnglesValid(double alpha, double beta, double gamma);

}  // namespace mdveltor
