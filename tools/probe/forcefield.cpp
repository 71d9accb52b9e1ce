/*
 * Assigns the force-field parameters for a structure and prints them as key=value text on standard
 * output. The stage function fills the engine's shared blocks, such as bondlst, torslst and
 * chglist, and the printing function only reads them, so the stage has to run first. Counts and
 * sums come before the term-by-term lines, giving a short digest ahead of the detail. The blocks
 * are indexed from 1, which is why the loops over them run from 1 up to and including the count.
 */
#include "tools/probe/forcefield.h"

#include <cstdio>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"

using namespace mdveltor;

namespace {

// Switch names, in switch order.
const char* const kTermNames[kTermCount] = {
    "BOND",    "ANGLE",    "STRBND",   "UREY",    "ANGANG", "OPBEND", "OPDIST",   "IMPROP",
    "IMPTORS", "TORSION",  "STRTOR",   "TORTOR",  "VDW",    "CHARGE", "CHGDPL",   "DIPOLE",
    "MPOLE",   "POLARIZE", "RXNFIELD", "SOLVATE", "GBSA",   "METAL",  "RESTRAIN", "EXTRA"};

// Six decimals; a sum that rounds to zero prints without a sign.
void real(const char* key, double v) {
  // The bound is half of the last printed digit: -3e-7 would otherwise come out as -0.000000. A
  // NaN fails both comparisons and is printed as it is.
  if (v > -5e-7 && v < 5e-7) v = 0.0;
  std::printf("%s=%.6f\n", key, v);
}

}  // namespace

void probeForcefieldStage(const std::string& base) {
  // Without an earlier stage that read the coordinates and built the
  // topology, this stage does both first.
  if (!(outctl.coordtype == "cartesian")) {
    // Coordinates come first because the topology is built from the atoms they define.
    getxyz(base + ".xyz");
    mechanicstructure();
  }
  // Runs on both paths, since the parameters are assigned to a topology that exists by now,
  // whoever built it.
  mechanicfield();
}

void printForcefieldKeys() {
  double bk = 0, br = 0, ak = 0, at = 0, ta = 0, q = 0, q2 = 0;
  int fourier = 0;
  for (int i = 1; i <= bondlst.nbonds; ++i) bk += bondlst.bondforce(i), br += bondlst.bondideal(i);
  for (int i = 1; i <= anglst.nangles; ++i) {
    ak += anglst.angleforce(i), at += anglst.angleideal(i);
    if (anglst.angletype(i) == "FOURIER") ++fourier;
  }
  // Amplitudes are added with their signs, so folds of 1.5 and -1.5 cancel here; the torsion lines
  // below still show both.
  for (int i = 1; i <= torslst.ntorsions; ++i)
    for (int f = 1; f <= 6; ++f) ta += torslst.fold(f, i).amp;
  // The plain sum gives the net charge and the squares show what cancels in it: charges 0.5 and
  // -0.5 give 0 and 0.5.
  for (int i = 1; i <= chglist.nsites; ++i)
    q += chglist.charge(i), q2 += chglist.charge(i) * chglist.charge(i);

  std::printf("ureys=%d\nimpropers=%d\nimptors=%d\n", ureylst.nurey, imprlst.nimpr, itorlst.nitors);
  std::printf("fourier_angles=%d\n", fourier);
  real("sum_bond_k", bk);
  real("sum_bond_r0", br);
  real("sum_angle_k", ak);
  real("sum_angle_theta", at);
  real("sum_tors_amp", ta);
  real("sum_charge", q);
  real("sum_charge_sq", q2);
  std::printf("sites=%d\nundefined=%d\nabort=%d\n", chglist.nsites, ffreport.undefined, msgctl.abort);
  // Switches count from 1 and the name array from 0, so t=1 pairs with BOND. The name order must
  // therefore follow the switch numbers.
  for (int t = 1; t <= kTermCount; ++t) std::printf("term.%s=%d\n", kTermNames[t - 1], termsw.use(t));

  for (int i = 1; i <= bondlst.nbonds; ++i)
    std::printf("bond.%d=%d %d %.4f %.4f\n", i, bondlst.bondatoms(1, i), bondlst.bondatoms(2, i),
                bondlst.bondforce(i), bondlst.bondideal(i));
  for (int i = 1; i <= anglst.nangles; ++i)
    std::printf("angle.%d=%d %d %d %.4f %.4f %s\n", i, anglst.angleatoms(1, i), anglst.angleatoms(2, i),
                anglst.angleatoms(3, i), anglst.angleforce(i), anglst.angleideal(i),
                anglst.angletype(i).trimmed().c_str());
  for (int i = 1; i <= ureylst.nurey; ++i)
    std::printf("urey.%d=%d %d %.4f %.4f\n", i, ureylst.ureyatoms(1, i), ureylst.ureyatoms(2, i),
                ureylst.ureyforce(i), ureylst.ureyideal(i));
  for (int i = 1; i <= imprlst.nimpr; ++i)
    std::printf("improper.%d=%d %d %d %d %.4f %.4f\n", i, imprlst.impratoms(1, i), imprlst.impratoms(2, i),
                imprlst.impratoms(3, i), imprlst.impratoms(4, i), imprlst.imprforce(i), imprlst.imprideal(i));
  for (int i = 1; i <= itorlst.nitors; ++i) {
    std::printf("imptor.%d=%d %d %d %d", i, itorlst.itoratoms(1, i), itorlst.itoratoms(2, i),
                itorlst.itoratoms(3, i), itorlst.itoratoms(4, i));
    // Each fold prints as amplitude/phase. Improper torsions have three folds here, proper
    // torsions below have six.
    for (int f = 1; f <= 3; ++f) std::printf(" %.4f/%.1f", itorlst.fold(f, i).amp, itorlst.fold(f, i).phase);
    std::printf("\n");
  }
  for (int i = 1; i <= torslst.ntorsions; ++i) {
    std::printf("torsion.%d=%d %d %d %d", i, torslst.torsionatoms(1, i), torslst.torsionatoms(2, i),
                torslst.torsionatoms(3, i), torslst.torsionatoms(4, i));
    for (int f = 1; f <= 6; ++f) std::printf(" %.4f/%.1f", torslst.fold(f, i).amp, torslst.fold(f, i).phase);
    std::printf("\n");
  }
  // The key is the atom number, not the site index: if site 2 sits on atom 5, the line reads
  // charge.5.
  for (int i = 1; i <= chglist.nsites; ++i)
    std::printf("charge.%d=%.4f\n", chglist.siteatom(i), chglist.charge(i));
  // Runs over atoms rather than charge sites, so an atom without a charge gets a line too.
  for (int i = 1; i <= atomxyz.n; ++i) std::printf("cutsite.%d=%d\n", i, chglist.cutsite(i));
}
