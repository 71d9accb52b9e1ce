// Active atoms: the atoms that take part in energy terms and move.
#pragma once

namespace mdveltor {

// Selects the active atoms from the ACTIVE, INACTIVE and SPHERE keywords
// (all atoms active without them) into actlist.
void active();

}  // namespace mdveltor
