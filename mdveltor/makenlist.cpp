// The group neighbour list of the free-energy list kernel. The candidates of
// each group are found by the shared site search (sitelist.h) over the group
// centres, with the list cut-off as its window; each candidate is then tested
// exactly as a screening of every group pair would test it, and stored in
// ascending group order, so the list is the one that screening gives.
#include <algorithm>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/nblist.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/sitelist.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

struct CentreSearch {
  SiteList list;
  std::vector<int> key;
  std::vector<double> x, y, z;
};
CentreSearch centres;

}  // namespace

void makenlist() {
  if (pbcbox.use_image == 0) {
    logRecord(rec::Record().br().L(" MAKENLIST  --  use_image must be true").L(" to use neighborlist"));
    fatal();
  }

  const double lc2 = cutset.neighborcut * cutset.neighborcut;
  const double wc2 = cutset.neighborwatercut * cutset.neighborwatercut;
  const bool fastwater = mutrange.fastwater != 0;
  const int firstwater = mutrange.fastwatergroup;
  const int ng = grplist.ngroups;
  int stored = 0;

  // Candidates: every group k > g whose centre lies within the list cut-off
  // of g's (partners of g - 1 in the site list of the centres).
  CentreSearch& cs = centres;
  cs.key.resize(static_cast<std::size_t>(std::max(ng, 0)));
  cs.x.resize(cs.key.size()), cs.y.resize(cs.key.size()), cs.z.resize(cs.key.size());
  for (int g = 1; g <= ng; ++g) {
    const int c = grplist.centre(g);
    cs.key[g - 1] = c;
    cs.x[g - 1] = atomxyz.x(c), cs.y[g - 1] = atomxyz.y(c), cs.z[g - 1] = atomxyz.z(c);
  }
  refreshSiteList(cs.list, ng, cs.key.data(), cs.x.data(), cs.y.data(), cs.z.data(), cutset.neighborcut);
  std::vector<int> cand;

  for (int g = 1; g <= ng; ++g) {
    const int c = grplist.centre(g);
    const double xc = atomxyz.x(c), yc = atomxyz.y(c), zc = atomxyz.z(c);
    const bool gwater = fastwater && firstwater >= 1 && g >= firstwater;
    cand.assign(1, g);
    for (int e = cs.list.start[g - 1]; e < cs.list.start[g]; ++e) cand.push_back(cs.list.partner[e] + 1);
    for (int m = 1; m <= 3; ++m) {
      nbrlist.start(g, m) = 0;
      nbrlist.count(g, m) = 0;
      const int lo = mutrange.groupfirst(m), hi = mutrange.grouplast(m);
      if (lo <= 0 || lo > hi) continue;
      const int before = stored;
      for (const int k : cand) {
        if (k < lo || k > hi) continue;
        const int t = grplist.centre(k);
        double dx = xc - atomxyz.x(t), dy = yc - atomxyz.y(t), dz = zc - atomxyz.z(t);
        boxImage(dx, dy, dz);
        const double r2 = dx * dx + dy * dy + dz * dz;
        if (r2 > lc2) continue;
        // Water pairs of the fast-water scheme: their own list cut-off, and
        // a water group never lists itself.
        if (gwater && k >= firstwater && !(r2 > 0.0 && r2 <= wc2)) continue;
        if (stored == kMaxNeighborEntries) {
          logRecord(rec::Record().br().L(" MAKENLIST  --  too many neighbors").L("  --  increase maxlist"));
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
