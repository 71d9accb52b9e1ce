// Reading and writing the coordinate file.
#include "mdveltor/readxyz.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/textutil.h"
#include "platform/recordfile.h"

namespace mdveltor {

namespace {

constexpr int kWidth = 120;  // columns of a coordinate-file record

[[noreturn]] void badAtom(int i) {
  rec::Record r;
  r.L(" READXYZ  --  Error in Coordinate File at Atom").I(i, 6);
  logMessage(r.line());
  fatal();
}

}  // namespace

void readxyz(int unit) {
  std::string record;

  // Count line: the count as first token, the title after it.
  if (rec::readRecord(unit, kWidth, record) != rec::ReadStatus::Ok) badAtom(0);
  {
    char token[kWidth];
    int next = 1;
    gettext(record, std::span<char>(token, kWidth), next);
    const std::string_view tok(token, static_cast<std::size_t>(trimtext(std::string_view(token, kWidth))));
    int n = 0;
    if (tok.empty() || !rec::freeRead(tok, n).complete() || n < 0) badAtom(0);
    std::string_view rest = std::string_view(record).substr(static_cast<std::size_t>(next - 1));
    const int first = nexttext(rest);
    const int last = trimtext(rest);
    std::string_view title;
    if (first > 0 && last >= first)
      title = rest.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
    if (title.size() > 60) title = title.substr(0, 60);
    xyztitle.title.set(title);
    xyztitle.titlelen = static_cast<int>(title.size());

    if (n > kMaxAtom) {
      rec::Record r;
      r.L(" READXYZ  --  The Maximum of").I(kMaxAtom, 6).L(" Atoms has been Exceeded");
      logMessage(r.line());
      fatal();
    }
    atomxyz.n = n;
  }
  const int n = atomxyz.n;

  // Index of every tag, to renumber and to find the atoms that bonds name.
  static std::vector<int> map;
  map.assign(kMaxAtom + 1, 0);
  bool sequential = true;

  for (int i = 1; i <= n; ++i) {
    if (rec::readRecord(unit, kWidth, record) != rec::ReadStatus::Ok) badAtom(i);
    int* att = links.attached.col(i);
    std::fill(att, att + kMaxVal, 0);

    int tag = 0;
    if (!rec::freeRead(record, tag).complete()) badAtom(i);
    if (tag < 1 || tag > kMaxAtom || map[static_cast<std::size_t>(tag)] != 0) badAtom(i);
    map[static_cast<std::size_t>(tag)] = i;
    atprops.tag(i) = tag;
    if (tag != i) sequential = false;

    int next = 1;
    getword(record, atprops.name(i).span(), next);

    // x, y, z, type and up to five attached tags; a line that ends early
    // keeps what the blocks hold for the rest.
    rec::FreeReader r(std::string_view(record).substr(static_cast<std::size_t>(next - 1)));
    r.read(atomxyz.x(i));
    r.read(atomxyz.y(i));
    r.read(atomxyz.z(i));
    r.read(atomxyz.type(i));
    for (int k = 0; k < kMaxVal; ++k) r.read(att[k]);
    if (r.status() == rec::FreeStatus::Error) badAtom(i);

    int na = 0;
    for (int k = 0; k < kMaxVal; ++k)
      if (att[k] != 0) na = k + 1;
    // Every entry up to the last must name an atom: a gap of 0, a negative
    // or an impossible tag would index outside the system.
    for (int k = 0; k < na; ++k)
      if (att[k] < 1 || att[k] > kMaxAtom) badAtom(i);
    links.nattached(i) = na;
  }

  if (!sequential) {
    logMessage(" READXYZ  --  Atom Labels not Sequential, Attempting to Renumber");
    for (int i = 1; i <= n; ++i) atprops.tag(i) = i;
  }
  for (int i = 1; i <= n; ++i) {
    int* att = links.attached.col(i);
    const int na = links.nattached(i);
    for (int k = 0; k < na; ++k) {
      const int j = map[static_cast<std::size_t>(att[k])];
      if (j == 0) badAtom(i);  // a tag that no atom of the file carries
      att[k] = j;
    }
    std::sort(att, att + na);
    // An atom bonded to itself, or twice to the same atom, is no bond graph.
    for (int k = 0; k < na; ++k)
      if (att[k] == i || (k > 0 && att[k] == att[k - 1])) badAtom(i);
  }

  for (int i = 1; i <= n; ++i) {
    for (int kk = 1; kk <= links.nattached(i); ++kk) {
      const int k = links.attached(kk, i);
      const int* back = links.attached.col(k);
      if (std::find(back, back + links.nattached(k), i) == back + links.nattached(k)) {
        rec::Record r;
        r.L(" READXYZ  --  Check Connection of Atom").I(k, 6).L(" to Atom").I(i, 6);
        logMessage(r.line());
        fatal();
      }
    }
  }
}

rec::Record xyzcount() {
  // (I6,2X,A) or (I6)
  rec::Record r;
  r.I(atomxyz.n, 6);
  if (xyztitle.titlelen > 0)
    r.X(2).A(xyztitle.title.view().substr(0, static_cast<std::size_t>(xyztitle.titlelen)));
  return r;
}

void xyzcoordField(int& w, int& d) {
  // 3F12.6, 3F14.8 for 7 or 8 digits, 3F16.10 for 9 and more.
  w = 12;
  d = 6;
  if (msgctl.digits >= 9) {
    w = 16;
    d = 10;
  } else if (msgctl.digits >= 7) {
    w = 14;
    d = 8;
  }
}

void xyzatomLine(int i, std::string& line) {
  // (I6,2X,A3,3F12.6,9I6), wider coordinates with more digits (above); the
  // integer group only as far as there are values.
  int w = 0, d = 0;
  xyzcoordField(w, d);
  std::string name = atprops.name(i).trimmed();
  name.resize(3, ' ');
  rec::putI(line, i, 6);
  line.append(2, ' ');
  rec::putA(line, name, 3);
  rec::putF(line, atomxyz.x(i), w, d);
  rec::putF(line, atomxyz.y(i), w, d);
  rec::putF(line, atomxyz.z(i), w, d);
  rec::putI(line, atomxyz.type(i), 6);
  for (int k = 1; k <= links.nattached(i); ++k) rec::putI(line, links.attached(k, i), 6);
}

rec::Record xyzatom(int i) {
  rec::Record r;
  xyzatomLine(i, r.cur());
  return r;
}

void writexyz(int unit) {
  rec::write(unit, xyzcount());
  for (int i = 1; i <= atomxyz.n; ++i) rec::write(unit, xyzatom(i));
}

}  // namespace mdveltor
