/*
 * Gives every atom its class, name, atomic number, mass, valence and description. The keyfile is
 * read twice: positive numbers change the type table before atoms copy from it, and negative
 * numbers change single atoms after that copy, which would otherwise overwrite them. The final
 * identities are then checked. A bad type or class sets the abort flag, whereas an unusual number
 * of attached atoms is only listed.
 */
#include <string>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/params.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/kshared.h"
#include "mdveltor/mechanic.h"

namespace mdveltor {

namespace {

// One ATOM keyfile line.
struct AtomLine {
  // Positive for an atom type, negative for a single atom: -7 addresses atom 7.
  int type = 0;
  int cls = 0;
  std::string symbol;
  std::string description;
  int atomic = 0;
  double mass = 0.0;
  int valence = 0;
  bool complete = false;  // atomic number, mass and valence all read
};

// The fields must be read in this order, because each call moves next past what it took and the
// three closing numbers are read from where the quoted description ends.
AtomLine readAtomLine(const ScanRecord& s) {
  AtomLine a;
  int next = s.next;
  a.type = numberAt(s.text, next);
  a.cls = numberAt(s.text, next);
  a.symbol = tokenAt(s.text, next, 3);
  a.description = quotedAt(s.text, next, 20);
  a.complete = rec::freeRead(s.restAt(next), a.atomic, a.mass, a.valence).complete();
  return a;
}

void writeHeader(std::string_view title1, std::string_view title2) {
  // (/,title,//,4X,"Type  Class  Symbol",4X,"Description",12X,"Atomic #",4X,"Mass",3X,"Valence",/)
  logRecord(rec::Record()
                .br()
                .L(title1)
                .L(title2)
                .br()
                .br()
                .X(4)
                .L("Type  Class  Symbol")
                .X(4)
                .L("Description")
                .X(12)
                .L("Atomic #")
                .X(4)
                .L("Mass")
                .X(3)
                .L("Valence")
                .br());
}

// The number is passed apart from the line, since for a single atom the line holds it negated.
void echo(int number, const AtomLine& a) {
  // (2I7,5X,A3,5X,A20,I8,F12.3,I6)
  logRecord(rec::Record()
                .I(number, 7)
                .I(a.cls, 7)
                .X(5)
                .A(a.symbol, 3)
                .X(5)
                .A(a.description, 20)
                .I(a.atomic, 8)
                .F(a.mass, 12, 3)
                .I(a.valence, 6));
}

}  // namespace

void katom() {
  const int n = atomxyz.n;

  // Keyfile ATOM lines that change a type.
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("ATOM")) continue;
    AtomLine a = readAtomLine(s);
    // A class left out or given as 0 defaults to the type number.
    if (a.cls == 0) a.cls = a.type;
    // Tested before the table is indexed. The line is dropped and the abort flag set, but the
    // remaining lines are still handled.
    if (a.type > kMaxType) {
      // (/," KATOM   --  Too many Atom Types;"," Increase MAXTYP")
      logRecord(rec::Record().br().L(" KATOM   --  Too many Atom Types;").L(" Increase MAXTYP"));
      msgctl.abort = 1;
      continue;
    }
    // Negative numbers wait for the second pass.
    if (a.type <= 0) continue;
    // The class is stored even when the rest of the line is incomplete, so a line with just type
    // 12 and class 7 moves type 12 to class 7 and leaves its other properties alone. Such a line
    // is not echoed in the log.
    prmatom.atomclass(a.type) = a.cls;
    if (!a.complete) continue;
    prmatom.symbol(a.type).set(a.symbol);
    prmatom.description(a.type).set(a.description);
    prmatom.atomicnum(a.type) = a.atomic;
    prmatom.mass(a.type) = a.mass;
    prmatom.valence(a.type) = a.valence;
    if (!header) writeHeader(" Additional Atom Type Parameters :", "");
    header = true;
    echo(a.type, a);
  }

  // Every atom takes the identity of its type. A type outside the table
  // gets the identity of an undefined atom and is reported below.
  for (int i = 1; i <= n; ++i) {
    int t = atomxyz.type(i);
    if (t >= 1 && t <= kMaxType) {
      // A type with a blank symbol leaves the atom the name it already had.
      if (!prmatom.symbol(t).trimmed().empty()) atprops.name(i) = prmatom.symbol(t);
      atmass.mass(i) = prmatom.mass(t);
      atprops.atomclass(i) = prmatom.atomclass(t);
      atprops.atomicnum(i) = prmatom.atomicnum(t);
      atprops.valence(i) = prmatom.valence(t);
      atprops.description(i) = prmatom.description(t);
    } else {
      atmass.mass(i) = 0.0;
      atprops.atomclass(i) = 0;
      atprops.atomicnum(i) = 0;
      atprops.valence(i) = 0;
      atprops.description(i).set("Undefined Atom Type ");
    }
  }

  // Keyfile ATOM lines with a negative number set one atom.
  header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("ATOM")) continue;
    AtomLine a = readAtomLine(s);
    // With n = 100, -7 is accepted and -101 is ignored. Unlike in the first pass, an incomplete
    // line changes nothing here, not even the class.
    if (a.type >= 0 || a.type < -n || !a.complete) continue;  // checked before it is negated
    int k = -a.type;
    // The default class is the atom number here, because there is no type number to take it from.
    // It must still pass the class range check below.
    if (a.cls == 0) a.cls = k;
    atprops.atomclass(k) = a.cls;
    atprops.name(k).set(a.symbol);
    atprops.description(k).set(a.description);
    atprops.valence(k) = a.valence;
    atprops.atomicnum(k) = a.atomic;
    atmass.mass(k) = a.mass;
    if (!header) writeHeader(" Additional Atom Types for", " Specific Atoms :");
    header = true;
    echo(k, a);
  }

  // Atoms without a usable type or class stop the set-up.
  header = false;
  // The type is tested as well as the class, so an atom given a full identity by its own keyfile
  // line is still reported if its type lies outside the table.
  for (int i = 1; i <= n; ++i) {
    int t = atomxyz.type(i);
    int c = atprops.atomclass(i);
    if (t >= 1 && t <= kMaxType && c >= 1 && c <= kMaxClass) continue;
    msgctl.abort = 1;
    if (!header) {
      // (/," Undefined Atom Types or Classes :",//," Type",10X,"Atom Number",5X,"Atom Type",5X,"Atom
      // Class",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Undefined Atom Types or Classes :")
                    .br()
                    .br()
                    .L(" Type")
                    .X(10)
                    .L("Atom Number")
                    .X(5)
                    .L("Atom Type")
                    .X(5)
                    .L("Atom Class")
                    .br());
      header = true;
    }
    // (" Atom",12X,I5,10X,I5,10X,I5)
    logRecord(rec::Record().L(" Atom").X(12).I(i, 5).X(10).I(t, 5).X(10).I(c, 5));
    // Counts atoms here; the bond and angle set-up add their undefined terms to the same counter.
    ++ffreport.undefined;
  }

  // Atoms whose attached count differs from their valence are only listed.
  header = false;
  for (int i = 1; i <= n; ++i) {
    // The comparison uses the valence after all overrides. Atoms of an undefined type have valence
    // 0, so they appear here too if anything is attached to them.
    if (links.nattached(i) == atprops.valence(i)) continue;
    if (!header) {
      // (/," Atoms with an Unusual Number of Attached"," Atoms :",//," Type",11X,"Atom Name",6X,
      //  "Atom Type",7X,"Expected",4X,"Found",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Atoms with an Unusual Number of Attached")
                    .L(" Atoms :")
                    .br()
                    .br()
                    .L(" Type")
                    .X(11)
                    .L("Atom Name")
                    .X(6)
                    .L("Atom Type")
                    .X(7)
                    .L("Expected")
                    .X(4)
                    .L("Found")
                    .br());
      header = true;
    }
    // (" Valence",7X,I5,"-",A3,8X,I5,10X,I5,5X,I5)
    logRecord(rec::Record()
                  .L(" Valence")
                  .X(7)
                  .I(i, 5)
                  .L("-")
                  .A(atomName(i), 3)
                  .X(8)
                  .I(atomxyz.type(i), 5)
                  .X(10)
                  .I(atprops.valence(i), 5)
                  .X(5)
                  .I(links.nattached(i), 5));
  }
}

}  // namespace mdveltor
