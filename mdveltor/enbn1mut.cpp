// The nonbonded term of free-energy runs. The system is split into three
// atom ranges: 1 mutated in, 2 mutated out, 3 the rest. Pairs inside one
// range interact at full strength; pairs between range 1 or 2 and range 3
// through a soft-core Lennard-Jones and a lambda-scaled Coulomb potential,
// whose energies at the current, lower and upper lambda sets and whose
// lambda derivatives are summed for the free-energy statistics. Ranges 1 and
// 2 never see each other.
//
// Both kernels work on charge groups: cut-off and smoothing (the switch in
// r^2 of the window) are decided by the distance between the groups' centre
// atoms. enbn1mua searches every group pair; enbn1muc takes the candidates
// from the neighbour list and has a fast path for water-water pairs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/eterms.h"
#include "mdveltor/nblist.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/switch.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {

constexpr double kRminToSigma = 0.8908987181403394;  // 2^(-1/6)

int mutMask[kMaxAtom + 1];
double mutCharge[kMaxAtom + 1];

// Sums of one evaluation, added to the shared blocks at the end.
struct Sums {
  double ev = 0, ec = 0, einter = 0;
  double vir[3] = {0, 0, 0}, virmol[3] = {0, 0, 0};
  double h = 0, hminus = 0, hplus = 0, dchg = 0, dvdw = 0;
};

// Settings of one evaluation.
struct Setup {
  double f, shift, cscale, vscale;
  bool useImage;
};

Setup prepare() {
  const int n = atomxyz.n;
  eparts.e(kSlotVdw) = 0;
  eparts.e(kSlotVdw14) = 0;
  eparts.e(kSlotCharge) = 0;
  for (int a = kGradPair1; a <= kGradPair3; ++a)
    if (n > 0) std::memset(gparts.g(a).data(), 0, sizeof(double) * 3 * static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    mutMask[i] = 0;
    mutCharge[i] = atomCharge(i);
  }
  Setup s;
  s.f = units::kCoulomb / ffunits.dielectric;
  switch_("CHARGE");
  s.shift = 1.0 / tapcof.off;
  s.cscale = 1.0 / ffunits.chgscale;
  s.vscale = 1.0 / vdwform.vdwscale;
  s.useImage = pbcbox.use_image != 0;
  return s;
}

void finish(const Sums& s) {
  eparts.e(kSlotVdw) += s.ev;
  eparts.e(kSlotCharge) += s.ec;
  interen.einter += s.einter;
  for (int a = 1; a <= 3; ++a) {
    virtens.vir(a) += s.vir[a - 1];
    virtens.virmol(a) += s.virmol[a - 1];
  }
  fepset.hlambda += s.h;
  fepset.hminus += s.hminus;
  fepset.hplus += s.hplus;
  fepset.dhdlchg += s.dchg;
  fepset.dhdlvdw += s.dvdw;
  if (pbcbox.replicaneeded != 0) replicaWarning();
}

inline int groupBegin(int g) { return grplist.firstentry(g); }
inline int groupEnd(int g) { return grplist.firstentry(g + 1); }  // one past the last entry

// Separation of two group centres, imaged by the box; false when beyond
// the cut-off. S and dS are the switch and (1/R) dS/dR.
struct GroupGeom {
  int c, t;
  double dx, dy, dz, r2, s, ds;
};

bool groupGeometry(int c, int t, const Setup& st, GroupGeom& g) {
  g.c = c;
  g.t = t;
  g.dx = atomxyz.x(c) - atomxyz.x(t);
  g.dy = atomxyz.y(c) - atomxyz.y(t);
  g.dz = atomxyz.z(c) - atomxyz.z(t);
  if (st.useImage) boxImage(g.dx, g.dy, g.dz);
  g.r2 = g.dx * g.dx + g.dy * g.dy + g.dz * g.dz;
  if (g.r2 > tapcof.off2) return false;
  if (g.r2 > tapcof.cut2) {
    switchR2(tapcof, g.r2, g.s, g.ds);
  } else {
    g.s = 1.0;
    g.ds = 0.0;
  }
  return true;
}

// The energies of one atom pair before smoothing.
struct PairTerms {
  double ec, ev, rde;
  double base = 0, dev = 0, em = 0, ep = 0;  // cross-range pairs only
};

// Adds one computed atom pair (a of the group at centre c, b of the group at
// centre t). listSep: the molecular separation from the centres (the list
// kernel's same-range pairs), else from the atoms.
void accumulate(int a, int b, const GroupGeom& g, double vx, double vy, double vz, double r2v, PairTerms p,
                bool cross, int m, bool listSep, Sums& s) {
  const double dt = (p.ec + p.ev) * g.ds;
  p.ec *= g.s;
  p.ev *= g.s;
  p.rde *= g.s;
  const double gg = p.rde / r2v;
  GradArr& grad = gparts.g(kGradPair3);
  const double fx = gg * vx, fy = gg * vy, fz = gg * vz;
  const double tx = dt * g.dx, ty = dt * g.dy, tz = dt * g.dz;
  grad(1, a) += fx;
  grad(2, a) += fy;
  grad(3, a) += fz;
  grad(1, b) -= fx;
  grad(2, b) -= fy;
  grad(3, b) -= fz;
  grad(1, g.c) += tx;
  grad(2, g.c) += ty;
  grad(3, g.c) += tz;
  grad(1, g.t) -= tx;
  grad(2, g.t) -= ty;
  grad(3, g.t) -= tz;
  s.vir[0] += g.dx * tx + vx * fx;
  s.vir[1] += g.dy * ty + vy * fy;
  s.vir[2] += g.dz * tz + vz * fz;
  double sx, sy, sz;
  if (listSep) {
    sx = g.dx - molrel.xrel(g.c) + molrel.xrel(g.t);
    sy = g.dy - molrel.yrel(g.c) + molrel.yrel(g.t);
    sz = g.dz - molrel.zrel(g.c) + molrel.zrel(g.t);
  } else {
    sx = vx - molrel.xrel(a) + molrel.xrel(b);
    sy = vy - molrel.yrel(a) + molrel.yrel(b);
    sz = vz - molrel.zrel(a) + molrel.zrel(b);
  }
  s.virmol[0] += sx * (fx + tx);
  s.virmol[1] += sy * (fy + ty);
  s.virmol[2] += sz * (fz + tz);
  s.ec += p.ec;
  s.ev += p.ev;
  if (molinfo.atommol(a) != molinfo.atommol(b)) s.einter += p.ec + p.ev;
  if (cross) {
    const double sign = fepset.signs(m);
    s.h += p.ec + p.ev;
    s.hminus += p.em * g.s;
    s.hplus += p.ep * g.s;
    s.dchg += sign * p.base * g.s;
    s.dvdw += sign * p.dev * g.s;
  }
}

// Pair vector of atoms a and b carrying the centres' image shift.
inline void pairVector(int a, int b, const GroupGeom& g, double& vx, double& vy, double& vz) {
  vx = (atomxyz.x(a) - atomxyz.x(g.c)) - (atomxyz.x(b) - atomxyz.x(g.t)) + g.dx;
  vy = (atomxyz.y(a) - atomxyz.y(g.c)) - (atomxyz.y(b) - atomxyz.y(g.t)) + g.dy;
  vz = (atomxyz.z(a) - atomxyz.z(g.c)) - (atomxyz.z(b) - atomxyz.z(g.t)) + g.dz;
}

// A pair inside one range, at full strength.
void samePair(int a, int b, const GroupGeom& g, const Setup& st, bool listSep, Sums& s) {
  double vx, vy, vz;
  pairVector(a, b, g, vx, vy, vz);
  const double r2v = vx * vx + vy * vy + vz * vz;
  const double r = std::sqrt(r2v);
  const bool p14 = mutMask[b] == -a;
  double e = st.f * mutCharge[a] * mutCharge[b];
  if (p14) e *= st.cscale;
  PairTerms p;
  p.ec = e * (1.0 / r - st.shift);
  const int ca = atprops.atomclass(a), cb = atprops.atomclass(b);
  if (vdwpair.zerodepth(ca) == 0 && vdwpair.zerodepth(cb) == 0) {
    const double rm = p14 ? vdwpair.radmin14(ca, cb) : vdwpair.radmin(ca, cb);
    const double ep = p14 ? st.vscale * vdwpair.epsilon14(ca, cb) : vdwpair.epsilon(ca, cb);
    const double p2 = rm * rm / r2v;
    const double p6 = p2 * p2 * p2;
    p.ev = ep * (p6 * p6 - 2.0 * p6);
    p.rde = -12.0 * ep * (p6 * p6 - p6) - e / r;
  } else {
    p.ev = 0.0;
    p.rde = -e / r;
  }
  accumulate(a, b, g, vx, vy, vz, r2v, p, false, 0, listSep, s);
}

// A pair between range m (1 or 2) and range 3: soft-core vdW and
// lambda-scaled Coulomb, with the energies at the lower and upper lambda
// sets and the lambda derivatives.
void crossPair(int a, int b, int m, const GroupGeom& g, const Setup& st, Sums& s) {
  const Fepset& fs = fepset;
  double vx, vy, vz;
  pairVector(a, b, g, vx, vy, vz);
  const double r2v = vx * vx + vy * vy + vz * vz;
  const double r = std::sqrt(r2v);
  const bool p14 = mutMask[b] == -a;
  double e = st.f * mutCharge[a] * mutCharge[b];
  if (p14) e *= st.cscale;
  PairTerms p;
  p.base = e * (1.0 / r - st.shift);
  p.ec = fs.lam(m) * p.base;
  p.em = fs.lam(m + 4) * p.base;
  p.ep = fs.lam(m + 8) * p.base;
  const int ca = atprops.atomclass(a), cb = atprops.atomclass(b);
  if (vdwpair.zerodepth(ca) == 0 && vdwpair.zerodepth(cb) == 0) {
    const double rm = p14 ? vdwpair.radmin14(ca, cb) : vdwpair.radmin(ca, cb);
    const double e4 = 4.0 * (p14 ? st.vscale * vdwpair.epsilon14(ca, cb) : vdwpair.epsilon(ca, cb));
    const double sigma = kRminToSigma * rm;
    const double q2 = r2v / (sigma * sigma);
    const double x = q2 * q2 * q2;
    const double u = 1.0 / (fs.aomlam2(m + 2) + x);
    p.ev = fs.lam4(m + 2) * e4 * (u * u - u);
    p.rde = fs.lam4x12(m + 2) * e4 * x * (0.5 * u * u - u * u * u) - fs.lam(m) * e / r;
    p.dev = fs.lam3x4(m + 2) * e4 * ((u * u - u) + fs.alamomlam(m + 2) * (u * u * u - 0.5 * u * u));
    const double um = 1.0 / (fs.aomlam2(m + 6) + x);
    const double up = 1.0 / (fs.aomlam2(m + 10) + x);
    p.em += fs.lam4(m + 6) * e4 * (um * um - um);
    p.ep += fs.lam4(m + 10) * e4 * (up * up - up);
  } else {
    p.ev = 0.0;
    p.dev = 0.0;
    p.rde = -fs.lam(m) * e / r;
  }
  accumulate(a, b, g, vx, vy, vz, r2v, p, true, m, false, s);
}

bool rangeOn(int m) {
  return mutrange.inuse(m) != 0 && mutrange.groupfirst(m) > 0 &&
         mutrange.groupfirst(m) <= mutrange.grouplast(m);
}

// The fast-water template: charges scaled by sqrt(f) and the O-O vdW pair.
struct WaterTemplate {
  double q[3];
  double rm2, eps;
};

// One water-water pair of groups at centres c and t: nine Coulomb terms on
// the template charges and one O-O Lennard-Jones term, all switched by the
// water window; no diagonal virial.
void waterPair(int c, int t, const Setup& st, const WaterTemplate& w, Sums& s) {
  double dx = atomxyz.x(c) - atomxyz.x(t), dy = atomxyz.y(c) - atomxyz.y(t), dz = atomxyz.z(c) - atomxyz.z(t);
  if (st.useImage) boxImage(dx, dy, dz);
  const double r2 = dx * dx + dy * dy + dz * dz;
  if (r2 > tapcof.off2 || r2 > tapcof.woff2) return;
  double sw = 1.0, dsw = 0.0;
  if (r2 > tapcof.wcut2) switchWaterR2(tapcof, r2, sw, dsw);
  const double sx = dx - molrel.xrel(c) + molrel.xrel(t);
  const double sy = dy - molrel.yrel(c) + molrel.yrel(t);
  const double sz = dz - molrel.zrel(c) + molrel.zrel(t);
  GradArr& grad = gparts.g(kGradPair3);
  double esum = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int a = c + i, b = t + j;
      const double vx = atomxyz.x(a) - atomxyz.x(c) - (atomxyz.x(b) - atomxyz.x(t)) + dx;
      const double vy = atomxyz.y(a) - atomxyz.y(c) - (atomxyz.y(b) - atomxyz.y(t)) + dy;
      const double vz = atomxyz.z(a) - atomxyz.z(c) - (atomxyz.z(b) - atomxyz.z(t)) + dz;
      const double v2 = vx * vx + vy * vy + vz * vz;
      const double eij = w.q[i] * w.q[j] / std::sqrt(v2);
      esum += eij;
      const double gf = -eij * sw / v2;
      grad(1, a) += gf * vx;
      grad(2, a) += gf * vy;
      grad(3, a) += gf * vz;
      grad(1, b) -= gf * vx;
      grad(2, b) -= gf * vy;
      grad(3, b) -= gf * vz;
      s.virmol[0] += sx * gf * vx;
      s.virmol[1] += sy * gf * vy;
      s.virmol[2] += sz * gf * vz;
    }
  const double p2 = w.rm2 / r2;
  const double p6 = p2 * p2 * p2;
  const double ev = w.eps * (p6 * p6 - 2.0 * p6);
  const double ff = (ev + esum) * dsw + (-12.0 * w.eps * (p6 * p6 - p6) / r2) * sw;
  grad(1, c) += ff * dx;
  grad(2, c) += ff * dy;
  grad(3, c) += ff * dz;
  grad(1, t) -= ff * dx;
  grad(2, t) -= ff * dy;
  grad(3, t) -= ff * dz;
  s.virmol[0] += sx * ff * dx;
  s.virmol[1] += sy * ff * dy;
  s.virmol[2] += sz * ff * dz;
  s.ec += sw * esum;
  s.ev += sw * ev;
  if (molinfo.atommol(c) != molinfo.atommol(t)) s.einter += sw * (esum + ev);
}

// The pairs between the mutated ranges 1 and 2 and range 3, in group and
// atom order; `forPartners(G, visit)` calls visit(H) for each candidate group
// H of range 3 (every group of it, or the neighbour list's entries of G).
template <class Partners>
void crossRangePairs(const Setup& st, Sums& s, Partners&& forPartners) {
  if (!rangeOn(3)) return;
  for (int m = 1; m <= 2; ++m) {
    if (!rangeOn(m)) continue;
    for (int G = mutrange.groupfirst(m); G <= mutrange.grouplast(m); ++G) {
      const int c = grplist.centre(G);
      for (int ea = groupBegin(G); ea < groupEnd(G); ++ea) {
        const int a = grplist.atomlist(ea);
        stampMask(mutMask, a);
        forPartners(G, [&](int H) {
          GroupGeom g;
          if (!groupGeometry(c, grplist.centre(H), st, g)) return;
          for (int eb = groupBegin(H); eb < groupEnd(H); ++eb) {
            const int b = grplist.atomlist(eb);
            if (mutMask[b] != a) crossPair(a, b, m, g, st, s);
          }
        });
      }
    }
  }
}

}  // namespace

// Every group pair of the ranges, searched directly.
void enbn1mua() {
  const Setup st = prepare();
  Sums s;
  for (int m = 1; m <= 3; ++m) {
    if (!rangeOn(m)) continue;
    const int hi = mutrange.grouplast(m);
    for (int G = mutrange.groupfirst(m); G <= hi; ++G) {
      const int c = grplist.centre(G);
      for (int ea = groupBegin(G); ea < groupEnd(G); ++ea) {
        const int a = grplist.atomlist(ea);
        stampMask(mutMask, a);
        for (int H = G; H <= hi; ++H) {
          GroupGeom g;
          if (!groupGeometry(c, grplist.centre(H), st, g)) continue;
          for (int eb = H == G ? ea + 1 : groupBegin(H); eb < groupEnd(H); ++eb) {
            const int b = grplist.atomlist(eb);
            if (mutMask[b] != a) samePair(a, b, g, st, false, s);
          }
        }
      }
    }
  }
  crossRangePairs(st, s, [](int, auto&& visit) {
    for (int H = mutrange.groupfirst(3); H <= mutrange.grouplast(3); ++H) visit(H);
  });
  finish(s);
}

// The candidates from the neighbour list, with the water-water fast path.
void enbn1muc() {
  const Setup st = prepare();
  // A resumed run first builds the list the uninterrupted run holds at this
  // step, from the positions of its last build kept in the restart file;
  // the rebuild schedule counts the steps of the saved frames too.
  if (nbrlist.built == 0 && nbrbuild.have != 0) {
    const std::size_t n = static_cast<std::size_t>(atomxyz.n);
    std::vector<double> now(3 * n);
    std::copy_n(atomxyz.x.begin(), n, now.begin());
    std::copy_n(atomxyz.y.begin(), n, now.begin() + n);
    std::copy_n(atomxyz.z.begin(), n, now.begin() + 2 * n);
    std::copy_n(nbrbuild.x.begin(), n, atomxyz.x.begin());
    std::copy_n(nbrbuild.y.begin(), n, atomxyz.y.begin());
    std::copy_n(nbrbuild.z.begin(), n, atomxyz.z.begin());
    makenlist();
    std::copy_n(now.begin(), n, atomxyz.x.begin());
    std::copy_n(now.begin() + n, n, atomxyz.y.begin());
    std::copy_n(now.begin() + 2 * n, n, atomxyz.z.begin());
  }
  // A list that was never built has no valid sub-lists: it is built at the
  // first evaluation whatever the step.
  const int step = fnames.priorframes * mdctl.iwrite + mdctl.currentstep;
  if (nbrlist.built == 0 || nlistDue(step, cutset.neighborfreq)) makenlist();
  Sums s;

  const bool fast = mutrange.fastwater != 0 && mutrange.fastwatergroup >= 1;
  const int firstwater = fast ? mutrange.fastwatergroup : 0;
  WaterTemplate w{};
  if (fast) {
    const int o = grplist.centre(firstwater);
    const double sf = std::sqrt(st.f);
    for (int j = 0; j < 3; ++j) w.q[j] = sf * mutCharge[o + j];
    const int co = atprops.atomclass(o);
    w.rm2 = vdwpair.radmin(co, co) * vdwpair.radmin(co, co);
    w.eps = vdwpair.epsilon(co, co);
  }

  for (int m = 1; m <= 3; ++m) {
    if (!rangeOn(m)) continue;
    for (int G = mutrange.groupfirst(m); G <= mutrange.grouplast(m); ++G) {
      const int c = grplist.centre(G);
      const int first = nbrlist.start(G, m), last = first + nbrlist.count(G, m);
      const bool gwater = fast && G >= firstwater;
      for (int ea = groupBegin(G); ea < groupEnd(G); ++ea) {
        const int a = grplist.atomlist(ea);
        stampMask(mutMask, a);
        for (int e = first; e <= last; ++e) {
          const int H = nbrlist.entry(e);
          if (gwater && H >= firstwater) {
            if (ea == groupBegin(G)) waterPair(c, grplist.centre(H), st, w, s);
            continue;
          }
          GroupGeom g;
          if (!groupGeometry(c, grplist.centre(H), st, g)) continue;
          for (int eb = H == G ? ea + 1 : groupBegin(H); eb < groupEnd(H); ++eb) {
            const int b = grplist.atomlist(eb);
            if (mutMask[b] != a) samePair(a, b, g, st, true, s);
          }
        }
      }
    }
  }
  crossRangePairs(st, s, [](int G, auto&& visit) {
    const int first = nbrlist.start(G, 3), last = first + nbrlist.count(G, 3);
    for (int e = first; e <= last; ++e) visit(nbrlist.entry(e));
  });
  finish(s);
}

void enbn1mut() {
  Fepset& fs = fepset;
  if (fs.fastchange != 0) {
    // The current lambdas move linearly from the lower set at step 0 to the
    // upper set at the last step; a run without steps stays at the lower set.
    // A resumed unit counts the steps of its saved frames, so that it goes
    // on with the schedule of the uninterrupted run.
    const double prior = static_cast<double>(fnames.priorframes) * mdctl.iwrite;
    const double step = prior + mdctl.currentstep, nsteps = prior + mdctl.nsteps;
    for (int j = 1; j <= 4; ++j) {
      const double lo = fs.lambda(j + 4), up = fs.lambda(j + 8);
      fs.lam(j) = nsteps > 0 ? lo + step * (up - lo) / nsteps : lo;
    }
    for (int k = 5; k <= kLambdaCount; ++k) fs.lam(k) = fs.lambda(k);
    for (int k = 1; k <= kLambdaCount; ++k) {
      const double l = fs.lam(k);
      fs.onemlam(k) = 1.0 - l;
      fs.alamomlam(k) = fs.ljalpha * l * (1.0 - l);
      fs.lam4(k) = l * l * l * l;
      fs.lam4x6(k) = 6.0 * fs.lam4(k);
      fs.lam3x4(k) = 4.0 * l * l * l;
      fs.lam4x12(k) = 12.0 * fs.lam4(k);
      fs.aomlam2(k) = fs.ljalpha * (1.0 - l) * (1.0 - l);
    }
  }
  if (cutset.useneighborlist != 0)
    enbn1muc();
  else
    enbn1mua();
}

}  // namespace mdveltor
