// Improper torsions: a three-fold Fourier series in the dihedral angle.
#include "mdveltor/eterms.h"
#include "mdveltor/valence.h"

namespace mdveltor {

void eimptor1() {
  using namespace valence;
  GradArr& g = startTerm(kSlotImptor, kGradImptor);
  const Itorlst& it = itorlst;
  const double u = ffunits.imptorunit;

  double e = 0;
  Dihedral d;
  for (int m = 1; m <= it.nitors; ++m) {
    const int i = it.itoratoms(1, m), j = it.itoratoms(2, m);
    const int k = it.itoratoms(3, m), l = it.itoratoms(4, m);
    // A torsion is skipped only when all four atoms are inactive; one active atom keeps its whole
    // energy in the sum.
    if (!active(i) && !active(j) && !active(k) && !active(l)) continue;
    if (!dihedral(i, j, k, l, d)) continue;
    // The energy is added to e inside the call; the returned G is the angle derivative that
    // spreadDihedral distributes over the four atoms.
    const double G = foldSeries<3>(it.fold.col(m), d.cosphi, d.sinphi, u, e);
    spreadDihedral(g, i, j, k, l, d, G);
  }
  eparts.e(kSlotImptor) = e;
}

}  // namespace mdveltor
