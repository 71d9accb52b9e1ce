// esolv_old: generalized-Born/surface-area solvation of a free-energy run.
// The soft-core kernels have taken the Lennard-Jones and Coulomb pairs; this
// adds the solvation terms only, all into slot 21 and gradient array 10.
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/esolv_shared.h"
#include "mdveltor/eterms.h"
#include "mdveltor/surface.h"
#include "mdveltor/switch.h"

namespace mdveltor {

namespace {

AtomReals g_area;  // per-atom weighted areas of the ONION nonpolar term

}  // namespace

// The order matters: borndrv is cleared first, the nonpolar term and the GB pairs then add to it,
// and the chain rule comes last because it turns the finished sums into forces. The slot and the
// gradient array are cleared here, so the later steps can simply add to them.
void esolv_old() {
  eparts.e(kSlotSolv) = 0.0;
  GradArr& g = gparts.g(kGradSolv);
  for (int i = 1; i <= atomxyz.n; ++i) g(1, i) = g(2, i) = g(3, i) = 0.0;
  gb::clearBornDerivatives();
  const bool gbsa = termsw.use(kGbsaTerm) != 0;
  if (gbsa) born();
  if (solvset.solvmodel == "ONION") {
    surface(eparts.e(kSlotSolv), g_area, g, solvset.solvradius, solvset.surfcoef, 1.4);
  } else {
    gb::nonpolar();
  }
  if (gbsa) {
    esolvoldgb();
    esolvoldrb();
  }
}

void esolvoldgb() {
  const Chglist& cl = chglist;
  // Without charge sites borndrv keeps just its nonpolar part, which esolvoldrb still turns into
  // forces.
  if (cl.nsites == 0) return;
  switch_("CHARGE");
  const Tapcof& t = tapcof;
  // The shift distance is the middle of the taper window: with cut 10 and off 12, m is 11 and m2
  // is 121.
  const double m = 0.5 * (t.off + t.cut);
  const double m2 = m * m;
  const Solvset& s = solvset;
  double* bd = solvset.borndrv.data();
  GradArr& grad = gparts.g(kGradSolv);
  double& esolv = eparts.e(kSlotSolv);
  for (int si = 1; si <= cl.nsites; ++si) {
    const int u = cl.siteatom(si);
    const double qu = cl.charge(si);
    const double au = s.bornradius(u);
    const bool uActive = actlist.activeflag(u) != 0;
    if (uActive) {
      double e, deda;
      gb::selfTerm(qu, au, m2, e, deda);
      esolv += e;
      bd[u - 1] += deda;
    }
    for (int ti = si + 1; ti <= cl.nsites; ++ti) {
      const int w = cl.siteatom(ti);
      // A pair is dropped when both atoms are inactive; one active atom is enough to count it in
      // full, and both atoms then receive gradient.
      if (!uActive && actlist.activeflag(w) == 0) continue;
      const double dx = atomxyz.x(u) - atomxyz.x(w), dy = atomxyz.y(u) - atomxyz.y(w),
                   dz = atomxyz.z(u) - atomxyz.z(w);
      const double r2 = dx * dx + dy * dy + dz * dz;
      if (r2 > t.off2) continue;
      const double r = std::sqrt(r2);
      // Bonded neighbours are not excluded or scaled, since the GB polarization energy covers
      // every charge pair. For the same reason egb is passed below as both the pair and the
      // smoothing prefactor.
      const double egb = gb::kGbFactor * qu * cl.charge(ti);
      const double aw = s.bornradius(w);
      const gb::PairTerm p = gb::pairTerm(r, r2, au * aw, egb, egb, t, m2);
      esolv += p.e;
      const double g = p.dedr / r;
      grad(1, u) += g * dx;
      grad(2, u) += g * dy;
      grad(3, u) += g * dz;
      grad(1, w) -= g * dx;
      grad(2, w) -= g * dy;
      grad(3, w) -= g * dz;
      virtens.vir(1) += g * dx * dx;
      virtens.vir(2) += g * dy * dy;
      virtens.vir(3) += g * dz * dz;
      // pairTerm differentiates by A = au * aw, so the derivative by one radius is deda times the
      // other radius. With au = 2 and aw = 3, atom u gets 3 deda and atom w gets 2 deda.
      bd[u - 1] += aw * p.deda;
      bd[w - 1] += au * p.deda;
      if (molinfo.atommol(u) != molinfo.atommol(w)) interen.einter += p.e;
    }
  }
}

void esolvoldrb() { gb::chainRule(); }

}  // namespace mdveltor
