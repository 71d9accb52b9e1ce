// Stand-in until the volume piston is built: an Andersen constant-pressure
// run ends at its first step instead of quietly running at constant volume.
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"

namespace mdveltor {

void pverlet(double, double, double) {
  logMessage(" PVERLET  --  Constant-Pressure Dynamics with the Volume Piston is not Available in this Build");
  fatal();
}

}  // namespace mdveltor
