#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/box.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/periodic.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// Smallest whole number of box copies along an axis whose widths together
// reach the cut-off; at least one, so the cell never has zero length.
int copiesAlong(double width, double cutoff) {
  if (!(width > 0.0) || !(cutoff > width)) return 1;
  const double q = cutoff / width;
  if (q >= 1.0e6) return 1000000;  // far beyond any cell the table can hold
  int n = static_cast<int>(q);
  if (n * width < cutoff) ++n;
  return std::max(n, 1);
}

}  // namespace

void boxHalfWidths(double& wa, double& wb, double& wc) {
  const Pbcbox& p = pbcbox;
  wa = p.halfa, wb = p.halfb, wc = p.halfc;
  if (p.monoclinic != 0) {
    wa = p.halfa * p.betasin;
    wc = p.halfc * p.betasin;
  } else if (p.triclinic != 0) {
    wa = p.halfa * p.betasin * p.gammasin;
    wb = p.halfb * p.gammasin;
    wc = p.halfc * p.betasin;
  } else if (p.octahedron != 0) {
    wa = wb = wc = 0.4330127018922193 * p.aaxis;
  }
}

void replica(double cutoff) {
  Pbcbox& p = pbcbox;
  Cellrep& c = cellrep;
  if (p.use_image == 0) return;

  double wa = 0.0, wb = 0.0, wc = 0.0;
  boxHalfWidths(wa, wb, wc);
  const double width = std::min({wa, wb, wc});
  p.replicaneeded = cutoff > width ? 1 : 0;

  if (p.octahedron != 0 && p.replicaneeded != 0) {
    logMessage(" REPLICA  --  Truncated Octahedron cannot be Replicated");
    fatal();
  }

  const int na = copiesAlong(wa, cutoff);
  const int nb = copiesAlong(wb, cutoff);
  const int nc = copiesAlong(wc, cutoff);
  c.xcell = na * p.aaxis;
  c.ycell = nb * p.baxis;
  c.zcell = nc * p.caxis;

  // Counted in 64 bits: a tiny box with a long cut-off must reach the
  // message, not overflow.
  const long long copies = static_cast<long long>(na) * nb * nc - 1;
  if (copies > kMaxCell) {
    logMessage(" REPLICA  --  Increase MAXCELL or Decrease the Interaction Cutoffs");
    fatal();
  }
  c.replicas = static_cast<int>(copies);

  int k = 0;
  for (int ic = 0; ic < nc; ++ic) {
    for (int ib = 0; ib < nb; ++ib) {
      for (int ia = 0; ia < na; ++ia) {
        if (ia == 0 && ib == 0 && ic == 0) continue;
        ++k;
        c.replicashift(1, k) = ia;
        c.replicashift(2, k) = ib;
        c.replicashift(3, k) = ic;
      }
    }
  }

  c.xcell2 = 0.5 * c.xcell;
  c.ycell2 = 0.5 * c.ycell;
  c.zcell2 = 0.5 * c.zcell;

  if (msgctl.debug != 0) {
    // (/," REPLICA  --  Period Boundary via",I3," x",I3," x",I3," Set of Cell Replicates")
    logRecord(rec::Record()
                  .br()
                  .L(" REPLICA  --  Period Boundary via")
                  .I(na, 3)
                  .L(" x")
                  .I(nb, 3)
                  .L(" x")
                  .I(nc, 3)
                  .L(" Set of Cell Replicates"));
  }
}

}  // namespace mdveltor
