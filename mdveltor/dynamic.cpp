// The engine's entry: set-up, starting state and the step loop of one run.
#include <cmath>
#include <string>
#include <string_view>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"
#include "platform/recordfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// Frame numbers are four digits in every frame identifier.
constexpr int kMaxFrames = 9999;

[[noreturn]] void refuse(const std::string& text) {
  logMessage(text);
  fatal();
}

// The column header of the step lines, written every statistics period
// when verbose.
void columnHeader() {
  logEmpty();
  if (mdopts.integrate == "STOCHASTIC") {
    logLine("    SD Step      E Total   E Potential   E Kinetic       Temp");
  } else if (ensbl.isobaric == 0) {
    logLine("    MD Step      E Total   E Potential   E Kinetic       Temp");
  } else if (ensbl.andersenpres == 0) {
    logLine("    MD Step      E Total   E Potential   E Kinetic       Temp       Pres");
  } else if (fepset.fepmode == 0) {
    logLine("    MD Step      E Total   E Potential   E Kinetic       Temp       Pres    Vol");
  } else {
    logLine(
        "   MD Step      E Conser       E Total   E Potential     E Kinetic       Temp"
        "       Pres    Length        H(L)    dH/dL(c)    dH/dL(v)       Exp(-dL)       Exp(+dL)");
  }
  logEmpty();
}

}  // namespace

void dynamic(int& nstep, double& dt, double& dtdump, double& temp, const char* header, const char* base) {
  const std::string_view base60(base, 60);
  const int baselen = trimtext(base60);
  const std::string stem(base60.substr(0, static_cast<std::size_t>(baselen)));
  // A unit that goes on from its restart file continues its log.
  initial(stem + ".log", rec::exists(stem + ".dyn"));
  getxyz(stem + ".xyz");
  mdctl.runheader.set(std::string_view(header, 64));

  // The run keywords come before the force field: the mutation ranges and
  // the fast-water atom shape the groups and the vdW set-up.
  kdeltag();
  kmcanon();
  mechanic();

  // The bath temperature sets the velocities and every thermostat: below 0 K
  // (or not a number) there is no such bath.
  if (!std::isfinite(temp) || temp < 0.0)
    refuse(" DYNAMIC  --  Temperature must be a Finite Value of at least 0 K; " + std::to_string(temp) +
           " Given");
  ensbl.bathtemp = temp;
  // The box's own volume: right for skewed cells and with replicas, and the
  // value the barostat and the restart file work with.
  ensbl.volume = pbcbox.usebounds != 0 ? pbcbox.boxvolume : 0.0;
  ensbl.volspeed = 0.0;
  if (dt <= 0.0) dt = 1.0;
  if (dtdump <= 0.0) dtdump = 0.1;
  // The shell counts the unit's frames and steps with the same rounding.
  const long long iwrite = frameSteps(dt, dtdump);
  dt *= 0.001;
  if (pbcbox.usebounds == 0) {
    ensbl.isothermal = 1;
    // A barostat without a box would move a volume of zero.
    if (ensbl.isobaric != 0)
      refuse(" DYNAMIC  --  Constant-Pressure Dynamics needs a Periodic Box; Use ENSEMBLE NVT or a Box");
  }

  // Frame numbers and the frame saving divide by the interval; the restart
  // file's frames count the unit's earlier steps with it.
  if (iwrite < 1)
    refuse(" DYNAMIC  --  Frame Interval is shorter than Half a Time Step; No Frame could be Saved");
  if (iwrite >= kFrameStepsTooLong) refuse(" DYNAMIC  --  Frame Interval is too long in Steps");
  mdctl.iwrite = static_cast<int>(iwrite);

  mdinit();
  shakeup();

  const double dthalf = 0.5 * dt;
  const double dt2half = 0.5 * dt * dt;
  const long long newframes = nstep > 0 ? nstep / iwrite : 0;
  if (fnames.priorframes + newframes > kMaxFrames)
    refuse(" DYNAMIC  --  " + std::to_string(fnames.priorframes + newframes) +
           " Frames exceed the 9999 that Frame Identifiers can Number");

  if (mdopts.integrate == "VERLET") {
    logEmpty();
    logLine(" Molecular Dynamics Trajectory via Velocity Verlet Algorithm");
  } else if (mdopts.integrate == "STOCHASTIC") {
    logEmpty();
    logLine(" Stochastic Dynamics Trajectory via Velocity Verlet Algorithm");
  }

  const bool stochastic = mdopts.integrate == "STOCHASTIC";
  const bool piston = ensbl.andersenpres != 0 && ensbl.isobaric != 0;
  mdctl.nsteps = nstep;
  // The counter stops at the last step (no increment past the largest int).
  for (mdctl.currentstep = 1; mdctl.currentstep <= mdctl.nsteps; ++mdctl.currentstep) {
    if (msgctl.verbose != 0 && mdctl.currentstep % mdctl.statperiod == 1) columnHeader();
    if (stochastic)
      sdstep(dt);
    else if (piston)
      pverlet(dt, dthalf, dt2half);
    else
      verlet(dt, dthalf, dt2half);
    if (mdctl.currentstep >= mdctl.nsteps) break;
  }
  final();
}

}  // namespace mdveltor
