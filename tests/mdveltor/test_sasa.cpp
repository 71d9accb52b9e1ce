// Analytic surface areas: special configurations with closed-form areas,
// random clusters against a sampling estimate, derivatives against central
// finite differences, the atom selection of surface, and the overflow stop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mdveltor/blocks/all.h"
#include "mdveltor/surface.h"
#include "tests/mdveltor/engine_test.h"
#include "tests/mdveltor/fd_test.h"

namespace mdveltor {
namespace {

struct Sphere {
  double x, y, z, r;
};

AtomReals g_radius, g_weight, g_area;
GradArr g_deriv;

class Sasa : public EngineTest {
 protected:
  void spheres(const std::vector<Sphere>& s) {
    atomxyz.n = static_cast<int>(s.size());
    for (int i = 1; i <= atomxyz.n; ++i) {
      const Sphere& p = s[static_cast<std::size_t>(i - 1)];
      atomxyz.x(i) = p.x;
      atomxyz.y(i) = p.y;
      atomxyz.z(i) = p.z;
      g_radius(i) = p.r;
      g_weight(i) = 1.0;
      actlist.activeflag(i) = 1;
    }
    actlist.nactive = atomxyz.n;
  }
  static double area(int i) {
    double a = -1.0;
    surfatom(i, a, g_radius);
    return a;
  }
  static double total(double probe = 0.0) {
    double t = 0.0;
    surface(t, g_area, g_deriv, g_radius, g_weight, probe);
    return t;
  }
  // Exposed area of sphere i (radius plus probe) estimated from points
  // spread evenly over it (a Fibonacci lattice), weighted.
  static double sampled(int i, double probe, int points = 200000) {
    const double ri = g_radius(i) + probe;
    int exposed = 0;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int p = 0; p < points; ++p) {
      const double z = 1.0 - (2.0 * p + 1.0) / points;
      const double s = std::sqrt(1.0 - z * z);
      const double px = atomxyz.x(i) + ri * s * std::cos(golden * p);
      const double py = atomxyz.y(i) + ri * s * std::sin(golden * p);
      const double pz = atomxyz.z(i) + ri * z;
      bool covered = false;
      for (int k = 1; k <= atomxyz.n && !covered; ++k) {
        if (k == i) continue;
        const double rk = g_radius(k) + probe;
        const double dx = px - atomxyz.x(k), dy = py - atomxyz.y(k), dz = pz - atomxyz.z(k);
        covered = dx * dx + dy * dy + dz * dz < rk * rk;
      }
      if (!covered) ++exposed;
    }
    return g_weight(i) * 4.0 * M_PI * ri * ri * exposed / points;
  }
  // A random cluster of n spheres of radius 1.2 to 2.0 in a cube of the
  // given edge.
  void randomCluster(int n, double edge, std::uint64_t seed) {
    fd::Jitter r(seed);
    std::vector<Sphere> s;
    for (int i = 0; i < n; ++i)
      s.push_back(
          {0.5 * edge * r.next(), 0.5 * edge * r.next(), 0.5 * edge * r.next(), 1.6 + 0.4 * r.next()});
    spheres(s);
    for (int i = 1; i <= n; ++i) g_weight(i) = 1.0 + 0.5 * r.next();
  }
};

// Cap area cut from a sphere of radius R by a sphere of radius r at distance b.
double oneNeighbour(double R, double r, double b) {
  const double g = (b * b + R * R - r * r) / (2.0 * R * b);
  return 2.0 * M_PI * R * R * (1.0 + g);
}

TEST_F(Sasa, ClosedFormConfigurations) {
  const double full = 4.0 * M_PI * 1.5 * 1.5;
  struct Case {
    const char* what;
    std::vector<Sphere> s;
    double expect;
  } cases[] = {
      {"isolated", {{0, 0, 0, 1.5}}, full},
      {"one neighbour",
       {{0, 0, 0, 1.5}, {1.1, 1.3, -0.4, 1.2}},
       oneNeighbour(1.5, 1.2, std::sqrt(1.1 * 1.1 + 1.3 * 1.3 + 0.4 * 0.4))},
      {"neighbour straight above", {{0, 0, 0, 1.5}, {0, 0, 2.0, 1.2}}, oneNeighbour(1.5, 1.2, 2.0)},
      {"neighbour straight below", {{0, 0, 0, 1.5}, {0, 0, -2.0, 1.2}}, oneNeighbour(1.5, 1.2, 2.0)},
      {"just apart", {{0, 0, 0, 1.5}, {2.7 + 1e-6, 0, 0, 1.2}}, full},
      {"inside a larger sphere", {{0, 0, 0, 1.5}, {0.3, 0, 0, 2.0}}, 0.0},
      {"small sphere inside", {{0, 0, 0, 1.5}, {0.2, 0.1, 0, 0.5}}, full},
      {"caps covering the sphere", {{0, 0, 0, 1.0}, {1.5, 0, 0, 2.0}, {-1.5, 0, 0, 2.0}}, 0.0},
      {"coaxial caps", {{0, 0, 0, 1.5}, {0, 1.8, 0, 1.2}, {0, 2.2, 0, 1.0}}, oneNeighbour(1.5, 1.2, 1.8)},
      {"zero-radius neighbour", {{0, 0, 0, 1.5}, {0.5, 0, 0, 0.0}}, full},
      {"zero radius", {{0, 0, 0, 0.0}, {3, 0, 0, 1.0}}, 0.0},
  };
  for (const Case& c : cases) {
    resetEngineState();
    spheres(c.s);
    EXPECT_NEAR(area(1), c.expect, 1e-9) << c.what;
  }
}

// Two overlapping spheres: each area has the closed form, and the derivative
// along the axis is the derivative of those forms by the distance.
TEST_F(Sasa, TwoSpheresAreaAndDerivative) {
  for (double b : {0.9, 1.8, 2.6, 3.3}) {
    resetEngineState();
    const double ux = 0.6, uy = -0.48, uz = 0.64;  // unit axis
    spheres({{0.3, 0.2, 0.1, 1.5}, {0.3 + b * ux, 0.2 + b * uy, 0.1 + b * uz, 2.0}});
    auto both = [](double d) { return oneNeighbour(1.5, 2.0, d) + oneNeighbour(2.0, 1.5, d); };
    EXPECT_NEAR(total(), both(b), 1e-9) << b;
    const double dadb = (both(b + 1e-6) - both(b - 1e-6)) / 2e-6;
    const double axis[3] = {ux, uy, uz};
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(g_deriv(j, 2), dadb * axis[j - 1], 1e-6) << b;
      EXPECT_NEAR(g_deriv(j, 1), -dadb * axis[j - 1], 1e-6) << b;
    }
  }
}

// Random clusters, from sparse to dense (buried atoms, many arcs per circle,
// several boundaries per sphere): areas against sampling, and the gradient
// of the weighted total against central differences wherever the area is
// smooth (differences at h and h/2 agree).
TEST_F(Sasa, RandomClustersMatchSamplingAndDifferences) {
  struct Case {
    int n;
    double edge, probe;
    std::uint64_t seed;
  } cases[] = {{6, 6.0, 0.0, 1},  {12, 7.0, 0.0, 2}, {20, 8.0, 0.5, 3},
               {30, 9.0, 1.4, 4}, {30, 7.0, 0.0, 5}, {40, 10.0, 1.4, 6}};
  for (const Case& c : cases) {
    resetEngineState();
    openLog();
    randomCluster(c.n, c.edge, c.seed);
    const double t = total(c.probe);
    double estimate = 0.0, scale = 0.0;
    for (int i = 1; i <= c.n; ++i) {
      const double s = sampled(i, c.probe);
      estimate += s;
      const double ri = g_radius(i) + c.probe;
      scale += 4.0 * M_PI * ri * ri * g_weight(i);
      EXPECT_NEAR(g_area(i), s, 2e-4 * 4.0 * M_PI * ri * ri) << "seed " << c.seed << " atom " << i;
    }
    EXPECT_NEAR(t, estimate, 1e-4 * scale) << "seed " << c.seed;
    EXPECT_GT(t, 0.0);

    static GradArr analytic;
    analytic = g_deriv;
    auto energy = [&] { return total(c.probe); };
    int checked = 0;
    double sum[3] = {0, 0, 0};
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= 3; ++j) {
        sum[j - 1] += analytic(j, i);
        const double h = 1e-5;
        const double d1 = fd::derivative(energy, j, i, h);
        const double d2 = fd::derivative(energy, j, i, 0.5 * h);
        if (std::fabs(d1 - d2) > 1e-6 * (1.0 + std::fabs(d1))) continue;  // not smooth here
        ++checked;
        EXPECT_NEAR(analytic(j, i), d2, 1e-5 * (1.0 + std::fabs(d2)))
            << "seed " << c.seed << " atom " << i << " axis " << j;
      }
    EXPECT_GT(checked, 3 * c.n * 9 / 10) << "seed " << c.seed;
    // The area does not change when everything moves together.
    for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-9 * scale);
    EXPECT_EQ(logText().find("Error"), std::string::npos) << logText();
  }
}

// Only atoms within contact distance of an active atom are computed;
// inactive atoms get their area but no derivative; the listing shows the
// computed atoms.
TEST_F(Sasa, SelectionAndListing) {
  openLog();
  spheres({{0, 0, 0, 1.5}, {2.0, 0, 0, 1.5}, {20, 0, 0, 1.5}, {2.0, 2.5, 0, 1.5}});
  actlist.activeflag(2) = 0;
  actlist.activeflag(3) = 0;
  actlist.activeflag(4) = 0;
  msgctl.debug = 1;
  const double t = total(0.0);
  EXPECT_GT(g_area(1), 0.0);
  EXPECT_GT(g_area(2), 0.0);
  EXPECT_EQ(g_area(3), 0.0);  // far from the active atom
  EXPECT_EQ(g_area(4), 0.0);  // touches only inactive atom 2
  EXPECT_NEAR(t, g_area(1) + g_area(2), 1e-12);
  for (int i = 2; i <= 4; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(g_deriv(j, i), 0.0);
  EXPECT_NE(g_deriv(1, 1), 0.0);
  const std::string log = logText();
  EXPECT_NE(log.find("\n Weighted Atomic Surface Areas and Derivatives :\n\n"
                     "    Atom       Area Term          dA/dx       dA/dy       dA/dz      Weight\n\n"
                     "       1    "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\n       2    "), std::string::npos);
  EXPECT_EQ(log.find("\n       3    "), std::string::npos);
  EXPECT_NE(log.find("\n Total Weighted Surface Area :"), std::string::npos);
}

TEST_F(Sasa, TooManyNeighboursStopTheRun) {
  openLog();
  std::vector<Sphere> s{{0, 0, 0, 10.0}};
  const int many = 301;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int p = 0; p < many; ++p) {
    const double z = 1.0 - (2.0 * p + 1.0) / many, w = std::sqrt(1.0 - z * z);
    s.push_back({10.0 * w * std::cos(golden * p), 10.0 * w * std::sin(golden * p), 10.0 * z, 1.0});
  }
  spheres(s);
  double a = 0.0;
  EXPECT_THROW(surfatom(1, a, g_radius), EngineFatal);
  EXPECT_NE(logText().find("\n SURFATOM  --  Increase the Value of MAXARC\n"), std::string::npos);
  openLog("t2.log");
  EXPECT_THROW(total(0.0), EngineFatal);
  EXPECT_NE(logText("t2.log").find("\n SURFACE  --  Increase the Value of MAXARC\n"), std::string::npos);
}

}  // namespace
}  // namespace mdveltor
