// Step statistics: not built yet; nothing is recorded.
#include "mdveltor/dynamics.h"

namespace mdveltor {

void mdstat(double, double, double, double, double, double) {}

}  // namespace mdveltor
