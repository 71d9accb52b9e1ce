// Small pieces shared by the Verlet-type steps: the kinetic
// energy of the active atoms, the degrees of freedom and the thermostat
// schedule.
#pragma once

#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/units.h"

namespace mdveltor {

// Sum over active atoms of mass x |v|^2.
inline double activeMassSpeed2() {
  double sum = 0.0;
  for (int i = 1; i <= atomxyz.n; ++i) {
    if (actlist.activeflag(i) == 0) continue;
    const double v2 =
        velacc.v(1, i) * velacc.v(1, i) + velacc.v(2, i) * velacc.v(2, i) + velacc.v(3, i) * velacc.v(3, i);
    sum += atmass.mass(i) * v2;
  }
  return sum;
}

// Rounds half away from zero.
inline int nearestInt(double x) {
  return static_cast<int>(x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// Degrees of freedom of the Verlet steps: the active atoms' coordinates
// less the constraints and the removed centre-of-mass motion (and, without
// a box, the rotation).
inline int verletDegreesOfFreedom() {
  return 3 * actlist.nactive - ratlist.nrat - (pbcbox.usebounds != 0 ? 3 : 6);
}

// Steps the unit took in the processes before this one: a run resumes at a
// saved frame, so these are the restart file's frames times the interval.
inline long long unitPriorSteps() {
  return static_cast<long long>(fnames.priorframes) * (mdctl.iwrite > 0 ? mdctl.iwrite : 0);
}

// Whether totnstep holds the steps of this unit's earlier processes: an
// extended run takes them from its restart file; otherwise it holds only the
// TOTNSTEP of the keyfile.
inline bool totalStepsRestored() {
  return mdctl.extend != 0 && rngstate.resumed != 0 && rngstate.extendmissing == 0;
}

// The step being taken counted over the earlier runs (TOTNSTEP) and every
// process of this unit: the same number whether the unit ran through or was
// resumed, so every schedule keyed to it repeats the uninterrupted run.
inline long long globalStep() {
  return mdctl.totnstep + (totalStepsRestored() ? 0 : unitPriorSteps()) + mdctl.currentstep;
}

// Whether the reassigning thermostat acts at the current step: every
// nint(coupling time / dt) steps counted over the whole run, every step when
// the coupling time is under half a step.
inline bool reassignDue(double dt) {
  int period = nearestInt(ensbl.tautemp / dt);
  if (period < 1) period = 1;
  return globalStep() % period == 0;
}

}  // namespace mdveltor
