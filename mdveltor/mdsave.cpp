// Frame saving: the frame file (archived by the shell in archive mode), the
// restart file, the velocity frame, the progress report and the stop
// request, at every frame interval.
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/startup.h"
#include "platform/recordfile.h"

namespace mdveltor {

namespace {

// A frame that cannot be written or archived (a full disk, an unwritable
// directory) ends the run before the restart file moves on to it: the unit
// and its earlier frames stay, and a later start computes the frame again.
[[noreturn]] void cannotWrite(const std::string& what, const std::string& name) {
  localFailure(" MDSAVE  --  Unable to Write the " + what + " " + name);
}

void writeFrame(const std::string& name, rec::Status status) {
  const int unit = freeunit();
  if (!rec::open(unit, name, status)) cannotWrite("Frame File", name);
  const bool ok = prtxyz(unit);
  if (!rec::close(unit) || !ok) cannotWrite("Frame File", name);
}

// (I6,2X,A) count and title, then per atom (I6,2X,A3,3X,D13.6,3X,D13.6,3X,D13.6).
void writeVelocities(const std::string& name) {
  const int unit = freeunit();
  if (!rec::open(unit, name, rec::Status::New)) cannotWrite("Velocity File", name);
  rec::Record head;
  head.I(atomxyz.n, 6).X(2).A(xyztitle.title.view().substr(0, static_cast<std::size_t>(xyztitle.titlelen)));
  bool ok = rec::write(unit, head);
  for (int i = 1; i <= atomxyz.n; ++i) {
    std::string atom = atprops.name(i).trimmed();
    atom.resize(3, ' ');
    rec::Record r;
    r.I(i, 6).X(2).A(atom, 3);
    for (int j = 1; j <= 3; ++j) r.X(3).D(velacc.v(j, i), 13, 6);
    ok = rec::write(unit, r) && ok;
  }
  if (!rec::close(unit) || !ok) cannotWrite("Velocity File", name);
}

}  // namespace

void mdsave(double, double) {
  const int step = mdctl.currentstep;
  const int interval = mdctl.iwrite;
  if (interval <= 0 || step % interval != 0) return;
  const std::int32_t thisRun = step / interval;
  const std::string number = frameNumberText(fnames.priorframes + thisRun);
  const std::string base = fnames.base();
  const auto& cb = shellCallbacks();

  // The frame reaches the archive before the restart file moves on to it: an
  // interrupt in between leaves a restart file one frame behind the archive,
  // which the shell trims back to it, and the frame is computed again.
  if (outctl.archive != 0) {
    const std::string name = base + "-" + number + ".arf";
    writeFrame(name, rec::Status::Replace);
    if (cb.AddToArc != nullptr &&
        cb.AddToArc(&mutrange.drawatom, name.c_str(), static_cast<std::int32_t>(name.size())) == 0)
      localFailure(" MDSAVE  --  Frame " + number + " could not be Archived");
  } else {
    std::string name = base + "." + number;
    version(name, "new");
    writeFrame(name, rec::Status::New);
  }
  prtdyn();
  if (mdopts.savevelocity != 0) {
    std::string name = base + "." + number + "v";
    version(name, "new");
    writeVelocities(name);
  }
  if (cb.FrameCompleted != nullptr) cb.FrameCompleted(&thisRun, "Finished a frame", 16);

  if (rec::exists(base + ".end")) {
    logMessage(" Molecular Dynamics run Terminating due to User Request");
    fatal();
  }
}

}  // namespace mdveltor
