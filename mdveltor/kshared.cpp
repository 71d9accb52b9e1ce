/*
 * Answers connectivity questions from the neighbour and 1-3 lists in links, and reads torsion-like
 * keyfile lines. The ring functions build on attachedTo and partner13 and test small rings before
 * larger ones, so an atom group in several rings gets the smallest enabled size. The lists must
 * therefore be filled before these functions are called.
 */
#include "mdveltor/kshared.h"

#include <cmath>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/terms.h"
#include "mdveltor/field.h"
#include "mdveltor/sizes.h"
#include "mdveltor/units.h"

namespace mdveltor {

bool attachedTo(int i, int j) {
  for (int k = 1; k <= links.nattached(i); ++k)
    if (links.attached(k, i) == j) return true;
  return false;
}

bool partner13(int i, int j) {
  if (i < 1 || i > kMaxN1314Atom) return false;
  // The count is capped at the list's capacity so that the index stays inside list13.
  int m = links.count13(i) < kMaxN13 ? links.count13(i) : kMaxN13;
  for (int k = 1; k <= m; ++k)
    if (links.list13(k, i) == j) return true;
  return false;
}

int bondBetween(int a, int b) {
  // atombonds runs parallel to attached: slot k of both describes the same neighbour.
  for (int k = 1; k <= links.nattached(a); ++k)
    if (links.attached(k, a) == b) return atbonds.atombonds(k, a);
  return 0;
}

int bondRing(int a, int b, bool use3, bool use4, bool use5) {
  // An atom with a single neighbour cannot close a ring.
  if (links.nattached(a) == 1 || links.nattached(b) == 1) return 0;
  if (use3) {
    for (int k = 1; k <= links.nattached(a); ++k)
      if (attachedTo(b, links.attached(k, a))) return 3;
  }
  if (use4) {
    for (int k = 1; k <= links.nattached(a); ++k) {
      int x = links.attached(k, a);
      // Excluding b here and a below keeps the bond itself from being taken for the opposite side
      // of the ring.
      if (x == b) continue;
      for (int m = 1; m <= links.nattached(b); ++m) {
        int y = links.attached(m, b);
        if (y != a && attachedTo(x, y)) return 4;
      }
    }
  }
  // list13 is read directly for a, so its bound is tested first. In a five-ring the atom opposite
  // the bond is a 1-3 partner of both ends.
  if (use5 && a <= kMaxN1314Atom && b <= kMaxN1314Atom) {
    int m = links.count13(a) < kMaxN13 ? links.count13(a) : kMaxN13;
    for (int k = 1; k <= m; ++k)
      if (partner13(b, links.list13(k, a))) return 5;
  }
  return 0;
}

int angleRing(int a, int v, int c, bool use3, bool use4, bool use5) {
  if (links.nattached(a) == 1 || links.nattached(c) == 1) return 0;
  if (use3 && attachedTo(a, c)) return 3;
  if (use4) {
    for (int k = 1; k <= links.nattached(a); ++k) {
      int x = links.attached(k, a);
      if (x != v && attachedTo(x, c)) return 4;
    }
  }
  if (use5) {
    for (int k = 1; k <= links.nattached(a); ++k) {
      int x = links.attached(k, a);
      // Here x is next to a and two bonds from c, which closes a ring a, v, c, one more atom, x.
      if (x != v && partner13(c, x)) return 5;
    }
  }
  return 0;
}

int torsionRing(int a, int /*b*/, int c, int d, bool use4, bool use5) {
  if (links.nattached(a) == 1 || links.nattached(d) == 1) return 0;
  if (use4 && attachedTo(a, d)) return 4;
  if (use5) {
    for (int k = 1; k <= links.nattached(d); ++k) {
      int x = links.attached(k, d);
      // One atom x other than c, bonded to both ends, completes the ring of five.
      if (x != c && attachedTo(x, a)) return 5;
    }
  }
  return 0;
}

std::string ringLabel(int size) { return std::to_string(size) + "-Ring"; }

std::string atomName(int i) {
  std::string s(atprops.name(i).view());
  for (char& ch : s)
    if (ch == '\0') ch = ' ';
  return s;
}

bool readTorsionKey(const ScanRecord& s, int c[4], int fold[6], double amp[6], double phase[6]) {
  // Zeroed first because values missing on the line leave their variables untouched.
  for (int k = 0; k < 4; ++k) c[k] = 0;
  for (int k = 0; k < 6; ++k) fold[k] = 0, amp[k] = 0.0, phase[k] = 0.0;
  rec::FreeReader r(s.rest());
  for (int k = 0; k < 4; ++k) r.read(c[k]);
  for (int k = 0; k < 6; ++k) r.read(amp[k]), r.read(phase[k]), r.read(fold[k]);
  if (!keyableClass(c[0]) || !keyableClass(c[1]) || !keyableClass(c[2]) || !keyableClass(c[3])) return false;
  torphase(fold, amp, phase);
  return true;
}

void setPhaseCosSin(TorsFold& x) {
  // The phase is in degrees, and the library functions take radians.
  x.cosphase = std::cos(x.phase * units::kRadiansPerDegree);
  x.sinphase = std::sin(x.phase * units::kRadiansPerDegree);
}

}  // namespace mdveltor
