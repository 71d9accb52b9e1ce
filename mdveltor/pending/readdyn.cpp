// Stand-in until the restart file is built: nothing is restored.
#include "mdveltor/dynamics.h"

namespace mdveltor {

void readdyn(int) {}

}  // namespace mdveltor
