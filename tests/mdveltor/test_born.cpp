// Born radii: each method for an isolated atom, descreening by neighbours,
// the HCT pair sum against a numerical integral over the neighbour sphere,
// the STILL exclusions, and the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/born.h"
#include "mdveltor/gbvec.h"
#include "tests/mdveltor/engine_test.h"

namespace mdveltor {
namespace {

class Born : public EngineTest {
 protected:
  // n atoms on the x axis at the given positions, each of class i, with
  // invented solvation constants; no bonds.
  void atoms(std::initializer_list<double> xs, const char* model) {
    int i = 0;
    for (double x : xs) {
      ++i;
      atomxyz.x(i) = x;
      atomxyz.y(i) = 0.1 * i;
      atomxyz.z(i) = 0.0;
      atprops.atomclass(i) = i;
      solvset.solvradius(i) = 1.5 + 0.1 * i;
      solvset.solvvolume(i) = 10.0 + i;
      solvset.gbself(i) = -166.02691 / (1.2 + 0.1 * i);
      solvset.hctscale(i) = 0.8;
      for (int k = 1; k <= 4; ++k) {
        solvset.acew(i, k) = 0.01 * (i + k);
        solvset.aces2(i, k) = 2.0 + 0.1 * k;
        solvset.aceu(i, k) = 1.5;
      }
    }
    atomxyz.n = i;
    solvset.solvmodel.set(model);
    solvset.radoffset = -0.09;
    solvset.stillp4 = 15.236;
    solvset.stillp5 = 1.254;
  }
};

TEST_F(Born, IsolatedAtomEveryMethod) {
  for (const char* model : {"ONION", "STILL", "HCT", "ACE"}) {
    resetEngineState();
    atoms({0.0}, model);
    born();
    const double rho = solvset.solvradius(1);
    double expect = rho - 0.09;  // ONION and HCT: the offset radius
    if (std::string(model) == "STILL") expect = -166.02691 / solvset.gbself(1);
    if (std::string(model) == "ACE") {
      const double rmu = std::cbrt(0.75 * solvset.solvvolume(1) / M_PI);
      const double sum = 1.0 / rho + 2.0 * solvset.acew(1, 1);
      expect = sum >= 0.5 / rmu ? 1.0 / sum : 4.0 * rmu * (1.0 - rmu * sum);
    }
    EXPECT_NEAR(solvset.bornradius(1), expect, 1e-12) << model;
  }
}

// ACE below the threshold b0 = 0.5 / rmu follows the tangent of 1/sum at
// b0: the radius and its chain factor meet those of 1/sum there, and a sum
// at or below zero still gives a radius above 2 rmu.
TEST_F(Born, AceTangentBelowTheThreshold) {
  atoms({0.0}, "ACE");
  const double rmu = std::cbrt(0.75 * solvset.solvvolume(1) / M_PI);
  const double b0 = 0.5 / rmu;
  const double base = 1.0 / solvset.solvradius(1);
  auto radiusAt = [&](double sum) {
    solvset.acew(1, 1) = 0.5 * (sum - base);
    born();
    return solvset.bornradius(1);
  };
  const double above = radiusAt(b0 * (1 + 1e-9)), fAbove = bornChainFactor(1);
  const double below = radiusAt(b0 * (1 - 1e-9)), fBelow = bornChainFactor(1);
  EXPECT_NEAR(above, 2.0 * rmu, 1e-8 * rmu);
  EXPECT_NEAR(below, 2.0 * rmu, 1e-8 * rmu);
  EXPECT_NEAR(fAbove, fBelow, 1e-7 * fBelow);
  for (double sum : {0.2 * b0, 0.0, -1.0 / rmu, -5.0}) {
    const double a = radiusAt(sum);
    EXPECT_GT(a, 2.0 * rmu) << sum;
    EXPECT_NEAR(a, 4.0 * rmu * (1.0 - rmu * sum), 1e-12 * a) << sum;
  }
}

// A heavily buried atom: a STILL sum at or above zero, or an HCT sum at or
// below zero, would give an infinite or negative radius; the radius stops at
// the largest radius instead, and does not move with the neighbours there.
// Just short of the cap the radius is still the plain reciprocal.
TEST_F(Born, BuriedAtomStopsAtTheLargestRadius) {
  atoms({0.0, 3.0}, "STILL");
  for (double g : {-166.02691 / (0.999 * kMaxBornRadius), -166.02691 / (1.001 * kMaxBornRadius), 0.0, 2.0}) {
    // A self term that puts the sum where wanted.
    born();
    const double pair = -166.02691 / solvset.bornradius(1) - solvset.gbself(1);
    solvset.gbself(1) = g - pair;
    born();
    const double a = solvset.bornradius(1);
    if (g < -166.02691 / kMaxBornRadius) {
      EXPECT_NEAR(a, -166.02691 / g, 1e-9 * a) << g;
      EXPECT_GT(bornChainFactor(1), 0.0);
    } else {
      EXPECT_EQ(a, kMaxBornRadius) << g;
      EXPECT_EQ(bornChainFactor(1), 0.0);
    }
    solvset.gbself(1) = -166.02691 / 1.3;
  }
  // HCT: a small sphere inside large scaled neighbours on both sides.
  resetEngineState();
  atoms({0.0, 0.6, -0.6, 0.3}, "HCT");
  solvset.solvradius(1) = 0.5;
  for (int k = 2; k <= 4; ++k) solvset.hctscale(k) = 4.0;
  born();
  EXPECT_EQ(solvset.bornradius(1), kMaxBornRadius);
  EXPECT_EQ(bornChainFactor(1), 0.0);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(std::isfinite(solvset.bornradius(i))) << i;
    EXPECT_GT(solvset.bornradius(i), 0.0) << i;
  }
}

// Two atoms on one spot: the pair descreens neither atom, so each radius is
// what it is without the other, in every pairwise method.
TEST_F(Born, CoincidentPairContributesNothing) {
  for (const char* model : {"STILL", "HCT"}) {
    resetEngineState();
    atoms({0.0, 4.0, 0.0}, model);
    atomxyz.y(3) = atomxyz.y(1);  // atom 3 on atom 1
    born();
    const double a1 = solvset.bornradius(1), a3 = solvset.bornradius(3);
    const double a2 = solvset.bornradius(2);
    // Nor does the chain rule divide by the zero distance.
    for (int i = 1; i <= 3; ++i) solvset.borndrv(i) = 1.0;
    esolv1rb();
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_TRUE(std::isfinite(gparts.g(kGradSolv)(j, i))) << model;
    // The same atoms in pairs, the other one of the two left out.
    resetEngineState();
    atoms({0.0, 4.0}, model);
    born();
    EXPECT_EQ(solvset.bornradius(1), a1) << model;
    EXPECT_TRUE(std::isfinite(a3) && a3 > 0.0) << model;
    EXPECT_TRUE(std::isfinite(a2) && a2 > 0.0) << model;
  }
}

// The vector kernels' own exp and log, for every instruction set, against
// the C library over the ranges the kernels meet: within one unit in the
// last place; exp is 0 below the normal range.
TEST_F(Born, VectorExpAndLogWithinOneUnitInTheLastPlace) {
  std::vector<double> ex, lx;
  for (int k = 0; k <= 20000; ++k) ex.push_back(-708.0 + 708.0 * k / 20000.0 + 1e-7 * (k % 7));
  for (double x : {-1e-300, -1e-10, -0.34657359, 0.34657359, 0.0, 1.0, 5.0, 709.0}) ex.push_back(x);
  for (int k = 0; k <= 20000; ++k) lx.push_back(std::exp(-60.0 + 120.0 * k / 20000.0) * (1.0 + 1e-9 * k));
  for (double x : {1.0, 1.0 + 1e-15, 1.0 - 1e-16, 0.7071067811865476, 1.4142135623730951, 1.38, 1.42, 0.69,
                   0.71, 2.2250738585072014e-308, 1.7e308})
    lx.push_back(x);
  auto ulps = [](double got, double want) {
    return want == 0.0 ? (got == 0.0 ? 0.0 : 1e9)
                       : std::fabs(got - want) / (std::nextafter(std::fabs(want), 1e308) - std::fabs(want));
  };
  for (gbvec::Isa isa : {gbvec::Isa::Sse2, gbvec::Isa::Avx2, gbvec::Isa::Avx512}) {
    const gbvec::Kernels* k = gbvec::kernelsFor(isa);
    if (k == nullptr) continue;
    std::vector<double> ey(ex.size()), ly(lx.size());
    k->exp(ex.data(), ey.data(), static_cast<int>(ex.size()));
    k->log(lx.data(), ly.data(), static_cast<int>(lx.size()));
    double worst = 0.0;
    for (std::size_t j = 0; j < ex.size(); ++j) worst = std::max(worst, ulps(ey[j], std::exp(ex[j])));
    EXPECT_LE(worst, 1.0) << "exp, isa " << static_cast<int>(isa);
    worst = 0.0;
    for (std::size_t j = 0; j < lx.size(); ++j) worst = std::max(worst, ulps(ly[j], std::log(lx[j])));
    EXPECT_LE(worst, 1.0) << "log, isa " << static_cast<int>(isa);
    double below = 1.0;
    k->exp(std::vector<double>{-709.0}.data(), &below, 1);
    EXPECT_EQ(below, 0.0);
  }
}

// The vector kernels' 1/sqrt by multiplications (the sets that have one),
// against the root in long double over the squared distances and GB
// distances the pair loop meets and across a binade of mantissas: within
// one unit in the last place.
TEST_F(Born, VectorReciprocalRootWithinOneUnitInTheLastPlace) {
  std::vector<double> x;
  for (int k = 0; k <= 200000; ++k) x.push_back(std::pow(10.0, -2.0 + 8.0 * k / 200000.0));
  for (int k = 0; k <= 200000; ++k) x.push_back(1.0 + 3.0 * k / 200000.0 + 1e-9 * (k % 13));
  for (double v : {1.0, 2.0, 4.0, 0.25, 1.0 - 1e-16, 2.0 - 4e-16, 2.2250738585072014e-308, 1.7e308})
    x.push_back(v);
  for (gbvec::Isa isa : {gbvec::Isa::Sse2, gbvec::Isa::Avx2, gbvec::Isa::Avx512}) {
    const gbvec::Kernels* k = gbvec::kernelsFor(isa);
    if (k == nullptr || k->rsqrt == nullptr) continue;
    std::vector<double> y(x.size());
    k->rsqrt(x.data(), y.data(), static_cast<int>(x.size()));
    double worst = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) {
      const long double want = 1.0L / std::sqrt(static_cast<long double>(x[j]));
      const double w = static_cast<double>(want);
      const double ulp = std::nextafter(w, 1e308) - w;
      worst = std::max(worst, static_cast<double>(std::fabs(static_cast<long double>(y[j]) - want) / ulp));
    }
    EXPECT_LE(worst, 1.0) << "isa " << static_cast<int>(isa);
  }
}

// A neighbour descreens: the Born radius grows as it comes closer.
TEST_F(Born, NeighboursEnlargeTheRadius) {
  for (const char* model : {"ONION", "STILL", "HCT", "ACE"}) {
    // ONION only sees neighbours that reach into its first shells; STILL's
    // close-contact factor weakens very close neighbours.
    const bool onion = std::string(model) == "ONION";
    double previous = 0.0;
    const std::vector<double> distances =
        onion ? std::vector<double>{3.0, 2.6, 2.2} : std::vector<double>{8.0, 5.0, 4.0, 3.5};
    for (double d : distances) {
      resetEngineState();
      atoms({0.0, d}, model);
      born();
      if (previous != 0.0) {
        EXPECT_GT(solvset.bornradius(1), previous) << model << " at " << d;
      }
      previous = solvset.bornradius(1);
    }
  }
}

// HCT: 1/a = 1/ri - sum over neighbours of the integral of 1/s^2 times the
// fraction of the shell of radius s (s > ri) that lies inside the scaled
// neighbour sphere.
TEST_F(Born, HctEqualsTheDescreeningIntegral) {
  for (double d : {1.0, 2.2, 3.0, 5.0}) {
    resetEngineState();
    atoms({0.0, d}, "HCT");
    atomxyz.y(1) = atomxyz.y(2) = 0.0;
    born();
    const double ri = solvset.solvradius(1) - 0.09;
    const double sk = (solvset.solvradius(2) - 0.09) * 0.8;
    auto fraction = [&](double s) {
      if (s < sk - d) return 1.0;
      if (s <= std::fabs(d - sk) || s >= d + sk) return 0.0;
      return (sk * sk - (d - s) * (d - s)) / (4.0 * d * s);
    };
    // Simpson on pieces between the kinks of the integrand.
    double lo = ri, hi = d + sk, integral = 0.0;
    double cuts[] = {lo, std::fabs(d - sk), hi};
    for (int p = 0; p < 2; ++p) {
      const double a = std::max(lo, cuts[p]), b = std::max(lo, cuts[p + 1]);
      if (b <= a) continue;
      const int m = 20000;
      const double h = (b - a) / m;
      double s = 0.0;
      for (int j = 0; j <= m; ++j) {
        const double x = a + j * h;
        const double f = fraction(x) / (x * x);
        s += (j == 0 || j == m) ? f : (j % 2 ? 4 * f : 2 * f);
      }
      integral += s * h / 3.0;
    }
    const double expect = std::max(ri, 1.0 / (1.0 / ri - integral));
    EXPECT_NEAR(solvset.bornradius(1), expect, 1e-9 * expect) << "distance " << d;
  }
}

// The HCT pair term and its chain-rule factor in the vector kernels, every
// instruction set, over distances from overlapping spheres to 80 A (through
// the closed form and the far-pair polynomial), against the
// term in long double: the series to convergence where the scaled sphere
// lies beyond the atom and is small, the closed form elsewhere. Where the
// kernels take the far polynomial (beyond 10/3 scaled radii, so that the
// sweep crosses that bound on both sides) both agree to 2e-15
// (a few units in the last place); elsewhere to 1e-13 of the scale of the radius
// sum (1/ri) and of its derivative (1/ri^2). The chain rule is taken both
// from the factors kept by the pass and computed anew.
TEST_F(Born, HctPairTermAndChainFactorOverAllDistances) {
  using LD = long double;
  // term and d(term)/dr of a sphere of radius ri descreened by a scaled
  // sphere sk at distance r.
  auto exact = [](LD r, LD ri, LD sk, LD& term, LD& deriv) {
    term = deriv = 0.0L;
    if (!(ri < r + sk)) return;
    const LD s = sk / r;
    if (r - sk > ri && s < 0.5L) {
      LD t = 0.0L, d = 0.0L, zj = 1.0L;
      for (int j = 1; j <= 80; ++j, zj *= s * s) {
        t += 2.0L * j / (2.0L * j + 1.0L) * zj;
        d += 4.0L * j * (j + 1.0L) / (2.0L * j + 1.0L) * zj;
      }
      term = s * s * s * t / r;
      deriv = -s * s * s * d / (r * r);
      return;
    }
    const LD up = r + sk, lo = std::max(ri, r - sk);
    const LD l = 1.0L / lo, u = 1.0L / up;
    term = l - u + r / 4.0L * (u * u - l * l) + std::log(u / l) / (2.0L * r) +
           sk * sk / (4.0L * r) * (l * l - u * u);
    deriv = ((r * r + sk * sk) / 4.0L * (u * u - l * l) - std::log(lo * u) / 2.0L) / (r * r);
  };
  constexpr int kPad = gbvec::kPad;
  struct Radii {
    double r0, s0, r1, s1;
  };
  for (const Radii& rr : {Radii{1.41, 1.128, 1.61, 1.449}, Radii{1.8, 1.53, 1.1, 0.935}}) {
    const double far = (10.0 / 3.0) * std::max(rr.s0, rr.s1) * (1.0 + 1e-12);
    for (gbvec::Isa isa : {gbvec::Isa::Sse2, gbvec::Isa::Avx2, gbvec::Isa::Avx512}) {
      const gbvec::Kernels* k = gbvec::kernelsFor(isa);
      if (k == nullptr) continue;
      int bad = 0;
      for (double r = 0.5; r < 80.0; r *= 1.003) {
        double x[2 + kPad] = {0.0, r}, y[2 + kPad] = {}, z[2 + kPad] = {};
        double rad[2 + kPad] = {rr.r0, rr.r1}, srad[2 + kPad] = {rr.s0, rr.s1};
        double sum[2 + kPad] = {}, wt[2 + kPad] = {1.0, 0.0};
        LD t0, d0, t1, d1;
        exact(r, rr.r0, rr.s1, t0, d0);
        exact(r, rr.r1, rr.s0, t1, d1);
        auto within = [&](double got, LD want, double scale) {
          const double w = static_cast<double>(want);
          return r > far ? std::fabs(got - w) <= 2e-15 * std::fabs(w) : std::fabs(got - w) <= 1e-13 * scale;
        };
        gbvec::HctSums sums{2, x, y, z, rad, srad, sum};
        k->hct(sums);
        bad += !within(sum[0], -0.5L * t0, 1.0 / rr.r0);
        bad += !within(sum[1], -0.5L * t1, 1.0 / rr.r1);
        for (bool kept : {true, false}) {
          gbvec::usePairStore(kept);
          if (!kept) k->hct(sums);
          double gx[2 + kPad] = {}, gy[2 + kPad] = {}, gz[2 + kPad] = {};
          gbvec::Chain c{};
          c.n = 2;
          c.x = x, c.y = y, c.z = z, c.wt = wt, c.rad = rad, c.srad = srad;
          c.gx = gx, c.gy = gy, c.gz = gz;
          k->chainHct(c);
          // The force (d term/dr) (x0 - x1)/r on atom 0 from its own term.
          bad += !within(gx[0], -d0, 1.0 / (rr.r0 * rr.r0));
        }
        gbvec::usePairStore(true);
      }
      EXPECT_EQ(bad, 0) << "isa " << static_cast<int>(isa) << " radii " << rr.r0;
    }
  }
}

// The STILL sums and chain rule of seven atoms (a part-filled last vector
// on every set; close pairs among them, each atom its own partner) do not
// depend on what the arrays hold past the last atom: the same bits with
// zero padding and with padding that would add to every sum.
TEST_F(Born, StillKernelsIgnoreEntriesPastTheLastAtom) {
  constexpr int kPad = gbvec::kPad, n = 7;
  const double px[n] = {0.0, 2.4, 4.1, 0.3, 6.0, 3.2, 1.1}, py[n] = {0.0, 0.2, 1.5, 2.9, 0.4, 3.8, 5.2},
               pz[n] = {0.0, 0.1, -0.7, 0.6, 2.2, -1.9, 1.3};
  struct Run {
    double sum[n + kPad], gx[n + kPad], gy[n + kPad], gz[n + kPad], vir[3];
  };
  auto run = [&](const gbvec::Kernels& k, double pad, Run& out) {
    double x[n + kPad], y[n + kPad], z[n + kPad], rs[n + kPad], vol[n + kPad], wt[n + kPad];
    for (int i = 0; i < n + kPad; ++i) {
      const bool atom = i < n;
      x[i] = atom ? px[i] : pad * (0.5 + 0.1 * i);
      y[i] = atom ? py[i] : pad;
      z[i] = atom ? pz[i] : -pad;
      rs[i] = atom ? 1.5 + 0.05 * i : pad;
      vol[i] = atom ? 12.0 + i : 5.0 * pad;
      wt[i] = atom ? 0.3 - 0.1 * i : 2.0 * pad;
      out.sum[i] = atom ? -0.2 : pad;
      out.gx[i] = out.gy[i] = out.gz[i] = 0.0;
    }
    int pstart[n + 1], part[n];
    for (int i = 0; i <= n; ++i) pstart[i] = i;
    for (int i = 0; i < n; ++i) part[i] = i;
    const double p4 = 15.236, p5inv = 1.0 / 1.254, pip5 = 3.141592653589793 * 1.254;
    gbvec::StillSums s{n, x, y, z, rs, vol, pstart, part, p4, p5inv, pip5, out.sum};
    k.still(s);
    gbvec::Chain c{};
    c.n = n;
    c.x = x, c.y = y, c.z = z, c.wt = wt, c.rs = rs, c.vol = vol, c.pstart = pstart, c.part = part;
    c.p4 = p4, c.p5inv = p5inv, c.pip5 = pip5;
    c.gx = out.gx, c.gy = out.gy, c.gz = out.gz;
    k.chainStill(c);
    out.vir[0] = c.vxx, out.vir[1] = c.vyy, out.vir[2] = c.vzz;
  };
  for (gbvec::Isa isa : {gbvec::Isa::Sse2, gbvec::Isa::Avx2, gbvec::Isa::Avx512}) {
    const gbvec::Kernels* k = gbvec::kernelsFor(isa);
    if (k == nullptr) continue;
    Run zero, filled;
    run(*k, 0.0, zero);
    run(*k, 3.0, filled);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(filled.sum[i], zero.sum[i]) << "isa " << static_cast<int>(isa) << " atom " << i;
      EXPECT_NE(zero.sum[i], -0.2) << "isa " << static_cast<int>(isa) << " atom " << i;
      EXPECT_EQ(filled.gx[i], zero.gx[i]) << "isa " << static_cast<int>(isa) << " atom " << i;
      EXPECT_EQ(filled.gy[i], zero.gy[i]) << "isa " << static_cast<int>(isa) << " atom " << i;
      EXPECT_EQ(filled.gz[i], zero.gz[i]) << "isa " << static_cast<int>(isa) << " atom " << i;
    }
    for (int j = 0; j < 3; ++j) EXPECT_EQ(filled.vir[j], zero.vir[j]) << "isa " << static_cast<int>(isa);
  }
}

// ONION with one neighbour: shells of thickness 0.1 growing by half each
// time, each weighted by its exposed fraction, which has the closed form of
// a sphere with one cap cut off, until a shell is 99 percent exposed.
TEST_F(Born, OnionShellsAgainstTheOneCapArea) {
  for (double d : {2.0, 2.6, 3.1}) {
    resetEngineState();
    atoms({0.0, d}, "ONION");
    atomxyz.y(1) = atomxyz.y(2) = 0.0;
    born();
    const double rk = solvset.solvradius(2) - 0.09;
    double a = solvset.solvradius(1) - 0.09, t = 0.1, sum = 0.0;
    for (;;) {
      const double r = a + 0.5 * t;
      double f = 1.0;
      if (r + rk > d) {
        const double g = (d * d + r * r - rk * rk) / (2.0 * r * d);
        f = 0.5 * (1.0 + g);
      }
      if (f >= 0.99) {
        sum += 1.0 / a;
        break;
      }
      sum += f * (1.0 / a - 1.0 / (a + t));
      a += t;
      t *= 1.5;
    }
    EXPECT_NEAR(solvset.bornradius(1), 1.0 / sum, 1e-12) << "distance " << d;
  }
}

// STILL: the atom itself, its 1-2 and its 1-3 partners add nothing, so an
// atom whose only neighbours are such partners keeps -166.02691 / gbself.
TEST_F(Born, StillSkipsBondedPartners) {
  atoms({0.0, 1.0, 2.0, 5.0}, "STILL");
  links.nattached(1) = 1;
  links.attached(1, 1) = 2;
  links.count13(1) = 1;
  links.list13(1, 1) = 3;
  born();
  const double seen =
      -166.02691 / (solvset.gbself(1) + 15.236 * solvset.solvvolume(4) / std::pow(5.0 * 5.0 + 0.3 * 0.3, 2));
  EXPECT_NEAR(solvset.bornradius(1), seen, 1e-12);
  links.nattached(1) = 0;
  born();
  EXPECT_GT(solvset.bornradius(1), seen);
}

TEST_F(Born, OtherModelsKeepTheRadiiAndListingLayout) {
  openLog();
  atoms({0.0, 3.0, 6.0, 9.0, 12.0, 15.0, 18.0}, "ASP");
  for (int i = 1; i <= 7; ++i) solvset.bornradius(i) = 1.0 + 0.25 * i;
  msgctl.debug = 1;
  born();
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(solvset.bornradius(i), 1.0 + 0.25 * i);
  EXPECT_EQ(logText(),
            "\n Born Radii for Individual Atoms :\n\n"
            "       1   1.250      2   1.500      3   1.750      4   2.000      5   2.250\n"
            "       6   2.500      7   2.750\n");
}

}  // namespace
}  // namespace mdveltor
