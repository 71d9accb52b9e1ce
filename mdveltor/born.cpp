// born: Born radii of the generalized-Born solvation term, recomputed from
// the current coordinates at every energy evaluation.
#include "mdveltor/born.h"

#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/esolv_shared.h"
#include "mdveltor/gbvec.h"
#include "mdveltor/surface.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {

// Work arrays: the offset radius of every atom and the chain-rule factor of
// each atom's radius. The pair sums run in the vector kernels of gbvec.h.
AtomReals g_rad;
AtomReals g_factor;

void onion(int n) {
  for (int i = 1; i <= n; ++i) {
    const double kept = g_rad(i);
    double a = kept;
    double t = 0.1;
    double sum = 0.0;
    for (;;) {
      g_rad(i) = a + 0.5 * t;
      double area = 0.0;
      surfatom(i, area, g_rad);
      const double f = area / (units::kFourPi * g_rad(i) * g_rad(i));
      if (f >= 0.99) {
        sum += 1.0 / a;
        break;
      }
      sum += f * (1.0 / a - 1.0 / (a + t));
      a += t;
      t *= 1.5;
    }
    solvset.bornradius(i) = 1.0 / sum;
    g_rad(i) = kept;
    g_factor(i) = 0.0;
  }
}

void still(int n) {
  const Solvset& s = solvset;
  gb::paddedCoordinates(n);
  const gb::Partners p = gb::stillPartners(n);
  gbvec::StillSums sums{};
  sums.n = n;
  sums.x = gb::padded(gb::kPadX, n);
  sums.y = gb::padded(gb::kPadY, n);
  sums.z = gb::padded(gb::kPadZ, n);
  sums.rs = gb::paddedCopy(gb::kPadA, s.solvradius.data(), n);
  sums.vol = gb::paddedCopy(gb::kPadB, s.solvvolume.data(), n);
  sums.pstart = p.start;
  sums.part = p.list;
  sums.p4 = s.stillp4;
  sums.p5inv = 1.0 / s.stillp5;
  sums.pip5 = units::kPi * s.stillp5;
  sums.sum = gb::paddedCopy(gb::kPadC, s.gbself.data(), n);
  gbvec::kernels().still(sums);
  for (int i = 1; i <= n; ++i) {
    const double g = sums.sum[i - 1];
    if (g < -166.02691 / kMaxBornRadius) {
      const double a = -166.02691 / g;
      solvset.bornradius(i) = a;
      g_factor(i) = a * a / 166.02691;
    } else {
      solvset.bornradius(i) = kMaxBornRadius;  // buried beyond the largest radius
      g_factor(i) = 0.0;
    }
  }
}

// Each unordered pair is visited once and descreens both atoms.
void hct(int n) {
  gb::paddedCoordinates(n);
  double* rad = gb::paddedCopy(gb::kPadA, g_rad.data(), n);
  double* srad = gb::padded(gb::kPadB, n);
  double* sum = gb::padded(gb::kPadC, n);
  for (int i = 0; i < n; ++i) {
    srad[i] = rad[i] * solvset.hctscale(i + 1);
    sum[i] = 1.0 / rad[i];
  }
  gbvec::HctSums sums{
      n, gb::padded(gb::kPadX, n), gb::padded(gb::kPadY, n), gb::padded(gb::kPadZ, n), rad, srad, sum};
  gbvec::kernels().hct(sums);
  for (int i = 1; i <= n; ++i) {
    const double ri = rad[i - 1];
    const double si = sum[i - 1];
    if (si <= 1.0 / kMaxBornRadius) {
      // Buried beyond the largest radius (a sum at or below zero included).
      solvset.bornradius(i) = std::max(ri, kMaxBornRadius);
      g_factor(i) = 0.0;
      continue;
    }
    const double inv = 1.0 / si;
    if (ri < inv) {
      solvset.bornradius(i) = inv;
      g_factor(i) = 0.5 * inv * inv;
    } else {
      // The radius sits on its lower bound, which does not move with the
      // neighbours.
      solvset.bornradius(i) = ri;
      g_factor(i) = 0.0;
    }
  }
}

void ace(int n) {
  const Solvset& s = solvset;
  double total = 0.0;
  for (int i = 1; i <= n; ++i) total += s.solvvolume(i);
  const double rmu = std::pow(0.75 * total * units::kOneOverPi, 1.0 / 3.0);
  const double b0 = 0.5 / rmu;
  gb::paddedCoordinates(n);
  double* sum = gb::padded(gb::kPadC, n);
  for (int i = 1; i <= n; ++i) {
    const int ci = atprops.atomclass(i);
    sum[i - 1] = 1.0 / s.solvradius(i) + 2.0 * s.acew(ci, ci);
  }
  gbvec::AceSums sums{n,
                      gb::padded(gb::kPadX, n),
                      gb::padded(gb::kPadY, n),
                      gb::padded(gb::kPadZ, n),
                      gb::paddedCopy(gb::kPadA, s.solvvolume.data(), n),
                      gb::zeroBasedClasses(n),
                      kMaxClass,
                      s.acew.data(),
                      s.aces2.data(),
                      s.aceu.data(),
                      sum};
  gbvec::kernels().ace(sums);
  for (int i = 1; i <= n; ++i) {
    const double si = sum[i - 1];
    if (si >= b0) {
      const double a = 1.0 / si;
      solvset.bornradius(i) = a;
      g_factor(i) = 2.0 * a * a;
    } else {
      // Below the threshold the radius follows the tangent of 1/sum at b0:
      // the same value 2 rmu and slope there, growing as the sum falls, so
      // it never drops below 2 rmu however negative the sum becomes.
      solvset.bornradius(i) = 4.0 * rmu * (1.0 - rmu * si);
      g_factor(i) = 8.0 * rmu * rmu;
    }
  }
}

void listing(int n) {
  // (/," Born Radii for Individual Atoms :",/)
  logRecord(rec::Record().br().L(" Born Radii for Individual Atoms :").br());
  // (1X,5(I7,F8.3))
  for (int k = 1; k <= n; k += 5) {
    rec::Record r;
    r.X(1);
    for (int i = k; i <= std::min(k + 4, n); ++i) r.I(i, 7).F(solvset.bornradius(i), 8, 3);
    logRecord(r);
  }
}

}  // namespace

double bornChainFactor(int i) { return g_factor(i); }

void born() {
  const int n = atomxyz.n;
  for (int i = 1; i <= n; ++i) g_rad(i) = solvset.solvradius(i) + solvset.radoffset;
  const FText<5>& model = solvset.solvmodel;
  if (model == "ONION") {
    onion(n);
  } else if (model == "STILL") {
    still(n);
  } else if (model == "HCT") {
    hct(n);
  } else if (model == "ACE") {
    ace(n);
  }
  if (msgctl.debug != 0) listing(n);
}

}  // namespace mdveltor
