#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/blocks/nonbond.h"
#include "mdveltor/blocks/params.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/mechanic.h"

namespace mdveltor {

void defaultsites() {
  const int n = atomxyz.n;
  chglist.nsites = n;
  for (int i = 1; i <= n; ++i) {
    chglist.siteatom(i) = i;
    chglist.atomsite(i) = i;
    chglist.neighgroup(i) = i;
    chglist.cutsite(i) = i;
  }
}

void kcharge() {
  const int n = atomxyz.n;

  // Keyfile CHARGE lines that change the charge of a type.
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("CHARGE")) continue;
    int type = 0;
    double q = 0.0;
    if (!rec::freeRead(s.rest(), type, q).complete() || type <= 0) continue;
    if (!header) {
      // (/," Additional Atomic Partial Charge"," Parameters :",//,6X,"Atom Type",9X,"Charge",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Atomic Partial Charge")
                    .L(" Parameters :")
                    .br()
                    .br()
                    .X(6)
                    .L("Atom Type")
                    .X(9)
                    .L("Charge")
                    .br());
      header = true;
    }
    if (type > kMaxType) {
      // (/," KCHARGE  --  Too many Partial Charge"," Parameters")
      logRecord(rec::Record().br().L(" KCHARGE  --  Too many Partial Charge").L(" Parameters"));
      msgctl.abort = 1;
      continue;
    }
    prmchg.charge(type) = q;
    // (6X,I6,6X,F12.3)
    logRecord(rec::Record().X(6).I(type, 6).X(6).F(q, 12, 3));
  }

  // Every atom takes the charge of its type; an atom whose type lies outside
  // the table has none (katom has reported it).
  for (int i = 1; i <= n; ++i) {
    int t = atomxyz.type(i);
    chglist.charge(i) = t >= 1 && t <= kMaxType ? prmchg.charge(t) : 0.0;
  }

  // Keyfile CHARGE lines with a negative number set one atom.
  header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("CHARGE")) continue;
    int type = 0;
    double q = 0.0;
    if (!rec::freeRead(s.rest(), type, q).complete()) continue;
    if (type >= 0 || type < -n) continue;  // checked before it is negated
    int k = -type;
    if (!header) {
      // (/," Additional Partial Charges for"," Specific Atoms :",//,8X,"Atom",12X,"Charge",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Partial Charges for")
                    .L(" Specific Atoms :")
                    .br()
                    .br()
                    .X(8)
                    .L("Atom")
                    .X(12)
                    .L("Charge")
                    .br());
      header = true;
    }
    chglist.charge(k) = q;
    // (6X,I6,6X,F12.3)
    logRecord(rec::Record().X(6).I(k, 6).X(6).F(q, 12, 3));
  }

  // Every atom is a charge site, and its own group until the rules below.
  defaultsites();

  const bool neighbor = ffunits.neighborgroups != 0;
  const bool neutral = ffunits.neutralgroups != 0;
  if (neighbor || neutral) {
    // A terminal atom goes with the atom it is bonded to (every atom is a
    // site, so its attached sites are its attached atoms).
    for (int i = 1; i <= n; ++i) {
      if (links.nattached(i) != 1) continue;
      int j = links.attached(1, i);
      if (links.nattached(j) <= 1) continue;
      if (neighbor) chglist.neighgroup(i) = j;
      if (neutral) chglist.cutsite(i) = j;
    }
  }
  if (neutral) {
    // Waters held as three mutually bonded atoms are grouped on the oxygen.
    for (int i = 1; i <= n; ++i) {
      if (links.nattached(i) != 2) continue;
      int a = links.attached(1, i), b = links.attached(2, i);
      if (links.nattached(a) != 2 || links.nattached(b) != 2) continue;
      if (atmass.mass(a) != 1.008 && atmass.mass(b) != 1.008) continue;
      if (atmass.mass(i) == 15.999)
        chglist.cutsite(i) = i;
      else if (atmass.mass(a) == 15.999)
        chglist.cutsite(i) = a;
      else if (atmass.mass(b) == 15.999)
        chglist.cutsite(i) = b;
    }
  }
}

}  // namespace mdveltor
