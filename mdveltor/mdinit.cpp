// The integrator keywords and the starting state of a run.
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/eterms.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"
#include "mdveltor/unitcell.h"
#include "mdveltor/units.h"
#include "platform/recordfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

[[noreturn]] void refuse(const std::string& text) {
  logMessage(text);
  fatal();
}

void keywords() {
  mdopts.integrate.set("VERLET");
  mdopts.savevelocity = 0;
  mdopts.saveinduced = 0;
  ensbl.tautemp = 0.1;
  ensbl.taupres = 2.0;
  ensbl.compress = 0.000046;
  mdctl.friction = 91.0;
  forEachKeyLine([](const KeyLine& k) {
    const std::string_view rest = k.rest();
    if (k.is("INTEGRATE")) {
      char w[20];
      int next = k.next;
      getword(k.record, std::span<char>(w, 20), next);
      std::string word = trimmedCopy(std::string_view(w, 20));
      upcase(word);
      mdopts.integrate.set(word);
      if (mdopts.integrate == "STOCHASTIC") pbcbox.usebounds = 0;
    } else if (k.is("SAVE-VELOCITY")) {
      mdopts.savevelocity = 1;
    } else if (k.is("SAVE-INDUCED")) {
      mdopts.saveinduced = 1;
    } else if (k.is("TAU-TEMPERATURE")) {
      rec::freeRead(rest, ensbl.tautemp);
    } else if (k.is("TAU-PRESSURE")) {
      rec::freeRead(rest, ensbl.taupres);
    } else if (k.is("COMPRESS")) {
      rec::freeRead(rest, ensbl.compress);
    } else if (k.is("FRICTION")) {
      rec::freeRead(rest, mdctl.friction);
    }
  });

  // Any other word would take steps that do nothing: no forces, no
  // statistics, no frames, and the unit would end without its files.
  if (!(mdopts.integrate == "VERLET") && !(mdopts.integrate == "STOCHASTIC"))
    refuse(" MDINIT  --  Unknown Integrator \"" + mdopts.integrate.trimmed() +
           "\"; INTEGRATE takes VERLET or STOCHASTIC");
  // The stochastic step has no barostat (and takes no box): a constant
  // pressure would silently not be held.
  if (mdopts.integrate == "STOCHASTIC" && ensbl.isobaric != 0)
    refuse(
        " MDINIT  --  Constant-Pressure Dynamics is not Available with INTEGRATE STOCHASTIC;"
        " Use ENSEMBLE NVT");
  // The coupling times divide the thermostat and barostat steps; a run that
  // takes neither step does not need them.
  const bool verletStep = mdopts.integrate == "VERLET";
  if (verletStep && ensbl.isothermal != 0 && ensbl.tautemp <= 0.0)
    refuse(" MDINIT  --  TAU-TEMPERATURE must be above 0 ps");
  if (verletStep && ensbl.isobaric != 0 && ensbl.andersenpres == 0 && ensbl.taupres <= 0.0)
    refuse(" MDINIT  --  TAU-PRESSURE must be above 0 ps");
}

void freshStart() {
  const int n = atomxyz.n;
  double e = 0.0;
  GradArr& g = verstep.derivs;
  gradient(e, g);
  const double t = ensbl.bathtemp;
  for (int i = 1; i <= n; ++i) {
    if (actlist.activeflag(i) != 0 && t > 0.0) {
      const double speed = maxwell(atmass.mass(i), t);
      double u[3];
      ranunit(u);
      for (int j = 1; j <= 3; ++j) {
        velacc.v(j, i) = speed * u[j - 1];
        velacc.a(j, i) = -units::kAmuA2PerPs2PerKcalPerMol * g(j, i) / atmass.mass(i);
        velacc.aold(j, i) = velacc.a(j, i);
      }
    } else {
      for (int j = 1; j <= 3; ++j) velacc.v(j, i) = velacc.a(j, i) = velacc.aold(j, i) = 0.0;
    }
  }
  if (actlist.nactive == n) mdrest();
  // The piston's first step takes the pressure of the step before it: that
  // of the starting state, not zero (which would push the piston with the
  // applied pressure alone).
  if (ensbl.isobaric != 0 && ensbl.andersenpres != 0 && pbcbox.usebounds != 0)
    ensbl.instpres = pistonPressure();
}

}  // namespace

void mdinit() {
  keywords();

  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i)
    if (actlist.activeflag(i) != 0 && atmass.mass(i) <= 1.0) atmass.mass(i) = 1.0;

  std::string dynname = fnames.base() + ".dyn";
  version(dynname, "old");
  if (rec::exists(dynname)) {
    // Resume exactly where the last saved frame left off: nothing is
    // evaluated, drawn or corrected before the first step.
    rngstate.resumed = 1;
    const int unit = freeunit();
    if (!rec::open(unit, dynname, rec::Status::Old)) {
      logMessage(" MDINIT  --  Unable to Open the Restart File " + dynname);
      fatal();
    }
    rec::rewind(unit);
    readdyn(unit);
    rec::close(unit);
    lattice();
    if (pbcbox.usebounds != 0) ensbl.volume = pbcbox.boxvolume;
    return;
  }
  freshStart();
}

}  // namespace mdveltor
