// One frame in the coordinate file's layout, headed by the frame identifier.
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/readxyz.h"
#include "platform/recordfile.h"

namespace mdveltor {

bool prtxyz(int unit) {
  // Formatted into one buffer, kept between frames, and written in one
  // piece: a write call per atom line would cost more than its digits.
  static std::string text;  // work thread only
  text.clear();
  const auto put = [](const rec::Record& r) {
    for (const std::string& line : r.lines()) {
      text += line;
      text += '\n';
    }
  };
  put(rec::Record().A(mdctl.frameid.view()));
  put(xyzcount());
  for (int i = 1; i <= atomxyz.n; ++i) {
    xyzatomLine(i, text);
    text += '\n';
  }
  const bool rewound = rec::rewind(unit);
  return rec::writeText(unit, text) && rewound;
}

}  // namespace mdveltor
