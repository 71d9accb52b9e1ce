// Bond-angle list.
#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/terms.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/topology.h"

namespace mdveltor {

// Pairs of attached atoms in the order (1,2), (1,3), (2,3), (1,4) ... At a
// centre with exactly three neighbours the fourth entry names the neighbour
// that is not part of the angle (the out-of-plane partner).
void angles() {
  anglst.nangles = 0;
  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i) {
    const int na = links.nattached(i);
    int* own = anglst.atomangles.col(i);
    int nown = 0;
    for (int b = 2; b <= na; ++b) {
      for (int a = 1; a < b; ++a) {
        if (anglst.nangles >= kMaxAngle) {
          logMessage(" ANGLES  --  Too many Bond Angles; Increase MAXANG");
          fatal();
        }
        const int m = ++anglst.nangles;
        anglst.angleatoms(1, m) = links.attached(a, i);
        anglst.angleatoms(2, m) = i;
        anglst.angleatoms(3, m) = links.attached(b, i);
        anglst.angleatoms(4, m) = 0;
        own[nown++] = m;
      }
    }
    for (int k = nown; k < kMaxAtomAngles; ++k) own[k] = 0;
    if (na == 3) {
      // Angles (1,2), (1,3), (2,3): the missing neighbour is 3, 2, 1.
      const int m = anglst.nangles;
      anglst.angleatoms(4, m - 2) = links.attached(3, i);
      anglst.angleatoms(4, m - 1) = links.attached(2, i);
      anglst.angleatoms(4, m) = links.attached(1, i);
    }
  }
}

}  // namespace mdveltor
