#include <algorithm>

#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/nblist.h"
#include "mdveltor/pairutil.h"
#include "platform/recordfmt.h"

namespace mdveltor {

void makenlist() {
  if (pbcbox.use_image == 0) {
    logRecord(rec::Record()
                  .br()
                  .L(" MAKENLIST  --  use_image must be true")
                  .L(" to use neighborlist"));
    fatal();
  }

  const double lc2 = cutset.neighborcut * cutset.neighborcut;
  const double wc2 = cutset.neighborwatercut * cutset.neighborwatercut;
  const bool fastwater = mutrange.fastwater != 0;
  const int firstwater = mutrange.fastwatergroup;
  const int ng = grplist.ngroups;
  int stored = 0;

  for (int g = 1; g <= ng; ++g) {
    const int c = grplist.centre(g);
    const double xc = atomxyz.x(c), yc = atomxyz.y(c), zc = atomxyz.z(c);
    const bool gwater = fastwater && firstwater >= 1 && g >= firstwater;
    for (int m = 1; m <= 3; ++m) {
      nbrlist.start(g, m) = 0;
      nbrlist.count(g, m) = 0;
      const int lo = mutrange.groupfirst(m), hi = mutrange.grouplast(m);
      if (lo <= 0 || lo > hi) continue;
      const int before = stored;
      for (int k = std::max(lo, g); k <= hi; ++k) {
        const int t = grplist.centre(k);
        double dx = xc - atomxyz.x(t), dy = yc - atomxyz.y(t), dz = zc - atomxyz.z(t);
        boxImage(dx, dy, dz);
        const double r2 = dx * dx + dy * dy + dz * dz;
        if (r2 > lc2) continue;
        // Water pairs of the fast-water scheme: their own list cut-off, and
        // a water group never lists itself.
        if (gwater && k >= firstwater && !(r2 > 0.0 && r2 <= wc2)) continue;
        if (stored == kMaxNeighborEntries) {
          logRecord(rec::Record()
                        .br()
                        .L(" MAKENLIST  --  too many neighbors")
                        .L("  --  increase maxlist"));
          fatal();
        }
        nbrlist.entry(++stored) = k;
      }
      nbrlist.start(g, m) = before + 1;
      nbrlist.count(g, m) = stored - before - 1;
    }
  }
  nbrlist.built = 1;
  const std::size_t n = static_cast<std::size_t>(atomxyz.n);
  std::copy_n(atomxyz.x.begin(), n, nbrbuild.x.begin());
  std::copy_n(atomxyz.y.begin(), n, nbrbuild.y.begin());
  std::copy_n(atomxyz.z.begin(), n, nbrbuild.z.begin());
  nbrbuild.have = 1;
}

}  // namespace mdveltor
