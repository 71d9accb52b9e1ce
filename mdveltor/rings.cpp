// Small rings: three to six atoms.
#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/topology.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// Appends a ring of `size` atoms to its list; ends the run past capacity.
template <int M, int N>
void addRing(int& count, Arr2<int, M, N>& list, const int (&atoms)[M], const char* name) {
  // Tested before the count grows, so a full list is never written past column N and the count
  // never exceeds the stored rings.
  if (count >= N) {
    logMessage(std::string(" RINGS  --  Too many ") + name + "-Membered Rings");
    fatal();
  }
  ++count;
  for (int k = 0; k < M; ++k) list(k + 1, count) = atoms[k];
}

// Each further atom widens a row by one six-column field, so callers raise the gap by half of
// that, 3, to keep the heading centred over the atoms.
template <int M, int N>
void listRings(int count, const Arr2<int, M, N>& list, const char* title, int gap) {
  if (count == 0) return;
  logEmpty();
  logLine(title);
  // (11X,"Ring",mX,"Atoms in Ring")
  rec::Record head;
  head.br().X(11).L("Ring").X(gap).L("Atoms in Ring").br();
  logRecord(head);
  for (int r = 1; r <= count; ++r) {
    // (9X,I5,10X,kI6)
    rec::Record line;
    line.X(9).I(r, 5).X(10);
    for (int k = 1; k <= M; ++k) line.I(list(k, r), 6);
    logRecord(line);
  }
}

}  // namespace

// Each ring is found once, from the position of its highest-numbered atom.
void rings() {
  // The searches below walk the angle and torsion lists, so any list that is still empty is built
  // first.
  if (bondlst.nbonds == 0) bonds();
  if (anglst.nangles == 0) angles();
  if (torslst.ntorsions == 0) torsions();

  // Starting from zero lets a repeated call rebuild the lists instead of appending the same rings
  // again.
  ringlst.nrings3 = 0;
  ringlst.nrings4 = 0;
  ringlst.nrings5 = 0;
  ringlst.nrings6 = 0;

  for (int m = 1; m <= anglst.nangles; ++m) {
    const int a = anglst.angleatoms(1, m);
    const int b = anglst.angleatoms(2, m);
    const int c = anglst.angleatoms(3, m);
    // A triangle contains three angles, one centred on each atom. Only the one whose centre is the
    // lowest number passes, so atoms 1, 2, 3 are stored from the angle centred on 1.
    if (b < a && b < c && isAttached(a, c)) addRing(ringlst.nrings3, ringlst.ring3atoms, {a, b, c}, "3");
  }

  for (int m = 1; m <= anglst.nangles; ++m) {
    const int a = anglst.angleatoms(1, m);
    const int b = anglst.angleatoms(2, m);
    const int c = anglst.angleatoms(3, m);
    for (int dd = 1; dd <= links.nattached(a); ++dd) {
      const int d = links.attached(dd, a);
      // The fourth atom must be bonded to both ends of the angle and outnumber the other three.
      // That leaves only the angle opposite the highest atom: ring 1-2-3-4 is taken from 1-2-3
      // with d = 4. The comparison also rules out d being b.
      if (d > a && d > b && d > c && isAttached(c, d))
        addRing(ringlst.nrings4, ringlst.ring4atoms, {a, b, c, d}, "4");
    }
  }

  for (int t = 1; t <= torslst.ntorsions; ++t) {
    const int a = torslst.torsionatoms(1, t);
    const int b = torslst.torsionatoms(2, t);
    const int c = torslst.torsionatoms(3, t);
    const int d = torslst.torsionatoms(4, t);
    for (int ee = 1; ee <= links.nattached(a); ++ee) {
      const int e = links.attached(ee, a);
      // The same idea with a chain of four: of the five torsions around a ring, only the one that
      // leaves out the highest atom can be closed by it.
      if (e > a && e > b && e > c && e > d && isAttached(d, e))
        addRing(ringlst.nrings5, ringlst.ring5atoms, {a, b, c, d, e}, "5");
    }
  }

  // The angle is the middle of a five-atom chain h-d-e-g-t, grown by one atom at each end and
  // closed by w. In ring 1-2-3-4-5-6, w is 6 and the angle opposite it is 2-3-4, which grows to 1
  // and 5.
  for (int m = 1; m <= anglst.nangles; ++m) {
    const int d = anglst.angleatoms(1, m);
    const int e = anglst.angleatoms(2, m);
    const int g = anglst.angleatoms(3, m);
    for (int hh = 1; hh <= links.nattached(d); ++hh) {
      const int h = links.attached(hh, d);
      // Without these tests the chain could turn back on itself and a smaller ring would be
      // reported as six-membered.
      if (h == e || h == g) continue;
      for (int tt = 1; tt <= links.nattached(g); ++tt) {
        const int t = links.attached(tt, g);
        if (t == e || t == d || t == h) continue;
        for (int ww = 1; ww <= links.nattached(h); ++ww) {
          const int w = links.attached(ww, h);
          // Being greater than the other five makes w distinct from them and picks one of the
          // ring's six angles. The atoms are stored in order around the ring.
          if (w > d && w > h && w > e && w > g && w > t && isAttached(t, w))
            addRing(ringlst.nrings6, ringlst.ring6atoms, {h, d, e, g, t, w}, "6");
        }
      }
    }
  }

  if (msgctl.debug != 0) {
    listRings(ringlst.nrings3, ringlst.ring3atoms, " Three-Membered Rings Contained in the Structure :", 14);
    listRings(ringlst.nrings4, ringlst.ring4atoms, " Four-Membered Rings Contained in the Structure :", 17);
    listRings(ringlst.nrings5, ringlst.ring5atoms, " Five-Membered Rings Contained in the Structure :", 20);
    listRings(ringlst.nrings6, ringlst.ring6atoms, " Six-Membered Rings Contained in the Structure :", 23);
  }
}

}  // namespace mdveltor
