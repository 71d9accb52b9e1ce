#include <cmath>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/periodic.h"
#include "mdveltor/textutil.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

constexpr double kRadian = 0.017453292519943295;  // degrees to radians

// Per-call flags of the sweeps: atoms moved in the previous sweep and atoms
// moved in the current one.
struct Ratwork {
  Arr1<int, kMaxAtom> moved;
  Arr1<int, kMaxAtom> update;
};
MDV_BLOCK(Ratwork, ratwork);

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
  return std::sqrt(b1 * b1 + b2 * b2 - 2.0 * b1 * b2 * std::cos(anglst.angleideal(angle) * kRadian));
}

// The three distances of a rigid triangle over angle i-j-k.
void addTriangle(int angle) {
  const int i = anglst.angleatoms(1, angle), j = anglst.angleatoms(2, angle),
            k = anglst.angleatoms(3, angle);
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
      if (atprops.atomicnum(i) == 1 && atprops.atomicnum(j) == 8 && atprops.atomicnum(k) == 1)
        addTriangle(a);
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
inline double inverseMass(int i) {
  return actlist.activeflag(i) != 0 ? 1.0 / atmass.mass(i) : 0.0;
}

void startSweeps() {
  for (int i = 1; i <= atomxyz.n; ++i) {
    ratwork.moved(i) = actlist.activeflag(i) != 0 ? 1 : 0;
    ratwork.update(i) = 0;
  }
}

void endSweep() {
  for (int i = 1; i <= atomxyz.n; ++i) {
    ratwork.moved(i) = ratwork.update(i);
    ratwork.update(i) = 0;
  }
}

inline void markMoved(int a, int b) {
  if (actlist.activeflag(a) != 0) ratwork.update(a) = 1;
  if (actlist.activeflag(b) != 0) ratwork.update(b) = 1;
}

[[noreturn]] void notSatisfied(const char* first) {
  logRecord(rec::Record().br().L(first).L(" not Satisfied"));
  prterr();
  fatal();
}

void reportSweeps(const char* text, int sweeps) {
  if (msgctl.debug != 0) logRecord(rec::Record().L(text).I(sweeps, 6).L(" Iterations"));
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
  startSweeps();
  int sweeps = 0;
  bool done = false;
  while (!done && sweeps < ratlist.maxiter) {
    ++sweeps;
    done = true;
    for (int c = 1; c <= ratlist.nrat; ++c) {
      const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
      if (ratwork.moved(a) == 0 && ratwork.moved(b) == 0) continue;
      double xr, yr, zr;
      pairVector(a, b, ratlist.ratimage(c), xr, yr, zr);
      const double d0 = ratlist.krat(c);
      const double delta = d0 * d0 - (xr * xr + yr * yr + zr * zr);
      if (std::fabs(delta) <= tol2) continue;
      done = false;
      double xo = xold(b) - xold(a), yo = yold(b) - yold(a), zo = zold(b) - zold(a);
      if (ratlist.ratimage(c) != 0) boxImage(xo, yo, zo);
      const double ma = inverseMass(a), mb = inverseMass(b);
      const double dot = xo * xr + yo * yr + zo * zr;
      // No correction along the old pair vector can reach the distance (or
      // both atoms are held still): the constraint cannot be met.
      if ((ma + mb) * dot == 0.0) notSatisfied(" RATTLE  --  Warning, Position Constraints");
      markMoved(a, b);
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
    }
    endSweep();
  }
  if (!done) notSatisfied(" RATTLE  --  Warning, Position Constraints");
  reportSweeps(" RATTLE   --  Position Constraints met at", sweeps);
}

void rattle2(double dt) {
  const double eps = ratlist.rateps * ratlist.rateps / dt;
  const double w = 2.0 / (dt * 418.4);
  startSweeps();
  int sweeps = 0;
  bool done = false;
  while (!done && sweeps < ratlist.maxiter) {
    ++sweeps;
    done = true;
    for (int c = 1; c <= ratlist.nrat; ++c) {
      const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
      if (ratwork.moved(a) == 0 && ratwork.moved(b) == 0) continue;
      double xr, yr, zr;
      pairVector(a, b, ratlist.ratimage(c), xr, yr, zr);
      const double xv = velacc.v(1, b) - velacc.v(1, a), yv = velacc.v(2, b) - velacc.v(2, a),
                   zv = velacc.v(3, b) - velacc.v(3, a);
      const double ma = inverseMass(a), mb = inverseMass(b);
      const double d0 = ratlist.krat(c);
      const double denom = (ma + mb) * d0 * d0;
      if (denom == 0.0) continue;  // both atoms held still: nothing to correct
      const double t = -(xr * xv + yr * yv + zr * zv) / denom;
      if (std::fabs(t) <= eps) continue;
      done = false;
      markMoved(a, b);
      velacc.v(1, a) -= ma * t * xr;
      velacc.v(2, a) -= ma * t * yr;
      velacc.v(3, a) -= ma * t * zr;
      velacc.v(1, b) += mb * t * xr;
      velacc.v(2, b) += mb * t * yr;
      velacc.v(3, b) += mb * t * zr;
      virtens.vir(1) -= xr * xr * t * w;
      virtens.vir(2) -= yr * yr * t * w;
      virtens.vir(3) -= zr * zr * t * w;
    }
    endSweep();
  }
  if (!done) notSatisfied(" RATTLE2  --  Warning, Velocity Constraints");
  reportSweeps(" RATTLE2  --  Velocity Constraints met at", sweeps);
}

}  // namespace mdveltor
