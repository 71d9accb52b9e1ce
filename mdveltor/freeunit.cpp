/*
 * Picks the lowest unit number neither reserved nor open; with none left, it logs and calls fatal.
 */
#include "mdveltor/blocks/control.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/sizes.h"
#include "mdveltor/startup.h"
#include "platform/recordfile.h"

namespace mdveltor {

int freeunit() {
  for (int n = 1; n <= kMaxUnit; ++n) {
    // These units are passed over even while nothing is open on them.
    if (n == 5 || n == iochan.inunit || n == iochan.logunit) continue;
    if (!rec::isOpen(n)) return n;
  }
  logLine(" FREEUNIT  --  No Available Fortran I/O Units");
  fatal();
}

}  // namespace mdveltor
