/*
 * Gives each bond angle its force constant, ideal angle and functional form. Keyfile lines are
 * first merged into the shared parameter tables, harmonic ones and then Fourier ones, and only
 * then are the tables counted and searched. Each angle is looked up in the harmonic table for its
 * ring size, then in the Fourier table. Full tables and undefined angles set the abort flag and
 * are logged while the work goes on, so one run reports them all. Atom classes and atomic numbers
 * must be in place beforehand.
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

// Logs the overflow and raises the abort flag without stopping, so later keyfile lines are still
// read.
void tooMany(std::string_view first) {
  logRecord(rec::Record().br().L(first).L(" Bending Parameters"));
  msgctl.abort = 1;
}

// A table of harmonic angle entries: keys, force constants and the ideal
// angles for 0, 1 and 2 hydrogens on the vertex.
template <int C>
struct AngleTable {
  // References into the shared parameter block: what is stored through this table changes the
  // block itself.
  Arr1<FText<9>, C>& key;
  Arr1<double, C>& force;
  Arr2<double, 3, C>& ideal;
  // Entries in use. It stays 0 while keyfile lines are added and must be set before fillIdeal or
  // lookup, which would otherwise see an empty table.
  int count = 0;
};

// An entry number of 0 from additionEntry means there is no room, and the line is then dropped.
// The angles move from a 0-based array to the 1-based hydrogen index, so a[0] goes to index 1.
template <int C>
void storeAngle(AngleTable<C>& t, const std::string& key, double k, const double a[3],
                std::string_view full) {
  int e = additionEntry(t.key, key);
  if (e == 0) {
    tooMany(full);
    return;
  }
  t.force(e) = k;
  for (int h = 1; h <= 3; ++h) t.ideal(h, e) = a[h - 1];
}

// Entries whose angles for one and two hydrogens are both 0 serve every
// hydrogen count with their first angle.
template <int C>
void fillIdeal(AngleTable<C>& t) {
  // Angles (109.5, 0, 0) become (109.5, 109.5, 109.5), while (109.5, 108, 0) stays as it is and
  // has no angle for two hydrogens.
  for (int e = 1; e <= t.count; ++e)
    if (t.ideal(2, e) == 0.0 && t.ideal(3, e) == 0.0) t.ideal(2, e) = t.ideal(3, e) = t.ideal(1, e);
}

// First entry with the key whose angle for hydrogen index h is set.
template <int C>
bool lookup(const AngleTable<C>& t, const std::string& key, int h, int angle) {
  // An ideal angle of 0 counts as not given. Such an entry is passed over rather than ending the
  // search, so a later entry with the same key can still supply the angle.
  for (int e = 1; e <= t.count; ++e) {
    if (t.key(e).view() != key || t.ideal(h, e) == 0.0) continue;
    anglst.angleforce(angle) = t.force(e);
    anglst.angleideal(angle) = t.ideal(h, e);
    return true;
  }
  return false;
}

}  // namespace

// The order of the stages matters: additions, counts, filling of missing angles, then assignment.
// An addition made after the counts could lie beyond the range searched.
void kangle() {
  AngleTable<kMaxAnglePrm> general{prmangl.key, prmangl.force, prmangl.ideal};
  AngleTable<kMaxAngle5Prm> ring5{prmangl.key5, prmangl.force5, prmangl.ideal5};
  AngleTable<kMaxAngleRingPrm> ring4{prmangl.key4, prmangl.force4, prmangl.ideal4};
  AngleTable<kMaxAngleRingPrm> ring3{prmangl.key3, prmangl.force3, prmangl.ideal3};

  // Keyfile additions of harmonic angles.
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    // 6 stands for the general table here, not for six-membered rings; 0 means that the line is no
    // angle line.
    int ring = s.is("ANGLE") ? 6 : s.is("ANGLE5") ? 5 : s.is("ANGLE4") ? 4 : s.is("ANGLE3") ? 3 : 0;
    if (ring == 0) continue;
    int c1 = 0, c2 = 0, c3 = 0;
    double k = 0.0, a[3] = {0.0, 0.0, 0.0};
    rec::freeRead(s.rest(), c1, c2, c3, k, a[0], a[1], a[2]);
    // Lines with a class that cannot form a key are skipped before the header is written, so a
    // keyfile with none but such lines logs nothing.
    if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3)) continue;
    if (!header) {
      // (/," Additional Angle Bending Parameters :",//,5X,"Atom Classes",9X,"K(B)",7X,"Angle",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Angle Bending Parameters :")
                    .br()
                    .br()
                    .X(5)
                    .L("Atom Classes")
                    .X(9)
                    .L("K(B)")
                    .X(7)
                    .L("Angle")
                    .br());
      header = true;
    }
    auto line = [&](double angle) {
      // (4X,3I4,2X,2F12.3)
      rec::Record r;
      r.X(4).I(c1, 4).I(c2, 4).I(c3, 4).X(2).F(k, 12, 3).F(angle, 12, 3);
      return r;
    };
    // With only the first angle given, one line without a hydrogen label is logged, since that
    // angle will serve every hydrogen count.
    if (a[1] == 0.0 && a[2] == 0.0) {
      rec::Record r = line(a[0]);
      if (ring != 6) r.X(3).A(ringLabel(ring), 6);
      logRecord(r);
    } else {
      static const char* const kHs[3] = {"0-H's", "1-H's", "2-H's"};
      for (int h = 0; h < 3; ++h) {
        if (a[h] == 0.0) continue;
        rec::Record r = line(a[h]);
        if (ring != 6) r.X(3).A(ringLabel(ring), 6);
        r.X(3).L(kHs[h]);
        logRecord(r);
      }
    }
    std::string key = tripleKey(c1, c2, c3);
    if (ring == 6)
      storeAngle(general, key, k, a, " KANGLE  --  Too many Bond Angle");
    else if (ring == 5)
      storeAngle(ring5, key, k, a, " KANGLE  --  Too many 5-Ring Angle");
    else if (ring == 4)
      storeAngle(ring4, key, k, a, " KANGLE  --  Too many 4-Ring Angle");
    else
      storeAngle(ring3, key, k, a, " KANGLE  --  Too many 3-Ring Angle");
  }

  // Keyfile additions of Fourier angles.
  header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("ANGLEF")) continue;
    int c1 = 0, c2 = 0, c3 = 0;
    double k = 0.0, shift = 0.0, period = 0.0;
    rec::freeRead(s.rest(), c1, c2, c3, k, shift, period);
    if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3)) continue;
    if (!header) {
      // (/," Additional Fourier Angle Bending"," Parameters :",//,5X,"Atom Classes",9X,"K(B)",7X,
      //  "Shift",6X,"Period",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional Fourier Angle Bending")
                    .L(" Parameters :")
                    .br()
                    .br()
                    .X(5)
                    .L("Atom Classes")
                    .X(9)
                    .L("K(B)")
                    .X(7)
                    .L("Shift")
                    .X(6)
                    .L("Period")
                    .br());
      header = true;
    }
    // (4X,3I4,2X,3F12.3)
    logRecord(
        rec::Record().X(4).I(c1, 4).I(c2, 4).I(c3, 4).X(2).F(k, 12, 3).F(shift, 12, 3).F(period, 12, 3));
    int e = additionEntry(prmangl.keyf, tripleKey(c1, c2, c3));
    if (e == 0) {
      tooMany(" KANGLE  --  Too many Fourier Angle");
      continue;
    }
    // Shift and period share one array, as elements 1 and 2. On assignment the shift goes into the
    // ideal angle's place and the period into its own.
    prmangl.forcef(e) = k;
    prmangl.fourier(1, e) = shift;
    prmangl.fourier(2, e) = period;
  }

  // Counted only now, so that the keyfile additions are included.
  general.count = tableCount(prmangl.key);
  ring5.count = tableCount(prmangl.key5);
  ring4.count = tableCount(prmangl.key4);
  ring3.count = tableCount(prmangl.key3);
  const int nf = tableCount(prmangl.keyf);
  fillIdeal(general);
  fillIdeal(ring5);
  fillIdeal(ring4);
  fillIdeal(ring3);
  // A ring table takes part only if the structure has rings of that size and the table has
  // entries; angleRing receives these flags when it picks the ring size.
  const bool use5 = ringlst.nrings5 > 0 && ring5.count > 0;
  const bool use4 = ringlst.nrings4 > 0 && ring4.count > 0;
  const bool use3 = ringlst.nrings3 > 0 && ring3.count > 0;

  header = false;
  for (int i = 1; i <= anglst.nangles; ++i) {
    int ia = anglst.angleatoms(1, i), ib = anglst.angleatoms(2, i), ic = anglst.angleatoms(3, i);
    // These defaults remain when no parameter is found, so an unmatched angle has zero force.
    anglst.angleforce(i) = 0.0;
    anglst.angleideal(i) = 0.0;
    anglst.angleperiod(i) = 0.0;
    anglst.angletype(i).set("HARMONIC");
    int ca = atprops.atomclass(ia), cb = atprops.atomclass(ib), cc = atprops.atomclass(ic);
    std::string key = tripleKey(ca, cb, cc);

    // Hydrogen index: 1 plus the hydrogens on the vertex besides the ends.
    // Entries hold angles for 0, 1 and 2 such hydrogens; a vertex with three
    // takes the angle for two.
    int h = 1;
    // For an H-C-H angle in methane the two other hydrogens raise h from 1 to 3, which selects the
    // third angle.
    for (int k = 1; k <= links.nattached(ib); ++k) {
      int x = links.attached(k, ib);
      if (x != ia && x != ic && atprops.atomicnum(x) == 1) ++h;
    }
    if (h > 3) h = 3;

    int ring = angleRing(ia, ib, ic, use3, use4, use5);
    // A miss in a ring table does not fall back to the general one. An angle assigned to a
    // five-membered ring and absent from ring5 can only be matched by a Fourier entry.
    bool found = ring == 3   ? lookup(ring3, key, h, i)
                 : ring == 4 ? lookup(ring4, key, h, i)
                 : ring == 5 ? lookup(ring5, key, h, i)
                             : lookup(general, key, h, i);
    if (!found) {
      if (int e = findKey(prmangl.keyf, nf, key)) {
        found = true;
        anglst.angleforce(i) = prmangl.forcef(e);
        anglst.angleideal(i) = prmangl.fourier(1, e);
        anglst.angleperiod(i) = prmangl.fourier(2, e);
        anglst.angletype(i).set("FOURIER");
      }
    }
    // An angle with an atom of atomic number 0 may go without parameters; it keeps its zero force
    // and is not reported.
    if (found || atprops.atomicnum(ia) == 0 || atprops.atomicnum(ib) == 0 || atprops.atomicnum(ic) == 0)
      continue;
    msgctl.abort = 1;
    if (!header) {
      // (/," Undefined Angle Bending Parameters :",//," Type",18X,"Atom Names",19X,"Atom Classes",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Undefined Angle Bending Parameters :")
                    .br()
                    .br()
                    .L(" Type")
                    .X(18)
                    .L("Atom Names")
                    .X(19)
                    .L("Atom Classes")
                    .br());
      header = true;
    }
    // (1X,A6,5X,3(I6,"-",A3),7X,3I5)
    rec::Record r;
    r.X(1).A(ring == 0 ? std::string("Angle ") : ringLabel(ring), 6).X(5);
    for (int a : {ia, ib, ic}) r.I(a, 6).L("-").A(atomName(a), 3);
    r.X(7).I(ca, 5).I(cb, 5).I(cc, 5);
    logRecord(r);
    ++ffreport.undefined;
  }

  // Without angles the whole energy term is switched off.
  if (anglst.nangles == 0) termsw.use(kAngleTerm) = 0;
}

}  // namespace mdveltor
