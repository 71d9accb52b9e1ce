// The parameter file: finding it, emptying the parameter tables, reading it.
#pragma once

namespace mdveltor {

// Finds the parameter file (<base>.prm, or the last PARAMETERS keyfile line;
// a name beginning with NONE means no file), empties the tables and reads it.
void getprm();

// Empties every parameter table.
void initprm();

// Reads the parameter file open on `unit` to its end; every record is also
// offered to the force-field control keywords.
void readprm(int unit);

}  // namespace mdveltor
