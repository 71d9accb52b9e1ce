#include "mdveltor/blocks/control.h"

#include "mdveltor/keyfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

void control() {
  msgctl.digits = 4;
  msgctl.verbose = 0;
  msgctl.debug = 0;
  msgctl.exitpause = 0;
  msgctl.abort = 0;
  outctl.archive = 0;
  outctl.binary = 0;
  outctl.noversion = 0;
  outctl.overwrite = 0;
  outctl.savecycle = 0;
  forEachKeyLine([](const KeyLine& k) {
    if (k.is("DIGITS")) {
      rec::freeRead(k.rest(), msgctl.digits);  // unchanged when unreadable
    } else if (k.is("VERBOSE")) {
      msgctl.verbose = 1;
    } else if (k.is("DEBUG")) {
      msgctl.verbose = 1;
      msgctl.debug = 1;
    } else if (k.is("EXIT-PAUSE")) {
      msgctl.exitpause = 1;
    } else if (k.is("ARCHIVE")) {
      outctl.archive = 1;
    } else if (k.is("BINARY")) {
      outctl.binary = 1;
    } else if (k.is("SAVE-CYCLE")) {
      outctl.savecycle = 1;
    }
    // NOVERSION and OVERWRITE are accepted and leave their switches off:
    // outputs are always versioned, never overwritten.
  });
}

}  // namespace mdveltor
