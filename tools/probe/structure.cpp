/*
 * Reads the coordinates, builds the structure data in the engine's shared blocks, and returns
 * summary values of them as text. The coordinate step must come before the structure step, and the
 * summary functions read whatever the blocks hold when called. Counts are formatted as integers,
 * and masses, volumes and cut-offs with ten significant digits.
 */
#include "tools/probe/structure.h"

#include <cstdio>

#include "mdveltor/active.h"
#include "mdveltor/blocks/all.h"
#include "mdveltor/cutoffs.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/restrain.h"
#include "mdveltor/startup.h"
#include "mdveltor/topology.h"
#include "mdveltor/unitcell.h"
#include "platform/recordfile.h"

using namespace mdveltor;

namespace probe {

namespace {
std::string num(long long v) { return std::to_string(v); }
std::string real(double v) {
  char buf[64];
  // Ten significant digits hide rounding noise in the last bits: 0.1 + 0.2 gives 0.3.
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}
}  // namespace

// getxyz without its basefile step, which the keyfile stage has run.
void coordinates(const std::string& base) {
  std::string name = base + ".xyz";
  // The name is settled before the unit is opened, and the old status means the file has to exist
  // already.
  version(name, "old");
  const int unit = freeunit();
  if (!rec::open(unit, name, rec::Status::Old)) {
    logMessage(" GETXYZ  --  Coordinate File not Found : " + name);
    fatal();
  }
  // The force-field stage tests this value and, finding it set, does not read the coordinates or
  // build the topology again.
  outctl.coordtype.set("cartesian");
  readxyz(unit);
  rec::close(unit);
}

void structure(const std::string&) {
  // Connectivity comes first, as the bond, angle, torsion and ring lists are derived from it. The
  // box is likewise set up before the cut-offs.
  attach();
  // The prefix is needed: inside this namespace a bare active() or bonds() would pick the summary
  // function of the same name, which builds nothing.
  mdveltor::active();
  mdveltor::bonds();
  mdveltor::angles();
  mdveltor::torsions();
  rings();
  unitcell();
  lattice();
  cutoffs();
  restrain();
  molecule();
}

std::string atoms() { return num(atomxyz.n); }
std::string bonds() { return num(bondlst.nbonds); }
std::string angles() { return num(anglst.nangles); }
std::string torsions() { return num(torslst.ntorsions); }
std::string rings3() { return num(ringlst.nrings3); }
std::string rings4() { return num(ringlst.nrings4); }
std::string rings5() { return num(ringlst.nrings5); }
std::string rings6() { return num(ringlst.nrings6); }
std::string molecules() { return num(molinfo.nmolecules); }
std::string totalmass() { return real(molinfo.totalmass); }
// Adds up per-atom counts, so a pair listed by both of its atoms contributes 2.
std::string n13() {
  long long s = 0;
  for (int i = 1; i <= atomxyz.n; ++i) s += links.count13(i);
  return num(s);
}
std::string n14() {
  long long s = 0;
  for (int i = 1; i <= atomxyz.n; ++i) s += links.count14(i);
  return num(s);
}
std::string active() { return num(actlist.nactive); }
std::string box() {
  const Pbcbox& p = pbcbox;
  // Tested first, so shape flags count only when periodic bounds are in use. Orthogonal is what
  // remains when no other shape is flagged.
  if (p.usebounds == 0) return "none";
  if (p.octahedron) return "octahedron";
  if (p.triclinic) return "triclinic";
  if (p.monoclinic) return "monoclinic";
  return "orthogonal";
}
// Without periodic bounds this gives 0, whatever boxvolume holds.
std::string volume() { return real(pbcbox.usebounds ? pbcbox.boxvolume : 0.0); }
std::string vdwcut() { return real(cutset.vdwcutoff); }
std::string chgcut() { return real(cutset.chgcutoff); }
std::string vdwtaper() { return real(cutset.vdwtaper); }
std::string chgtaper() { return real(cutset.chgtaper); }

}  // namespace probe
