// Bond list.
#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/terms.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/topology.h"

namespace mdveltor {

// Bonds come ordered by their lower atom, then by the higher one.
void bonds() {
  bondlst.nbonds = 0;
  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i) {
    for (int jj = 1; jj <= links.nattached(i); ++jj) {
      const int j = links.attached(jj, i);
      // A bond stands in both atoms' neighbour lists and is counted from the lower one: 2-5 is
      // taken at i = 2, skipped at i = 5.
      if (i >= j) continue;
      // Tested before the increment, so exactly kMaxBond bonds fit.
      if (bondlst.nbonds >= kMaxBond) {
        logMessage(" BONDS  --  Too many Bonds; Increase MAXBND");
        fatal();
      }
      const int b = ++bondlst.nbonds;
      bondlst.bondatoms(1, b) = i;
      bondlst.bondatoms(2, b) = j;
      // The bond number takes the neighbour's own slot, jj for i and the matching kk for j,
      // keeping atombonds parallel to attached.
      atbonds.atombonds(jj, i) = b;
      for (int kk = 1; kk <= links.nattached(j); ++kk)
        if (links.attached(kk, j) == i) atbonds.atombonds(kk, j) = b;
    }
  }
}

}  // namespace mdveltor
