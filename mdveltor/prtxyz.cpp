// One frame in the coordinate file's layout, headed by the frame identifier.
#include "mdveltor/blocks/all.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/readxyz.h"
#include "platform/recordfile.h"

namespace mdveltor {

bool prtxyz(int unit) {
  bool ok = rec::rewind(unit);
  ok = rec::write(unit, rec::Record().A(mdctl.frameid.view())) && ok;
  ok = rec::write(unit, xyzcount()) && ok;
  for (int i = 1; i <= atomxyz.n; ++i) ok = rec::write(unit, xyzatom(i)) && ok;
  return ok;
}

}  // namespace mdveltor
