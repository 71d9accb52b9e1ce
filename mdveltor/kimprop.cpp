/*
 * Builds the improper dihedral terms in two passes. The first merges IMPROPER lines of the keyfile
 * into the prmimpr table and reports them; the second visits the atoms with exactly three
 * neighbours and compares the classes around them with the table keys, the centre first. The merge
 * must come first, because the table is counted and searched as it then stands. Overflow of the
 * table or of the term list sets msgctl.abort and leaves the routine running.
 */
#include <string>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/blocks/params.h"
#include "mdveltor/blocks/terms.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/kshared.h"
#include "mdveltor/mechanic.h"

namespace mdveltor {

void kimprop() {
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("IMPROPER")) continue;
    int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    double k = 0.0, a = 0.0;
    rec::freeRead(s.rest(), c1, c2, c3, c4, k, a);
    // Classes outside -999 to 999 do not fit the three columns each has in a key, so the line is
    // passed over without a report.
    if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3) || !keyableClass(c4)) continue;
    if (!header) {
      // (/," Additional Improper Dihedral Parameters :",//,5X,"Atom Classes",12X,"K(ID)",10X,"Angle",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Improper Dihedral Parameters :")
                    .br()
                    .br()
                    .X(5)
                    .L("Atom Classes")
                    .X(12)
                    .L("K(ID)")
                    .X(10)
                    .L("Angle")
                    .br());
      header = true;
    }
    // (1X,4I4,4X,2F14.4)
    logRecord(rec::Record().X(1).I(c1, 4).I(c2, 4).I(c3, 4).I(c4, 4).X(4).F(k, 14, 4).F(a, 14, 4));
    // A key already in the table gets its values replaced, so a keyfile line overrides the
    // parameter file and an earlier keyfile line.
    int e = additionEntry(prmimpr.key, orderKey(c1, c2, c3, c4));
    if (e == 0) {
      // (/," KIMPROP  --  Too many Improper Dihedral"," Parameters")
      logRecord(rec::Record().br().L(" KIMPROP  --  Too many Improper Dihedral").L(" Parameters"));
      msgctl.abort = 1;
      continue;
    }
    prmimpr.force(e) = k;
    prmimpr.ideal(e) = a;
  }

  const int ni = tableCount(prmimpr.key);
  bool full = false;
  imprlst.nimpr = 0;
  for (int j = 1; j <= atomxyz.n && ni > 0 && !full; ++j) {
    if (links.nattached(j) != 3) continue;
    const int p = links.attached(1, j), q = links.attached(2, j), r = links.attached(3, j);
    const int cj = atprops.atomclass(j);
    const int cp = atprops.atomclass(p), cq = atprops.atomclass(q), cr = atprops.atomclass(r);
    const std::string centre = classKey(cj);
    // The six orders of the three neighbours, the centre first.
    const int order[6][3] = {{p, q, r}, {p, r, q}, {q, p, r}, {q, r, p}, {r, p, q}, {r, q, p}};
    std::string keys[6];
    for (int m = 0; m < 6; ++m)
      keys[m] = centre + classKey(atprops.atomclass(order[m][0])) + classKey(atprops.atomclass(order[m][1])) +
                classKey(atprops.atomclass(order[m][2]));
    // Counts how many of the six orders produce the same key. With neighbour classes 5, 5, 7 and
    // force 12.0, a matching entry yields two terms of 6.0; with three equal classes it yields six
    // terms of 2.0. The total stays 12.0.
    double symm = 1.0;
    if (cp == cq || cp == cr || cq == cr) symm = 2.0;
    if (cp == cq && cq == cr) symm = 6.0;

    for (int e = 1; e <= ni && !full; ++e) {
      std::string_view key = prmimpr.key(e).view();
      if (key.substr(0, 3) != centre) continue;
      for (int m = 0; m < 6; ++m) {
        // The search goes on after a match, because equal neighbour classes need their remaining
        // orders as well for the division by symm to add up.
        if (key != keys[m]) continue;
        if (imprlst.nimpr >= kMaxTors) {
          // (/," KIMPROP  --  Too many Improper Dihedral"," Terms")
          logRecord(rec::Record().br().L(" KIMPROP  --  Too many Improper Dihedral").L(" Terms"));
          msgctl.abort = 1;
          // The break leaves just the loop over the orders; the flag ends the loops over entries
          // and atoms.
          full = true;
          break;
        }
        int t = ++imprlst.nimpr;
        imprlst.impratoms(1, t) = j;
        imprlst.impratoms(2, t) = order[m][0];
        imprlst.impratoms(3, t) = order[m][1];
        imprlst.impratoms(4, t) = order[m][2];
        imprlst.imprforce(t) = prmimpr.force(e) / symm;
        imprlst.imprideal(t) = prmimpr.ideal(e);
      }
    }
  }
  // Without terms the energy term is switched off.
  if (imprlst.nimpr == 0) termsw.use(kImpropTerm) = 0;
}

}  // namespace mdveltor
