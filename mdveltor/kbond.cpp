/*
 * Gives each bond its force constant and ideal length, then corrects lengths for electronegative
 * neighbours. Keyfile lines are merged into the general and ring tables before these are counted
 * and searched by atom class. The corrections come last, because they are added to the lengths
 * just assigned, and they draw on the angle and torsion lists. Full tables and undefined bonds set
 * the abort flag but do not stop the pass, so one run logs them all.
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

namespace {

// Shared by both functions below; it only logs and flags, and the line that found no room is
// dropped.
void tooMany(std::string_view first, std::string_view second) {
  logRecord(rec::Record().br().L(first).L(second));
  msgctl.abort = 1;
}

}  // namespace

// Needs the atom classes, the bond list and the ring counts to be set, and ends by calling keneg.
void kbond() {
  // Keyfile additions.
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    // 6 marks the general table, not a six-membered ring; 0 means that the line is no bond line.
    int ring = s.is("BOND") ? 6 : s.is("BOND5") ? 5 : s.is("BOND4") ? 4 : s.is("BOND3") ? 3 : 0;
    if (ring == 0) continue;
    int c1 = 0, c2 = 0;
    double k = 0.0, r0 = 0.0;
    rec::freeRead(s.rest(), c1, c2, k, r0);
    // Skipped before the header, so unusable lines leave no trace in the log.
    if (!keyableClass(c1) || !keyableClass(c2)) continue;
    if (!header) {
      // (/," Additional Bond Stretching Parameters :",//,5X,"Atom Classes",9X,"K(S)",6X,"Length",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Bond Stretching Parameters :")
                    .br()
                    .br()
                    .X(5)
                    .L("Atom Classes")
                    .X(9)
                    .L("K(S)")
                    .X(6)
                    .L("Length")
                    .br());
      header = true;
    }
    // (6X,2I4,4X,F12.3,F12.4) and for the ring tables (...,3X,A6)
    rec::Record r;
    r.X(6).I(c1, 4).I(c2, 4).X(4).F(k, 12, 3).F(r0, 12, 4);
    if (ring != 6) r.X(3).A(ringLabel(ring), 6);
    logRecord(r);

    std::string key = pairKey(c1, c2);
    if (ring == 6) {
      // The comma joins both assignments into the one statement governed by the if, which keeps
      // the else attached; entry 0 means that the table is full.
      if (int e = additionEntry(prmbond.key, key))
        prmbond.force(e) = k, prmbond.ideal(e) = r0;
      else
        tooMany(" KBOND   --  Too many Bond Stretching", " Parameters");
    } else if (ring == 5) {
      if (int e = additionEntry(prmbond.key5, key))
        prmbond.force5(e) = k, prmbond.ideal5(e) = r0;
      else
        tooMany(" KBOND   --  Too many 5-Ring Stretching", " Parameters");
    } else if (ring == 4) {
      if (int e = additionEntry(prmbond.key4, key))
        prmbond.force4(e) = k, prmbond.ideal4(e) = r0;
      else
        tooMany(" KBOND   --  Too many 4-Ring Stretching", " Parameters");
    } else {
      if (int e = additionEntry(prmbond.key3, key))
        prmbond.force3(e) = k, prmbond.ideal3(e) = r0;
      else
        tooMany(" KBOND   --  Too many 3-Ring Stretching", " Parameters");
    }
  }

  // Taken after the additions, since findKey is given these counts as the extent of its search.
  const int nb = tableCount(prmbond.key);
  const int nb5 = tableCount(prmbond.key5);
  const int nb4 = tableCount(prmbond.key4);
  const int nb3 = tableCount(prmbond.key3);
  // Ring tables are consulted only when the structure has such rings and the table has entries.
  const bool use5 = ringlst.nrings5 > 0 && nb5 > 0;
  const bool use4 = ringlst.nrings4 > 0 && nb4 > 0;
  const bool use3 = ringlst.nrings3 > 0 && nb3 > 0;

  header = false;
  for (int b = 1; b <= bondlst.nbonds; ++b) {
    int ia = bondlst.bondatoms(1, b);
    int ib = bondlst.bondatoms(2, b);
    // An unmatched bond keeps these zeros, so it exerts no force.
    bondlst.bondforce(b) = 0.0;
    bondlst.bondideal(b) = 0.0;
    int ca = atprops.atomclass(ia);
    int cb = atprops.atomclass(ib);
    std::string key = pairKey(ca, cb);
    int ring = bondRing(ia, ib, use3, use4, use5);
    bool found = false;
    // Only one table is searched per bond. A bond assigned to a three-membered ring but missing
    // from that table counts as undefined, even if the general table has its key.
    if (ring == 3) {
      if (int e = findKey(prmbond.key3, nb3, key))
        found = true, bondlst.bondforce(b) = prmbond.force3(e), bondlst.bondideal(b) = prmbond.ideal3(e);
    } else if (ring == 4) {
      if (int e = findKey(prmbond.key4, nb4, key))
        found = true, bondlst.bondforce(b) = prmbond.force4(e), bondlst.bondideal(b) = prmbond.ideal4(e);
    } else if (ring == 5) {
      if (int e = findKey(prmbond.key5, nb5, key))
        found = true, bondlst.bondforce(b) = prmbond.force5(e), bondlst.bondideal(b) = prmbond.ideal5(e);
    } else {
      if (int e = findKey(prmbond.key, nb, key))
        found = true, bondlst.bondforce(b) = prmbond.force(e), bondlst.bondideal(b) = prmbond.ideal(e);
    }
    // A bond to an atom of atomic number 0 may go without parameters and is not reported.
    if (found || atprops.atomicnum(ia) == 0 || atprops.atomicnum(ib) == 0) continue;
    msgctl.abort = 1;
    if (!header) {
      // (/," Undefined Bond Stretching Parameters :",//," Type",13X,"Atom Names",11X,"Atom Classes",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Undefined Bond Stretching Parameters :")
                    .br()
                    .br()
                    .L(" Type")
                    .X(13)
                    .L("Atom Names")
                    .X(11)
                    .L("Atom Classes")
                    .br());
      header = true;
    }
    // (1X,A6,5X,I6,"-",A3,I6,"-",A3,7X,2I5)
    logRecord(rec::Record()
                  .X(1)
                  .A(ring == 0 ? std::string("Bond  ") : ringLabel(ring), 6)
                  .X(5)
                  .I(ia, 6)
                  .L("-")
                  .A(atomName(ia), 3)
                  .I(ib, 6)
                  .L("-")
                  .A(atomName(ib), 3)
                  .X(7)
                  .I(ca, 5)
                  .I(cb, 5));
    ++ffreport.undefined;
  }

  // Must follow the loop above, which overwrites every ideal length and would wipe out the
  // corrections.
  keneg();
  if (bondlst.nbonds == 0) termsw.use(kBondTerm) = 0;
}

void keneg() {
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("ELECTNEG")) continue;
    int c1 = 0, c2 = 0, c3 = 0;
    double d = 0.0;
    rec::freeRead(s.rest(), c1, c2, c3, d);
    if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3)) continue;
    if (!header) {
      // (/," Additional Electronegativity Parameters :",//,5X,"Atom Classes",18X,"dLength",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Electronegativity Parameters :")
                    .br()
                    .br()
                    .X(5)
                    .L("Atom Classes")
                    .X(18)
                    .L("dLength")
                    .br());
      header = true;
    }
    // (4X,3I4,14X,F12.4)
    logRecord(rec::Record().X(4).I(c1, 4).I(c2, 4).I(c3, 4).X(14).F(d, 12, 4));
    // The classes are kept in the order given, since the entry corrects the bond between the first
    // two; the third is the atom that causes the shift.
    if (int e = additionEntry(prmbond.enegkey, orderKey(c1, c2, c3)))
      prmbond.eneg(e) = d;
    else
      tooMany(" KENEG   --  Too many Electronegativity", " Parameters");
  }

  const int ne = tableCount(prmbond.enegkey);
  // Without entries the lengths stay as assigned.
  if (ne == 0) return;

  // A bond number outside the list is ignored, so a pair without a listed bond changes nothing.
  auto addTo = [](int a, int b, double d) {
    if (int k = bondBetween(a, b); k >= 1 && k <= bondlst.nbonds) bondlst.bondideal(k) += d;
  };
  auto cls = [](int i) { return atprops.atomclass(i); };

  // Read forwards, the angle corrects bond a-v because of c; read backwards, it corrects c-v
  // because of a. The first matching entry ends the search, so one angle changes at most one bond.
  // If both ends have the same class the two keys are equal and the forward reading wins.
  for (int i = 1; i <= anglst.nangles; ++i) {
    int a = anglst.angleatoms(1, i), v = anglst.angleatoms(2, i), c = anglst.angleatoms(3, i);
    std::string fwd = orderKey(cls(a), cls(v), cls(c));
    std::string rev = orderKey(cls(c), cls(v), cls(a));
    for (int e = 1; e <= ne; ++e) {
      std::string_view key = prmbond.enegkey(e).view();
      if (key == fwd) {
        addTo(a, v, prmbond.eneg(e));
        break;
      }
      if (key == rev) {
        addTo(c, v, prmbond.eneg(e));
        break;
      }
    }
  }

  // Here the influencing atom is one bond further away: d acts on bond a-b, and a acts on d-c. The
  // key leaves out the atom next to the influencing one. Hydrogens and atoms of atomic number 0
  // cause no shift at this distance, hence the test for at most 1.
  for (int t = 1; t <= torslst.ntorsions; ++t) {
    int a = torslst.torsionatoms(1, t), b = torslst.torsionatoms(2, t);
    int c = torslst.torsionatoms(3, t), d = torslst.torsionatoms(4, t);
    // A blank key never matches.
    std::string fwd = atprops.atomicnum(d) <= 1 ? std::string(9, ' ') : orderKey(cls(a), cls(b), cls(d));
    std::string rev = atprops.atomicnum(a) <= 1 ? std::string(9, ' ') : orderKey(cls(d), cls(c), cls(a));
    for (int e = 1; e <= ne; ++e) {
      std::string_view key = prmbond.enegkey(e).view();
      if (key == fwd) {
        // The more distant atom counts for 0.4 of the entry, so -0.010 shortens the bond by 0.004.
        addTo(a, b, 0.4 * prmbond.eneg(e));
        break;
      }
      if (key == rev) {
        addTo(d, c, 0.4 * prmbond.eneg(e));
        break;
      }
    }
  }
}

}  // namespace mdveltor
