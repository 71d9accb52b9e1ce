// Frame output: not built yet; no frame is written.
#include "mdveltor/dynamics.h"

namespace mdveltor {

void mdsave(double, double) {}

}  // namespace mdveltor
