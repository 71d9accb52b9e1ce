// Stochastic (Langevin) dynamics step, its surface-scaled frictions and its
// integration coefficients.
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/eterms.h"
#include "mdveltor/steputil.h"
#include "mdveltor/surface.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {}  // namespace

// Refreshes at steps 1, 101, 201 and so on; the steps between reuse the stored values, since an
// area is computed for each active atom with a radius.
void sdfriction(long long step) {
  // The frictions live only in memory: a resumed run refreshes them at its
  // first step instead of running unthermostatted until the next refresh.
  if (step % 100 != 1 && sdwork.refreshed != 0) return;
  sdwork.refreshed = 1;
  const int n = atomxyz.n;
  const double gamma0 = mdctl.friction;
  // All radii are set before the first area is asked for, because surfatom receives the whole
  // array. The plain friction stays with atoms that both later loops skip.
  for (int i = 1; i <= n; ++i) {
    mdctl.fric(i) = gamma0;
    sdwork.radius(i) = prmvdw.radius(atprops.atomclass(i)) * 0.8908987181403393;
  }
  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) == 0 || sdwork.radius(i) == 0.0) continue;
    double area = 0.0;
    surfatom(i, area, sdwork.radius);
    // Friction scales with the exposed share of the atom's sphere: half exposed gives half of
    // gamma0, and fully buried gives 0, which sdcoeff treats as frictionless.
    mdctl.fric(i) = gamma0 * area / (units::kFourPi * sdwork.radius(i) * sdwork.radius(i));
  }
  // An atom without a radius has no surface of its own, so with a single bond it copies its
  // partner's friction. This needs its own loop, as the partner may have a higher number and must
  // be scaled first.
  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) == 0 || sdwork.radius(i) != 0.0 || links.nattached(i) != 1) continue;
    mdctl.fric(i) = mdctl.fric(links.attached(1, i));
  }
}

// For each active atom, cp is the velocity kept over the step, cv and ca carry velocity and
// acceleration into position, and xr and vr are the random position and velocity changes. Inactive
// atoms keep old entries, which sdstep does not use.
void sdcoeff(double dt, Arr1<double, kMaxAtom>& cp, Arr1<double, kMaxAtom>& cv, Arr1<double, kMaxAtom>& ca,
             Arr2<double, 3, kMaxAtom>& xr, Arr2<double, 3, kMaxAtom>& vr) {
  for (int i = 1; i <= atomxyz.n; ++i) {
    if (actlist.activeflag(i) == 0) continue;
    const double gamma = mdctl.fric(i);
    const double gdt = gamma * dt;
    // The frictionless limit, ordinary Newtonian motion without random kicks. It is handled apart
    // because the formulas below divide by gamma.
    if (gdt <= 0.0) {
      cp(i) = 1.0;
      cv(i) = dt;
      ca(i) = 0.5 * dt * dt;
      for (int j = 1; j <= 3; ++j) xr(j, i) = vr(j, i) = 0.0;
      continue;
    }
    double p, q, rho;
    // For small gdt the closed forms subtract nearly equal numbers: at 0.01, p is about 6.6e-7
    // left over from terms near 3. The series avoid that loss of digits.
    if (gdt >= 0.05) {
      const double w = std::exp(-gdt);
      cp(i) = w;
      cv(i) = (1.0 - w) / gamma;
      ca(i) = (dt - cv(i)) / gamma;
      p = 2.0 * gdt - 3.0 + (4.0 - w) * w;
      q = 1.0 - w * w;
      rho = (1.0 - w) * (1.0 - w) / std::sqrt(p * q);
    } else {
      const double g2 = gdt * gdt, g3 = g2 * gdt, g4 = g3 * gdt, g5 = g4 * gdt, g6 = g5 * gdt, g7 = g6 * gdt,
                   g8 = g7 * gdt, g9 = g8 * gdt;
      ca(i) = (g2 / 2 - g3 / 6 + g4 / 24 - g5 / 120 + g6 / 720 - g7 / 5040 + g8 / 40320 - g9 / 362880) /
              (gamma * gamma);
      // The closed-form relations turned round: ca = (dt - cv) / gamma gives cv, and cv = (1 - cp)
      // / gamma gives cp, so the three stay consistent.
      cv(i) = dt - gamma * ca(i);
      cp(i) = 1.0 - gamma * cv(i);
      p = 2 * g3 / 3 - g4 / 2 + 7 * g5 / 30 - g6 / 12 + 31 * g7 / 1260 - g8 / 160 + 127 * g9 / 90720;
      q = 2 * gdt - 2 * g2 + 4 * g3 / 3 - 2 * g4 / 3 + 4 * g5 / 15 - 4 * g6 / 45 + 8 * g7 / 315 -
          2 * g8 / 315 + 4 * g9 / 2835;
      // Series of (1 - w)^2 / sqrt(p q) / sqrt(3); its linear term is -gdt/16,
      // so the series meets the closed form at gdt = 0.05.
      rho = 1.7320508075688772 * (0.5 - gdt / 16 - 17 * g2 / 1280 + 17 * g3 / 6144 + 40967 * g4 / 34406400 -
                                  57203 * g5 / 275251200 - 1429487 * g6 / 13212057600.0);
    }
    const double ktm = units::kGasConstantAmuA2PerPs2 * ensbl.bathtemp / atmass.mass(i);
    const double sx = std::sqrt(ktm * p) / gamma;
    const double sv = std::sqrt(ktm * q);
    // Mixing a and b with weights rho and rc, whose squares add to 1, gives vr the spread sv and
    // the correlation rho with xr. Both kicks come from the same random force, so independent
    // draws would be wrong; for small gdt rho is near 0.87.
    const double rc = std::sqrt(1.0 - rho * rho);
    for (int j = 1; j <= 3; ++j) {
      const double a = rangauss();
      const double b = rangauss();
      xr(j, i) = sx * a;
      vr(j, i) = sv * (rho * a + rc * b);
    }
  }
}

// One step in velocity Verlet form: move the atoms, add half of the old acceleration, compute new
// forces, add the other half. Accelerations must match the current positions on entry, and are
// left so for the next step.
void sdstep(double dt) {
  const int n = atomxyz.n;
  Verstep& s = verstep;
  Sdwork& w = sdwork;
  // Must come before sdcoeff, which turns these frictions into the step's coefficients.
  sdfriction(globalStep());
  sdcoeff(dt, w.cp, w.cv, w.ca, w.xr, w.vr);

  // Every atom's position is kept, inactive ones too: a constraint may join
  // an active atom to an inactive partner.
  for (int i = 1; i <= n; ++i) {
    s.xold(i) = atomxyz.x(i);
    s.yold(i) = atomxyz.y(i);
    s.zold(i) = atomxyz.z(i);
    if (actlist.activeflag(i) == 0) continue;
    atomxyz.x(i) = atomxyz.x(i) + w.cv(i) * velacc.v(1, i) + w.ca(i) * velacc.a(1, i) + w.xr(1, i);
    atomxyz.y(i) = atomxyz.y(i) + w.cv(i) * velacc.v(2, i) + w.ca(i) * velacc.a(2, i) + w.xr(2, i);
    atomxyz.z(i) = atomxyz.z(i) + w.cv(i) * velacc.v(3, i) + w.ca(i) * velacc.a(3, i) + w.xr(3, i);
    // Velocities change only after the positions, which need the old ones. The random velocity
    // part waits for the second half below.
    for (int j = 1; j <= 3; ++j) velacc.v(j, i) = w.cp(i) * velacc.v(j, i) + 0.5 * w.cv(i) * velacc.a(j, i);
  }
  // Needs the positions from before the move, and must run before the gradient so that the forces
  // belong to the constrained geometry.
  if (ratlist.use_rattle != 0) rattle(dt, s.xold, s.yold, s.zold);

  gradient(s.epot, s.derivs);

  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) == 0) continue;
    for (int j = 1; j <= 3; ++j) {
      // The force is minus the gradient, converted to the step's units and divided by the mass.
      velacc.a(j, i) = -units::kAmuA2PerPs2PerKcalPerMol * s.derivs(j, i) / atmass.mass(i);
      velacc.v(j, i) = velacc.v(j, i) + 0.5 * w.cv(i) * velacc.a(j, i) + w.vr(j, i);
    }
  }
  if (ratlist.use_rattle != 0) rattle2(dt);

  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) == 0) continue;
    sum += atmass.mass(i) * (velacc.v(1, i) * velacc.v(1, i) + velacc.v(2, i) * velacc.v(2, i) +
                             velacc.v(3, i) * velacc.v(3, i));
  }
  s.ekin = 0.5 * units::kKcalPerMolPerAmuA2PerPs2 * sum;
  s.etot = s.epot + s.ekin;
  // Three per active atom less one per constraint: 3 atoms with 2 constraints leave 7. Zero or
  // fewer would spoil the division, so the temperature is then 0 and the message appears once.
  const int dof = 3 * actlist.nactive - ratlist.nrat;
  if (dof > 0) {
    s.temp = 2.0 * s.ekin / (static_cast<double>(dof) * units::kGasConstant);
  } else {
    s.temp = 0.0;
    if (s.nodof == 0) {
      logMessage(" SDSTEP  --  No Degrees of Freedom; Temperature Reported as Zero");
      s.nodof = 1;
    }
  }
  mdstat(dt, s.etot, s.epot, s.ekin, s.temp, 0.0);
  mdsave(s.etot, s.epot);
}

}  // namespace mdveltor
