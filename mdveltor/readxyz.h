// The coordinate file: atom count and title, then per atom its tag, name,
// Cartesian coordinates, atom type and attached atoms.
#pragma once

#include <string_view>

#include "platform/recordfmt.h"

namespace mdveltor {

// Finds <base>.xyz from the given name (setting the base name and loading
// the keyfile on the way), reads it, and marks the coordinates Cartesian.
// A missing file ends the run through fatal.
void getxyz(std::string_view xyzname);
// Reads the coordinate file open on the unit into atomxyz, atprops (tags,
// names), links (attached atoms) and xyztitle. Renumbers atoms whose tags
// are not 1..n and checks that every bond is listed at both its ends; bad
// files end the run through fatal.
void readxyz(int unit);

// The written layout of a coordinate file, as frame files and coordinate
// output use it: the count line, and one line per atom whose coordinate
// fields widen with msgctl.digits.
rec::Record xyzcount();
rec::Record xyzatom(int i);
// The same atom line appended to a text (a frame's lines share one buffer).
void xyzatomLine(int i, std::string& line);
// The width and decimals of the atom line's coordinate fields, which start
// in its twelfth column (after I6,2X,A3).
void xyzcoordField(int& w, int& d);
// Writes the whole file (count line and every atom) on the unit.
void writexyz(int unit);

}  // namespace mdveltor
