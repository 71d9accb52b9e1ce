// The coordinate dump <base>.err written before a failed constraint solver
// ends the run.
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/startup.h"
#include "platform/recordfile.h"

namespace mdveltor {

void prterr() {
  std::string name = fnames.base() + ".err";
  version(name, "new");
  const int unit = freeunit();
  // The caller ends the run next: a dump that cannot be written is only
  // noted, so the reason for the end stays the one the caller gave.
  if (!rec::open(unit, name, rec::Status::New)) {
    logMessage(" PRTERR  --  Unable to Write the Coordinate Dump " + name);
    return;
  }
  const std::string type = outctl.coordtype.trimmed();
  bool ok = true;
  if (type == "cartesian" || type == "rigidbody") ok = prtxyz(unit);
  if (!rec::close(unit) || !ok) logMessage(" PRTERR  --  Unable to Write the Coordinate Dump " + name);
}

}  // namespace mdveltor
