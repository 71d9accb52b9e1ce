// Writing to the engine log: the formatted text file on iochan.logunit in
// which every engine message, table and error line goes. Messages begin with
// the routine's name in capitals:  " READXYZ  --  Error in Coordinate File".
#pragma once

#include <string_view>

#include "platform/recordfmt.h"

namespace mdveltor {

// One record.
void logLine(std::string_view line);
// One empty record.
void logEmpty();
// Every record of a built layout.
void logRecord(const rec::Record& r);
// An empty record, then the message: the (/," NAME  --  ...") layout.
void logMessage(std::string_view message);

}  // namespace mdveltor
