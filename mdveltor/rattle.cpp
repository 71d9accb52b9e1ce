#include <algorithm>
#include <cmath>
#include <cstring>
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

[[noreturn]] void notSatisfied(const char* first) {
  logRecord(rec::Record().br().L(first).L(" not Satisfied"));
  prterr();
  fatal();
}

void reportSweeps(const char* text, int sweeps) {
  if (msgctl.debug != 0) logRecord(rec::Record().L(text).I(sweeps, 6).L(" Iterations"));
}

// The constraints split into rigid triangles and the rest. A triangle is
// three constraints next to each other in the list over three atoms that no
// other constraint touches, none taken through the image (a rigid water):
// its sweeps touch nothing else, so each triangle is swept to the end on its
// own, in registers, several triangles side by side in the lanes of one
// block. Its corners are renamed so that its constraints are, in list order,
// corners 0-1, 1-2 and 0-2; a pair vector taken the other way round only
// changes sign, which changes no correction, so every triangle sees exactly
// the arithmetic of a sweep over the whole list. The rest is swept over the
// list as a whole; no constraint of it shares an atom with a triangle.
// Two lanes per vector (the baseline's width), several vectors per block so
// that the independent triangles overlap in the processor.
typedef double v2 __attribute__((vector_size(16)));
typedef long long m2 __attribute__((vector_size(16)));  // lane mask: all bits set where true
constexpr int kVec = 4;
constexpr int kLanes = 2 * kVec;  // triangles per block
constexpr int kPair[3][2] = {{0, 1}, {1, 2}, {0, 2}};

// y where the mask is set, +0 elsewhere. x - masked(f, y) is exactly x where
// the mask is clear, -0 included; a sum x + y is taken as x - masked(f, -y).
inline v2 masked(m2 f, v2 y) { return (v2)((m2)y & f); }
// |x| <= limit per lane, false for NaN, as std::fabs(x) <= limit.
inline m2 within(v2 x, v2 limit) { return (v2)((m2)x & 0x7fffffffffffffffLL) <= limit; }

bool anyLane(const m2 (&m)[kVec]) {
  m2 r = {};
  for (int q = 0; q < kVec; ++q) r |= m[q];
  return (r[0] | r[1]) != 0;
}

struct Triangle {
  int first;    // the first of its three constraints
  int atom[3];  // the corners
};

struct Plan {
  std::vector<Triangle> triangles;
  std::vector<int> rest;                             // the other constraints, in list order
  std::vector<int> degree;                           // by atom: constraints it is in
  std::vector<double> invmass;                       // by atom
  std::vector<unsigned char> moved, update, active;  // by atom, the rest's sweeps
};
Plan plan;

// Splits the list as it stands and takes the inverse masses and active flags
// (the same values as taken at every correction).
void makePlan() {
  Plan& p = plan;
  const int n = std::max(atomxyz.n, 0);
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  p.triangles.clear();
  p.rest.clear();
  p.degree.assign(size, 0);
  p.invmass.assign(size, 0.0);
  p.active.assign(size, 0);
  for (int i = 1; i <= n; ++i) {
    p.active[i] = actlist.activeflag(i) != 0 ? 1 : 0;
    p.invmass[i] = inverseMass(i);
  }
  for (int c = 1; c <= ratlist.nrat; ++c) {
    p.degree[ratlist.irat(1, c)] += 1;
    p.degree[ratlist.irat(2, c)] += 1;
  }
  int c = 1;
  while (c <= ratlist.nrat) {
    if (c + 2 <= ratlist.nrat && ratlist.ratimage(c) == 0 && ratlist.ratimage(c + 1) == 0 &&
        ratlist.ratimage(c + 2) == 0) {
      const int p0 = ratlist.irat(1, c), q0 = ratlist.irat(2, c);
      const int p1 = ratlist.irat(1, c + 1), q1 = ratlist.irat(2, c + 1);
      const int p2 = ratlist.irat(1, c + 2), q2 = ratlist.irat(2, c + 2);
      // Corner 1 is the atom the first two constraints share.
      int s0 = 0, s1 = 0, s2 = 0;
      if (p0 == p1 || p0 == q1) {
        s1 = p0, s0 = q0;
      } else if (q0 == p1 || q0 == q1) {
        s1 = q0, s0 = p0;
      }
      if (s1 != 0) s2 = p1 == s1 ? q1 : p1;
      if (s1 != 0 && s0 != s1 && s2 != s0 && s2 != s1 && ((p2 == s0 && q2 == s2) || (p2 == s2 && q2 == s0)) &&
          p.degree[s0] == 2 && p.degree[s1] == 2 && p.degree[s2] == 2) {
        p.triangles.push_back({c, {s0, s1, s2}});
        c += 3;
        continue;
      }
    }
    p.rest.push_back(c);
    ++c;
  }
}

// One block of triangles taken out of the atom arrays, lane l in element
// l % 2 of vector l / 2. Lanes past the last triangle have no active corner
// and never correct.
struct Block {
  v2 x[3][3][kVec];  // corner, axis
  v2 v[3][3][kVec];
  v2 m[3][kVec];    // inverse masses
  m2 act[3][kVec];  // active corners
  v2 d0[3][kVec];   // constraint lengths
  int atom[3][kLanes];
  int lanes;
};

void loadBlock(Block& k, std::size_t first) {
  const Plan& p = plan;
  k.lanes = static_cast<int>(std::min<std::size_t>(kLanes, p.triangles.size() - first));
  for (int l = 0; l < kLanes; ++l) {
    const int q = l / 2, e = l % 2;
    const bool real = l < k.lanes;
    const Triangle* t = real ? &p.triangles[first + static_cast<std::size_t>(l)] : nullptr;
    for (int s = 0; s < 3; ++s) {
      const int i = real ? t->atom[s] : 0;
      k.atom[s][l] = i;
      k.x[s][0][q][e] = real ? atomxyz.x(i) : 0.0;
      k.x[s][1][q][e] = real ? atomxyz.y(i) : 0.0;
      k.x[s][2][q][e] = real ? atomxyz.z(i) : 0.0;
      for (int j = 0; j < 3; ++j) k.v[s][j][q][e] = real ? velacc.v(j + 1, i) : 0.0;
      k.m[s][q][e] = real ? p.invmass[i] : 0.0;
      k.act[s][q][e] = real && p.active[i] != 0 ? -1 : 0;
      k.d0[s][q][e] = real ? ratlist.krat(t->first + s) : 0.0;
    }
  }
}

void storeBlock(const Block& k, bool positions) {
  for (int l = 0; l < k.lanes; ++l) {
    const int q = l / 2, e = l % 2;
    for (int s = 0; s < 3; ++s) {
      const int i = k.atom[s][l];
      if (positions) {
        atomxyz.x(i) = k.x[s][0][q][e];
        atomxyz.y(i) = k.x[s][1][q][e];
        atomxyz.z(i) = k.x[s][2][q][e];
      }
      for (int j = 0; j < 3; ++j) velacc.v(j + 1, i) = k.v[s][j][q][e];
    }
  }
}

// The sweeps of one block of triangles for the positions: each lane's
// corrections in its own list order, a lane without a correction in a sweep
// done (its corners no longer moved, it corrects nothing after). Returns the
// sweeps taken or -1 when maxiter did not settle every lane; collapsed is
// set when a correction had no direction to take (that lane is left as it
// was). o holds the old pair vectors.
int positionBlock(Block& k, const v2 (&o)[3][3][kVec], double dt, double tol2, bool& collapsed) {
  const v2 zero = {}, tol2v = zero + tol2, dtv = zero + dt;
  v2 msum[3][kVec], d2[3][kVec], s2[3][kVec];
  m2 moved[3][kVec];
  for (int c = 0; c < 3; ++c)
    for (int q = 0; q < kVec; ++q) {
      msum[c][q] = k.m[kPair[c][0]][q] + k.m[kPair[c][1]][q];
      s2[c][q] = 2.0 * msum[c][q];
      d2[c][q] = k.d0[c][q] * k.d0[c][q];
      moved[c][q] = k.act[c][q];
    }
  // Held in locals, indexed by constants once the loops are unrolled, so
  // that they can stay in registers.
  v2 x[3][3][kVec], v[3][3][kVec];
  std::memcpy(x, k.x, sizeof x);
  std::memcpy(v, k.v, sizeof v);
  int sweeps = 0;
  bool done = false;
  while (!done && sweeps < ratlist.maxiter) {
    ++sweeps;
    m2 update[3][kVec] = {}, any[kVec] = {}, bad[kVec] = {};
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const int a = kPair[c][0], b = kPair[c][1];
#pragma GCC unroll 4
      for (int q = 0; q < kVec; ++q) {
        const v2 xr = x[b][0][q] - x[a][0][q], yr = x[b][1][q] - x[a][1][q], zr = x[b][2][q] - x[a][2][q];
        const v2 delta = d2[c][q] - (xr * xr + yr * yr + zr * zr);
        const v2 xo = o[c][0][q], yo = o[c][1][q], zo = o[c][2][q];
        const v2 dot = xo * xr + yo * yr + zo * zr;
        const v2 t = delta / (s2[c][q] * dot);
        const m2 wanted = (moved[a][q] | moved[b][q]) & ~within(delta, tol2v);
        // No correction along the old pair vector can reach the distance (or
        // both atoms are held still): the constraint cannot be met.
        const m2 none = wanted & (msum[c][q] * dot == zero);
        const m2 fix = wanted & ~none;
        bad[q] |= none;
        any[q] |= fix;
        const v2 ta = k.m[a][q] * t, tb = -(k.m[b][q] * t);
        x[a][0][q] -= masked(fix, ta * xo);
        x[a][1][q] -= masked(fix, ta * yo);
        x[a][2][q] -= masked(fix, ta * zo);
        x[b][0][q] -= masked(fix, tb * xo);
        x[b][1][q] -= masked(fix, tb * yo);
        x[b][2][q] -= masked(fix, tb * zo);
        const v2 va = ta / dtv, vb = tb / dtv;
        v[a][0][q] -= masked(fix, va * xo);
        v[a][1][q] -= masked(fix, va * yo);
        v[a][2][q] -= masked(fix, va * zo);
        v[b][0][q] -= masked(fix, vb * xo);
        v[b][1][q] -= masked(fix, vb * yo);
        v[b][2][q] -= masked(fix, vb * zo);
        update[a][q] |= fix & k.act[a][q];
        update[b][q] |= fix & k.act[b][q];
      }
    }
    if (anyLane(bad)) {
      collapsed = true;
      break;
    }
    for (int s = 0; s < 3; ++s)
      for (int q = 0; q < kVec; ++q) moved[s][q] = update[s][q];
    done = !anyLane(any);
  }
  std::memcpy(k.x, x, sizeof x);
  std::memcpy(k.v, v, sizeof v);
  return done && !collapsed ? sweeps : -1;
}

// Sweep counts of the two parts: the larger is the count of the list as a
// whole (each part stops once it settles, and a whole-list sweep is the
// same for each part). -1 in either: not settled.
int combinedSweeps(int rest, int triangles) {
  if (rest < 0 || triangles < 0) return -1;
  const int sweeps = std::max(rest, triangles);
  if (sweeps > 0) return sweeps;
  return 0 < ratlist.maxiter ? 1 : -1;  // an empty list settles in its first sweep
}

// Virial terms of the velocity pass recorded per sweep, summed afterwards
// in the order a sweep over the whole list takes them (the order of the
// additions fixes the bits of the sum).
struct VirialTerms {
  // Triangles: per sweep, per block, constraint and vector, t and the lanes
  // it was applied in (a sweep's entries side by side, as they are summed);
  // per block the squared pair vector components.
  struct Entry {
    v2 t;
    m2 applied;
  };
  std::vector<std::vector<Entry>> bySweep;
  std::vector<v2> square;   // per block, constraint, axis and vector
  std::vector<int> sweeps;  // per block
  std::size_t blocks = 0;
  // The rest: per sweep, the constraints corrected with their terms.
  struct Term {
    int c;
    double x, y, z;
  };
  std::vector<Term> rest;
  std::vector<std::size_t> restSweep;  // start of each sweep's terms
};
VirialTerms virial;
constexpr std::size_t kSweepTerms = 3 * kVec;   // entries per block and sweep
constexpr std::size_t kSquares = 3 * 3 * kVec;  // squares per block

// The sweeps of one block of triangles for the velocities, as positionBlock,
// with the velocity corrections' t recorded for the virial.
int velocityBlock(Block& k, std::size_t block, double eps, VirialTerms& vt) {
  const v2 zero = {}, epsv = zero + eps;
  v2 r[3][3][kVec], den[3][kVec];
  m2 moved[3][kVec];
  for (int c = 0; c < 3; ++c) {
    const int a = kPair[c][0], b = kPair[c][1];
    for (int q = 0; q < kVec; ++q) {
      for (int j = 0; j < 3; ++j) r[c][j][q] = k.x[b][j][q] - k.x[a][j][q];
      den[c][q] = (k.m[a][q] + k.m[b][q]) * k.d0[c][q] * k.d0[c][q];
      moved[c][q] = k.act[c][q];
    }
  }
  const std::size_t sq = vt.square.size();
  vt.square.resize(sq + kSquares);
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 3; ++j)
      for (int q = 0; q < kVec; ++q)
        vt.square[sq + static_cast<std::size_t>((c * 3 + j) * kVec + q)] = r[c][j][q] * r[c][j][q];
  // Held in locals, indexed by constants once the loops are unrolled, so
  // that they can stay in registers.
  v2 v[3][3][kVec];
  std::memcpy(v, k.v, sizeof v);
  int sweeps = 0;
  bool done = false;
  while (!done && sweeps < ratlist.maxiter) {
    ++sweeps;
    m2 update[3][kVec] = {}, any[kVec] = {};
    if (vt.bySweep.size() < static_cast<std::size_t>(sweeps)) vt.bySweep.emplace_back();
    std::vector<VirialTerms::Entry>& entries = vt.bySweep[static_cast<std::size_t>(sweeps) - 1];
    if (entries.size() < vt.blocks * kSweepTerms) entries.resize(vt.blocks * kSweepTerms);
    VirialTerms::Entry* out = &entries[block * kSweepTerms];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const int a = kPair[c][0], b = kPair[c][1];
#pragma GCC unroll 4
      for (int q = 0; q < kVec; ++q) {
        const v2 xr = r[c][0][q], yr = r[c][1][q], zr = r[c][2][q];
        const v2 xv = v[b][0][q] - v[a][0][q], yv = v[b][1][q] - v[a][1][q], zv = v[b][2][q] - v[a][2][q];
        const v2 t = -(xr * xv + yr * yv + zr * zv) / den[c][q];
        const m2 fix = (moved[a][q] | moved[b][q]) & (den[c][q] != zero) & ~within(t, epsv);
        const v2 ta = k.m[a][q] * t, tb = -(k.m[b][q] * t);
        v[a][0][q] -= masked(fix, ta * xr);
        v[a][1][q] -= masked(fix, ta * yr);
        v[a][2][q] -= masked(fix, ta * zr);
        v[b][0][q] -= masked(fix, tb * xr);
        v[b][1][q] -= masked(fix, tb * yr);
        v[b][2][q] -= masked(fix, tb * zr);
        update[a][q] |= fix & k.act[a][q];
        update[b][q] |= fix & k.act[b][q];
        any[q] |= fix;
        out[c * kVec + q] = {t, fix};
      }
    }
    for (int s = 0; s < 3; ++s)
      for (int q = 0; q < kVec; ++q) moved[s][q] = update[s][q];
    done = !anyLane(any);
  }
  std::memcpy(k.v, v, sizeof v);
  return done ? sweeps : -1;
}

// Adds the recorded terms to the virial, sweep by sweep, each sweep in list
// order: the triangles and the rest merged by their constraint numbers.
void addVirial(const VirialTerms& vt, double w, int sweeps) {
  const Plan& p = plan;
  const std::size_t nblocks = vt.sweeps.size();
  double sx = virtens.vir(1), sy = virtens.vir(2), sz = virtens.vir(3);
  for (int s = 1; s <= sweeps; ++s) {
    std::size_t r = 0, rend = 0;
    if (static_cast<std::size_t>(s) < vt.restSweep.size()) {
      r = vt.restSweep[static_cast<std::size_t>(s) - 1];
      rend = vt.restSweep[static_cast<std::size_t>(s)];
    }
    const VirialTerms::Entry* entries =
        s <= static_cast<int>(vt.bySweep.size()) ? vt.bySweep[s - 1].data() : nullptr;
    for (std::size_t b = 0; b < nblocks; ++b) {
      if (vt.sweeps[b] < s) continue;
      const VirialTerms::Entry* entry = entries + b * kSweepTerms;
      const v2* square = &vt.square[b * kSquares];
      const std::size_t firstTri = b * kLanes;
      const int lanes = static_cast<int>(std::min<std::size_t>(kLanes, p.triangles.size() - firstTri));
      for (int l = 0; l < lanes; ++l) {
        const int q = l / 2, e = l % 2;
        for (; r < rend && vt.rest[r].c < p.triangles[firstTri + static_cast<std::size_t>(l)].first; ++r) {
          sx -= vt.rest[r].x;
          sy -= vt.rest[r].y;
          sz -= vt.rest[r].z;
        }
        for (int c = 0; c < 3; ++c) {
          const VirialTerms::Entry& en = entry[c * kVec + q];
          if (en.applied[e] == 0) continue;
          const double t = en.t[e];
          sx -= square[(c * 3 + 0) * kVec + q][e] * t * w;
          sy -= square[(c * 3 + 1) * kVec + q][e] * t * w;
          sz -= square[(c * 3 + 2) * kVec + q][e] * t * w;
        }
      }
    }
    for (; r < rend; ++r) {
      sx -= vt.rest[r].x;
      sy -= vt.rest[r].y;
      sz -= vt.rest[r].z;
    }
  }
  virtens.vir(1) = sx;
  virtens.vir(2) = sy;
  virtens.vir(3) = sz;
}

// The sweeps of the rest of the list: every constraint with a moved atom is
// offered to correct(c, a, b, xr, yr, zr) with its current pair vector
// b - a; correct returns whether it changed anything, and a sweep that
// changed nothing ends the pass. Only atoms moved in the last sweep are
// looked at again; sweep(s) is called before sweep s. Returns the sweeps
// taken, 0 without such constraints, or -1 when maxiter sweeps did not
// settle them.
template <class Correct, class Sweep>
int sweepRest(Correct correct, Sweep sweep) {
  Plan& p = plan;
  if (p.rest.empty()) return 0;
  const std::size_t size = p.active.size();
  p.moved.assign(p.active.begin(), p.active.end());
  p.update.assign(size, 0);
  const unsigned char* active = p.active.data();
  int sweeps = 0;
  bool done = false;
  while (!done && sweeps < ratlist.maxiter) {
    ++sweeps;
    sweep(sweeps);
    done = true;
    const unsigned char* moved = p.moved.data();
    unsigned char* update = p.update.data();
    for (const int c : p.rest) {
      const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
      if ((moved[a] | moved[b]) == 0) continue;
      double xr, yr, zr;
      pairVector(a, b, ratlist.ratimage(c), xr, yr, zr);
      if (!correct(c, a, b, xr, yr, zr)) continue;
      done = false;
      update[a] |= active[a];
      update[b] |= active[b];
    }
    // The atoms updated in this sweep are the moved ones of the next; only
    // the atoms of these constraints can have been set.
    p.moved.swap(p.update);
    for (const int c : p.rest) {
      p.update[ratlist.irat(1, c)] = 0;
      p.update[ratlist.irat(2, c)] = 0;
    }
  }
  return done ? sweeps : -1;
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
  static const char* const failure = " RATTLE  --  Warning, Position Constraints";
  const double tol2 = ratlist.rateps * ratlist.rateps;
  makePlan();
  const Plan& p = plan;
  int triSweeps = 0;
  bool settled = true;
  Block k;
  v2 o[3][3][kVec];  // old pair vectors
  for (std::size_t first = 0; first < p.triangles.size(); first += kLanes) {
    loadBlock(k, first);
    for (int c = 0; c < 3; ++c)
      for (int l = 0; l < kLanes; ++l) {
        const int a = k.atom[kPair[c][0]][l], b = k.atom[kPair[c][1]][l];
        const bool real = l < k.lanes;
        o[c][0][l / 2][l % 2] = real ? xold(b) - xold(a) : 0.0;
        o[c][1][l / 2][l % 2] = real ? yold(b) - yold(a) : 0.0;
        o[c][2][l / 2][l % 2] = real ? zold(b) - zold(a) : 0.0;
      }
    bool collapsed = false;
    const int sweeps = positionBlock(k, o, dt, tol2, collapsed);
    storeBlock(k, true);
    if (collapsed) notSatisfied(failure);
    if (sweeps < 0) settled = false;
    triSweeps = std::max(triSweeps, sweeps);
  }
  const int restSweeps = sweepRest(
      [&](int c, int a, int b, double xr, double yr, double zr) {
        const double d0 = ratlist.krat(c);
        const double delta = d0 * d0 - (xr * xr + yr * yr + zr * zr);
        if (std::fabs(delta) <= tol2) return false;
        double xo = xold(b) - xold(a), yo = yold(b) - yold(a), zo = zold(b) - zold(a);
        if (ratlist.ratimage(c) != 0) boxImage(xo, yo, zo);
        const double ma = plan.invmass[a], mb = plan.invmass[b];
        const double dot = xo * xr + yo * yr + zo * zr;
        // No correction along the old pair vector can reach the distance (or
        // both atoms are held still): the constraint cannot be met.
        if ((ma + mb) * dot == 0.0) notSatisfied(failure);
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
      },
      [](int) {});
  const int sweeps = combinedSweeps(restSweeps, settled ? triSweeps : -1);
  if (sweeps < 0) notSatisfied(failure);
  reportSweeps(" RATTLE   --  Position Constraints met at", sweeps);
}

void rattle2(double dt) {
  static const char* const failure = " RATTLE2  --  Warning, Velocity Constraints";
  const double eps = ratlist.rateps * ratlist.rateps / dt;
  const double w = 2.0 / (dt * units::kAmuA2PerPs2PerKcalPerMol);
  makePlan();
  const Plan& p = plan;
  VirialTerms& vt = virial;
  vt.blocks = (p.triangles.size() + kLanes - 1) / kLanes;
  vt.square.clear();
  vt.sweeps.clear();
  vt.rest.clear();
  vt.restSweep.clear();
  int triSweeps = 0;
  bool settled = true;
  Block k;
  for (std::size_t first = 0; first < p.triangles.size(); first += kLanes) {
    loadBlock(k, first);
    const int sweeps = velocityBlock(k, first / kLanes, eps, vt);
    // A block that did not settle took maxiter sweeps.
    vt.sweeps.push_back(sweeps < 0 ? static_cast<int>(std::min<double>(ratlist.maxiter, vt.bySweep.size()))
                                   : sweeps);
    storeBlock(k, false);
    if (sweeps < 0) settled = false;
    triSweeps = std::max(triSweeps, sweeps);
  }
  const int restSweeps = sweepRest(
      [&](int c, int a, int b, double xr, double yr, double zr) {
        const double xv = velacc.v(1, b) - velacc.v(1, a), yv = velacc.v(2, b) - velacc.v(2, a),
                     zv = velacc.v(3, b) - velacc.v(3, a);
        const double ma = plan.invmass[a], mb = plan.invmass[b];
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
        vt.rest.push_back({c, xr * xr * t * w, yr * yr * t * w, zr * zr * t * w});
        return true;
      },
      [&](int) { vt.restSweep.push_back(vt.rest.size()); });
  vt.restSweep.push_back(vt.rest.size());
  const int sweeps = combinedSweeps(restSweeps, settled ? triSweeps : -1);
  // The virial of the sweeps taken, also when they did not settle.
  int taken = std::max(restSweeps < 0 ? static_cast<int>(vt.restSweep.size()) - 1 : restSweeps, triSweeps);
  for (const int s : vt.sweeps) taken = std::max(taken, s);
  addVirial(vt, w, taken);
  if (sweeps < 0) notSatisfied(failure);
  reportSweeps(" RATTLE2  --  Velocity Constraints met at", sweeps);
}

}  // namespace mdveltor
