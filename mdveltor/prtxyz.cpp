// One frame in the coordinate file's layout, headed by the frame identifier.
#include <cstddef>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/readxyz.h"
#include "platform/recordfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// The atom lines of the last frame written and what they were made of but
// the coordinates: the atom count, the coordinate layout and, atom by atom,
// the type, the attached atoms and the name. While those stay, a frame
// writes only its coordinates over the old ones, in place; the index,
// name, type and attached-atom fields are formatted once.
struct AtomLines {
  std::string text;
  std::vector<std::size_t> start;  // start(i - 1): atom i's line in text
  std::vector<int> made;
  int n = -1;
  int digits = 0;
};

int packedName(int i) {
  int packed = 0;
  for (char ch : atprops.name(i).view()) packed = packed * 256 + static_cast<unsigned char>(ch);
  return packed;
}

bool unchanged(const AtomLines& c) {
  if (c.n != atomxyz.n || c.digits != msgctl.digits) return false;
  std::size_t k = 0;
  for (int i = 1; i <= atomxyz.n; ++i) {
    const int attached = links.nattached(i);
    if (k + 3 + static_cast<std::size_t>(attached > 0 ? attached : 0) > c.made.size()) return false;
    if (c.made[k] != atomxyz.type(i) || c.made[k + 1] != packedName(i) || c.made[k + 2] != attached)
      return false;
    k += 3;
    for (int j = 1; j <= attached; ++j)
      if (c.made[k++] != links.attached(j, i)) return false;
  }
  return k == c.made.size();
}

void rebuild(AtomLines& c) {
  c.text.clear();
  c.text.reserve(static_cast<std::size_t>(atomxyz.n > 0 ? atomxyz.n : 0) * 96);
  c.start.clear();
  c.made.clear();
  for (int i = 1; i <= atomxyz.n; ++i) {
    c.start.push_back(c.text.size());
    xyzatomLine(i, c.text);
    c.text += '\n';
    const int attached = links.nattached(i);
    c.made.insert(c.made.end(), {atomxyz.type(i), packedName(i), attached});
    for (int j = 1; j <= attached; ++j) c.made.push_back(links.attached(j, i));
  }
  c.n = atomxyz.n;
  c.digits = msgctl.digits;
}

}  // namespace

bool prtxyz(int unit) {
  // Formatted into buffers kept between frames and written in two pieces:
  // a write call per atom line would cost more than its digits.
  static std::string head;  // work thread only
  static AtomLines atoms;   // work thread only
  head.clear();
  const auto put = [](const rec::Record& r) {
    for (const std::string& line : r.lines()) {
      head += line;
      head += '\n';
    }
  };
  put(rec::Record().A(mdctl.frameid.view()));
  put(xyzcount());
  if (unchanged(atoms)) {
    int w = 0, d = 0;
    xyzcoordField(w, d);
    for (int i = 1; i <= atomxyz.n; ++i) {
      char* p = atoms.text.data() + atoms.start[static_cast<std::size_t>(i - 1)] + 11;  // after I6,2X,A3
      p = rec::putF(p, atomxyz.x(i), w, d);
      p = rec::putF(p, atomxyz.y(i), w, d);
      rec::putF(p, atomxyz.z(i), w, d);
    }
  } else {
    rebuild(atoms);
  }
  const bool rewound = rec::rewind(unit);
  const bool written = rec::writeText(unit, head) && rec::writeText(unit, atoms.text);
  return written && rewound;
}

}  // namespace mdveltor
