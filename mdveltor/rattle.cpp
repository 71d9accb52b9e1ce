#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/periodic.h"
#include "mdveltor/textutil.h"
#include "mdveltor/units.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// Per-call work of the sweeps, by atom number: atoms moved in the previous
// sweep and in the current one, the active flags and the inverse masses
// (taken once per call instead of at every correction; the same values).
struct SweepWork {
  std::vector<unsigned char> moved, update, active;
  std::vector<double> invmass;
};
SweepWork sweepwork;

void addConstraint(int a, int b, double dist) {
  if (ratlist.nrat >= kMaxRat) {
    logMessage(" SHAKEUP  --  Too many Distance Constraints; Increase MAXRAT");
    fatal();
  }
  ratlist.nrat += 1;
  ratlist.irat(1, ratlist.nrat) = a;
  ratlist.irat(2, ratlist.nrat) = b;
  ratlist.krat(ratlist.nrat) = dist;
}

// Ideal length of the bond between atoms a and b; 0 when they are not bonded.
double bondIdeal(int a, int b) {
  for (int k = 1; k <= links.nattached(a); ++k) {
    const int bond = atbonds.atombonds(k, a);
    if (bond < 1 || bond > bondlst.nbonds) continue;
    const int i = bondlst.bondatoms(1, bond), j = bondlst.bondatoms(2, bond);
    if ((i == a && j == b) || (i == b && j == a)) return bondlst.bondideal(bond);
  }
  return 0.0;
}

// Ideal length of the first bond of an atom.
double firstBondIdeal(int a) {
  const int bond = atbonds.atombonds(1, a);
  return bond >= 1 && bond <= bondlst.nbonds ? bondlst.bondideal(bond) : 0.0;
}

// The 1-3 distance across an angle from its two bond lengths.
double across(double b1, double b2, int angle) {
  return std::sqrt(b1 * b1 + b2 * b2 -
                   2.0 * b1 * b2 * std::cos(anglst.angleideal(angle) * units::kRadiansPerDegree));
}

// The three distances of a rigid triangle over angle i-j-k.
void addTriangle(int angle) {
  const int i = anglst.angleatoms(1, angle), j = anglst.angleatoms(2, angle), k = anglst.angleatoms(3, angle);
  const double b1 = firstBondIdeal(i), b2 = firstBondIdeal(k);
  addConstraint(i, j, b1);
  addConstraint(j, k, b2);
  addConstraint(i, k, across(b1, b2, angle));
}

bool optionIs(const std::string& word, const char* option) {
  return word.compare(0, std::char_traits<char>::length(option), option) == 0;
}

void addOption(const std::string& word) {
  if (optionIs(word, "BONDS")) {
    for (int b = 1; b <= bondlst.nbonds; ++b)
      addConstraint(bondlst.bondatoms(1, b), bondlst.bondatoms(2, b), bondlst.bondideal(b));
  } else if (optionIs(word, "ANGLES")) {
    for (int a = 1; a <= anglst.nangles; ++a) {
      const int i = anglst.angleatoms(1, a), j = anglst.angleatoms(2, a), k = anglst.angleatoms(3, a);
      addConstraint(i, k, across(bondIdeal(j, i), bondIdeal(j, k), a));
    }
  } else if (optionIs(word, "DIATOMIC")) {
    for (int b = 1; b <= bondlst.nbonds; ++b) {
      const int i = bondlst.bondatoms(1, b), j = bondlst.bondatoms(2, b);
      if (links.nattached(i) == 1 && links.nattached(j) == 1) addConstraint(i, j, bondlst.bondideal(b));
    }
  } else if (optionIs(word, "TRIATOMIC")) {
    for (int a = 1; a <= anglst.nangles; ++a) {
      const int i = anglst.angleatoms(1, a), j = anglst.angleatoms(2, a), k = anglst.angleatoms(3, a);
      if (links.nattached(i) + links.nattached(j) + links.nattached(k) == 4) addTriangle(a);
    }
  } else if (optionIs(word, "WATER")) {
    for (int a = 1; a <= anglst.nangles; ++a) {
      const int i = anglst.angleatoms(1, a), j = anglst.angleatoms(2, a), k = anglst.angleatoms(3, a);
      if (atprops.atomicnum(i) == 1 && atprops.atomicnum(j) == 8 && atprops.atomicnum(k) == 1) addTriangle(a);
    }
  } else {
    for (int b = 1; b <= bondlst.nbonds; ++b) {
      const int i = bondlst.bondatoms(1, b), j = bondlst.bondatoms(2, b);
      if (atprops.atomicnum(i) == 1 || atprops.atomicnum(j) == 1) addConstraint(i, j, bondlst.bondideal(b));
    }
  }
}

void addBond(const KeyLine& k) {
  rec::FreeReader r(k.rest());
  int a = 0, b = 0;
  r.read(a);
  r.read(b);
  if (r.status() != rec::FreeStatus::Complete || r.count() < 2) return;  // the line is ended
  if (a < 1 || a > atomxyz.n || b < 1 || b > atomxyz.n || a == b) {
    logMessage(" SHAKEUP  --  Improper Atom Pair in RATTLE-BOND Line");
    logLine(k.record);
    fatal();
  }
  double dist = 0.0;
  r.read(dist);  // optional; a value that cannot be read leaves 0
  if (dist == 0.0) dist = bondIdeal(a, b);
  if (dist == 0.0) {
    const double dx = atomxyz.x(b) - atomxyz.x(a), dy = atomxyz.y(b) - atomxyz.y(a),
                 dz = atomxyz.z(b) - atomxyz.z(a);
    dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  addConstraint(a, b, dist);
}

// A real value stored only when it reads cleanly.
void readReal(const KeyLine& k, double& value) {
  rec::FreeReader r(k.rest());
  double v = value;
  if (r.read(v) == rec::FreeStatus::Complete && r.count() >= 1) value = v;
}

inline void pairVector(int a, int b, int flag, double& dx, double& dy, double& dz) {
  dx = atomxyz.x(b) - atomxyz.x(a);
  dy = atomxyz.y(b) - atomxyz.y(a);
  dz = atomxyz.z(b) - atomxyz.z(a);
  if (flag != 0) boxImage(dx, dy, dz);  // nearest image in the box itself
}

// Inverse mass of an atom; inactive atoms hold still, as if infinitely heavy.
inline double inverseMass(int i) { return actlist.activeflag(i) != 0 ? 1.0 / atmass.mass(i) : 0.0; }

void startSweeps() {
  SweepWork& w = sweepwork;
  const std::size_t n = static_cast<std::size_t>(std::max(atomxyz.n, 0)) + 1;
  w.moved.assign(n, 0);
  w.update.assign(n, 0);
  w.active.assign(n, 0);
  w.invmass.assign(n, 0.0);
  for (int i = 1; i <= atomxyz.n; ++i) {
    w.active[i] = actlist.activeflag(i) != 0 ? 1 : 0;
    w.moved[i] = w.active[i];
    w.invmass[i] = inverseMass(i);
  }
}

// The atoms updated in this sweep are the moved ones of the next.
void endSweep() {
  SweepWork& w = sweepwork;
  w.moved.swap(w.update);
  std::fill(w.update.begin(), w.update.end(), 0);
}

[[noreturn]] void notSatisfied(const char* first) {
  logRecord(rec::Record().br().L(first).L(" not Satisfied"));
  prterr();
  fatal();
}

void reportSweeps(const char* text, int sweeps) {
  if (msgctl.debug != 0) logRecord(rec::Record().L(text).I(sweeps, 6).L(" Iterations"));
}

// The sweeps both RATTLE passes take: every constraint with a moved atom is
// offered to correct(c, a, b, xr, yr, zr) with its current pair vector b - a;
// correct returns whether it changed anything, and a sweep that changed
// nothing ends the pass. Only atoms moved in the last sweep are looked at
// again. Ends the run with failure when maxiter sweeps do not settle it.
template <class Correct>
void sweepConstraints(const char* failure, const char* met, Correct correct) {
  startSweeps();
  SweepWork& w = sweepwork;
  const unsigned char* active = w.active.data();
  int sweeps = 0;
  bool done = false;
  while (!done && sweeps < ratlist.maxiter) {
    ++sweeps;
    done = true;
    const unsigned char* moved = w.moved.data();
    unsigned char* update = w.update.data();
    for (int c = 1; c <= ratlist.nrat; ++c) {
      const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
      if ((moved[a] | moved[b]) == 0) continue;
      double xr, yr, zr;
      pairVector(a, b, ratlist.ratimage(c), xr, yr, zr);
      if (!correct(c, a, b, xr, yr, zr)) continue;
      done = false;
      update[a] |= active[a];
      update[b] |= active[b];
    }
    endSweep();
  }
  if (!done) notSatisfied(failure);
  reportSweeps(met, sweeps);
}

}  // namespace

void shakeup() {
  ratlist.nrat = 0;
  ratlist.use_rattle = 1;
  ratlist.rateps = 0.001;
  ratlist.maxiter = 100.0;
  forEachKeyLine([](const KeyLine& k) {
    if (k.is("RATITER")) {
      readReal(k, ratlist.maxiter);
    } else if (k.is("RATTOL")) {
      readReal(k, ratlist.rateps);
    } else if (k.is("RATTLE")) {
      char word[9];
      int next = k.next;
      gettext(k.record, word, next);
      std::string option(word, sizeof word);
      upcase(option);
      addOption(option);
    } else if (k.is("RATTLE-BOND")) {
      addBond(k);
    }
  });
  for (int c = 1; c <= ratlist.nrat; ++c) {
    const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
    ratlist.ratimage(c) = pbcbox.usebounds != 0 && molinfo.atommol(a) != molinfo.atommol(b) ? 1 : 0;
  }
  if (ratlist.nrat == 0) ratlist.use_rattle = 0;
}

void rattle(double dt, const Arr1<double, kMaxAtom>& xold, const Arr1<double, kMaxAtom>& yold,
            const Arr1<double, kMaxAtom>& zold) {
  const double tol2 = ratlist.rateps * ratlist.rateps;
  sweepConstraints(" RATTLE  --  Warning, Position Constraints", " RATTLE   --  Position Constraints met at",
                   [&](int c, int a, int b, double xr, double yr, double zr) {
                     const double d0 = ratlist.krat(c);
                     const double delta = d0 * d0 - (xr * xr + yr * yr + zr * zr);
                     if (std::fabs(delta) <= tol2) return false;
                     double xo = xold(b) - xold(a), yo = yold(b) - yold(a), zo = zold(b) - zold(a);
                     if (ratlist.ratimage(c) != 0) boxImage(xo, yo, zo);
                     const double ma = sweepwork.invmass[a], mb = sweepwork.invmass[b];
                     const double dot = xo * xr + yo * yr + zo * zr;
                     // No correction along the old pair vector can reach the distance (or
                     // both atoms are held still): the constraint cannot be met.
                     if ((ma + mb) * dot == 0.0) notSatisfied(" RATTLE  --  Warning, Position Constraints");
                     const double t = delta / (2.0 * (ma + mb) * dot);
                     atomxyz.x(a) -= ma * t * xo;
                     atomxyz.y(a) -= ma * t * yo;
                     atomxyz.z(a) -= ma * t * zo;
                     atomxyz.x(b) += mb * t * xo;
                     atomxyz.y(b) += mb * t * yo;
                     atomxyz.z(b) += mb * t * zo;
                     const double va = ma * t / dt, vb = mb * t / dt;
                     velacc.v(1, a) -= va * xo;
                     velacc.v(2, a) -= va * yo;
                     velacc.v(3, a) -= va * zo;
                     velacc.v(1, b) += vb * xo;
                     velacc.v(2, b) += vb * yo;
                     velacc.v(3, b) += vb * zo;
                     return true;
                   });
}

void rattle2(double dt) {
  const double eps = ratlist.rateps * ratlist.rateps / dt;
  const double w = 2.0 / (dt * units::kAmuA2PerPs2PerKcalPerMol);
  sweepConstraints(" RATTLE2  --  Warning, Velocity Constraints", " RATTLE2  --  Velocity Constraints met at",
                   [&](int c, int a, int b, double xr, double yr, double zr) {
                     const double xv = velacc.v(1, b) - velacc.v(1, a), yv = velacc.v(2, b) - velacc.v(2, a),
                                  zv = velacc.v(3, b) - velacc.v(3, a);
                     const double ma = sweepwork.invmass[a], mb = sweepwork.invmass[b];
                     const double d0 = ratlist.krat(c);
                     const double denom = (ma + mb) * d0 * d0;
                     if (denom == 0.0) return false;  // both atoms held still: nothing to correct
                     const double t = -(xr * xv + yr * yv + zr * zv) / denom;
                     if (std::fabs(t) <= eps) return false;
                     velacc.v(1, a) -= ma * t * xr;
                     velacc.v(2, a) -= ma * t * yr;
                     velacc.v(3, a) -= ma * t * zr;
                     velacc.v(1, b) += mb * t * xr;
                     velacc.v(2, b) += mb * t * yr;
                     velacc.v(3, b) += mb * t * zr;
                     virtens.vir(1) -= xr * xr * t * w;
                     virtens.vir(2) -= yr * yr * t * w;
                     virtens.vir(3) -= zr * zr * t * w;
                     return true;
                   });
}

}  // namespace mdveltor
