#include "mdveltor/mechanic.h"

#include "mdveltor/active.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/cutoffs.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/field.h"
#include "mdveltor/nonbondsetup.h"
#include "mdveltor/restrain.h"
#include "mdveltor/topology.h"
#include "mdveltor/unitcell.h"

namespace mdveltor {

void mechanicstructure() {
  attach();
  active();
  bonds();
  angles();
  torsions();
  rings();
  unitcell();
  cutoffs();
  lattice();
  restrain();
}

void mechanicfield() {
  field();
  katom();

  // Every atom has a cut-off site whichever terms are on; kcharge refines
  // the sites when the charge term is on.
  defaultsites();

  if (termsw.use(kBondTerm)) kbond();
  if (termsw.use(kAngleTerm)) kangle();
  if (termsw.use(kUreyTerm)) kurey();
  if (termsw.use(kImpropTerm)) kimprop();
  if (termsw.use(kImptorsTerm)) kimptor();
  if (termsw.use(kTorsionTerm)) ktors();
  if (termsw.use(kVdwTerm)) {
    kvdw();
  }
  if (termsw.use(kChargeTerm)) kcharge();
  if (termsw.use(kSolvateTerm)) {
    ksolv();
  }

  molecule();
  cluster();

  if (msgctl.abort != 0) {
    // (/," MECHANIC  --  Some Required Potential Energy"," Parameters are Undefined")
    logRecord(
        rec::Record().br().L(" MECHANIC  --  Some Required Potential Energy").L(" Parameters are Undefined"));
    fatal();
  }
}

void mechanic() {
  mechanicstructure();
  mechanicfield();
}

}  // namespace mdveltor
