// Stand-in until frame output is built: the coordinate dump is skipped; the
// caller has logged why the run ends and calls fatal() next.
#include "mdveltor/dynamics.h"

namespace mdveltor {

void prterr() {}

}  // namespace mdveltor
