// Weak-coupling barostat: not built yet; the pressure keeps its value.
#include "mdveltor/dynamics.h"

namespace mdveltor {

void pressure(double, double&, double) {}

}  // namespace mdveltor
