// Cut-off distances, taper starts, neighbour-list and water-window settings.
#pragma once

namespace mdveltor {

// Sets cutset from the keyfile, after the box (pbcbox.usebounds) and the
// fast-water switch (mutrange.fastwater) are known. Ends the run through
// fatal on inconsistent neighbour-list or water cut-offs.
void cutoffs();

}  // namespace mdveltor
