// Torsion list.
#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/terms.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/topology.h"

namespace mdveltor {

// One torsion a-b-c-d per bond b-c and pair of outer atoms; none whose two
// ends coincide (around a three-membered ring).
void torsions() {
  torslst.ntorsions = 0;
  for (int m = 1; m <= bondlst.nbonds; ++m) {
    const int b = bondlst.bondatoms(1, m);
    const int c = bondlst.bondatoms(2, m);
    for (int aa = 1; aa <= links.nattached(b); ++aa) {
      const int a = links.attached(aa, b);
      if (a == c) continue;
      for (int dd = 1; dd <= links.nattached(c); ++dd) {
        const int d = links.attached(dd, c);
        if (d == b || d == a) continue;
        if (torslst.ntorsions >= kMaxTors) {
          logMessage(" TORSIONS  --  Too many Torsional Angles; Increase MAXTORS");
          fatal();
        }
        const int t = ++torslst.ntorsions;
        torslst.torsionatoms(1, t) = a;
        torslst.torsionatoms(2, t) = b;
        torslst.torsionatoms(3, t) = c;
        torslst.torsionatoms(4, t) = d;
      }
    }
  }
}

}  // namespace mdveltor
