/*
 * Passes lines and built records to the record writer on whatever unit iochan.logunit holds at the
 * call; a message is an empty record followed by its text.
 */
#include "mdveltor/enginelog.h"

#include "mdveltor/blocks/control.h"
#include "platform/recordfile.h"

namespace mdveltor {

void logLine(std::string_view line) { rec::writeRecord(iochan.logunit, line); }

void logEmpty() { rec::writeRecord(iochan.logunit, std::string_view()); }

void logRecord(const rec::Record& r) { rec::write(iochan.logunit, r); }

void logMessage(std::string_view message) {
  logEmpty();
  logLine(message);
}

}  // namespace mdveltor
