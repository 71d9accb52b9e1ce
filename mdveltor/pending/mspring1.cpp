// Stand-in until this term is built: a switched-on term that is not part of
// the build ends the run instead of adding a silent zero.
#include "mdveltor/enginelog.h"
#include "mdveltor/eterms.h"
#include "mdveltor/fatal.h"

namespace mdveltor {

void mspring1() {
  logMessage(" GRADIENT  --  Mutation Spring Term is not Available in this Build");
  fatal();
}

}  // namespace mdveltor
