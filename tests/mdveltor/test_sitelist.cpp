// The buffered site list: after any history of moves below half the buffer,
// the listed pairs within the cut-off are exactly the pairs a brute-force
// search over lattice translations finds, in every box shape, with copies of
// the box and without a box; it is rebuilt when a site moves too far or the
// box changes, not when a site is put back into the box by a whole period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mdveltor/pairutil.h"
#include "mdveltor/sitelist.h"
#include "mdveltor/unitcell.h"
#include "pairs_test.h"

namespace mdveltor {
namespace {

struct Points {
  std::vector<int> key;
  std::vector<double> x, y, z;
};

// n points spread over the box (or a cube of side `side` without one).
Points scatter(int n, double side, std::uint64_t seed) {
  fd::Jitter r(seed);
  Points p;
  const Pbcbox& b = pbcbox;
  for (int i = 0; i < n; ++i) {
    p.key.push_back(i + 1);
    const double u = 0.5 * (1 + r.next()), v = 0.5 * (1 + r.next()), w = 0.5 * (1 + r.next());
    if (b.use_image == 0) {
      p.x.push_back(side * u), p.y.push_back(side * v), p.z.push_back(side * w);
    } else {
      // Fractional coordinates in [-0.6, 0.6): some points lie outside the box.
      const double fa = 1.2 * u - 0.6, fb = 1.2 * v - 0.6, fc = 1.2 * w - 0.6;
      p.x.push_back(fa * b.aaxis + fb * b.baxis * b.gammacos + fc * b.caxis * b.betacos);
      p.y.push_back(fb * b.baxis * b.gammasin + fc * b.caxis * b.betaterm);
      p.z.push_back(fc * b.caxis * b.gammaterm);
    }
  }
  return p;
}

using PairSet = std::set<std::pair<int, int>>;

// Shortest image over lattice translations: the separation is first taken
// to its nearest lattice coefficients, then every translation of up to one
// lattice vector along each axis is tried (enough for these mildly skewed
// cells); the truncated octahedron's lattice adds the body-centre
// translation of its cube.
void shortestImage(double& dx, double& dy, double& dz) {
  const Pbcbox& b = pbcbox;
  double A[3] = {b.aaxis, 0, 0}, B[3] = {0, b.baxis, 0}, C[3] = {0, 0, b.caxis};
  if (b.monoclinic != 0 || b.triclinic != 0) {
    B[0] = b.baxis * b.gammacos, B[1] = b.baxis * b.gammasin;
    C[0] = b.caxis * b.betacos, C[1] = b.caxis * b.betaterm, C[2] = b.caxis * b.gammaterm;
  }
  const double fc = std::round(dz / C[2]);
  dx -= fc * C[0], dy -= fc * C[1], dz -= fc * C[2];
  const double fb = std::round(dy / B[1]);
  dx -= fb * B[0], dy -= fb * B[1];
  dx -= A[0] * std::round(dx / A[0]);
  double best = 1e300, bx = dx, by = dy, bz = dz;
  const int halves = b.octahedron != 0 ? 1 : 0;
  for (int h = 0; h <= halves; ++h)
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          const double o = -0.5 * h * b.aaxis;
          const double x = dx + i * A[0] + j * B[0] + k * C[0] + o;
          const double y = dy + i * A[1] + j * B[1] + k * C[1] + o;
          const double z = dz + i * A[2] + j * B[2] + k * C[2] + o;
          const double r2 = x * x + y * y + z * z;
          if (r2 < best) best = r2, bx = x, by = y, bz = z;
        }
  dx = bx, dy = by, dz = bz;
}

PairSet brute(const Points& p, double off) {
  PairSet out;
  const int n = static_cast<int>(p.x.size());
  for (int s = 0; s < n; ++s)
    for (int t = s + 1; t < n; ++t) {
      double dx = p.x[s] - p.x[t], dy = p.y[s] - p.y[t], dz = p.z[s] - p.z[t];
      if (pbcbox.use_image != 0) shortestImage(dx, dy, dz);
      if (dx * dx + dy * dy + dz * dz <= off * off) out.emplace(s, t);
    }
  return out;
}

// The listed pairs within the cut-off by the kernels' own imaging; checks
// that every row is ascending and within the list radius at the same time.
PairSet listed(const SiteList& l, const Points& p, double off) {
  PairSet out;
  const int n = static_cast<int>(p.x.size());
  for (int s = 0; s < n; ++s) {
    for (int e = l.start[s]; e < l.start[s + 1]; ++e) {
      const int t = l.partner[e];
      EXPECT_GT(t, s);
      if (e > l.start[s]) {
        EXPECT_LT(l.partner[e - 1], t);
      }
      double dx = p.x[s] - p.x[t], dy = p.y[s] - p.y[t], dz = p.z[s] - p.z[t];
      if (pbcbox.use_image != 0) boxImage(dx, dy, dz);
      if (dx * dx + dy * dy + dz * dz <= off * off) out.emplace(s, t);
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> keys;
  int n;
  double off;
  bool grid;  // the cell grid serves this case
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SiteListBoxes : public EngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SiteListBoxes, ListedPairsEqualBruteForceAfterMoves) {
  const Case& c = GetParam();
  pairs::setBox(c.keys);
  switch_("CHARGE");  // replicaneeded for this cut-off
  cutset.chgcutoff = cutset.vdwcutoff = cutset.dplcutoff = cutset.mpolecutoff = c.off;
  cutset.chgtaper = cutset.vdwtaper = cutset.dpltaper = cutset.mpoletaper = c.off - 1.0;
  switch_("CHARGE");
  Points p = scatter(c.n, 40.0, 3);
  SiteList list;
  refreshSiteList(list, c.n, p.key.data(), p.x.data(), p.y.data(), p.z.data(), c.off);
  EXPECT_EQ(list.builds, 1);
  EXPECT_EQ(list.grid, c.grid) << c.name;
  EXPECT_EQ(listed(list, p, c.off), brute(p, c.off)) << c.name << " at the build";

  // Moves below half the buffer in total: the list stays and still holds
  // every pair; then one site moves beyond it and the list is rebuilt.
  fd::Jitter r(9);
  for (int step = 0; step < 4; ++step) {
    for (int s = 0; s < c.n; ++s) {
      p.x[s] += 0.06 * r.next(), p.y[s] += 0.06 * r.next(), p.z[s] += 0.06 * r.next();
    }
    refreshSiteList(list, c.n, p.key.data(), p.x.data(), p.y.data(), p.z.data(), c.off);
    EXPECT_EQ(list.builds, 1) << c.name << " step " << step;
  }
  EXPECT_EQ(listed(list, p, c.off), brute(p, c.off)) << c.name << " after the moves";
  p.x[0] += 1.2;  // beyond half the buffer whatever the walk did
  refreshSiteList(list, c.n, p.key.data(), p.x.data(), p.y.data(), p.z.data(), c.off);
  EXPECT_EQ(list.builds, 2) << c.name;
  EXPECT_EQ(listed(list, p, c.off), brute(p, c.off)) << c.name << " after the rebuild";
}

const std::vector<Case> kCases = {
    {"cube", {"A-AXIS 40.0"}, 700, 9.0, true},
    {"orthorhombic", {"A-AXIS 34.0", "B-AXIS 40.0", "C-AXIS 46.0"}, 700, 9.0, true},
    {"monoclinic", {"A-AXIS 38.0", "B-AXIS 40.0", "C-AXIS 42.0", "BETA 105.0"}, 700, 9.0, true},
    {"triclinic",
     {"A-AXIS 40.0", "B-AXIS 41.0", "C-AXIS 42.0", "ALPHA 80.0", "BETA 97.0", "GAMMA 84.0"},
     700,
     9.0,
     true},
    {"small-cube", {"A-AXIS 22.0"}, 250, 9.0, false},
    {"slab", {"A-AXIS 24.0", "B-AXIS 33.0", "C-AXIS 31.0"}, 500, 9.0, true},
    {"narrow", {"A-AXIS 40.0", "B-AXIS 25.0", "C-AXIS 40.0"}, 400, 9.0, false},
    {"octahedron", {"A-AXIS 40.0", "OCTAHEDRON"}, 600, 9.0, false},
    {"replicas", {"A-AXIS 14.0"}, 120, 9.0, false},
    {"vacuum", {}, 700, 9.0, true},
};

INSTANTIATE_TEST_SUITE_P(Shapes, SiteListBoxes, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (ch == '-') ch = '_';
  return n;
});

class SiteListRules : public EngineTest {};

// Putting a site back into the box by a whole period is no move; changing
// the box shape, the cut-off or the sites rebuilds.
TEST_F(SiteListRules, RebuildRule) {
  pairs::setBox({"A-AXIS 40.0"});
  switch_("CHARGE");
  Points p = scatter(400, 40.0, 5);
  SiteList list;
  auto refresh = [&](double off) {
    refreshSiteList(list, static_cast<int>(p.x.size()), p.key.data(), p.x.data(), p.y.data(), p.z.data(),
                    off);
  };
  refresh(9.0);
  p.x[3] += 40.0, p.y[7] -= 80.0;
  refresh(9.0);
  EXPECT_EQ(list.builds, 1);
  EXPECT_EQ(listed(list, p, 9.0), brute(p, 9.0));
  refresh(8.0);
  EXPECT_EQ(list.builds, 2);
  pairs::setBox({"A-AXIS 40.0", "GAMMA 95.0"});  // another shape
  refresh(8.0);
  EXPECT_EQ(list.builds, 3);
  std::swap(p.key[0], p.key[1]);
  refresh(8.0);
  EXPECT_EQ(list.builds, 4);
  p.x.pop_back(), p.y.pop_back(), p.z.pop_back(), p.key.pop_back();
  refresh(8.0);
  EXPECT_EQ(list.builds, 5);
  EXPECT_EQ(listed(list, p, 8.0), brute(p, 8.0));
}

// A barostat scales box and sites together, step after step, with the sites
// also moving on their own. Whatever the scaling did, the listed pairs
// within the cut-off are those of the brute-force search; a growing box and
// small steps keep the list, and a shrinking box rebuilds once the scaling
// has used up the buffer.
struct ScaleCase {
  const char* name;
  std::vector<std::string> keys;
  int n;
  double factor;   // box length factor per step
  int keptSteps;   // steps that must keep the list
  bool rebuildBy;  // the list must have been rebuilt by the last step
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class SiteListScaledBox : public EngineTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(SiteListScaledBox, ListedPairsEqualBruteForceWhileTheBoxScales) {
  const ScaleCase& c = GetParam();
  pairs::setBox(c.keys);
  switch_("CHARGE");
  const double off = 9.0;
  Points p = scatter(c.n, 40.0, 11);
  SiteList list;
  auto refresh = [&] { refreshSiteList(list, c.n, p.key.data(), p.x.data(), p.y.data(), p.z.data(), off); };
  refresh();
  ASSERT_EQ(list.builds, 1);
  fd::Jitter r(17);
  const int steps = 40;
  for (int step = 1; step <= steps; ++step) {
    pbcbox.aaxis *= c.factor, pbcbox.baxis *= c.factor, pbcbox.caxis *= c.factor;
    lattice();
    for (int s = 0; s < c.n; ++s) {
      p.x[s] = p.x[s] * c.factor + 0.004 * r.next();
      p.y[s] = p.y[s] * c.factor + 0.004 * r.next();
      p.z[s] = p.z[s] * c.factor + 0.004 * r.next();
    }
    refresh();
    if (step <= c.keptSteps) {
      EXPECT_EQ(list.builds, 1) << c.name << " step " << step;
    }
    if (step % 4 == 0 || step == steps - 1) {
      EXPECT_EQ(listed(list, p, off), brute(p, off)) << c.name << " step " << step;
    }
  }
  if (c.rebuildBy) {
    EXPECT_GT(list.builds, 1) << c.name;
  }
}

// Shrinking by 0.4 % per step spends the 1 A buffer by step 27 at the
// latest: the scaled list radius 0.996^k x 10 A falls below the 9 A cut-off.
const std::vector<ScaleCase> kScaleCases = {
    {"cube-grows", {"A-AXIS 40.0"}, 700, 1.0005, 40, false},
    {"cube-shrinks", {"A-AXIS 40.0"}, 700, 0.996, 5, true},
    {"orthorhombic-grows", {"A-AXIS 34.0", "B-AXIS 40.0", "C-AXIS 46.0"}, 700, 1.0005, 40, false},
    {"monoclinic-shrinks",
     {"A-AXIS 38.0", "B-AXIS 40.0", "C-AXIS 42.0", "BETA 105.0"},
     700,
     0.9995,
     10,
     false},
    {"triclinic-grows",
     {"A-AXIS 40.0", "B-AXIS 41.0", "C-AXIS 42.0", "ALPHA 80.0", "BETA 97.0", "GAMMA 84.0"},
     700,
     1.0005,
     40,
     false},
    {"octahedron-shrinks", {"A-AXIS 40.0", "OCTAHEDRON"}, 600, 0.9995, 10, false},
    {"replicas-shrink", {"A-AXIS 14.0"}, 120, 0.996, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Shapes, SiteListScaledBox, ::testing::ValuesIn(kScaleCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (ch == '-') ch = '_';
  return n;
});

// No site and one site: empty lists, no reads beyond the arrays.
TEST_F(SiteListRules, EmptyAndSingle) {
  pairs::setBox({"A-AXIS 40.0"});
  switch_("CHARGE");
  SiteList list;
  refreshSiteList(list, 0, nullptr, nullptr, nullptr, nullptr, 9.0);
  ASSERT_EQ(list.start.size(), 1u);
  const int key = 1;
  const double x = 1.0, y = 2.0, z = 3.0;
  refreshSiteList(list, 1, &key, &x, &y, &z, 9.0);
  ASSERT_EQ(list.start.size(), 2u);
  EXPECT_TRUE(list.partner.empty());
}

}  // namespace
}  // namespace mdveltor
