// Torsions: a six-fold Fourier series in the dihedral angle.
#include "mdveltor/eterms.h"
#include "mdveltor/valence.h"

namespace mdveltor {

void etors1() {
  using namespace valence;
  GradArr& g = startTerm(kSlotTors, kGradTors);
  const Torslst& to = torslst;
  const double u = ffunits.torsionunit;

  const bool mutating = mutatedRangesInUse();
  double e = 0;
  Dihedral d;
  for (int m = 1; m <= to.ntorsions; ++m) {
    const int i = to.torsionatoms(1, m), j = to.torsionatoms(2, m);
    const int k = to.torsionatoms(3, m), l = to.torsionatoms(4, m);
    // One active atom keeps the torsion, and its whole energy is counted.
    if (!active(i) && !active(j) && !active(k) && !active(l)) continue;
    if (mutating && joinsMutatedRanges(i, j, k, l)) continue;
    // When dihedral() returns false, d is not used and the torsion adds neither energy nor
    // gradient.
    if (!dihedral(i, j, k, l, d)) continue;
    // foldSeries gets e as its running energy sum; the G it returns is what spreadDihedral
    // distributes over the four atoms.
    const double G = foldSeries<6>(to.fold.col(m), d.cosphi, d.sinphi, u, e);
    spreadDihedral(g, i, j, k, l, d, G);
  }
  eparts.e(kSlotTors) = e;
}

}  // namespace mdveltor
