// Weak-coupling barostat: the box and the active atoms are scaled a little
// toward the applied pressure after every Verlet step.
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/steputil.h"
#include "mdveltor/unitcell.h"
#include "mdveltor/units.h"

namespace mdveltor {

void pressure(double dt, double& pres, double ekin) {
  Pbcbox& p = pbcbox;
  const double volume = p.boxvolume;
  if (p.usebounds == 0 || !(volume > 0.0)) {
    logMessage(" PRESSURE  --  Constant-Pressure Dynamics Requires a Periodic Box");
    fatal();
  }
  const double wd = virtens.vir(1) + virtens.vir(2) + virtens.vir(3);
  pres = units::kAtmPerKcalPerMolPerCubicAngstrom * (2.0 * ekin - wd) / (3.0 * volume);

  // The volume changes by the factor base; a factor that is not positive
  // (a pressure far above the applied one with a short coupling time, or a
  // zero coupling time) has no meaningful cube root.
  const double base = 1.0 + (dt * ensbl.compress / ensbl.taupres) * (pres - ensbl.appliedpres);
  if (!(base > 0.0) || !std::isfinite(base)) {
    logMessage(" PRESSURE  --  Pressure Scaling Failed; Scaling Factor not Positive and Finite");
    fatal();
  }
  const double scale = std::cbrt(base);
  p.aaxis *= scale;
  p.baxis *= scale;
  p.caxis *= scale;
  lattice();
  for (int i = 1; i <= atomxyz.n; ++i) {
    if (actlist.activeflag(i) == 0) continue;
    atomxyz.x(i) *= scale;
    atomxyz.y(i) *= scale;
    atomxyz.z(i) *= scale;
  }
}

}  // namespace mdveltor
