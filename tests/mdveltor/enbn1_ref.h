// The plain nonbonded kernel as it stood before the site-pair list and the
// vector kernels: one row of site separations per atom, screened directly or
// through a cell grid, and the taper polynomials evaluated for every atom
// pair. Kept unchanged as the oracle of the optimised kernel: both must give
// the same energies, gradient and virials up to the order of the sums.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/eterms.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/switch.h"

namespace mdveltor::ref {

namespace detail {

inline constexpr double kCoulomb = 332.05382;
inline constexpr int kGridMinAtoms = 2000;  // below this the direct screening is as fast

// Work arrays, refilled at every call, indexed by atom number.
struct PlainWork {
  int mask[kMaxAtom + 1];
  double q[kMaxAtom + 1];
  double sx[kMaxAtom + 1], sy[kMaxAtom + 1], sz[kMaxAtom + 1];  // position of the cut-off site
  double ox[kMaxAtom + 1], oy[kMaxAtom + 1], oz[kMaxAtom + 1];  // atom minus its site
  double dx[kMaxAtom + 1], dy[kMaxAtom + 1], dz[kMaxAtom + 1];  // site separations of one row
  double r2[kMaxAtom + 1];
  int cand[kMaxAtom + 1];
};
inline PlainWork work;

// Squared site separations of atom i's site to the sites of atoms i+1..n in
// the orthogonal box, each component wrapped by one period in a
// branch-free loop (it vectorises where floating-point comparisons may be
// evaluated for every lane, -fno-trapping-math); a component still beyond
// half a period (a site farther than one box away) marks the entry with -1.
inline void screenOrthogonal(int i, int n) {
  PlainWork& w = work;
  const double xs = w.sx[i], ys = w.sy[i], zs = w.sz[i];
  const Pbcbox& p = pbcbox;
  const double la = p.aaxis, lb = p.baxis, lc = p.caxis;
  const double ha = p.halfa, hb = p.halfb, hc = p.halfc;
  const double* sx = w.sx;
  const double* sy = w.sy;
  const double* sz = w.sz;
  double* r2 = w.r2;
  for (int k = i + 1; k <= n; ++k) {
    double dx = xs - sx[k], dy = ys - sy[k], dz = zs - sz[k];
    dx -= la * static_cast<double>(dx > ha);
    dx += la * static_cast<double>(dx < -ha);
    dy -= lb * static_cast<double>(dy > hb);
    dy += lb * static_cast<double>(dy < -hb);
    dz -= lc * static_cast<double>(dz > hc);
    dz += lc * static_cast<double>(dz < -hc);
    const double d2 = dx * dx + dy * dy + dz * dz;
    const double beyond = std::max(std::max(std::fabs(dx) - ha, std::fabs(dy) - hb), std::fabs(dz) - hc);
    r2[k] = d2 + (-1.0 - d2) * static_cast<double>(beyond > 0.0);
  }
}

// Site separations of atom i's site to the sites of atoms i+1..n, imaged,
// with their squared lengths; returns the candidates (r2 <= off2) in
// ascending order in work.cand, their separations in work.dx/dy/dz.
inline int screenRow(int i, int n, double off2, bool useImage) {
  PlainWork& w = work;
  const double xs = w.sx[i], ys = w.sy[i], zs = w.sz[i];
  const bool ortho = useImage && pbcbox.orthogonal != 0;
  if (ortho) {
    screenOrthogonal(i, n);
  } else {
    for (int k = i + 1; k <= n; ++k) {
      double dx = xs - w.sx[k], dy = ys - w.sy[k], dz = zs - w.sz[k];
      if (useImage) boxImage(dx, dy, dz);
      w.r2[k] = dx * dx + dy * dy + dz * dz;
    }
  }
  int nc = 0;
  for (int k = i + 1; k <= n; ++k) {
    if (w.r2[k] <= off2) w.cand[nc++] = k;
  }
  // The separations of the candidates, exactly as screened (a marked entry
  // is wrapped by whole periods and tested again).
  int kept = 0;
  for (int c = 0; c < nc; ++c) {
    const int k = w.cand[c];
    double dx = xs - w.sx[k], dy = ys - w.sy[k], dz = zs - w.sz[k];
    if (useImage) boxImage(dx, dy, dz);
    const double r2 = dx * dx + dy * dy + dz * dz;
    if (r2 > off2) continue;
    w.dx[k] = dx;
    w.dy[k] = dy;
    w.dz[k] = dz;
    w.r2[k] = r2;
    w.cand[kept++] = k;
  }
  return kept;
}

// Cell grid over the sites of an orthogonal periodic box. With cells at
// least off / reach wide and at least 2 reach + 1 of them per axis, every
// site pair within the cut-off lies within reach cells of each other along
// every axis, and the (2 reach + 1)^3 cells around a cell are distinct.
struct SiteGrid {
  int nx = 0, ny = 0, nz = 0, reach = 1;
  std::vector<int> cellOf;  // cell of each atom's site
  std::vector<int> start;   // first index in atoms of each cell, ncell + 1 entries
  std::vector<int> atoms;   // atoms of each cell, ascending
  std::vector<int> pos;
};
inline SiteGrid grid;

inline int cellIndex(double u, double len, int count) {
  u -= len * std::floor(u / len);
  const int c = static_cast<int>(u * count / len);
  return c < 0 ? 0 : c >= count ? count - 1 : c;
}

// False when the box is too small for a grid.
inline bool buildGrid(int n, double off) {
  const Pbcbox& p = pbcbox;
  if (!(off > 0.0)) return false;
  SiteGrid& g = grid;
  const double lmin = std::min({p.aaxis, p.baxis, p.caxis});
  g.reach = std::floor(lmin / (0.5 * off)) >= 5 ? 2 : 1;
  const double width = off / g.reach;
  const double na = std::floor(p.aaxis / width), nb = std::floor(p.baxis / width),
               nc = std::floor(p.caxis / width);
  const double span = 2.0 * g.reach + 1.0;
  if (na < span || nb < span || nc < span || na * nb * nc > 4.0 * kMaxAtom) return false;
  g.nx = static_cast<int>(na);
  g.ny = static_cast<int>(nb);
  g.nz = static_cast<int>(nc);
  const int ncell = g.nx * g.ny * g.nz;
  g.cellOf.assign(static_cast<std::size_t>(n) + 1, 0);
  g.start.assign(static_cast<std::size_t>(ncell) + 1, 0);
  g.atoms.assign(static_cast<std::size_t>(n), 0);
  for (int k = 1; k <= n; ++k) {
    const int c = cellIndex(work.sx[k], p.aaxis, g.nx) +
                  g.nx * (cellIndex(work.sy[k], p.baxis, g.ny) + g.ny * cellIndex(work.sz[k], p.caxis, g.nz));
    g.cellOf[static_cast<std::size_t>(k)] = c;
    ++g.start[static_cast<std::size_t>(c) + 1];
  }
  for (int c = 0; c < ncell; ++c)
    g.start[static_cast<std::size_t>(c) + 1] += g.start[static_cast<std::size_t>(c)];
  g.pos.assign(g.start.begin(), g.start.end() - 1);
  for (int k = 1; k <= n; ++k) {
    const auto c = static_cast<std::size_t>(g.cellOf[static_cast<std::size_t>(k)]);
    g.atoms[static_cast<std::size_t>(g.pos[c]++)] = k;
  }
  return true;
}

// The candidates of atom i from the grid: atoms k > i whose sites lie in
// the cells around i's site and within the cut-off, with their imaged site
// separations. The same pairs as screenRow, in another order.
inline int gridRow(int i, double off2) {
  PlainWork& w = work;
  const SiteGrid& g = grid;
  const double xs = w.sx[i], ys = w.sy[i], zs = w.sz[i];
  const int c = g.cellOf[static_cast<std::size_t>(i)];
  const int cx = c % g.nx, cy = (c / g.nx) % g.ny, cz = c / (g.nx * g.ny);
  const int m = g.reach;
  int nc = 0;
  for (int oz = -m; oz <= m; ++oz) {
    const int z = (cz + oz + g.nz) % g.nz;
    for (int oy = -m; oy <= m; ++oy) {
      const int y = (cy + oy + g.ny) % g.ny;
      for (int ox = -m; ox <= m; ++ox) {
        const int x = (cx + ox + g.nx) % g.nx;
        const auto cell = static_cast<std::size_t>(x + g.nx * (y + g.ny * z));
        for (int e = g.start[cell]; e < g.start[cell + 1]; ++e) {
          const int k = g.atoms[static_cast<std::size_t>(e)];
          if (k <= i) continue;
          double dx = xs - w.sx[k], dy = ys - w.sy[k], dz = zs - w.sz[k];
          boxImage(dx, dy, dz);
          const double r2 = dx * dx + dy * dy + dz * dz;
          if (r2 > off2) continue;
          w.dx[k] = dx;
          w.dy[k] = dy;
          w.dz[k] = dz;
          w.r2[k] = r2;
          w.cand[nc++] = k;
        }
      }
    }
  }
  return nc;
}

}  // namespace detail

// The kernel: every pair i < k inside the window.
inline void enbn1a() {
  using namespace detail;
  const int n = atomxyz.n;
  PlainWork& w = work;

  eparts.e(kSlotVdw) = 0;
  eparts.e(kSlotVdw14) = 0;
  eparts.e(kSlotCharge) = 0;
  for (int a = kGradPair1; a <= kGradPair3; ++a)
    if (n > 0) std::memset(gparts.g(a).data(), 0, sizeof(double) * 3 * static_cast<std::size_t>(n));
  GradArr& g = gparts.g(kGradPair3);

  for (int i = 1; i <= n; ++i) {
    w.mask[i] = 0;
    w.q[i] = atomCharge(i);
    const int s = chglist.cutsite(i);
    w.sx[i] = atomxyz.x(s);
    w.sy[i] = atomxyz.y(s);
    w.sz[i] = atomxyz.z(s);
    w.ox[i] = atomxyz.x(i) - w.sx[i];
    w.oy[i] = atomxyz.y(i) - w.sy[i];
    w.oz[i] = atomxyz.z(i) - w.sz[i];
  }

  const double f = kCoulomb / ffunits.dielectric;
  const double vscale = 1.0 / vdwform.vdwscale;
  const double cscale = 1.0 / ffunits.chgscale;

  switch_("CHARGE");
  const Tapcof& tc = tapcof;
  const double off2 = tc.off2, cut2 = tc.cut2;
  const double shift = 2.0 / (tc.off + tc.cut);
  const bool useImage = pbcbox.use_image != 0;
  // With copies of the box in use the cut-off exceeds half the box and the
  // grid cannot hold; small boxes screen every pair directly.
  const bool useGrid = useImage && pbcbox.orthogonal != 0 && pbcbox.replicaneeded == 0 &&
                       n >= kGridMinAtoms && buildGrid(n, tc.off);

  double ev = 0, ec = 0, einter = 0;
  double vxx = 0, vyy = 0, vzz = 0;
  double mxx = 0, myy = 0, mzz = 0;

  for (int i = 1; i < n; ++i) {
    stampMask(w.mask, i);
    const int nc = useGrid ? gridRow(i, off2) : screenRow(i, n, off2, useImage);
    if (nc == 0) continue;

    const int s = chglist.cutsite(i);
    const double qi = f * w.q[i];
    const double oxi = w.ox[i], oyi = w.oy[i], ozi = w.oz[i];
    const double rxi = molrel.xrel(i), ryi = molrel.yrel(i), rzi = molrel.zrel(i);
    const int moli = molinfo.atommol(i);
    const int ci = atprops.atomclass(i);
    const double* rad = vdwpair.radmin.col(ci);
    const double* eps = vdwpair.epsilon.col(ci);
    const double* rad14 = vdwpair.radmin14.col(ci);
    const double* eps14 = vdwpair.epsilon14.col(ci);
    double gix = 0, giy = 0, giz = 0;  // gradient on atom i
    double gsx = 0, gsy = 0, gsz = 0;  // smoothing gradient on site s

    for (int c = 0; c < nc; ++c) {
      const int k = w.cand[c];
      const int mk = w.mask[k];
      if (mk == i) continue;  // excluded
      const bool pair14 = mk == -i;
      const double dx = w.dx[k], dy = w.dy[k], dz = w.dz[k];
      const double r2 = w.r2[k];

      const double vx = oxi - w.ox[k] + dx;
      const double vy = oyi - w.oy[k] + dy;
      const double vz = ozi - w.oz[k] + dz;
      const double rinv = 1.0 / std::sqrt(vx * vx + vy * vy + vz * vz);

      const double e = pair14 ? qi * w.q[k] * cscale : qi * w.q[k];
      const int ck = atprops.atomclass(k) - 1;
      const double rm = pair14 ? rad14[ck] : rad[ck];
      const double ep = pair14 ? vscale * eps14[ck] : eps[ck];

      const double p2 = rm * rinv * rm * rinv;
      const double p6 = p2 * p2 * p2;
      double evp = ep * (p6 * p6 - 2.0 * p6);
      double ecp = e * rinv - shift * e;
      double de = -12.0 * ep * (p6 * p6 - p6) - e * rinv;
      double dtap = 0.0;
      if (r2 > cut2) {
        const double r = std::sqrt(r2);
        double t, dt, pp, dp;
        taper5(tc, r, t, dt);
        smooth7(tc, r, pp, dp);
        dtap = (dp * e + (ecp + evp) * dt) / r;
        ecp = ecp * t + pp * e;
        de *= t;
        evp *= t;
      }
      de *= rinv * rinv;

      const double fx = de * vx, fy = de * vy, fz = de * vz;
      const double tx = dtap * dx, ty = dtap * dy, tz = dtap * dz;
      gix += fx;
      giy += fy;
      giz += fz;
      g(1, k) -= fx;
      g(2, k) -= fy;
      g(3, k) -= fz;
      if (dtap != 0.0) {
        const int t = chglist.cutsite(k);
        gsx += tx;
        gsy += ty;
        gsz += tz;
        g(1, t) -= tx;
        g(2, t) -= ty;
        g(3, t) -= tz;
      }

      vxx += dx * tx + vx * fx;
      vyy += dy * ty + vy * fy;
      vzz += dz * tz + vz * fz;
      mxx += (molrel.xrel(k) - rxi + vx) * (fx + tx);
      myy += (molrel.yrel(k) - ryi + vy) * (fy + ty);
      mzz += (molrel.zrel(k) - rzi + vz) * (fz + tz);

      ec += ecp;
      ev += evp;
      if (molinfo.atommol(k) != moli) einter += ecp + evp;
    }
    g(1, i) += gix;
    g(2, i) += giy;
    g(3, i) += giz;
    g(1, s) += gsx;
    g(2, s) += gsy;
    g(3, s) += gsz;
  }

  eparts.e(kSlotVdw) += ev;
  eparts.e(kSlotCharge) += ec;
  interen.einter += einter;
  virtens.vir(1) += vxx;
  virtens.vir(2) += vyy;
  virtens.vir(3) += vzz;
  virtens.virmol(1) += mxx;
  virtens.virmol(2) += myy;
  virtens.virmol(3) += mzz;

  if (pbcbox.replicaneeded != 0) replicaWarning();
}

}  // namespace mdveltor::ref
