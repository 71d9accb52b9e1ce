// Stand-in until the weak-coupling barostat is built: a constant-pressure run
// ends instead of quietly running at constant volume.
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"

namespace mdveltor {

void pressure(double, double&, double) {
  logMessage(" PRESSURE  --  Constant-Pressure Dynamics is not Available in this Build");
  fatal();
}

}  // namespace mdveltor
