// esolv1: Lennard-Jones, Coulomb and generalized-Born/surface-area solvation
// of a run without free-energy mutations: Born radii, the nonpolar term, the
// GB pair loop (which also takes the Lennard-Jones and Coulomb pairs) and the
// forces of the Born radii's motion.
#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/esolv_shared.h"
#include "mdveltor/eterms.h"
#include "mdveltor/gbvec.h"
#include "mdveltor/pairutil.h"
#include "mdveltor/periodic.h"
#include "mdveltor/switch.h"

namespace mdveltor {

namespace {

Arr1<double, kMaxAtom> g_charge;

void clearArray(int a) {
  GradArr& g = gparts.g(a);
  for (int i = 1; i <= atomxyz.n; ++i) g(1, i) = g(2, i) = g(3, i) = 0.0;
}

}  // namespace

void esolv1() {
  eparts.e(kSlotVdw) = 0.0;
  eparts.e(kSlotVdw14) = 0.0;
  eparts.e(kSlotCharge) = 0.0;
  eparts.e(kSlotSolv) = 0.0;
  clearArray(kGradPair1);
  clearArray(kGradPair2);
  clearArray(kGradPair3);
  clearArray(kGradSolv);
  gb::clearBornDerivatives();
  born();
  gb::nonpolar();
  esolv1gb();
  esolv1rb();
}

void esolv1gb() {
  const int n = atomxyz.n;
  // Without charge sites the loop still runs, with every charge 0, so that
  // the Lennard-Jones pairs this path stands in for are not lost.
  const Chglist& cl = chglist;
  for (int i = 1; i <= n; ++i) {
    const int s = cl.nsites > 0 ? cl.atomsite(i) : 0;
    g_charge(i) = s > 0 ? cl.charge(s) : 0.0;
  }
  switch_("CHARGE");
  const Tapcof& t = tapcof;
  const double m = 0.5 * (t.off + t.cut);
  const double m2 = m * m;
  const Solvset& s = solvset;
  const int* active = actlist.activeflag.data();
  const double* a = s.bornradius.data();
  const double* q = g_charge.data();
  double* bd = solvset.borndrv.data();

  // Self terms.
  for (int i = 1; i <= n; ++i) {
    if (active[i - 1] == 0 || q[i - 1] == 0.0) continue;
    double e, deda;
    gb::selfTerm(q[i - 1], a[i - 1], m2, e, deda);
    eparts.e(kSlotSolv) += e;
    bd[i - 1] += deda;
  }

  // Pairs, in the vector kernel over padded copies.
  gb::paddedCoordinates(n);
  const gb::Partners p = gb::pairPartners(n);
  gbvec::GbPairs k{};
  k.n = n;
  k.x = gb::padded(gb::kPadX, n);
  k.y = gb::padded(gb::kPadY, n);
  k.z = gb::padded(gb::kPadZ, n);
  k.q = gb::paddedCopy(gb::kPadA, q, n);
  k.a = gb::paddedCopy(gb::kPadB, a, n);
  double* act = gb::padded(gb::kPadC, n);
  double* mol = gb::padded(gb::kPadD, n);
  for (int i = 0; i < n; ++i) {
    act[i] = active[i] != 0 ? 1.0 : 0.0;
    mol[i] = molinfo.atommol(i + 1);
  }
  k.act = act;
  k.mol = mol;
  k.cls = gb::zeroBasedClasses(n);
  k.nclass = kMaxClass;
  k.radmin = vdwpair.radmin.data();
  k.eps = vdwpair.epsilon.data();
  k.radmin14 = vdwpair.radmin14.data();
  k.eps14 = vdwpair.epsilon14.data();
  k.pstart = p.start;
  k.part = p.list;
  k.kind = p.kind;
  k.cut2 = t.cut2;
  k.off2 = t.off2;
  const double c[6] = {t.c0, t.c1, t.c2, t.c3, t.c4, t.c5};
  const double f[8] = {t.f0, t.f1, t.f2, t.f3, t.f4, t.f5, t.f6, t.f7};
  std::copy(c, c + 6, k.c);
  std::copy(f, f + 8, k.f);
  k.m2 = m2;
  k.rm = 1.0 / m;
  k.fc = gb::kCoulomb / ffunits.dielectric;
  k.chgscale = ffunits.chgscale;
  k.vdwscale = vdwform.vdwscale;
  // The nearest image in the box itself, whatever the replicated cell.
  if (pbcbox.use_image != 0) k.image = [](double& dx, double& dy, double& dz) { boxImage(dx, dy, dz); };
  k.gx = gb::padded(gb::kPadE, n);
  k.gy = gb::padded(gb::kPadF, n);
  k.gz = gb::padded(gb::kPadG, n);
  std::fill(k.gx, k.gx + n, 0.0);
  std::fill(k.gy, k.gy + n, 0.0);
  std::fill(k.gz, k.gz + n, 0.0);
  k.bd = gb::paddedCopy(gb::kPadH, bd, n);
  gbvec::kernels().pairs(k);

  GradArr& grad = gparts.g(kGradPair3);
  for (int i = 1; i <= n; ++i) {
    grad(1, i) += k.gx[i - 1];
    grad(2, i) += k.gy[i - 1];
    grad(3, i) += k.gz[i - 1];
    bd[i - 1] = k.bd[i - 1];
  }
  eparts.e(kSlotSolv) += k.esolv;
  eparts.e(kSlotCharge) += k.echg;
  eparts.e(kSlotVdw) += k.evdw;
  eparts.e(kSlotVdw14) += k.evdw14;
  virtens.vir(1) += k.vxx;
  virtens.vir(2) += k.vyy;
  virtens.vir(3) += k.vzz;
  interen.einter += k.einter;
}

void esolv1rb() { gb::chainRule(); }

}  // namespace mdveltor
