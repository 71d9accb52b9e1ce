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
#include "mdveltor/rattlek.h"
#include "mdveltor/simdisa.h"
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
// own, kLanes triangles side by side in the vector kernels of rattlek.h.
// Its corners are renamed so that its constraints are, in list order,
// corners 0-1, 1-2 and 0-2; a pair vector taken the other way round only
// changes sign, which changes no correction, so every triangle sees exactly
// the arithmetic of a sweep over the whole list. The rest is swept over the
// list as a whole; no constraint of it shares an atom with a triangle.
using rattlek::kLanes;
constexpr int kPair[3][2] = {{0, 1}, {1, 2}, {0, 2}};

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

// What a plan is made of, as it was when the plan was made: the masses, the
// active flags and the list's pairs and image flags, byte for byte. While
// they stay the plan stays, and a pass does not make it again.
struct PlanInputs {
  std::vector<unsigned char> mass, active, pairs, image;
  bool made = false;
};
PlanInputs planInputs;

// Whether the bytes at p are the ones kept; keepBytes keeps them.
bool sameBytes(const std::vector<unsigned char>& kept, const void* p, std::size_t bytes) {
  return kept.size() == bytes && (bytes == 0 || std::memcmp(kept.data(), p, bytes) == 0);
}
void keepBytes(std::vector<unsigned char>& kept, const void* p, std::size_t bytes) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  kept.assign(b, b + bytes);
}

// The sizes of the inputs in bytes: the atoms' masses and flags by atom,
// the list's pairs and image flags.
struct InputBytes {
  std::size_t atoms, pairs, image;
};
InputBytes inputBytes() {
  const std::size_t n = static_cast<std::size_t>(std::max(atomxyz.n, 0));
  const std::size_t m = static_cast<std::size_t>(std::max(ratlist.nrat, 0));
  return {n, 2 * m * sizeof(int), m * sizeof(int)};  // atoms: a count, to be scaled
}

bool planStands() {
  const PlanInputs& k = planInputs;
  const InputBytes b = inputBytes();
  return k.made && sameBytes(k.mass, atmass.mass.data(), b.atoms * sizeof(double)) &&
         sameBytes(k.active, actlist.activeflag.data(), b.atoms * sizeof(int)) &&
         sameBytes(k.pairs, ratlist.irat.col(1), b.pairs) &&
         sameBytes(k.image, ratlist.ratimage.data(), b.image);
}

void keepPlanInputs() {
  PlanInputs& k = planInputs;
  const InputBytes b = inputBytes();
  keepBytes(k.mass, atmass.mass.data(), b.atoms * sizeof(double));
  keepBytes(k.active, actlist.activeflag.data(), b.atoms * sizeof(int));
  keepBytes(k.pairs, ratlist.irat.col(1), b.pairs);
  keepBytes(k.image, ratlist.ratimage.data(), b.image);
  k.made = true;
}

// Splits the list as it stands and takes the inverse masses and active flags
// (the same values as taken at every correction).
void makePlan() {
  if (planStands()) return;
  keepPlanInputs();
  Plan& p = plan;
  const int n = std::max(atomxyz.n, 0);
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  p.triangles.clear();
  p.rest.clear();
  p.degree.assign(size, 0);
  p.invmass.assign(size, 0.0);
  p.active.assign(size, 0);
  // Through plain pointers: a store through the vectors' own would have
  // their data pointers read again for every atom.
  unsigned char* const active = p.active.data();
  double* const invmass = p.invmass.data();
  int* const degree = p.degree.data();
  for (int i = 1; i <= n; ++i) {
    active[i] = actlist.activeflag(i) != 0 ? 1 : 0;
    invmass[i] = inverseMass(i);
  }
  for (int c = 1; c <= ratlist.nrat; ++c) {
    degree[ratlist.irat(1, c)] += 1;
    degree[ratlist.irat(2, c)] += 1;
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

// Every constraint swept over the list as a whole.
void planAllAsRest() {
  Plan& p = plan;
  planInputs.made = false;  // the split is undone: the next pass splits again
  p.triangles.clear();
  p.rest.clear();
  for (int c = 1; c <= ratlist.nrat; ++c) p.rest.push_back(c);
}

// Triangles first, first + 1, ... (at most kLanes) into a block; returns
// how many. Lanes past them have no active corner and never correct.
template <bool kFull>
void loadLanes(rattlek::Block& k, std::size_t first, int lanes) {
  const Plan& p = plan;
  const double* const invmass = p.invmass.data();
  const unsigned char* const active = p.active.data();
  for (int l = 0; l < kLanes; ++l) {
    const bool real = kFull || l < lanes;
    const Triangle* t = real ? &p.triangles[first + static_cast<std::size_t>(l)] : nullptr;
    for (int s = 0; s < 3; ++s) {
      const int i = real ? t->atom[s] : 0;
      k.x[s][0][l] = real ? atomxyz.x(i) : 0.0;
      k.x[s][1][l] = real ? atomxyz.y(i) : 0.0;
      k.x[s][2][l] = real ? atomxyz.z(i) : 0.0;
      for (int j = 0; j < 3; ++j) k.v[s][j][l] = real ? velacc.v(j + 1, i) : 0.0;
      k.m[s][l] = real ? invmass[i] : 0.0;
      k.act[s][l] = k.moved[s][l] = real && active[i] != 0 ? -1 : 0;
      k.d0[s][l] = real ? ratlist.krat(t->first + s) : 0.0;
    }
  }
}

int loadBlock(rattlek::Block& k, std::size_t first) {
  const int lanes = static_cast<int>(std::min<std::size_t>(kLanes, plan.triangles.size() - first));
  // Every block but perhaps the last is full: its lanes need no test.
  if (lanes == kLanes)
    loadLanes<true>(k, first, lanes);
  else
    loadLanes<false>(k, first, lanes);
  return lanes;
}

void storeBlock(const rattlek::Block& k, std::size_t first, bool positions) {
  const Plan& p = plan;
  const int lanes = static_cast<int>(std::min<std::size_t>(kLanes, p.triangles.size() - first));
  for (int l = 0; l < lanes; ++l) {
    const Triangle& t = p.triangles[first + static_cast<std::size_t>(l)];
    for (int s = 0; s < 3; ++s) {
      const int i = t.atom[s];
      if (positions) {
        atomxyz.x(i) = k.x[s][0][l];
        atomxyz.y(i) = k.x[s][1][l];
        atomxyz.z(i) = k.x[s][2][l];
      }
      for (int j = 0; j < 3; ++j) velacc.v(j + 1, i) = k.v[s][j][l];
    }
  }
}

// Sweeps the triangles' positions block by block. Returns the sweeps the
// slowest took, -1 when one did not settle; ends the run when a correction
// had no direction to take.
int positionTriangles(double dt, double tol2, const Arr1<double, kMaxAtom>& xold,
                      const Arr1<double, kMaxAtom>& yold, const Arr1<double, kMaxAtom>& zold,
                      const char* failure) {
  const Plan& p = plan;
  const rattlek::Positions kernel = rattlek::positions();
  rattlek::Block k;
  int most = 0;
  bool settled = true;
  for (std::size_t first = 0; first < p.triangles.size(); first += kLanes) {
    const int lanes = loadBlock(k, first);
    for (int c = 0; c < 3; ++c)
      for (int l = 0; l < kLanes; ++l) {
        const bool real = l < lanes;
        const Triangle* t = real ? &p.triangles[first + static_cast<std::size_t>(l)] : nullptr;
        const int a = real ? t->atom[kPair[c][0]] : 0, b = real ? t->atom[kPair[c][1]] : 0;
        k.o[c][0][l] = real ? xold(b) - xold(a) : 0.0;
        k.o[c][1][l] = real ? yold(b) - yold(a) : 0.0;
        k.o[c][2][l] = real ? zold(b) - zold(a) : 0.0;
      }
    int state = 0;
    const int sweeps = kernel(k, dt, tol2, ratlist.maxiter, state);
    storeBlock(k, first, true);
    if (state == 2) notSatisfied(failure);
    if (state != 0) settled = false;
    most = std::max(most, sweeps);
  }
  return settled ? most : -1;
}

// The velocity pass over the triangles in rounds of kRound sweeps: every
// block not yet settled takes the round's sweeps, recording its corrections,
// then the round's virial terms are summed sweep by sweep, each sweep in
// list order (the order of a sweep over the whole list, which fixes the
// bits of the sums). The records never hold more than one round: a round
// short enough for them to stay in the processor's caches.
constexpr int kRound = 8;

struct VelocityWork {
  std::vector<rattlek::Block> blocks;
  std::vector<int> taken;  // per block: sweeps in this round
  std::vector<unsigned char> done;
  std::vector<std::vector<rattlek::Sweep>> rows;  // per sweep of the round, per block
  std::vector<rattlek::Sweep*> ptrs;
};
VelocityWork velocitywork;

// The sweeps the loop "while (!done && sweeps < maxiter)" may take.
long long allowedSweeps() {
  const double m = ratlist.maxiter;
  if (!(m > 0)) return 0;
  return m >= 1e15 ? static_cast<long long>(1e15) : static_cast<long long>(std::ceil(m));
}

int velocityTriangles(double eps, double w) {
  const Plan& p = plan;
  VelocityWork& vw = velocitywork;
  const rattlek::Velocities kernel = rattlek::velocities();
  const std::size_t nblocks = (p.triangles.size() + kLanes - 1) / kLanes;
  vw.blocks.resize(nblocks);
  vw.taken.assign(nblocks, 0);
  vw.done.assign(nblocks, 0);
  vw.rows.resize(kRound);
  for (std::vector<rattlek::Sweep>& r : vw.rows) r.resize(nblocks);
  vw.ptrs.resize(kRound);
  for (std::size_t b = 0; b < nblocks; ++b) (void)loadBlock(vw.blocks[b], b * kLanes);
  const long long allowed = allowedSweeps();
  double sx = virtens.vir(1), sy = virtens.vir(2), sz = virtens.vir(3);
  long long base = 0;
  int most = 0;
  std::size_t left = nblocks;
  while (left > 0 && base < allowed) {
    const int limit = static_cast<int>(std::min<long long>(kRound, allowed - base));
    for (std::size_t b = 0; b < nblocks; ++b) {
      vw.taken[b] = 0;
      if (vw.done[b] != 0) continue;
      for (int j = 0; j < limit; ++j)
        vw.ptrs[static_cast<std::size_t>(j)] = &vw.rows[static_cast<std::size_t>(j)][b];
      bool settled = false;
      vw.taken[b] = kernel(vw.blocks[b], eps, w, limit, vw.ptrs.data(), settled);
      if (settled) {
        vw.done[b] = 1;
        --left;
        most = std::max(most, static_cast<int>(base + vw.taken[b]));
      }
    }
    for (int j = 0; j < limit; ++j) {
      const std::vector<rattlek::Sweep>& row = vw.rows[static_cast<std::size_t>(j)];
      for (std::size_t b = 0; b < nblocks; ++b) {
        if (vw.taken[b] <= j) continue;
        const rattlek::Sweep& r = row[b];
        if (!r.some) continue;
        // A correction not applied has the term +0, which leaves a sum as
        // it is: the block's terms are taken in list order without a test.
        for (int l = 0; l < kLanes; ++l)
          for (int c = 0; c < 3; ++c) {
            sx -= r.term[0][c][l];
            sy -= r.term[1][c][l];
            sz -= r.term[2][c][l];
          }
      }
    }
    base += limit;
  }
  virtens.vir(1) = sx;
  virtens.vir(2) = sy;
  virtens.vir(3) = sz;
  for (std::size_t b = 0; b < nblocks; ++b) storeBlock(vw.blocks[b], b * kLanes, false);
  return left == 0 ? most : -1;
}

// The sweeps of the rest of the list: every constraint with a moved atom is
// offered to correct(c, a, b, xr, yr, zr) with its current pair vector
// b - a; correct returns whether it changed anything, and a sweep that
// changed nothing ends the pass. Only atoms moved in the last sweep are
// looked at again. Returns the sweeps taken, 0 without such constraints, or
// -1 when maxiter sweeps did not settle them.
template <class Correct>
int sweepRest(Correct correct) {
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

// Sweep counts of the two parts: the larger is the count of the list as a
// whole (each part stops once it settles, and a whole-list sweep is the
// same for each part). -1 in either: not settled.
int combinedSweeps(int rest, int triangles) {
  if (rest < 0 || triangles < 0) return -1;
  const int sweeps = std::max(rest, triangles);
  if (sweeps > 0) return sweeps;
  return 0 < ratlist.maxiter ? 1 : -1;  // an empty list settles in its first sweep
}

}  // namespace

namespace rattlek {

Positions positions() {
  switch (simdIsa()) {
#if defined(QRV_HAVE_ISA_AVX512)
    case SimdIsa::Avx512: return positionsAvx512;
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case SimdIsa::Avx2: return positionsAvx2;
#endif
    default: return positionsBaseline;
  }
}

Velocities velocities() {
  switch (simdIsa()) {
#if defined(QRV_HAVE_ISA_AVX512)
    case SimdIsa::Avx512: return velocitiesAvx512;
#endif
#if defined(QRV_HAVE_ISA_AVX2)
    case SimdIsa::Avx2: return velocitiesAvx2;
#endif
    default: return velocitiesBaseline;
  }
}

}  // namespace rattlek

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
  const int triSweeps = positionTriangles(dt, tol2, xold, yold, zold, failure);
  const int restSweeps = sweepRest([&](int c, int a, int b, double xr, double yr, double zr) {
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
  });
  const int sweeps = combinedSweeps(restSweeps, triSweeps);
  if (sweeps < 0) notSatisfied(failure);
  reportSweeps(" RATTLE   --  Position Constraints met at", sweeps);
}

void rattle2(double dt) {
  const double eps = ratlist.rateps * ratlist.rateps / dt;
  const double w = 2.0 / (dt * units::kAmuA2PerPs2PerKcalPerMol);
  makePlan();
  // The virial sums every correction in the order of a sweep over the whole
  // list; the triangles' rounds keep that order only on their own.
  if (!plan.triangles.empty() && !plan.rest.empty()) planAllAsRest();
  const int triSweeps = velocityTriangles(eps, w);
  const int restSweeps = sweepRest([&](int c, int a, int b, double xr, double yr, double zr) {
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
    virtens.vir(1) -= xr * xr * t * w;
    virtens.vir(2) -= yr * yr * t * w;
    virtens.vir(3) -= zr * zr * t * w;
    return true;
  });
  const int sweeps = combinedSweeps(restSweeps, triSweeps);
  if (sweeps < 0) notSatisfied(" RATTLE2  --  Warning, Velocity Constraints");
  reportSweeps(" RATTLE2  --  Velocity Constraints met at", sweeps);
}

}  // namespace mdveltor
