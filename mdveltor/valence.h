// Shared pieces of the valence terms: the activity and mutation-range tests,
// clearing a term's slot and array, and the dihedral geometry of the
// torsion-like terms.
#pragma once

#include <cmath>
#include <cstring>

#include "mdveltor/blocks/all.h"

namespace mdveltor::valence {

inline bool active(int a) { return actlist.activeflag(a) != 0; }

// Class of an atom for the mutation-range test: the highest-numbered range
// that holds it, 0 when none does.
inline int rangeClass(int a) {
  const Mutrange& m = mutrange;
  for (int r = 3; r >= 1; --r)
    if (a >= m.rangefirst(r) && a <= m.rangelast(r) && m.rangefirst(r) > 0) return r;
  return 0;
}

// Whether both mutated ranges hold atoms, so that a term can join them.
inline bool mutatedRangesInUse() {
  const Mutrange& m = mutrange;
  return m.rangefirst(1) > 0 && m.rangefirst(1) <= m.rangelast(1) && m.rangefirst(2) > 0 &&
         m.rangefirst(2) <= m.rangelast(2);
}

// A term is skipped when one of its atoms was mutated in and another mutated
// out: the two ranges never interact through valence terms.
template <class... A>
inline bool joinsMutatedRanges(A... atoms) {
  bool in = false, out = false;
  for (int a : {atoms...}) {
    const int c = rangeClass(a);
    in |= c == 1;
    out |= c == 2;
  }
  return in && out;
}

// Zeroes energy slot `slot` and gradient array `array` for atoms 1..n, and
// returns the array.
inline GradArr& startTerm(int slot, int array) {
  eparts.e(slot) = 0;
  GradArr& g = gparts.g(array);
  if (atomxyz.n > 0) std::memset(g.data(), 0, sizeof(double) * 3 * static_cast<std::size_t>(atomxyz.n));
  return g;
}

struct Vec {
  double x, y, z;
};
inline Vec pos(int a) { return {atomxyz.x(a), atomxyz.y(a), atomxyz.z(a)}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline void add(GradArr& g, int a, Vec v) {
  double* p = g.col(a);
  p[0] += v.x;
  p[1] += v.y;
  p[2] += v.z;
}

// Dihedral angle of i-j-k-l. False when the angle is undefined (three of the
// atoms collinear or coincident).
struct Dihedral {
  Vec ji, kj, lk, t, w;
  double rt2, rw2, rkj;
  double cosphi, sinphi;
};
inline bool dihedral(int i, int j, int k, int l, Dihedral& d) {
  const Vec pi = pos(i), pj = pos(j), pk = pos(k), pl = pos(l);
  d.ji = pj - pi;
  d.kj = pk - pj;
  d.lk = pl - pk;
  d.t = cross(d.ji, d.kj);
  d.w = cross(d.kj, d.lk);
  d.rt2 = dot(d.t, d.t);
  d.rw2 = dot(d.w, d.w);
  const double rtrw = std::sqrt(d.rt2 * d.rw2);
  if (rtrw == 0) return false;
  d.rkj = std::sqrt(dot(d.kj, d.kj));
  d.cosphi = dot(d.t, d.w) / rtrw;
  d.sinphi = dot(d.kj, cross(d.t, d.w)) / (d.rkj * rtrw);
  return true;
}

// Spreads G = dE/dphi (per radian) over the four atoms and adds the term's
// share of the diagonal virial.
inline void spreadDihedral(GradArr& g, int i, int j, int k, int l, const Dihedral& d, double G) {
  const Vec ht = (G / (d.rt2 * d.rkj)) * cross(d.t, d.kj);
  const Vec hw = (-G / (d.rw2 * d.rkj)) * cross(d.w, d.kj);
  const Vec ki = d.kj + d.ji;  // k - i
  const Vec lj = d.lk + d.kj;  // l - j
  const Vec gi = cross(ht, d.kj);
  const Vec gj = cross(ki, ht) + cross(hw, d.lk);
  const Vec gk = cross(ht, d.ji) + cross(lj, hw);
  const Vec gl = cross(hw, d.kj);
  add(g, i, gi);
  add(g, j, gj);
  add(g, k, gk);
  add(g, l, gl);
  Virtens& v = virtens;
  v.vir(1) += d.kj.x * (gk.x + gl.x) - d.ji.x * gi.x + d.lk.x * gl.x;
  v.vir(2) += d.kj.y * (gk.y + gl.y) - d.ji.y * gi.y + d.lk.y * gl.y;
  v.vir(3) += d.kj.z * (gk.z + gl.z) - d.ji.z * gi.z + d.lk.z * gl.z;
}

}  // namespace mdveltor::valence

namespace mdveltor::valence {

// Fourier series of a torsion-like term with NF folds at the angle given by
// cos phi and sin phi: adds u sum V_n (1 + c_n cos n phi + s_n sin n phi) to e
// and returns dE/dphi.
template <int NF>
inline double foldSeries(const TorsFold* fold, double cosphi, double sinphi, double u, double& e) {
  double cn = cosphi, sn = sinphi, en = 0, gn = 0;
  for (int n = 1; n <= NF; ++n) {
    const TorsFold& f = fold[n - 1];
    en += f.amp * (1.0 + f.cosphase * cn + f.sinphase * sn);
    gn += n * f.amp * (f.sinphase * cn - f.cosphase * sn);
    const double c = cn * cosphi - sn * sinphi;
    sn = cn * sinphi + sn * cosphi;
    cn = c;
  }
  e += u * en;
  return u * gn;
}

}  // namespace mdveltor::valence
