// One frame in the coordinate file's layout, headed by the frame identifier.
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/readxyz.h"
#include "platform/recordfile.h"

namespace mdveltor {

bool prtxyz(int unit) {
  bool ok = rec::rewind(unit);
  ok = rec::write(unit, rec::Record().A(mdctl.frameid.view())) && ok;
  ok = rec::write(unit, xyzcount()) && ok;
  std::string line;
  for (int i = 1; i <= atomxyz.n; ++i) {
    line.clear();
    xyzatomLine(i, line);
    ok = rec::writeRecord(unit, line) && ok;
  }
  return ok;
}

}  // namespace mdveltor
