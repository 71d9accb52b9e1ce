// The cut-off window of the pair kernels and its smoothing polynomials.
#pragma once

#include <string_view>

namespace mdveltor {

// Sets the window of tapcof for an interaction kind (the routine the engine
// calls "switch"; the name is a C++ keyword, hence the underscore). The mode
// is compared with "VDW", "CHARGE", "CHGDPL", "DIPOLE", "MPOLE" and "EWALD",
// in that order, each over the word's own length; any other mode takes the
// smallest cut-off and taper start. Also sets the water window, the
// replicated cell for the cut-off (replica) and, when LONG-RANGE-VDW or
// ANTI-TAPER-VDW is on, the window integrals of cutset. Every kernel calls it
// at the start of an evaluation, so the window follows the settings and box.
void switch_(std::string_view mode);

}  // namespace mdveltor
