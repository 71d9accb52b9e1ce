// Finding and loading the coordinate file.
#include <string>

#include "mdveltor/blocks/control.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"
#include "platform/recordfile.h"

namespace mdveltor {

// The engine never asks for a file name on its input stream: a work unit
// always brings its coordinates, so a missing file ends the run.
void getxyz(std::string_view xyzname) {
  std::string name = trimmedCopy(xyzname);
  basefile(name);
  suffix(name, "xyz");
  version(name, "old");

  const int unit = freeunit();
  if (!rec::exists(name) || !rec::open(unit, name, rec::Status::Old)) {
    logMessage(" GETXYZ  --  Coordinate File not Found : " + name);
    fatal();
  }
  outctl.coordtype.set("cartesian");
  rec::rewind(unit);
  readxyz(unit);
  rec::close(unit);
}

}  // namespace mdveltor
