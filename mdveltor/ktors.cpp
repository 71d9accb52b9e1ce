/*
 * Gives each torsion its six amplitudes and phases from the parameter tables. The first pass adds
 * the torsion key lines to the general, 5-ring or 4-ring table; the second looks up each torsion
 * by its four atom classes, and a last loop prepares the cosines and sines. Key lines must be
 * stored before the tables are counted, or the lookups would miss them. Problems are logged and
 * set msgctl.abort, while the work goes on so that one run reports them all.
 */
#include <cmath>
#include <string>
#include <unordered_map>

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

namespace {

// C is the table capacity, which may differ between the general and ring tables, so the function
// is a template. It copies amplitude and phase only; setPhaseCosSin completes the entries later.
template <int C>
void copyFolds(const Arr2<AmpPhase, 6, C>& folds, int e, int t) {
  for (int f = 1; f <= 6; ++f) {
    torslst.fold(f, t).amp = folds(f, e).amp;
    torslst.fold(f, t).phase = folds(f, e).phase;
  }
}

}  // namespace

void ktors() {
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    // Here 6 stands for the general table and not for a six-membered ring; 0 means another
    // keyword. In the lookup pass below the general case is any ring value other than 4 or 5.
    int ring = s.is("TORSION") ? 6 : s.is("TORSION5") ? 5 : s.is("TORSION4") ? 4 : 0;
    if (ring == 0) continue;
    int c[4], fold[6];
    double amp[6], phase[6];
    if (!readTorsionKey(s, c, fold, amp, phase)) continue;
    if (!header) {
      // (/," Additional Torsional Parameters :",//,5X,"Atom Classes",4X,"1-Fold",4X,"2-Fold",4X,
      //  "3-Fold",4X,"4-Fold",4X,"5-Fold",4X,"6-Fold",/)
      rec::Record h;
      h.br().L(" Additional Torsional Parameters :").br().br().X(5).L("Atom Classes");
      for (int f = 1; f <= 6; ++f) h.X(4).L(std::to_string(f) + "-Fold");
      h.br();
      logRecord(h);
      header = true;
    }
    // (1X,4I4,1X,6(F6.2,I4)) and for the ring tables (...,3X,A6)
    rec::Record line;
    line.X(1).I(c[0], 4).I(c[1], 4).I(c[2], 4).I(c[3], 4).X(1);
    for (int f = 0; f < 6; ++f) line.F(amp[f], 6, 2).I(nint(phase[f]), 4);
    if (ring != 6) line.X(3).A(ringLabel(ring), 6);
    logRecord(line);

    std::string key = torsionKey(c[0], c[1], c[2], c[3]);
    // The key and fold tables have different types for each ring size, hence the generic
    // parameters. A result of 0 from additionEntry means no room: the line is reported and its
    // values dropped, but later lines are still read.
    auto store = [&](auto& keys, auto& folds, std::string_view full) {
      int e = additionEntry(keys, key);
      if (e == 0) {
        logRecord(rec::Record().br().L(full).L(" Parameters"));
        msgctl.abort = 1;
        return;
      }
      for (int f = 1; f <= 6; ++f) folds(f, e) = AmpPhase{amp[f - 1], phase[f - 1]};
    };
    if (ring == 6)
      store(prmtors.key, prmtors.fold, " KTORS   --  Too many Torsional Angle");
    else if (ring == 5)
      store(prmtors.key5, prmtors.fold5, " KTORS   --  Too many 5-Ring Torsional");
    else
      store(prmtors.key4, prmtors.fold4, " KTORS   --  Too many 4-Ring Torsional");
  }

  const int nt = tableCount(prmtors.key);
  const int nt5 = tableCount(prmtors.key5);
  const int nt4 = tableCount(prmtors.key4);
  // A ring table counts only if the structure has rings of that size and the table has entries.
  // torsionRing receives both flags and so takes part in choosing the table.
  const bool use5 = ringlst.nrings5 > 0 && nt5 > 0;
  const bool use4 = ringlst.nrings4 > 0 && nt4 > 0;

  // Torsions outside rings that share a key take the folds of the first
  // torsion that found it in the general table.
  static std::unordered_map<std::string, int> resolved;
  // The map holds torsion numbers from the current structure, so entries of an earlier call must
  // go.
  resolved.clear();

  header = false;
  for (int t = 1; t <= torslst.ntorsions; ++t) {
    int ia = torslst.torsionatoms(1, t), ib = torslst.torsionatoms(2, t);
    int ic = torslst.torsionatoms(3, t), id = torslst.torsionatoms(4, t);
    // Cleared first, so a torsion without parameters keeps zero amplitudes.
    for (int f = 1; f <= 6; ++f) torslst.fold(f, t) = TorsFold{0.0, 0.0, 0.0, 0.0};
    int ca = atprops.atomclass(ia), cb = atprops.atomclass(ib);
    int cc = atprops.atomclass(ic), cd = atprops.atomclass(id);
    std::string key = torsionKey(ca, cb, cc, cd);
    int ring = torsionRing(ia, ib, ic, id, use4, use5);
    bool found = false;
    // Once a torsion is assigned to a ring table, only that table is searched. A miss there is
    // reported as undefined and does not fall back to the general table.
    if (ring == 4) {
      if (int e = findKey(prmtors.key4, nt4, key)) found = true, copyFolds(prmtors.fold4, e, t);
    } else if (ring == 5) {
      if (int e = findKey(prmtors.key5, nt5, key)) found = true, copyFolds(prmtors.fold5, e, t);
    } else if (auto hit = resolved.find(key); hit != resolved.end()) {
      found = true;
      // If torsions 4 and 9 share a key, torsion 4 searches the table and is recorded; torsion 9
      // then copies its folds from torsion 4 without a search.
      for (int f = 1; f <= 6; ++f) torslst.fold(f, t) = torslst.fold(f, hit->second);
    } else if (int e = findKey(prmtors.key, nt, key)) {
      found = true;
      copyFolds(prmtors.fold, e, t);
      resolved.emplace(key, t);
    }
    // A torsion with an atom of atomic number 0 may lack parameters without being reported.
    if (found || atprops.atomicnum(ia) == 0 || atprops.atomicnum(ib) == 0 || atprops.atomicnum(ic) == 0 ||
        atprops.atomicnum(id) == 0)
      continue;
    msgctl.abort = 1;
    if (!header) {
      // (/," Undefined Torsional Parameters :",//," Type",24X,"Atom Names",24X,"Atom Classes",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Undefined Torsional Parameters :")
                    .br()
                    .br()
                    .L(" Type")
                    .X(24)
                    .L("Atom Names")
                    .X(24)
                    .L("Atom Classes")
                    .br());
      header = true;
    }
    // (1X,A7,4X,4(I6,"-",A3),5X,4I5)
    rec::Record r;
    r.X(1).A(ring == 0 ? std::string("Torsion") : ringLabel(ring) + " ", 7).X(4);
    for (int a : {ia, ib, ic, id}) r.I(a, 6).L("-").A(atomName(a), 3);
    r.X(5).I(ca, 5).I(cb, 5).I(cc, 5).I(cd, 5);
    logRecord(r);
    ++ffreport.undefined;
  }

  // Done after all copying, in one place, so it covers table hits, copied folds and the zero folds
  // alike.
  for (int t = 1; t <= torslst.ntorsions; ++t)
    for (int f = 1; f <= 6; ++f) setPhaseCosSin(torslst.fold(f, t));
  if (torslst.ntorsions == 0) termsw.use(kTorsionTerm) = 0;
}

}  // namespace mdveltor
