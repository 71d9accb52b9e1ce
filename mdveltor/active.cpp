// Active-atom selection.
#include "mdveltor/active.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/keyfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// Appends the integers of a keyword line to a list of at most n entries.
// A 0 ends the list: whatever follows it on the line is dropped, and the
// next line continues from its place.
void appendEntries(std::string_view text, std::vector<int>& list, int n) {
  rec::FreeReader r(text);
  while (static_cast<int>(list.size()) < n) {
    int v = 0;
    if (r.read(v) != rec::FreeStatus::Complete) break;
    if (v == 0) break;
    list.push_back(v);
  }
}

// Sets the flag of every atom named by the list: a positive entry names an
// atom, a negative one starts a range that the next entry ends (both taken
// by absolute value). Atoms outside 1..n are passed over and ranges clipped.
void applyEntries(const std::vector<int>& list, int flag, int n) {
  const int count = static_cast<int>(list.size());
  for (int e = 0; e < count; ++e) {
    const int v = list[static_cast<std::size_t>(e)];
    if (v > 0) {
      if (v <= n) actlist.activeflag(v) = flag;
    } else {
      const long long first = -static_cast<long long>(v);
      ++e;
      const long long last = e < count ? std::llabs(list[static_cast<std::size_t>(e)]) : 0;
      const int lo = static_cast<int>(std::clamp(first, 1LL, n + 1LL));
      const int hi = static_cast<int>(std::min(last, static_cast<long long>(n)));
      for (int i = lo; i <= hi; ++i) actlist.activeflag(i) = flag;
    }
  }
}

int countActive(int n) {
  int c = 0;
  for (int i = 1; i <= n; ++i) c += actlist.activeflag(i);
  return c;
}

}  // namespace

void active() {
  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i) actlist.activeflag(i) = 1;
  actlist.nactive = n;

  static std::vector<int> fixed, mobile;  // INACTIVE and ACTIVE entries
  fixed.clear();
  mobile.clear();
  bool firstSphere = true;

  forEachKeyLine([&](const KeyLine& k) {
    if (k.is("ACTIVE")) {
      appendEntries(k.rest(), mobile, n);
    } else if (k.is("INACTIVE")) {
      appendEntries(k.rest(), fixed, n);
    } else if (k.is("SPHERE")) {
      double xc = 0.0, yc = 0.0, zc = 0.0, radius = 0.0;
      int centre = 0;
      rec::freeRead(k.rest(), xc, yc, zc, radius);
      if (radius == 0.0) {
        // "SPHERE atom radius": the centre is the atom's position.
        radius = 0.0;
        if (!rec::freeRead(k.rest(), centre, radius).complete() || centre < 1 || centre > n) return;
        xc = atomxyz.x(centre);
        yc = atomxyz.y(centre);
        zc = atomxyz.z(centre);
      }
      if (firstSphere) {
        for (int i = 1; i <= n; ++i) actlist.activeflag(i) = 0;
        if (msgctl.verbose != 0) {
          logMessage(" Active Site Spheres used to Select Active Atoms :");
          // (3X,"Atom Center",11X,"Coordinates",12X,"Radius",6X,"# Active Atoms")
          rec::Record head;
          head.br().X(3).L("Atom Center").X(11).L("Coordinates").X(12).L("Radius").X(6).L("# Active Atoms");
          logRecord(head);
        }
        firstSphere = false;
      }
      const double r2 = radius * radius;
      for (int i = 1; i <= n; ++i) {
        if (actlist.activeflag(i) != 0) continue;
        const double dx = atomxyz.x(i) - xc, dy = atomxyz.y(i) - yc, dz = atomxyz.z(i) - zc;
        if (dx * dx + dy * dy + dz * dz <= r2) actlist.activeflag(i) = 1;
      }
      actlist.nactive = countActive(n);
      if (msgctl.verbose != 0) {
        // (2X,I8,6X,3F9.2,2X,F9.2,7X,I8)
        rec::Record line;
        line.X(2)
            .I(centre, 8)
            .X(6)
            .F(xc, 9, 2)
            .F(yc, 9, 2)
            .F(zc, 9, 2)
            .X(2)
            .F(radius, 9, 2)
            .X(7)
            .I(actlist.nactive, 8);
        logRecord(line);
      }
    }
  });

  applyEntries(fixed, 0, n);
  if (!mobile.empty()) {
    for (int i = 1; i <= n; ++i) actlist.activeflag(i) = 0;
    applyEntries(mobile, 1, n);
  }
  // The count follows the flags: atoms named twice or already inactive
  // change nothing.
  actlist.nactive = countActive(n);

  if (msgctl.debug != 0 && actlist.nactive >= 1 && actlist.nactive < n) {
    logMessage(" List of Active Atoms for Energy Calculations :");
    logEmpty();
    // (3X,10I7), ten numbers per line
    rec::Record line;
    int onLine = 0;
    for (int i = 1; i <= n; ++i) {
      if (actlist.activeflag(i) == 0) continue;
      if (onLine == 0) line.X(3);
      line.I(i, 7);
      if (++onLine == 10) {
        logRecord(line);
        line.clear();
        onLine = 0;
      }
    }
    if (onLine > 0) logRecord(line);
  }
}

}  // namespace mdveltor
