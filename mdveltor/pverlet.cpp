// Constant-pressure velocity Verlet: the volume is a degree of freedom with
// a piston mass, integrated together with the atoms. The atoms follow the
// box either one by one (atomic scaling) or through their molecule centres
// (molecular scaling, which leaves the inner geometry of every molecule to
// its own forces).
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/eterms.h"
#include "mdveltor/fatal.h"
#include "mdveltor/steputil.h"
#include "mdveltor/unitcell.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {

constexpr double kThird = 1.0 / 3.0;

double pistonTemperature(double ekin, int dof) {
  return dof > 0 ? 2.0 * ekin / (static_cast<double>(dof) * units::kGasConstant) : 0.0;
}

// Mass centre and mass-weighted mean velocity of every molecule, over all
// of its atoms.
void moleculeCentres(Pverstep& s) {
  for (int m = 1; m <= molinfo.nmolecules; ++m) {
    double x[3] = {0.0, 0.0, 0.0}, u[3] = {0.0, 0.0, 0.0};
    const double total = molinfo.molmasses(m);
    for (int p = molinfo.molspan(1, m); p <= molinfo.molspan(2, m); ++p) {
      const int i = molinfo.molatoms(p);
      const double w = atmass.mass(i) / total;
      x[0] += w * atomxyz.x(i);
      x[1] += w * atomxyz.y(i);
      x[2] += w * atomxyz.z(i);
      for (int j = 0; j < 3; ++j) u[j] += w * velacc.v(j + 1, i);
    }
    for (int j = 0; j < 3; ++j) {
      s.xmol(j + 1, m) = x[j];
      s.umol(j + 1, m) = u[j];
    }
  }
}

// Whether any atom of molecule m is active.
bool moleculeActive(int m) {
  for (int p = molinfo.molspan(1, m); p <= molinfo.molspan(2, m); ++p)
    if (actlist.activeflag(molinfo.molatoms(p)) != 0) return true;
  return false;
}

// Kinetic energy of the molecule centres, from the mean velocities in umol,
// over the molecules with an active atom.
double moleculeKinetic(const Pverstep& s) {
  double sum = 0.0;
  for (int m = 1; m <= molinfo.nmolecules; ++m) {
    if (!moleculeActive(m)) continue;
    const double u2 = s.umol(1, m) * s.umol(1, m) + s.umol(2, m) * s.umol(2, m) + s.umol(3, m) * s.umol(3, m);
    sum += molinfo.molmasses(m) * u2;
  }
  return 0.5 * units::kKcalPerMolPerAmuA2PerPs2 * sum;
}

// The thermostat at the start of a piston step. The temperature it starts
// from is that of the end of the previous step; the first step of a process
// has none and takes the temperature of the current velocities, which is
// the same number the previous step would have left.
void pistonThermostat(double dt, Pverstep& s, int dof) {
  if (ensbl.isothermal == 0) return;
  if (s.started == 0)
    s.temp = pistonTemperature(0.5 * units::kKcalPerMolPerAmuA2PerPs2 * activeMassSpeed2(), dof);
  if (ensbl.tempscale != 0) {
    // Without degrees of freedom there is no temperature to scale from.
    if (dof > 0) temper(dt, s.temp);
  } else if (reassignDue(dt)) {
    temper(dt, s.temp);
  }
}

// The pressure of the kinetic energies and the virial of the last gradient
// in the given volume, with the long-range corrections' pressures.
double stepPressure(double ekin, double ekinmol, double volume) {
  if (!(volume > 0.0)) return 0.0;
  double pres;
  if (fepset.molvirial != 0) {
    const double wm = virtens.virmol(1) + virtens.virmol(2) + virtens.virmol(3);
    pres = kThird * units::kAtmPerKcalPerMolPerCubicAngstrom * (2.0 * ekinmol - wm) / volume;
  } else {
    const double wd = virtens.vir(1) + virtens.vir(2) + virtens.vir(3);
    pres = kThird * units::kAtmPerKcalPerMolPerCubicAngstrom * (2.0 * ekin - wd) / volume;
  }
  if (cutset.longrangevdw != 0)
    pres += units::kAtmPerKcalPerMolPerCubicAngstrom * cutset.cp / (volume * volume);
  if (cutset.antitapervdw != 0)
    pres += units::kAtmPerKcalPerMolPerCubicAngstrom * cutset.ap / (volume * volume);
  return pres;
}

// The volume of the box as set up, measured as the box volume is: the cell
// angles do not change, so the volume ratio is the cube of the length ratio.
double referenceVolume() {
  const Pbcbox& p = pbcbox;
  if (p.monoclinic != 0) return p.boxvolume0 * p.betasin;
  if (p.triclinic != 0) return p.boxvolume0 * p.gammasin * p.gammaterm;
  return p.boxvolume0;
}

void pistonStep(double dt, double dthalf, double dt2half, bool molecular) {
  const int n = atomxyz.n;
  Pverstep& s = pverstep;
  Ensbl& en = ensbl;
  const int dof = verletDegreesOfFreedom();
  const bool fixed = en.fixedvolume != 0;

  pistonThermostat(dt, s, dof);

  // New volume and the matching scale increment of the coordinates. A
  // fixed volume leaves the box alone and the atoms on plain Verlet.
  const double dp = en.instpres - en.appliedpres;
  const double vold = en.volume;
  double k = 0.0, e = 0.0, scale = 0.0;
  if (fixed) {
    en.volspeed = 0.0;
  } else {
    if (pbcbox.usebounds == 0 || !(vold > 0.0)) {
      logMessage(" PVERLET  --  Constant-Pressure Dynamics Requires a Periodic Box");
      fatal();
    }
    k = units::kAmuA2PerPs2PerKcalPerMol / (units::kAtmPerKcalPerMolPerCubicAngstrom * en.pistonmass);
    const double vmoved = vold + en.volspeed * dt + dp * k * dt2half;
    e = en.volspeed / vold;
    scale = kThird * (e * dt + k * dt2half * dp / vold - (2.0 / 3.0) * dt2half * e * e);
    const double l = std::cbrt(vmoved / referenceVolume());
    pbcbox.aaxis = pbcbox.aaxis0 * l;
    pbcbox.baxis = pbcbox.baxis0 * l;
    pbcbox.caxis = pbcbox.caxis0 * l;
    // Half lengths, cell lengths and the lattice terms follow the box.
    lattice();
    // The volume carried on is the box's own (the moved volume to rounding):
    // a run resumed from the box of its restart file then takes the same
    // volume, bit for bit.
    en.volume = pbcbox.boxvolume;
  }
  const double vnew = en.volume;

  // Drift and first half kick. Every atom's position is kept, inactive ones
  // too: a constraint may join an active atom to an inactive partner.
  if (molecular) moleculeCentres(s);
  const double grow = 1.0 + scale;
  for (int i = 1; i <= n; ++i) {
    s.xold(i) = atomxyz.x(i);
    s.yold(i) = atomxyz.y(i);
    s.zold(i) = atomxyz.z(i);
    if (actlist.activeflag(i) == 0) continue;
    for (int j = 1; j <= 3; ++j) velacc.aold(j, i) = velacc.a(j, i);
    if (molecular) {
      const int m = molinfo.atommol(i);
      atomxyz.x(i) = atomxyz.x(i) + scale * s.xmol(1, m) + velacc.v(1, i) * dt + velacc.a(1, i) * dt2half;
      atomxyz.y(i) = atomxyz.y(i) + scale * s.xmol(2, m) + velacc.v(2, i) * dt + velacc.a(2, i) * dt2half;
      atomxyz.z(i) = atomxyz.z(i) + scale * s.xmol(3, m) + velacc.v(3, i) * dt + velacc.a(3, i) * dt2half;
      for (int j = 1; j <= 3; ++j)
        velacc.v(j, i) = velacc.v(j, i) + (velacc.a(j, i) - kThird * e * s.umol(j, m)) * dthalf;
    } else {
      atomxyz.x(i) = atomxyz.x(i) * grow + velacc.v(1, i) * dt + velacc.a(1, i) * dt2half;
      atomxyz.y(i) = atomxyz.y(i) * grow + velacc.v(2, i) * dt + velacc.a(2, i) * dt2half;
      atomxyz.z(i) = atomxyz.z(i) * grow + velacc.v(3, i) * dt + velacc.a(3, i) * dt2half;
      for (int j = 1; j <= 3; ++j)
        velacc.v(j, i) = velacc.v(j, i) + (velacc.a(j, i) - kThird * e * velacc.v(j, i)) * dthalf;
    }
  }
  if (ratlist.use_rattle != 0) rattle(dt, s.xold, s.yold, s.zold);

  double epot = 0.0;
  gradient(epot, s.derivs);

  // Second half kick, implicit in the volume strain rate at the end of the
  // step.
  const double enew = fixed ? 0.0 : (en.volspeed + dt * k * dp) / vnew;
  const double r = 1.0 / (1.0 + kThird * dthalf * enew);
  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) == 0) continue;
    for (int j = 1; j <= 3; ++j)
      velacc.a(j, i) = -units::kAmuA2PerPs2PerKcalPerMol * s.derivs(j, i) / atmass.mass(i);
    if (!molecular)
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) = r * (velacc.v(j, i) + velacc.a(j, i) * dthalf);
  }
  if (molecular) {
    for (int m = 1; m <= molinfo.nmolecules; ++m) {
      double u[3] = {0.0, 0.0, 0.0};
      const double total = molinfo.molmasses(m);
      for (int p = molinfo.molspan(1, m); p <= molinfo.molspan(2, m); ++p) {
        const int i = molinfo.molatoms(p);
        if (actlist.activeflag(i) == 0) continue;
        const double w = atmass.mass(i) / total;
        for (int j = 0; j < 3; ++j) u[j] += w * (velacc.v(j + 1, i) + velacc.a(j + 1, i) * dthalf);
      }
      for (int j = 1; j <= 3; ++j) s.umol(j, m) = r * u[j - 1];
    }
    for (int i = 1; i <= n; ++i) {
      if (actlist.activeflag(i) == 0) continue;
      const int m = molinfo.atommol(i);
      for (int j = 1; j <= 3; ++j)
        velacc.v(j, i) = velacc.v(j, i) + (velacc.a(j, i) - kThird * enew * s.umol(j, m)) * dthalf;
    }
  }
  if (ratlist.use_rattle != 0) rattle2(dt);

  // Kinetic energies and the pressure of the new volume.
  s.ekin = 0.5 * units::kKcalPerMolPerAmuA2PerPs2 * activeMassSpeed2();
  if (!molecular) moleculeCentres(s);
  s.ekinmol = moleculeKinetic(s);
  const double pres = stepPressure(s.ekin, s.ekinmol, vnew);

  // Long-range corrections of the volume. Each enters the energy as C / V
  // and the pressure as -d(C' / V)/dV with its own pressure coefficient C';
  // the piston then conserves the energy only with (C' - C) / V added, which
  // is the term left for the statistics.
  cutset.lrvdwcons = 0.0;
  cutset.antitapercons = 0.0;
  if (vnew > 0.0) {
    if (cutset.longrangevdw != 0) {
      epot += cutset.ce / vnew;
      cutset.lrvdwcons = (cutset.cp - cutset.ce) / vnew;
    }
    if (cutset.antitapervdw != 0) {
      epot += cutset.ae / vnew;
      interen.einter += cutset.ae / vnew;
      cutset.antitapercons = (cutset.ap - cutset.ae) / vnew;
    }
  }
  en.instpres = pres;

  if (!fixed) en.volspeed = en.volspeed + dthalf * k * (dp + (pres - en.appliedpres));

  if (dof > 0) {
    s.temp = pistonTemperature(s.ekin, dof);
  } else {
    s.temp = 0.0;
    if (s.nodof == 0) {
      logMessage(" PVERLET  --  No Degrees of Freedom; Temperature Reported as Zero");
      s.nodof = 1;
    }
  }
  s.started = 1;
  en.pvterm = en.appliedpres * vnew * units::kKcalPerMolPerCubicAngstromPerAtm;
  en.pistonkin =
      fixed ? 0.0 : 0.5 * en.pistonmass * en.volspeed * en.volspeed * units::kKcalPerMolPerAmuA2PerPs2;
  s.epot = epot;
  s.etot = fixed ? epot + s.ekin : epot + s.ekin + en.pvterm + en.pistonkin;

  mdstat(dt, s.etot, s.epot, s.ekin, s.temp, pres);
  mdsave(s.etot, s.epot);
}

}  // namespace

double pistonPressure() {
  Pverstep& s = pverstep;
  const double ekin = 0.5 * units::kKcalPerMolPerAmuA2PerPs2 * activeMassSpeed2();
  double ekinmol = 0.0;
  if (fepset.molvirial != 0) {
    moleculeCentres(s);
    ekinmol = moleculeKinetic(s);
  }
  return stepPressure(ekin, ekinmol, ensbl.volume);
}

void pverlet(double dt, double dthalf, double dt2half) {
  if (fepset.molscaling != 0)
    pverletmol(dt, dthalf, dt2half);
  else
    pverletatom(dt, dthalf, dt2half);
}

void pverletmol(double dt, double dthalf, double dt2half) { pistonStep(dt, dthalf, dt2half, true); }

void pverletatom(double dt, double dthalf, double dt2half) { pistonStep(dt, dthalf, dt2half, false); }

}  // namespace mdveltor
