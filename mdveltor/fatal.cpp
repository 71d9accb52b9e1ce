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

void localFailure(const std::string& reason) {
  logMessage(reason);
  const auto local = shellCallbacks().ReportLocalFailure;
  if (local == nullptr) fatal();
  logEmpty();
  logLine(" VELTOR is Unable to Continue; Terminating the Current Calculation");
  logEmpty();
  rec::close(iochan.logunit);
  // The reason reaches the core log as well: the engine log stays behind
  // with the unit, the core log is what the client reads first.
  std::string text = reason;
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  local(text.c_str(), static_cast<std::int32_t>(text.size()));
  std::fputs("VELTOR: the local-failure exit returned; aborting\n", stderr);
  std::abort();
}

}  // namespace mdveltor
