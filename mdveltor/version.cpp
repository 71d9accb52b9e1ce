#include <string>

#include "mdveltor/blocks/control.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/sizes.h"
#include "mdveltor/startup.h"
#include "mdveltor/textutil.h"
#include "platform/recordfile.h"

namespace mdveltor {

void version(std::string& name, std::string_view status) {
  std::string mode(status);
  lowcase(mode);
  mode = trimmedCopy(mode);
  const std::string plain = trimmedCopy(name);
  if (plain.empty() || !rec::exists(plain)) return;

  if (outctl.noversion != 0) {
    // Names are kept as given. The engine never asks for another name: an
    // output file that exists already ends the run.
    if (mode == "new") {
      logMessage(" VERSION  --  Output File " + plain + " Already Exists");
      fatal();
    }
    name = plain;
    return;
  }

  // name, name_2, name_3 ...: the old name is the last existing one, the new
  // name the first free one.
  std::string oldName = plain;
  std::string newName;
  for (int k = 2; k <= kMaxVersion; ++k) {
    std::string candidate = plain + "_" + std::to_string(k);
    if (!rec::exists(candidate)) {
      newName = candidate;
      break;
    }
    oldName = candidate;
  }
  if (mode == "old") {
    name = oldName;
  } else if (mode == "new") {
    if (newName.empty()) {
      // Every version up to the limit exists: never overwrite one.
      logMessage(" VERSION  --  Too Many Versions of File " + plain);
      fatal();
    }
    name = newName;
  }
}

}  // namespace mdveltor
