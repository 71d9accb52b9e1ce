// Velocity Verlet step and its thermostat.
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/eterms.h"
#include "mdveltor/numeric.h"
#include "mdveltor/steputil.h"
#include "mdveltor/units.h"

namespace mdveltor {

void verlet(double dt, double dthalf, double dt2half) {
  const int n = atomxyz.n;
  Verstep& s = verstep;

  // Drift and first half kick. Every atom's position is kept, inactive ones
  // too: a constraint may join an active atom to an inactive partner.
  for (int i = 1; i <= n; ++i) {
    s.xold(i) = atomxyz.x(i);
    s.yold(i) = atomxyz.y(i);
    s.zold(i) = atomxyz.z(i);
    if (actlist.activeflag(i) == 0) continue;
    atomxyz.x(i) = atomxyz.x(i) + velacc.v(1, i) * dt + velacc.a(1, i) * dt2half;
    atomxyz.y(i) = atomxyz.y(i) + velacc.v(2, i) * dt + velacc.a(2, i) * dt2half;
    atomxyz.z(i) = atomxyz.z(i) + velacc.v(3, i) * dt + velacc.a(3, i) * dt2half;
    for (int j = 1; j <= 3; ++j) velacc.v(j, i) = velacc.v(j, i) + velacc.a(j, i) * dthalf;
  }
  if (ratlist.use_rattle != 0) rattle(dt, s.xold, s.yold, s.zold);

  gradient(s.epot, s.derivs);

  // Second half kick with the new accelerations.
  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) == 0) continue;
    for (int j = 1; j <= 3; ++j) {
      velacc.a(j, i) = -units::kAmuA2PerPs2PerKcalPerMol * s.derivs(j, i) / atmass.mass(i);
      velacc.v(j, i) = velacc.v(j, i) + velacc.a(j, i) * dthalf;
    }
  }
  if (ratlist.use_rattle != 0) rattle2(dt);

  s.ekin = 0.5 * units::kKcalPerMolPerAmuA2PerPs2 * activeMassSpeed2();
  const int dof = verletDegreesOfFreedom();
  if (dof > 0) {
    s.temp = 2.0 * s.ekin / (static_cast<double>(dof) * units::kGasConstant);
  } else {
    // Too few atoms for the constraints and the removed rigid-body motion:
    // there is no temperature to report.
    s.temp = 0.0;
    if (s.nodof == 0) {
      logMessage(" VERLET  --  No Degrees of Freedom; Temperature Reported as Zero");
      s.nodof = 1;
    }
  }
  s.etot = s.epot + s.ekin;

  if (ensbl.isothermal != 0) {
    if (ensbl.tempscale != 0) {
      // Without degrees of freedom there is no temperature to scale toward
      // the bath (the zero would become 0.1 and blow the velocities up).
      if (dof > 0) {
        double t = s.temp;
        temper(dt, t);
        s.temp = t;
      }
    } else {
      // A coupling time under half a step reassigns at every step.
      if (reassignDue(dt)) {
        double t = s.temp;
        temper(dt, t);
      }
    }
  }
  if (ensbl.isobaric != 0) pressure(dt, s.pres, s.ekin);

  mdstat(dt, s.etot, s.epot, s.ekin, s.temp, s.pres);
  mdsave(s.etot, s.epot);
}

void temper(double dt, double& temp) {
  const int n = atomxyz.n;
  if (ensbl.tempscale != 0) {
    if (temp == 0.0) temp = 0.1;
    const double scale = std::sqrt(1.0 + (dt / ensbl.tautemp) * (ensbl.bathtemp / temp - 1.0));
    for (int i = 1; i <= n; ++i) {
      if (actlist.activeflag(i) == 0) continue;
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) *= scale;
    }
    return;
  }

  // Maxwell reassignment, drawn in atom order.
  double oldsum = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) != 0) {
      oldsum += atmass.mass(i) * (velacc.v(1, i) * velacc.v(1, i) + velacc.v(2, i) * velacc.v(2, i) +
                                  velacc.v(3, i) * velacc.v(3, i));
      const double speed = maxwell(atmass.mass(i), ensbl.bathtemp);
      double u[3];
      ranunit(u);
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) = speed * u[j - 1];
    } else {
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) = 0.0;
    }
  }
  if (ratlist.use_rattle != 0) {
    // The current positions are the old positions of the sweep; they are
    // copied so that the sweep does not read the positions it moves.
    Verstep& s = verstep;
    for (int i = 1; i <= n; ++i) {
      s.xold(i) = atomxyz.x(i);
      s.yold(i) = atomxyz.y(i);
      s.zold(i) = atomxyz.z(i);
    }
    rattle(dt, s.xold, s.yold, s.zold);
    rattle2(dt);
  }
  const double newsum = activeMassSpeed2();
  runsums.reassign += 0.5 * units::kKcalPerMolPerAmuA2PerPs2 * (oldsum - newsum);

  // Only a piston (a constant-pressure run with the Andersen barostat) has a
  // volume velocity to redraw and an energy to book: in any other run the
  // piston keyword's default must not move the conserved energy.
  if (ensbl.isobaric != 0 && ensbl.andersenpres != 0 && ensbl.fixedvolume == 0) {
    const double oldpiston =
        0.5 * ensbl.pistonmass * ensbl.volspeed * ensbl.volspeed * units::kKcalPerMolPerAmuA2PerPs2;
    const double u1 = random();
    ensbl.volspeed = std::sqrt(1.6628687 * ensbl.bathtemp / ensbl.pistonmass) * erfinv(u1);
    const double u2 = random();
    if (u2 < 0.5) ensbl.volspeed = -ensbl.volspeed;
    runsums.reassign += oldpiston - 0.5 * ensbl.pistonmass * ensbl.volspeed * ensbl.volspeed *
                                        units::kKcalPerMolPerAmuA2PerPs2;
  }
}

}  // namespace mdveltor
