// Force-field control: defaults, control keywords and term switches.
#pragma once

#include <string_view>

namespace mdveltor {

// Sets the force-field defaults, reads the parameter file and applies the
// control keywords of the keyfile. Ends the run when the dielectric constant
// or a 1-4 scale divisor does not come out positive and finite.
void field();

// Applies one record (80 columns) when its first word is a control keyword.
void prmkey(std::string_view record);

// Switches every term off except the GB/SA term.
void termsoff();

// Puts up to six (amplitude, phase, fold) triples in fold order: on return
// amp[k-1] and phase[k-1] hold the term of fold k (0.0 when not given), every
// phase brought into -180..180 degrees. A fold of 0 ends the triples; folds
// above 6 or below 0 are skipped.
void torphase(const int fold[6], double amp[6], double phase[6]);

}  // namespace mdveltor
