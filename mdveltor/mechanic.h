// Parameter assignment: the set-up driver and the routines that give atoms
// their identities and every term of the structure its parameters.
#pragma once

#include "mdveltor/blocks/registry.h"

namespace mdveltor {

// Runs the whole set-up of topology, box, cut-offs, restraints, force field
// and parameters; ends the run when a required parameter is missing.
void mechanic();
// Its two halves in order, for tools that report between them: topology,
// active atoms, box, cut-offs and restraints; then the force field, every
// parameter, molecules, groups and the test for missing parameters.
void mechanicstructure();
void mechanicfield();

void katom();    // atom identities from their types; ATOM keyfile lines
void kbond();    // bond parameters; BOND, BOND5, BOND4, BOND3 lines; calls keneg
void keneg();    // electronegativity corrections of ideal bond lengths
void kangle();   // angle parameters; ANGLE, ANGLE5, ANGLE4, ANGLE3, ANGLEF lines
void kurey();    // Urey-Bradley terms; UREYBRAD lines
void kimprop();  // improper dihedrals; IMPROPER lines
void kimptor();  // improper torsions; IMPTORS lines
void ktors();    // torsion parameters; TORSION, TORSION5, TORSION4 lines
void kcharge();  // partial charges, charge sites and group sites; CHARGE lines
void cluster();  // atom groups; GROUP lines

// Every atom its own charge site, neighbour-group atom and cut-off site.
void defaultsites();

// Lines reported under the "Undefined ..." headers during the set-up.
struct Ffreport {
  int undefined;
};
MDV_BLOCK(Ffreport, ffreport);

}  // namespace mdveltor
