#include <algorithm>
#include <vector>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/nonbond.h"
#include "mdveltor/blocks/run.h"
#include "mdveltor/fatal.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/startup.h"

namespace mdveltor {

namespace {

[[noreturn]] void badGroups(std::string_view first, std::string_view second) {
  logRecord(rec::Record().br().L(first).L(second));
  fatal();
}

}  // namespace

void cluster() {
  const int n = atomxyz.n;

  // GROUP c a1 a2 ...: the members take atom c as their cut-off site; a
  // later line wins for an atom named twice.
  static std::vector<int> members;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("GROUP")) continue;
    int next = s.next;
    int c = numberAt(s.text, next);
    // A centre must be an atom of the structure.
    if (c > kMaxAtom || c > n)
      badGroups(" CLUSTER  --  Too many Atom Groups;", " Check group keywords for errors");
    if (c < 1) badGroups(" CLUSTER  --  Atom Groups read as 0;", " Check group keywords for errors");
    members.clear();
    rec::FreeReader r(s.restAt(next));
    for (int k = 0; k < n; ++k) {
      int m = 0;
      if (r.read(m) != rec::FreeStatus::Complete) break;
      members.push_back(m);
    }
    for (int m : members) {
      if (m == 0) break;
      if (m < 1 || m > n) continue;  // names no atom
      chglist.cutsite(m) = c;
    }
  }

  if (fepset.fepmode == 0) return;

  // Free-energy mode: the groups as lists. Every site must be its own site,
  // else the group of an atom pointing to it has no centre.
  static std::vector<int> count, start, groupof;
  count.assign(static_cast<std::size_t>(n) + 2, 0);
  for (int i = 1; i <= n; ++i) {
    int s = chglist.cutsite(i);
    if (s < 1 || s > n)
      badGroups(" CLUSTER  --  Inconsistent Atom Groups;", " Check group keywords for errors");
    ++count[static_cast<std::size_t>(s)];
  }
  for (int s = 1; s <= n; ++s)
    if (count[static_cast<std::size_t>(s)] > 0 && chglist.cutsite(s) != s)
      badGroups(" CLUSTER  --  Inconsistent Atom Groups;", " Check group keywords for errors");

  // Groups in increasing order of their centre, each as many entries long
  // as atoms point to it.
  groupof.assign(static_cast<std::size_t>(n) + 1, 0);
  start.assign(static_cast<std::size_t>(n) + 1, 0);
  int ng = 0, pos = 1;
  for (int s = 1; s <= n; ++s) {
    if (count[static_cast<std::size_t>(s)] == 0) continue;
    if (ng >= kMaxGroup) badGroups(" CLUSTER  --  Too many Atom Groups;", " increase maxlist");
    ++ng;
    grplist.firstentry(ng) = pos;
    grplist.centre(ng) = s;
    grplist.atomlist(pos) = s;
    start[static_cast<std::size_t>(s)] = pos + 1;
    groupof[static_cast<std::size_t>(s)] = ng;
    pos += count[static_cast<std::size_t>(s)];
  }
  grplist.ngroups = ng;
  grplist.firstentry(ng + 1) = n + 1;
  // The other members follow their centre in increasing atom number.
  for (int i = 1; i <= n; ++i) {
    int s = chglist.cutsite(i);
    if (s == i) continue;
    grplist.atomlist(start[static_cast<std::size_t>(s)]++) = i;
  }

  auto group = [&](int atom) { return groupof[static_cast<std::size_t>(chglist.cutsite(atom))]; };
  for (int m = 1; m <= 3; ++m) {
    int lo = mutrange.rangefirst(m), hi = mutrange.rangelast(m);
    if (lo < 1) {
      mutrange.groupfirst(m) = 0;
      continue;
    }
    mutrange.groupfirst(m) = ng;
    for (int k = lo; k <= std::min(hi, n); ++k) {
      mutrange.groupfirst(m) = std::min(mutrange.groupfirst(m), group(k));
      mutrange.grouplast(m) = std::max(mutrange.grouplast(m), group(k));
    }
  }
  int w = mutrange.fastwateratom;
  mutrange.fastwatergroup = w >= 1 && w <= n ? group(w) : 0;
}

}  // namespace mdveltor
