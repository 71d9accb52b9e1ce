// Nonpolar term and Born-radius chain rule of the generalized-Born paths.
#include "mdveltor/esolv_shared.h"

#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/gbvec.h"
#include "mdveltor/units.h"

namespace mdveltor::gb {

namespace {

// Static scratch shared by the pair loop and the chain rule, which use the same slots for
// different quantities: a pointer from padded() is good only until its slot is filled again.
double g_pad[kPadSlots][kMaxAtom + gbvec::kPad];
int g_start[kMaxAtom + 1];
int g_list[kMaxAtom * (1 + kMaxVal + kMaxN13 + kMaxN14)];
int g_kind[kMaxAtom * (1 + kMaxVal + kMaxN13 + kMaxN14)];
int g_class[kMaxAtom + gbvec::kPad];

// Calls add for each atom with a callback that appends one partner. If atom 1 puts three partners
// and atom 2 two, g_start begins 0, 3, 5. The arrays are shared, so a new list overwrites the one
// returned before.
template <class Add>
Partners buildPartners(int n, Add add) {
  int m = 0;
  for (int i = 1; i <= n; ++i) {
    g_start[i - 1] = m;
    add(i, [&m](int atom, int kind) {
      g_list[m] = atom - 1;
      g_kind[m] = kind;
      ++m;
    });
  }
  // The extra entry closes the last atom's range, so start[i + 1] is valid for every atom.
  g_start[n] = m;
  return {g_start, g_list, g_kind};
}

}  // namespace

// Entries 0 to n - 1 keep their old contents; a caller that accumulates into the slot must zero
// them itself, as chainRule does for its gradients.
double* padded(int slot, int n) {
  double* p = g_pad[slot];
  for (int k = n; k < n + gbvec::kPad; ++k) p[k] = 0.0;
  return p;
}

double* paddedCopy(int slot, const double* src, int n) {
  double* p = padded(slot, n);
  std::copy(src, src + n, p);
  return p;
}

void paddedCoordinates(int n) {
  paddedCopy(kPadX, atomxyz.x.data(), n);
  paddedCopy(kPadY, atomxyz.y.data(), n);
  paddedCopy(kPadZ, atomxyz.z.data(), n);
}

Partners stillPartners(int n) {
  return buildPartners(n, [](int i, auto put) {
    put(i, 1);
    for (int j = 1; j <= links.nattached(i); ++j) put(links.attached(j, i), 1);
    for (int j = 1; j <= links.count13(i); ++j) put(links.list13(j, i), 1);
  });
}

Partners pairPartners(int n) {
  return buildPartners(n, [](int i, auto put) {
    for (int j = 1; j <= links.nattached(i); ++j) put(links.attached(j, i), 1);
    for (int j = 1; j <= links.count13(i); ++j) put(links.list13(j, i), 1);
    for (int j = 1; j <= links.count14(i); ++j) put(links.list14(j, i), -1);
  });
}

const int* zeroBasedClasses(int n) {
  for (int i = 0; i < n + gbvec::kPad; ++i) g_class[i] = i < n ? atprops.atomclass(i + 1) - 1 : 0;
  return g_class;
}

void clearBornDerivatives() {
  for (int i = 1; i <= atomxyz.n; ++i) solvset.borndrv(i) = 0.0;
}

// The energy goes as the inverse sixth power of the Born radius a, hence the derivative -6 e / a.
// With rs = 2 and a = 4 the factor (rs/a)^6 is 0.015625 and the derivative is -1.5 e.
void nonpolar() {
  const Solvset& s = solvset;
  for (int i = 1; i <= atomxyz.n; ++i) {
    const double a = s.bornradius(i);
    // A zero radius marks an atom without this term and would divide by zero below.
    if (a == 0.0) continue;
    const double rs = s.solvradius(i);
    const double ratio = rs / a;
    const double r3 = ratio * ratio * ratio;
    const double e = units::kFourPi * s.surfcoef(i) * (rs + 1.4) * (rs + 1.4) * r3 * r3;
    eparts.e(kSlotSolv) += e;
    solvset.borndrv(i) += -6.0 * e / a;
  }
}

// Must run after every contribution to borndrv is in, because the weights are taken from it once,
// at the start.
void chainRule() {
  const Solvset& s = solvset;
  const int n = atomxyz.n;
  const FText<5>& model = s.solvmodel;
  const bool isStill = model == "STILL", isHct = model == "HCT", isAce = model == "ACE";
  if (!isStill && !isHct && !isAce) return;
  paddedCoordinates(n);
  double* wt = padded(kPadA, n);
  // One weight per atom: dE/da times the atom's chain factor, so the model kernels receive a
  // single array whichever terms fed borndrv.
  for (int i = 1; i <= n; ++i) wt[i - 1] = s.borndrv(i) * bornChainFactor(i);
  gbvec::Chain c{};
  c.n = n;
  c.x = g_pad[kPadX];
  c.y = g_pad[kPadY];
  c.z = g_pad[kPadZ];
  c.wt = wt;
  c.gx = padded(kPadE, n);
  c.gy = padded(kPadF, n);
  c.gz = padded(kPadG, n);
  std::fill(c.gx, c.gx + n, 0.0);
  std::fill(c.gy, c.gy + n, 0.0);
  std::fill(c.gz, c.gz + n, 0.0);
  const gbvec::Kernels& k = gbvec::kernels();
  if (isStill) {
    const Partners p = stillPartners(n);
    c.rs = paddedCopy(kPadB, s.solvradius.data(), n);
    c.vol = paddedCopy(kPadC, s.solvvolume.data(), n);
    c.pstart = p.start;
    c.part = p.list;
    c.p4 = s.stillp4;
    c.p5inv = 1.0 / s.stillp5;
    c.pip5 = units::kPi * s.stillp5;
    k.chainStill(c);
  } else if (isHct) {
    // Slots B and C change meaning with the model: here offset radii and their scaled copies, for
    // STILL radii and volumes. The offset is applied before the scale.
    double* rad = padded(kPadB, n);
    double* srad = padded(kPadC, n);
    for (int i = 1; i <= n; ++i) {
      rad[i - 1] = s.solvradius(i) + s.radoffset;
      srad[i - 1] = rad[i - 1] * s.hctscale(i);
    }
    c.rad = rad;
    c.srad = srad;
    k.chainHct(c);
  } else {
    c.vol = paddedCopy(kPadB, s.solvvolume.data(), n);
    c.cls = zeroBasedClasses(n);
    c.nclass = kMaxClass;
    c.w = s.acew.data();
    c.s2 = s.aces2.data();
    c.u = s.aceu.data();
    k.chainAce(c);
  }
  GradArr& d = gparts.g(kGradSolv);
  for (int i = 1; i <= n; ++i) {
    // Added, not assigned: in a free-energy run this array already holds the gradient of the
    // direct GB pairs.
    d(1, i) += c.gx[i - 1];
    d(2, i) += c.gy[i - 1];
    d(3, i) += c.gz[i - 1];
  }
  virtens.vir(1) += c.vxx;
  virtens.vir(2) += c.vyy;
  virtens.vir(3) += c.vzz;
}

}  // namespace mdveltor::gb
