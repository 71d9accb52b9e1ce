/*
 * Builds the improper torsion terms: IMPTORS lines are merged into the prmitor table, then atoms
 * with exactly three neighbours are matched against its keys, with the centre in third place.
 * Matches are copied into itorlst with amplitudes shared among equivalent orders, and the cosines
 * and sines of the phases are filled in at the end. The table must be complete before it is
 * counted, and a full table or term list raises msgctl.abort without stopping the routine.
 */
#include <cmath>
#include <string>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/blocks/params.h"
#include "mdveltor/blocks/terms.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/field.h"
#include "mdveltor/kshared.h"
#include "mdveltor/mechanic.h"

namespace mdveltor {

void kimptor() {
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("IMPTORS")) continue;
    int c[4], fold[6];
    double amp[6], phase[6];
    // Skips the line when a class cannot be written into a key; on success torphase has already
    // sorted the amplitudes and phases by fold.
    if (!readTorsionKey(s, c, fold, amp, phase)) continue;
    if (!header) {
      // (/," Additional Improper Torsion Parameters :",//,5X,"Atom Classes",12X,"1-Fold",12X,
      //  "2-Fold",12X,"3-Fold",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Improper Torsion Parameters :")
                    .br()
                    .br()
                    .X(5)
                    .L("Atom Classes")
                    .X(12)
                    .L("1-Fold")
                    .X(12)
                    .L("2-Fold")
                    .X(12)
                    .L("3-Fold")
                    .br());
      header = true;
    }
    // (1X,4I4,2X,3(F11.4,F7.1))
    rec::Record line;
    line.X(1).I(c[0], 4).I(c[1], 4).I(c[2], 4).I(c[3], 4).X(2);
    for (int f = 0; f < 3; ++f) line.F(amp[f], 11, 4).F(phase[f], 7, 1);
    logRecord(line);
    int e = additionEntry(prmitor.key, orderKey(c[0], c[1], c[2], c[3]));
    if (e == 0) {
      // (/," KIMPTOR  --  Too many Improper Torsion"," Parameters")
      logRecord(rec::Record().br().L(" KIMPTOR  --  Too many Improper Torsion").L(" Parameters"));
      msgctl.abort = 1;
      continue;
    }
    // The reader delivers six folds; the first three are stored, the same three that the report
    // line shows.
    for (int f = 1; f <= 3; ++f) prmitor.fold(f, e) = AmpPhase{amp[f - 1], phase[f - 1]};
  }

  const int ni = tableCount(prmitor.key);
  bool full = false;
  itorlst.nitors = 0;
  for (int j = 1; j <= atomxyz.n && ni > 0 && !full; ++j) {
    if (links.nattached(j) != 3) continue;
    const int p = links.attached(1, j), q = links.attached(2, j), r = links.attached(3, j);
    const int cp = atprops.atomclass(p), cq = atprops.atomclass(q), cr = atprops.atomclass(r);
    const std::string centre = classKey(atprops.atomclass(j));
    // The six orders, the centre third: (first, second, fourth) atoms.
    const int order[6][3] = {{p, q, r}, {q, p, r}, {p, r, q}, {r, p, q}, {q, r, p}, {r, q, p}};
    std::string keys[6];
    for (int m = 0; m < 6; ++m)
      keys[m] = classKey(atprops.atomclass(order[m][0])) + classKey(atprops.atomclass(order[m][1])) + centre +
                classKey(atprops.atomclass(order[m][2]));
    // Number of orders that give the same key: 1 for three different classes, 2 when two agree, 6
    // when all agree. An amplitude of 3.0 with two equal neighbours becomes two terms of 1.5.
    double symm = 1.0;
    if (cp == cq || cp == cr || cq == cr) symm = 2.0;
    if (cp == cq && cq == cr) symm = 6.0;

    for (int e = 1; e <= ni && !full; ++e) {
      std::string_view key = prmitor.key(e).view();
      // A key holds three columns per class, so the third class starts at offset 6. Testing it
      // first avoids comparing six full keys for entries with another centre.
      if (key.substr(6, 3) != centre) continue;
      for (int m = 0; m < 6; ++m) {
        if (key != keys[m]) continue;
        // Tested before the counter is raised, so nitors never exceeds kMaxTors and the terms
        // already stored remain valid.
        if (itorlst.nitors >= kMaxTors) {
          // (/," KIMPTOR  --  Too many Improper Torsion"," Terms")
          logRecord(rec::Record().br().L(" KIMPTOR  --  Too many Improper Torsion").L(" Terms"));
          msgctl.abort = 1;
          full = true;
          break;
        }
        int t = ++itorlst.nitors;
        itorlst.itoratoms(1, t) = order[m][0];
        itorlst.itoratoms(2, t) = order[m][1];
        itorlst.itoratoms(3, t) = j;
        itorlst.itoratoms(4, t) = order[m][2];
        for (int f = 1; f <= 3; ++f) {
          // Just the amplitude is divided; the phase is an angle and is the same for each
          // equivalent order.
          itorlst.fold(f, t).amp = prmitor.fold(f, e).amp * (1.0 / symm);
          itorlst.fold(f, t).phase = prmitor.fold(f, e).phase;
        }
      }
    }
  }

  // Runs after the list is complete, since the copies above fill amplitude and phase but not the
  // cosine and sine.
  for (int t = 1; t <= itorlst.nitors; ++t)
    for (int f = 1; f <= 3; ++f) setPhaseCosSin(itorlst.fold(f, t));
  if (itorlst.nitors == 0) termsw.use(kImptorsTerm) = 0;
}

}  // namespace mdveltor
