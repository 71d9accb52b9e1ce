/*
 * Fills the shared force-field tables from a parameter file. getprm settles the file's name from
 * the key records, has initprm clear the tables, then opens the file and hands its unit to
 * readprm, which sorts each record by its keyword. Values that belong to one atom type or class
 * are stored at that number, so a later record replaces an earlier one; values for combinations of
 * classes are appended under a text key. The append counts live in one readprm call, so a second
 * call would write from entry 1 again, and initprm has to run before each file.
 */
#include "mdveltor/readprm.h"

#include <string>

#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/blocks/nonbond.h"
#include "mdveltor/blocks/params.h"
#include "mdveltor/fatal.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/field.h"
#include "mdveltor/startup.h"
#include "platform/recordfile.h"

namespace mdveltor {

namespace {

// Ends the run: a record past the capacity of its table.
[[noreturn]] void tooMany(std::string_view what) {
  // (/," READPRM  --  Too many ",A," Parameters")
  logRecord(rec::Record().br().L(" READPRM  --  Too many ").L(what).L(" Parameters"));
  fatal();
}

// Next entry of a class-keyed table: per-file count `n`, capacity `cap`.
int nextEntry(int& n, int cap, std::string_view what) {
  // Tested before counting, so the entry returned lies between 1 and cap. With a capacity of 500
  // the 500th record is stored and the next one ends the run.
  if (n >= cap) tooMany(what);
  return ++n;
}

// Per-file record counts of the class-keyed tables.
struct Counts {
  int vdwpr, hbond, bond, bond5, bond4, bond3, eneg;
  int angle, angle5, angle4, angle3, anglef, urey, impr, itor, tors, tors5, tors4;
};

// Reads four classes and up to six torsion triples; returns the folds in
// order (torphase).
void readTorsion(std::string_view rest, int c[4], double amp[6], double phase[6]) {
  // All folds, amplitudes and phases start at zero, since a record may give fewer than six
  // triples.
  int fold[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 6; ++k) amp[k] = phase[k] = 0.0;
  // One reader carries its position through all the calls, so the order must stay as it is: four
  // classes, then amplitude, phase and fold for each triple.
  rec::FreeReader r(rest);
  for (int k = 0; k < 4; ++k) r.read(c[k]);
  for (int k = 0; k < 6; ++k) {
    r.read(amp[k]);
    r.read(phase[k]);
    r.read(fold[k]);
  }
  torphase(fold, amp, phase);
}

}  // namespace

// Keyed tables have just their keys blanked; their force constants and ideal values stay until
// readprm fills the entry again. Tables indexed by type or class have no key to blank, so their
// values are reset one by one.
void initprm() {
  for (auto& k : prmvdwpr.prkey) k.blank();
  for (auto& k : prmvdwpr.hbkey) k.blank();
  for (auto& k : prmbond.key) k.blank();
  for (auto& k : prmbond.key5) k.blank();
  for (auto& k : prmbond.key4) k.blank();
  for (auto& k : prmbond.key3) k.blank();
  for (auto& k : prmbond.enegkey) k.blank();
  for (auto& k : prmangl.key) k.blank();
  for (auto& k : prmangl.key5) k.blank();
  for (auto& k : prmangl.key4) k.blank();
  for (auto& k : prmangl.key3) k.blank();
  for (auto& k : prmangl.keyf) k.blank();
  for (auto& k : prmurey.key) k.blank();
  for (auto& k : prmimpr.key) k.blank();
  for (auto& k : prmitor.key) k.blank();
  for (auto& k : prmtors.key) k.blank();
  for (auto& k : prmtors.key5) k.blank();
  for (auto& k : prmtors.key4) k.blank();
  ffname.forcefield.blank();
  for (int t = 1; t <= kMaxType; ++t) {
    prmatom.symbol(t).blank();
    prmatom.mass(t) = 0.0;
    // Class 0 is below the range that ATOM records can set, so it marks a type that no record has
    // defined.
    prmatom.atomclass(t) = 0;
    prmatom.atomicnum(t) = 0;
    prmatom.valence(t) = 0;
    prmatom.description(t).blank();
    prmchg.charge(t) = 0.0;
  }
  for (int c = 1; c <= kMaxClass; ++c) {
    prmvdw.radius(c) = 0.0;
    prmvdw.epsilon(c) = 0.0;
    prmvdw.radius14(c) = 0.0;
    prmvdw.epsilon14(c) = 0.0;
    prmvdw.reduction(c) = 0.0;
  }
  for (int b = 1; b <= kMaxBio; ++b) biotab.biotype(b) = 0;
}

void readprm(int unit) {
  // The braces set all counts to zero; nextEntry relies on that for its first entry to be 1.
  Counts n{};
  bool echoed = false;
  std::string line;
  while (rec::readRecord(unit, kKeyWidth, line) == rec::ReadStatus::Ok) {
    ScanRecord s(line);
    prmkey(s.text);
    std::string_view rest = s.rest();

    if (s.is("ECHO")) {
      // Trailing blanks and control characters are cut. The cast to unsigned keeps bytes above 127
      // from counting as negative and being cut with them.
      std::string text(rest);
      while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
      // One empty line goes before the first echoed text, none between the later ones.
      if (!echoed) logEmpty();
      echoed = true;
      logRecord(rec::Record().A(text));

    } else if (s.is("BIOTYPE")) {
      int number = 0, type = 0;
      // A record without a readable number, or below without a type, is passed over and does not
      // end the run.
      if (!rec::freeRead(rest, number).complete()) continue;
      int next = s.next;
      // The results of these two calls are not used; they serve to move next past the fields that
      // stand before the type.
      wordAt(s.text, next, 20);
      quotedAt(s.text, next, 20);
      if (!rec::freeRead(s.restAt(next), type).complete()) continue;
      if (number >= 1 && number <= kMaxBio) biotab.biotype(number) = type;

    } else if (s.is("ATOM")) {
      int next = s.next;
      // Each scan starts where the one before it left next, so type, class, symbol, description
      // and numbers must be taken in this order.
      int type = numberAt(s.text, next);
      int cls = numberAt(s.text, next);
      // A class of 0 means the type is its own class: type 12 with class 0 gets class 12.
      if (cls == 0) cls = type;
      // The limit itself ends the run too, so the highest type accepted here is kMaxType - 1; the
      // class test below works the same way.
      if (type >= kMaxType) {
        // (/," READPRM  --  Too many Atom Types;"," Increase MAXTYP")
        logRecord(rec::Record().br().L(" READPRM  --  Too many Atom Types;").L(" Increase MAXTYP"));
        fatal();
      }
      if (cls >= kMaxClass) {
        // (/," READPRM  --  Too many Atom Classes;"," Increase MAXCLASS")
        logRecord(rec::Record().br().L(" READPRM  --  Too many Atom Classes;").L(" Increase MAXCLASS"));
        fatal();
      }
      // A type or class below 1 has no entry: the record is passed over.
      if (type < 1 || cls < 1) continue;
      prmatom.atomclass(type) = cls;
      prmatom.symbol(type).set(tokenAt(s.text, next, 3));
      prmatom.description(type).set(quotedAt(s.text, next, 20));
      int atomic = 0, valence = 0;
      double mass = 0.0;
      // The mass stands between the two integers in the record. Completeness is not asked for,
      // hence the zeros set beforehand.
      rec::freeRead(s.restAt(next), atomic, mass, valence);
      prmatom.atomicnum(type) = atomic;
      prmatom.mass(type) = mass;
      prmatom.valence(type) = valence;

    } else if (s.is("VDW")) {
      int c = 0;
      double rad = 0.0, eps = 0.0, red = 0.0;
      rec::freeRead(rest, c, rad, eps, red);
      // c starts at 0, so a record that gives no class fails this test and is skipped.
      if (c < 1 || c > kMaxClass) continue;
      prmvdw.radius(c) = rad;
      prmvdw.epsilon(c) = eps;
      prmvdw.reduction(c) = red;
      // The flag is 1 for a depth of exactly zero, so 0.0 sets it and 0.05 clears it. It is set
      // again with each record, so it follows the last one for the class.
      vdwpair.zerodepth(c) = eps == 0.0 ? 1 : 0;

    } else if (s.is("VDW14")) {
      int c = 0;
      double rad = 0.0, eps = 0.0;
      rec::freeRead(rest, c, rad, eps);
      if (c < 1 || c > kMaxClass) continue;
      // The 1-4 values have arrays of their own and do not touch those of VDW, so the two kinds of
      // record may come in either order.
      prmvdw.radius14(c) = rad;
      prmvdw.epsilon14(c) = eps;

    } else if (s.is("VDWPR") || s.is("HBOND")) {
      int c1 = 0, c2 = 0;
      double rad = 0.0, eps = 0.0;
      rec::freeRead(rest, c1, c2, rad, eps);
      // Classes are checked before nextEntry is called, so a rejected record takes no room in its
      // table. The other keyed records below keep to the same order.
      if (!keyableClass(c1) || !keyableClass(c2)) continue;
      if (s.is("VDWPR")) {
        // Both kinds share the capacity kMaxVdwPr but are counted apart, so one filling up does
        // not limit the other.
        int e = nextEntry(n.vdwpr, kMaxVdwPr, "Special VDW Pair");
        prmvdwpr.prkey(e).set(pairKey(c1, c2));
        prmvdwpr.prradius(e) = rad;
        prmvdwpr.prepsilon(e) = eps;
      } else {
        int e = nextEntry(n.hbond, kMaxVdwPr, "Hydrogen Bonding Pair");
        prmvdwpr.hbkey(e).set(pairKey(c1, c2));
        prmvdwpr.hbradius(e) = rad;
        prmvdwpr.hbepsilon(e) = eps;
      }

    } else if (s.is("BOND") || s.is("BOND5") || s.is("BOND4") || s.is("BOND3")) {
      int c1 = 0, c2 = 0;
      double k = 0.0, r0 = 0.0;
      rec::freeRead(rest, c1, c2, k, r0);
      if (!keyableClass(c1) || !keyableClass(c2)) continue;
      // The key is built alike for all four tables; the ring size shows in the choice of table,
      // not in the key.
      std::string key = pairKey(c1, c2);
      if (s.is("BOND")) {
        int e = nextEntry(n.bond, kMaxBondPrm, "Bond Stretching");
        prmbond.key(e).set(key), prmbond.force(e) = k, prmbond.ideal(e) = r0;
      } else if (s.is("BOND5")) {
        int e = nextEntry(n.bond5, kMaxBondRingPrm, "5-Ring Stretching");
        prmbond.key5(e).set(key), prmbond.force5(e) = k, prmbond.ideal5(e) = r0;
      } else if (s.is("BOND4")) {
        int e = nextEntry(n.bond4, kMaxBondRingPrm, "4-Ring Stretching");
        prmbond.key4(e).set(key), prmbond.force4(e) = k, prmbond.ideal4(e) = r0;
      } else {
        int e = nextEntry(n.bond3, kMaxBondRingPrm, "3-Ring Stretching");
        prmbond.key3(e).set(key), prmbond.force3(e) = k, prmbond.ideal3(e) = r0;
      }

    } else if (s.is("ELECTNEG")) {
      int c1 = 0, c2 = 0, c3 = 0;
      double d = 0.0;
      rec::freeRead(rest, c1, c2, c3, d);
      if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3)) continue;
      // Shares its capacity with the plain bonds, yet has its own count and its own key array.
      int e = nextEntry(n.eneg, kMaxBondPrm, "Electronegativity");
      prmbond.enegkey(e).set(orderKey(c1, c2, c3));
      prmbond.eneg(e) = d;

    } else if (s.is("ANGLE") || s.is("ANGLE5") || s.is("ANGLE4") || s.is("ANGLE3")) {
      int c1 = 0, c2 = 0, c3 = 0;
      double k = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
      // The second and third ideal angles start at 0, for records that give just one.
      rec::freeRead(rest, c1, c2, c3, k, a0, a1, a2);
      if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3)) continue;
      std::string key = tripleKey(c1, c2, c3);
      // One entry of one of the four tables: its key, force constant and
      // the three ideal angles (a plain function of the entry, not a template
      // over the tables, so every table is addressed through its own type).
      auto store = [&](FText<9>& keyOut, double& force, double* ideal) {
        keyOut.set(key);
        force = k;
        // The pointer comes from col(e), so a column must hold at least three doubles in a row.
        ideal[0] = a0, ideal[1] = a1, ideal[2] = a2;
      };
      if (s.is("ANGLE")) {
        const int e = nextEntry(n.angle, kMaxAnglePrm, "Bond Angle Bending");
        store(prmangl.key(e), prmangl.force(e), prmangl.ideal.col(e));
      } else if (s.is("ANGLE5")) {
        // Five-membered rings have a capacity of their own; the four- and three-ring tables share
        // one limit with separate counts.
        const int e = nextEntry(n.angle5, kMaxAngle5Prm, "5-Ring Angle Bending");
        store(prmangl.key5(e), prmangl.force5(e), prmangl.ideal5.col(e));
      } else if (s.is("ANGLE4")) {
        const int e = nextEntry(n.angle4, kMaxAngleRingPrm, "4-Ring Angle Bending");
        store(prmangl.key4(e), prmangl.force4(e), prmangl.ideal4.col(e));
      } else {
        const int e = nextEntry(n.angle3, kMaxAngleRingPrm, "3-Ring Angle Bending");
        store(prmangl.key3(e), prmangl.force3(e), prmangl.ideal3.col(e));
      }

    } else if (s.is("ANGLEF")) {
      int c1 = 0, c2 = 0, c3 = 0;
      double k = 0.0, shift = 0.0, period = 0.0;
      rec::freeRead(rest, c1, c2, c3, k, shift, period);
      if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3)) continue;
      int e = nextEntry(n.anglef, kMaxAngleRingPrm, "Fourier Angle Bending");
      prmangl.keyf(e).set(tripleKey(c1, c2, c3));
      prmangl.forcef(e) = k;
      // Row 1 of the column holds the shift and row 2 the period.
      prmangl.fourier(1, e) = shift;
      prmangl.fourier(2, e) = period;

    } else if (s.is("UREYBRAD")) {
      int c1 = 0, c2 = 0, c3 = 0;
      double k = 0.0, d = 0.0;
      rec::freeRead(rest, c1, c2, c3, k, d);
      if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3)) continue;
      int e = nextEntry(n.urey, kMaxUreyPrm, "Urey-Bradley Interaction");
      prmurey.key(e).set(tripleKey(c1, c2, c3));
      prmurey.force(e) = k;
      prmurey.ideal(e) = d;

    } else if (s.is("IMPROPER")) {
      int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
      double k = 0.0, a = 0.0;
      rec::freeRead(rest, c1, c2, c3, c4, k, a);
      if (!keyableClass(c1) || !keyableClass(c2) || !keyableClass(c3) || !keyableClass(c4)) continue;
      int e = nextEntry(n.impr, kMaxImprPrm, "Improper Dihedral");
      prmimpr.key(e).set(orderKey(c1, c2, c3, c4));
      prmimpr.force(e) = k;
      prmimpr.ideal(e) = a;

    } else if (s.is("IMPTORS") || s.is("TORSION") || s.is("TORSION5") || s.is("TORSION4")) {
      int c[4] = {0, 0, 0, 0};
      double amp[6], phase[6];
      // The whole record is read before its classes are checked, because readTorsion takes both in
      // one pass.
      readTorsion(rest, c, amp, phase);
      if (!keyableClass(c[0]) || !keyableClass(c[1]) || !keyableClass(c[2]) || !keyableClass(c[3])) continue;
      if (s.is("IMPTORS")) {
        int e = nextEntry(n.itor, kMaxItorPrm, "Improper Torsion");
        prmitor.key(e).set(orderKey(c[0], c[1], c[2], c[3]));
        // Improper torsions keep the first three folds; amplitudes and phases of folds 4 to 6 are
        // read but not stored.
        for (int f = 1; f <= 3; ++f) prmitor.fold(f, e) = AmpPhase{amp[f - 1], phase[f - 1]};
        continue;
      }
      std::string key = torsionKey(c[0], c[1], c[2], c[3]);
      // Generic because the three torsion tables are separate arrays. The entry number is worked
      // out as an argument, so a full table ends the run before anything is written.
      auto store = [&](auto& keys, auto& folds, int e) {
        keys(e).set(key);
        for (int f = 1; f <= 6; ++f) folds(f, e) = AmpPhase{amp[f - 1], phase[f - 1]};
      };
      if (s.is("TORSION"))
        store(prmtors.key, prmtors.fold, nextEntry(n.tors, kMaxTorsPrm, "Torsional Angle"));
      else if (s.is("TORSION5"))
        store(prmtors.key5, prmtors.fold5, nextEntry(n.tors5, kMaxTors5Prm, "5-Ring Torsional"));
      else
        store(prmtors.key4, prmtors.fold4, nextEntry(n.tors4, kMaxTors4Prm, "4-Ring Torsional"));

    } else if (s.is("CHARGE")) {
      int type = 0;
      double q = 0.0;
      rec::freeRead(rest, type, q);
      // Charges go by atom type, not class; a type outside the table is ignored.
      if (type >= 1 && type <= kMaxType) prmchg.charge(type) = q;
    }
  }
}

void getprm() {
  // The parameter file: <base>.prm unless a PARAMETERS line names another;
  // the last such line wins (the shell appends its own line last).
  std::string name = fnames.base() + ".prm";
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("PARAMETERS")) continue;
    int next = s.next;
    // A value that is blank after trimming leaves the name found so far in place.
    std::string value = tokenAt(s.text, next, kKeyWidth);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (!value.empty()) name = value;
  }
  // The name is final only after these two calls, so the existence test has to come after them.
  suffix(name, "prm");
  version(name, "old");
  bool found = rec::exists(name);
  bool none = false;
  if (!found) {
    // Four letters are compared in upper case, so "none.prm" gives NONE and counts as a request
    // for no file. This is tried only when no such file exists; a real file of that name is read.
    std::string head = name.substr(0, 4);
    for (char& ch : head)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    none = head == "NONE";
  }
  if (!found && !none) {
    // No prompting: the engine runs unattended.
    logRecord(rec::Record().br().L(" GETPRM  --  Parameter File ").A(name).L(" not Found"));
    fatal();
  }

  // Comes before the return for NONE, so a run without a parameter file still starts from cleared
  // tables.
  initprm();
  if (none) return;

  int unit = freeunit();
  // A file that exists may still fail to open, so this is tested apart from the search above.
  if (!rec::open(unit, name, rec::Status::Old)) {
    logRecord(rec::Record().br().L(" GETPRM  --  Cannot Open the Parameter File ").A(name));
    fatal();
  }
  // Reading has to start at the first record, wherever opening left the unit.
  rec::rewind(unit);
  readprm(unit);
  rec::close(unit);
}

}  // namespace mdveltor
