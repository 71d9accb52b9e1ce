// The rigid-triangle sweeps of rattlek.h, compiled once per instruction set
// (QRV_ISA_SUFFIX, QRV_ISA_LANES). Lanes are independent triangles, so the
// width changes no result.
#include "mdveltor/rattlek.h"

#include <cstring>

#include "mdveltor/isabuild.h"

namespace mdveltor::rattlek {

namespace {

constexpr int W = QRV_ISA_LANES;
// A block is swept in groups of kVec vectors, each group to its own end:
// enough independent triangles for their chains of dependent corrections
// to overlap. With two-lane vectors that is the whole block in one group,
// although its values no longer all fit in registers: the chains, not the
// loads, set the pace.
constexpr int kVec = kLanes / W < 4 ? kLanes / W : 4;
constexpr int kGroups = kLanes / (W * kVec);
constexpr int kPair[3][2] = {{0, 1}, {1, 2}, {0, 2}};
typedef double vd __attribute__((vector_size(8 * W)));
typedef long long vm __attribute__((vector_size(8 * W)));  // all bits set where true

inline vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline vm loadMask(const long long* p) {
  vm v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, const vd& v) { std::memcpy(p, &v, sizeof v); }
inline void storeMask(long long* p, const vm& v) { std::memcpy(p, &v, sizeof v); }

// y where the mask is set, +0 elsewhere. x - masked(f, y) is exactly x where
// the mask is clear, -0 included; so a correction x + y is taken as
// x - masked(f, -y), which is the same sum.
inline vd masked(const vm& f, const vd& y) { return (vd)((vm)y & f); }
// |x| <= limit per lane, false for NaN, as std::fabs(x) <= limit.
inline vm within(const vd& x, const vd& limit) { return (vd)((vm)x & 0x7fffffffffffffffLL) <= limit; }

bool anyLane(const vm (&m)[kVec]) {
  long long r = 0;
  for (int q = 0; q < kVec; ++q)
    for (int l = 0; l < W; ++l) r |= m[q][l];
  return r != 0;
}

// The velocity corrections of the position sweeps, recorded per sweep and
// applied in a loop of their own (in the same order, so to the same sums):
// the sweeps then keep only the positions in registers.
constexpr int kChunk = 16;  // sweeps recorded before they are applied
struct Pending {
  vd va[kChunk][3][kVec], vb[kChunk][3][kVec];  // m t / dt of the two corners
  vm fix[kChunk][3][kVec];
  int sweeps;
};

void applyVelocities(Block& k, int g0, const vd (&o)[3][3][kVec], Pending& p) {
  for (int q = 0; q < kVec; ++q) {
    vd v[3][3];
    for (int s = 0; s < 3; ++s)
      for (int j = 0; j < 3; ++j) v[s][j] = load(&k.v[s][j][g0 + q * W]);
    for (int i = 0; i < p.sweeps; ++i) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        const int a = kPair[c][0], b = kPair[c][1];
        const vm fix = p.fix[i][c][q];
        const vd va = p.va[i][c][q], vb = p.vb[i][c][q];
        for (int j = 0; j < 3; ++j) {
          v[a][j] -= masked(fix, va * o[c][j][q]);
          v[b][j] -= masked(fix, vb * o[c][j][q]);
        }
      }
    }
    for (int s = 0; s < 3; ++s)
      for (int j = 0; j < 3; ++j) store(&k.v[s][j][g0 + q * W], v[s][j]);
  }
  p.sweeps = 0;
}

// One group of the position sweeps, lanes from g0 on.
int positionGroup(Block& k, int g0, double dt, double tol2, double maxiter, int& state) {
  const vd zero = {}, tol2v = zero + tol2, dtv = zero + dt;
  // Held in locals, indexed by constants once the loops are unrolled, so
  // that they can stay in registers.
  vd x[3][3][kVec], o[3][3][kVec];
  vd m[3][kVec], msum[3][kVec], d2[3][kVec], s2[3][kVec];
  vm act[3][kVec], moved[3][kVec];
  Pending pending;
  pending.sweeps = 0;
  for (int s = 0; s < 3; ++s)
    for (int q = 0; q < kVec; ++q) {
      for (int j = 0; j < 3; ++j) {
        x[s][j][q] = load(&k.x[s][j][g0 + q * W]);
        o[s][j][q] = load(&k.o[s][j][g0 + q * W]);
      }
      m[s][q] = load(&k.m[s][g0 + q * W]);
      act[s][q] = loadMask(&k.act[s][g0 + q * W]);
      moved[s][q] = loadMask(&k.moved[s][g0 + q * W]);
    }
  for (int c = 0; c < 3; ++c)
    for (int q = 0; q < kVec; ++q) {
      const vd d0 = load(&k.d0[c][g0 + q * W]);
      msum[c][q] = m[kPair[c][0]][q] + m[kPair[c][1]][q];
      s2[c][q] = 2.0 * msum[c][q];
      d2[c][q] = d0 * d0;
    }
  int sweeps = 0;
  bool done = false, collapsed = false;
  while (!done && sweeps < maxiter) {
    ++sweeps;
    if (pending.sweeps == kChunk) applyVelocities(k, g0, o, pending);
    const int i = pending.sweeps++;
    vm update[3][kVec] = {}, any[kVec] = {}, bad[kVec] = {};
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const int a = kPair[c][0], b = kPair[c][1];
#pragma GCC unroll 8
      for (int q = 0; q < kVec; ++q) {
        const vd xr = x[b][0][q] - x[a][0][q], yr = x[b][1][q] - x[a][1][q], zr = x[b][2][q] - x[a][2][q];
        const vd delta = d2[c][q] - (xr * xr + yr * yr + zr * zr);
        const vd xo = o[c][0][q], yo = o[c][1][q], zo = o[c][2][q];
        const vd dot = xo * xr + yo * yr + zo * zr;
        const vd t = delta / (s2[c][q] * dot);
        const vm wanted = (moved[a][q] | moved[b][q]) & ~within(delta, tol2v);
        // No correction along the old pair vector can reach the distance (or
        // both atoms are held still): the constraint cannot be met.
        const vm none = wanted & (msum[c][q] * dot == zero);
        const vm fix = wanted & ~none;
        bad[q] |= none;
        any[q] |= fix;
        const vd ta = m[a][q] * t, tb = -(m[b][q] * t);
        x[a][0][q] -= masked(fix, ta * xo);
        x[a][1][q] -= masked(fix, ta * yo);
        x[a][2][q] -= masked(fix, ta * zo);
        x[b][0][q] -= masked(fix, tb * xo);
        x[b][1][q] -= masked(fix, tb * yo);
        x[b][2][q] -= masked(fix, tb * zo);
        // Divided here, beside the sweep's own chain of dependent steps,
        // where the divider would otherwise wait.
        pending.va[i][c][q] = ta / dtv;
        pending.vb[i][c][q] = tb / dtv;
        pending.fix[i][c][q] = fix;
        update[a][q] |= fix & act[a][q];
        update[b][q] |= fix & act[b][q];
      }
    }
    for (int s = 0; s < 3; ++s)
      for (int q = 0; q < kVec; ++q) moved[s][q] = update[s][q];
    if (anyLane(bad)) {
      collapsed = true;
      break;
    }
    done = !anyLane(any);
  }
  applyVelocities(k, g0, o, pending);
  for (int s = 0; s < 3; ++s)
    for (int q = 0; q < kVec; ++q) {
      for (int j = 0; j < 3; ++j) store(&k.x[s][j][g0 + q * W], x[s][j][q]);
      storeMask(&k.moved[s][g0 + q * W], moved[s][q]);
    }
  state = collapsed ? 2 : done ? 0 : 1;
  return sweeps;
}

}  // namespace

int QRV_CAT(positions, QRV_ISA_SUFFIX)(Block& k, double dt, double tol2, double maxiter, int& state) {
  int sweeps = 0;
  state = 0;
  for (int g = 0; g < kGroups; ++g) {
    int s = 0;
    const int n = positionGroup(k, g * kVec * W, dt, tol2, maxiter, s);
    sweeps = n > sweeps ? n : sweeps;
    state = s > state ? s : state;
  }
  return sweeps;
}

namespace {

// One group of the velocity sweeps, lanes from g0 on.
int velocityGroup(Block& k, int g0, double eps, double w, int limit, Sweep* const* rows, bool& settled) {
  const vd zero = {}, epsv = zero + eps, wv = zero + w;
  vd r[3][3][kVec], den[3][kVec], v[3][3][kVec], m[3][kVec];
  vm act[3][kVec], moved[3][kVec], some[3][kVec];  // some: den != 0
  for (int s = 0; s < 3; ++s)
    for (int q = 0; q < kVec; ++q) {
      for (int j = 0; j < 3; ++j) v[s][j][q] = load(&k.v[s][j][g0 + q * W]);
      m[s][q] = load(&k.m[s][g0 + q * W]);
      act[s][q] = loadMask(&k.act[s][g0 + q * W]);
      moved[s][q] = loadMask(&k.moved[s][g0 + q * W]);
    }
  for (int c = 0; c < 3; ++c) {
    const int a = kPair[c][0], b = kPair[c][1];
    for (int q = 0; q < kVec; ++q) {
      for (int j = 0; j < 3; ++j) r[c][j][q] = load(&k.x[b][j][g0 + q * W]) - load(&k.x[a][j][g0 + q * W]);
      const vd d0 = load(&k.d0[c][g0 + q * W]);
      den[c][q] = (m[a][q] + m[b][q]) * d0 * d0;
      some[c][q] = den[c][q] != zero;
    }
  }
  int sweeps = 0;
  bool done = false;
  while (!done && sweeps < limit) {
    Sweep& out = *rows[sweeps];
    ++sweeps;
    vm update[3][kVec] = {}, any[kVec] = {};
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const int a = kPair[c][0], b = kPair[c][1];
#pragma GCC unroll 8
      for (int q = 0; q < kVec; ++q) {
        const vd xr = r[c][0][q], yr = r[c][1][q], zr = r[c][2][q];
        const vd xv = v[b][0][q] - v[a][0][q], yv = v[b][1][q] - v[a][1][q], zv = v[b][2][q] - v[a][2][q];
        const vd t = -(xr * xv + yr * yv + zr * zv) / den[c][q];
        const vm fix = (moved[a][q] | moved[b][q]) & some[c][q] & ~within(t, epsv);
        const vd ta = m[a][q] * t, tb = -(m[b][q] * t);
        v[a][0][q] -= masked(fix, ta * xr);
        v[a][1][q] -= masked(fix, ta * yr);
        v[a][2][q] -= masked(fix, ta * zr);
        v[b][0][q] -= masked(fix, tb * xr);
        v[b][1][q] -= masked(fix, tb * yr);
        v[b][2][q] -= masked(fix, tb * zr);
        update[a][q] |= fix & act[a][q];
        update[b][q] |= fix & act[b][q];
        any[q] |= fix;
        store(&out.term[0][c][g0 + q * W], masked(fix, xr * xr * t * wv));
        store(&out.term[1][c][g0 + q * W], masked(fix, yr * yr * t * wv));
        store(&out.term[2][c][g0 + q * W], masked(fix, zr * zr * t * wv));
      }
    }
    for (int s = 0; s < 3; ++s)
      for (int q = 0; q < kVec; ++q) moved[s][q] = update[s][q];
    done = !anyLane(any);
    out.some = out.some || !done;
  }
  for (int s = 0; s < 3; ++s)
    for (int q = 0; q < kVec; ++q) {
      for (int j = 0; j < 3; ++j) store(&k.v[s][j][g0 + q * W], v[s][j][q]);
      storeMask(&k.moved[s][g0 + q * W], moved[s][q]);
    }
  settled = done;
  return sweeps;
}

}  // namespace

int QRV_CAT(velocities, QRV_ISA_SUFFIX)(Block& k, double eps, double w, int limit, Sweep* const* rows,
                                        bool& settled) {
  int taken[kGroups], sweeps = 0;
  settled = true;
  for (int j = 0; j < limit; ++j) rows[j]->some = false;
  for (int g = 0; g < kGroups; ++g) {
    bool done = false;
    taken[g] = velocityGroup(k, g * kVec * W, eps, w, limit, rows, done);
    sweeps = taken[g] > sweeps ? taken[g] : sweeps;
    settled = settled && done;
  }
  // A group that settled before the others has the terms +0 in their sweeps.
  for (int g = 0; g < kGroups; ++g)
    for (int j = taken[g]; j < sweeps; ++j)
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
          for (int l = g * kVec * W; l < (g + 1) * kVec * W; ++l) rows[j]->term[x][c][l] = 0.0;
  return sweeps;
}

}  // namespace mdveltor::rattlek
