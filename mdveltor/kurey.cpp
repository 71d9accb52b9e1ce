/*
 * Builds the list of Urey-Bradley terms, which tie the two end atoms of an angle. UREYBRAD key
 * lines first extend the parameter table, then each angle whose three classes have an entry adds
 * one term. The table is counted after the key lines, so added entries take part in the search.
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

void kurey() {
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("UREYBRAD")) continue;
    int c1 = 0, c2 = 0, c3 = 0;
    double k = 0.0, d = 0.0;
    rec::freeRead(s.rest(), c1, c2, c3, k, d);
    // Checked before the heading is printed, so lines with unusable classes leave no trace in the
    // log.
    if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3)) continue;
    if (!header) {
      // (/," Additional Urey-Bradley Parameters :",//,5X,"Atom Classes",8X,"K(UB)",5X,"Distance",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Urey-Bradley Parameters :")
                    .br()
                    .br()
                    .X(5)
                    .L("Atom Classes")
                    .X(8)
                    .L("K(UB)")
                    .X(5)
                    .L("Distance")
                    .br());
      header = true;
    }
    // (4X,3I4,2X,F12.3,F12.4)
    logRecord(rec::Record().X(4).I(c1, 4).I(c2, 4).I(c3, 4).X(2).F(k, 12, 3).F(d, 12, 4));
    int e = additionEntry(prmurey.key, tripleKey(c1, c2, c3));
    if (e == 0) {
      // (/," KUREY  --  Too many Urey-Bradley"," Interaction Parameters")
      logRecord(rec::Record().br().L(" KUREY  --  Too many Urey-Bradley").L(" Interaction Parameters"));
      msgctl.abort = 1;
      // The run is marked for abort, but the remaining lines are still read and logged.
      continue;
    }
    prmurey.force(e) = k;
    prmurey.ideal(e) = d;
  }

  const int nu = tableCount(prmurey.key);
  ureylst.nurey = 0;
  for (int i = 1; i <= anglst.nangles && nu > 0; ++i) {
    int ia = anglst.angleatoms(1, i), ib = anglst.angleatoms(2, i), ic = anglst.angleatoms(3, i);
    std::string key = tripleKey(atprops.atomclass(ia), atprops.atomclass(ib), atprops.atomclass(ic));
    int e = findKey(prmurey.key, nu, key);
    // An angle without an entry is normal and not reported, unlike a missing torsion. The second
    // test keeps the list within kMaxAngle.
    if (e == 0 || ureylst.nurey >= kMaxAngle) continue;
    // Terms are packed without gaps: if angles 1 and 3 have entries and angle 2 has none, they
    // become terms 1 and 2. A term number is therefore not an angle number.
    int t = ++ureylst.nurey;
    ureylst.ureyforce(t) = prmurey.force(e);
    ureylst.ureyideal(t) = prmurey.ideal(e);
    ureylst.ureyatoms(1, t) = ia;
    // Only the outer atoms are stored; the middle atom matters just for the key.
    ureylst.ureyatoms(2, t) = ic;
  }
  if (ureylst.nurey == 0) termsw.use(kUreyTerm) = 0;
}

}  // namespace mdveltor
