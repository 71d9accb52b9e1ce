// The force-field stage of setup_probe: parameter assignment and its summary.
#pragma once

#include <string>

// Runs the force-field half of the set-up (control keywords, parameter
// file, atom identities, every valence term, charges, molecules, groups and
// the test for missing parameters).
void probeForcefieldStage(const std::string& base);

// Prints the stage's key=value lines: counts and sums of the assigned
// parameters, every term's parameters, charges, cut-off sites, term switches
// and the number of undefined-parameter lines reported.
void printForcefieldKeys();
