// Weak-coupling barostat: the box and the active atoms are scaled a little
// toward the applied pressure after every Verlet step.
#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/periodic.h"
#include "mdveltor/steputil.h"
#include "mdveltor/unitcell.h"
#include "mdveltor/units.h"

namespace mdveltor {

double barostatScale(double volumeFactor) {
  // A factor that is not positive (a pressure far above the applied one with
  // a short coupling time, or a zero coupling time) has no meaningful cube
  // root.
  if (!(volumeFactor > 0.0) || !std::isfinite(volumeFactor)) {
    logMessage(" PRESSURE  --  Pressure Scaling Failed; Scaling Factor not Positive and Finite");
    fatal();
  }
  const double scale = std::cbrt(volumeFactor);
  if (!(std::fabs(scale - 1.0) <= kMaxBarostatAxisChange)) {
    logMessage(" PRESSURE  --  Pressure Scaling Failed; Box Change above 1 % in One Step");
    fatal();
  }
  return scale;
}

void pressure(double dt, double& pres, double ekin) {
  Pbcbox& p = pbcbox;
  const double volume = p.boxvolume;
  if (p.usebounds == 0 || !(volume > 0.0)) {
    logMessage(" PRESSURE  --  Constant-Pressure Dynamics Requires a Periodic Box");
    fatal();
  }
  const double wd = virtens.vir(1) + virtens.vir(2) + virtens.vir(3);
  pres = units::kAtmPerKcalPerMolPerCubicAngstrom * (2.0 * ekin - wd) / (3.0 * volume);

  const double base = 1.0 + (dt * ensbl.compress / ensbl.taupres) * (pres - ensbl.appliedpres);
  const double scale = barostatScale(base);
  // The scaled box must still hold a whole cut-off sphere: every half width
  // at least the largest cut-off of the pair terms.
  double wa = 0.0, wb = 0.0, wc = 0.0;
  boxHalfWidths(wa, wb, wc);
  const double cutoff = std::max(cutset.vdwcutoff, cutset.chgcutoff);
  if (!(scale * std::min({wa, wb, wc}) >= cutoff)) {
    logMessage(" PRESSURE  --  Pressure Scaling Failed; Box Smaller than Twice the Cutoff");
    fatal();
  }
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
