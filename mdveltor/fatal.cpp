#include "mdveltor/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "mdveltor/blocks/control.h"
#include "mdveltor/border.h"
#include "mdveltor/enginelog.h"
#include "platform/recordfile.h"

namespace mdveltor {

void fatal() {
  logEmpty();
  logLine(" VELTOR is Unable to Continue; Terminating the Current Calculation");
  logEmpty();
  // The log stays on disk: the shell returns it with the faulty unit.
  rec::close(iochan.logunit);
  if (auto exit = shellCallbacks().ReportFaultyWorkUnit) exit();
  std::fputs("VELTOR: no faulty-unit exit installed; aborting\n", stderr);
  std::abort();
}

}  // namespace mdveltor
