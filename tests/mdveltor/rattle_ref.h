// The plain RATTLE sweeps, kept as the tests' oracle for the constraint
// passes of rattle.cpp: per-atom flags of int, the inverse masses taken at
// every correction, every atom visited at the end of each sweep. Returns the
// number of sweeps, or -1 when the sweeps did not settle (the engine then
// ends the run; the oracle only reports it).
#pragma once

#include <cmath>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/units.h"

namespace mdveltor::ref {

// Gauss-Seidel loop over the constraints: correct() returns true when it changed something, and a
// sweep without corrections ends the loop. That last quiet sweep is counted, so a system already
// within tolerance returns 1. A correction in sweep maxiter returns -1, even if it settled
// everything.
template <class Correct>
int sweepConstraints(Correct correct) {
  const int n = atomxyz.n;
  std::vector<int> moved(n + 1), update(n + 1);
  for (int i = 1; i <= n; ++i) moved[i] = actlist.activeflag(i) != 0 ? 1 : 0;
  int sweeps = 0;
  bool done = false;
  while (!done && sweeps < ratlist.maxiter) {
    ++sweeps;
    done = true;
    for (int c = 1; c <= ratlist.nrat; ++c) {
      const int a = ratlist.irat(1, c), b = ratlist.irat(2, c);
      // Only atoms moved in the previous sweep count here, and at the start the active ones. A
      // pair of two inactive atoms is therefore never corrected, which keeps ma + mb above zero in
      // rattle().
      if (moved[a] == 0 && moved[b] == 0) continue;
      double xr = atomxyz.x(b) - atomxyz.x(a), yr = atomxyz.y(b) - atomxyz.y(a),
             zr = atomxyz.z(b) - atomxyz.z(a);
      if (ratlist.ratimage(c) != 0) boxImage(xr, yr, zr);
      if (!correct(c, a, b, xr, yr, zr)) continue;
      done = false;
      if (actlist.activeflag(a) != 0) update[a] = 1;
      if (actlist.activeflag(b) != 0) update[b] = 1;
    }
    for (int i = 1; i <= n; ++i) {
      moved[i] = update[i];
      update[i] = 0;
    }
  }
  return done ? sweeps : -1;
}

// Zero for an inactive atom, so the whole correction falls on its partner.
inline double inverseMass(int i) { return actlist.activeflag(i) != 0 ? 1.0 / atmass.mass(i) : 0.0; }

// Moves each pair along its old bond vector, with the term quadratic in t dropped, hence the
// repeated sweeps. With unit masses, d0 = 1, old length 1 and new length 1.1 on one line, t =
// -0.21 / 4.4 = -0.048 and the length becomes 1.0045. Velocities change by the displacement over
// dt.
template <class Old>
int rattle(double dt, const Old& xold, const Old& yold, const Old& zold) {
  const double tol2 = ratlist.rateps * ratlist.rateps;
  return sweepConstraints([&](int c, int a, int b, double xr, double yr, double zr) {
    const double d0 = ratlist.krat(c);
    const double delta = d0 * d0 - (xr * xr + yr * yr + zr * zr);
    if (std::fabs(delta) <= tol2) return false;
    double xo = xold(b) - xold(a), yo = yold(b) - yold(a), zo = zold(b) - zold(a);
    if (ratlist.ratimage(c) != 0) boxImage(xo, yo, zo);
    const double ma = inverseMass(a), mb = inverseMass(b);
    const double dot = xo * xr + yo * yr + zo * zr;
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

// Removes the relative velocity along each bond. It divides by d0 squared, not the current length,
// so the positions must already satisfy the constraints.
inline int rattle2(double dt) {
  const double eps = ratlist.rateps * ratlist.rateps / dt;
  const double w = 2.0 / (dt * units::kAmuA2PerPs2PerKcalPerMol);
  return sweepConstraints([&](int c, int a, int b, double xr, double yr, double zr) {
    const double xv = velacc.v(1, b) - velacc.v(1, a), yv = velacc.v(2, b) - velacc.v(2, a),
                 zv = velacc.v(3, b) - velacc.v(3, a);
    const double ma = inverseMass(a), mb = inverseMass(b);
    const double d0 = ratlist.krat(c);
    const double denom = (ma + mb) * d0 * d0;
    if (denom == 0.0) return false;
    const double t = -(xr * xv + yr * yv + zr * zv) / denom;
    if (std::fabs(t) <= eps) return false;
    velacc.v(1, a) -= ma * t * xr;
    velacc.v(2, a) -= ma * t * yr;
    velacc.v(3, a) -= ma * t * zr;
    velacc.v(1, b) += mb * t * xr;
    velacc.v(2, b) += mb * t * yr;
    velacc.v(3, b) += mb * t * zr;
    // Adds to the virial already there; only the diagonal is kept.
    virtens.vir(1) -= xr * xr * t * w;
    virtens.vir(2) -= yr * yr * t * w;
    virtens.vir(3) -= zr * zr * t * w;
    return true;
  });
}

}  // namespace mdveltor::ref
