/*
 * Builds bond graphs directly in the attached-atom lists, runs the topology routines on them and
 * checks the resulting bonds, angles, torsions, rings, partners and molecules. Small molecules
 * have hand-worked answers, oversized ones must end the run through fatal, and random graphs are
 * compared with a slow, independent search in Reference. All routines work on shared blocks with
 * atoms numbered from 1. The lists depend on one another, so attached atoms come first and bonds
 * precede torsions.
 */
#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine_test.h"
#include "mdveltor/topology.h"

namespace mdveltor {
namespace {

using Edges = std::vector<std::pair<int, int>>;

class Topology : public EngineTest {
 protected:
  // Loads a bond graph into the attached-atom lists.
  void setGraph(int n, const Edges& edges) {
    // The counts are added to, not cleared, so they must be zero on entry; a second graph in one
    // test needs resetEngineState first.
    atomxyz.n = n;
    for (auto [a, b] : edges) {
      // Each bond is entered at both ends. The count is raised before use, so the first neighbour
      // lands in slot 1.
      links.attached(++links.nattached(a), a) = b;
      links.attached(++links.nattached(b), b) = a;
    }
    // Ascending neighbours fix the order of the bonds, angles and partners that the tests expect.
    for (int i = 1; i <= n; ++i) std::sort(links.attached.col(i), links.attached.col(i) + links.nattached(i));
  }
  void buildAll() {
    // Bonds are made before torsions, and all three lists before rings, which builds its own when
    // it finds them empty.
    attach();
    bonds();
    angles();
    torsions();
    rings();
    molecule();
  }
  static std::vector<int> list13(int i) {
    // Copies only the filled part of the atom's column, keeping repeats, which count the separate
    // paths to a partner.
    return {links.list13.col(i), links.list13.col(i) + links.count13(i)};
  }
  static std::vector<int> list14(int i) {
    return {links.list14.col(i), links.list14.col(i) + links.count14(i)};
  }
};

// ---- small molecules with known answers -----------------------------------

TEST_F(Topology, Water) {
  setGraph(3, {{1, 2}, {1, 3}});
  buildAll();
  EXPECT_EQ(bondlst.nbonds, 2);
  // An angle is stored as end, centre, end. The fourth entry stays 0 here because the centre has
  // no third neighbour.
  ASSERT_EQ(anglst.nangles, 1);
  EXPECT_EQ((std::array{anglst.angleatoms(1, 1), anglst.angleatoms(2, 1), anglst.angleatoms(3, 1),
                        anglst.angleatoms(4, 1)}),
            (std::array{2, 1, 3, 0}));
  EXPECT_EQ(torslst.ntorsions, 0);
  EXPECT_EQ(ringlst.nrings3 + ringlst.nrings4 + ringlst.nrings5 + ringlst.nrings6, 0);
  EXPECT_EQ(molinfo.nmolecules, 1);
  EXPECT_EQ(list13(2), std::vector<int>{3});
  EXPECT_EQ(list13(3), std::vector<int>{2});
  EXPECT_TRUE(list13(1).empty());
  EXPECT_EQ(links.count14(2), 0);
  // Bond numbers seen from both ends.
  EXPECT_EQ(atbonds.atombonds(1, 1), 1);
  // Bonds are numbered from their lower atom, 1-2 then 1-3, so atom 3 must see its only bond as
  // number 2.
  EXPECT_EQ(atbonds.atombonds(2, 1), 2);
  EXPECT_EQ(atbonds.atombonds(1, 3), 2);
}

TEST_F(Topology, CyclopropaneHasOneRingAndNoRingTorsion) {
  // Every pair is bonded, so no atom is a 1-3 partner, and a torsion would need a fourth atom.
  setGraph(3, {{1, 2}, {2, 3}, {1, 3}});
  buildAll();
  EXPECT_EQ(ringlst.nrings3, 1);
  EXPECT_EQ(torslst.ntorsions, 0);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(list13(i).empty());
}

TEST_F(Topology, CyclobutaneListsTheOppositeCarbonTwice) {
  setGraph(4, {{1, 2}, {2, 3}, {3, 4}, {1, 4}});
  buildAll();
  // Atom 3 is reached both through 2 and through 4, hence two entries.
  EXPECT_EQ(list13(1), (std::vector<int>{3, 3}));
  EXPECT_EQ(list13(2), (std::vector<int>{4, 4}));
  EXPECT_EQ(ringlst.nrings4, 1);
  EXPECT_EQ(ringlst.nrings3, 0);
}

TEST_F(Topology, BenzeneIsOneSixRingInRingOrder) {
  // Carbons 1-6 in a ring, hydrogen 6+k on carbon k.
  Edges e;
  for (int k = 1; k <= 6; ++k) {
    // The remainder closes the ring: carbon 6 is bonded back to 1.
    e.push_back({k, k % 6 + 1});
    e.push_back({k, k + 6});
  }
  setGraph(12, e);
  buildAll();
  ASSERT_EQ(ringlst.nrings6, 1);
  EXPECT_EQ(ringlst.nrings3 + ringlst.nrings4 + ringlst.nrings5, 0);
  std::set<int> atoms;
  for (int k = 1; k <= 6; ++k) {
    // Successive entries must be bonded, which means numbers differing by 1, or by 5 across the
    // 6-1 closure. The set below catches a repeated atom.
    const int a = ringlst.ring6atoms(k, 1), b = ringlst.ring6atoms(k % 6 + 1, 1);
    atoms.insert(a);
    EXPECT_EQ(std::abs(a - b) == 1 || std::abs(a - b) == 5, true) << a << "-" << b;
  }
  EXPECT_EQ(atoms, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(Topology, ThreeNeighbourCentreNamesTheMissingNeighbour) {
  // Formaldehyde: C 1 bonded to O 2, H 3, H 4.
  setGraph(4, {{1, 2}, {1, 3}, {1, 4}});
  angles();
  ASSERT_EQ(anglst.nangles, 3);
  // The fourth column is the neighbour outside the angle: 2-1-3 leaves 4.
  const int want[3][4] = {{2, 1, 3, 4}, {2, 1, 4, 3}, {3, 1, 4, 2}};
  for (int m = 1; m <= 3; ++m)
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(anglst.angleatoms(k, m), want[m - 1][k - 1]) << m << "," << k;
  EXPECT_EQ(anglst.atomangles(3, 1), 3);
}

TEST_F(Topology, FourNeighbourAngleOrder) {
  setGraph(5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}});
  angles();
  // Each neighbour is paired with all the earlier ones, so the pairs ending in 5 come last. Two
  // neighbours are left over each time, so the fourth entry is 0.
  const std::pair<int, int> want[] = {{2, 3}, {2, 4}, {3, 4}, {2, 5}, {3, 5}, {4, 5}};
  ASSERT_EQ(anglst.nangles, 6);
  for (int m = 1; m <= 6; ++m) {
    EXPECT_EQ(anglst.angleatoms(1, m), want[m - 1].first);
    EXPECT_EQ(anglst.angleatoms(3, m), want[m - 1].second);
    EXPECT_EQ(anglst.angleatoms(4, m), 0);
  }
}

TEST_F(Topology, InterleavedMoleculesAndLoneAtoms) {
  setGraph(6, {{1, 3}, {2, 4}});
  atmass.mass(1) = 12.0;
  atmass.mass(3) = 1.0;
  molecule();
  // 1-3, 2-4, then the unbonded 5 and 6 alone.
  EXPECT_EQ(molinfo.nmolecules, 4);
  // Atoms of one molecule need not be numbered together; molatoms regroups them, with molecules in
  // order of their lowest atom.
  const int order[] = {1, 3, 2, 4, 5, 6};
  for (int p = 1; p <= 6; ++p) EXPECT_EQ(molinfo.molatoms(p), order[p - 1]);
  // A span holds the first and last positions in molatoms, not atom numbers: molecule 2 has
  // positions 3 and 4, which hold atoms 2 and 4.
  EXPECT_EQ(molinfo.molspan(1, 1), 1);
  EXPECT_EQ(molinfo.molspan(2, 1), 2);
  EXPECT_EQ(molinfo.molspan(1, 2), 3);
  EXPECT_EQ(molinfo.molspan(2, 2), 4);
  EXPECT_EQ(molinfo.molspan(1, 4), 6);
  EXPECT_EQ(molinfo.atommol(4), 2);
  EXPECT_DOUBLE_EQ(molinfo.molmasses(1), 13.0);
  EXPECT_DOUBLE_EQ(molinfo.molmasses(2), 0.0);  // some mass given: zeros stay
  EXPECT_DOUBLE_EQ(molinfo.totalmass, 13.0);
}

TEST_F(Topology, AllMassesZeroBecomeOne) {
  setGraph(3, {{1, 2}});
  molecule();
  EXPECT_EQ(molinfo.nmolecules, 2);
  // The masses themselves are rewritten, so the pair weighs 2 and the whole system 3.
  EXPECT_DOUBLE_EQ(atmass.mass(3), 1.0);
  EXPECT_DOUBLE_EQ(molinfo.molmasses(1), 2.0);
  EXPECT_DOUBLE_EQ(molinfo.totalmass, 3.0);
}

TEST_F(Topology, AtomsPastFourThousandGetPartners) {
  // Waters up to atom 4500: the last ones still see their 1-3 partner.
  Edges e;
  // Oxygens run 1, 4, ..., 4498, making 1500 waters whose last hydrogens are 4499 and 4500.
  for (int o = 1; o <= 4498; o += 3) {
    e.push_back({o, o + 1});
    e.push_back({o, o + 2});
  }
  setGraph(4500, e);
  attach();
  EXPECT_EQ(list13(4499), std::vector<int>{4500});
  EXPECT_EQ(list13(4500), std::vector<int>{4499});
}

TEST_F(Topology, RingsBuildTheirOwnListsWhenEmpty) {
  setGraph(5, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {1, 5}});
  // Only the attached atoms are set here; the five bonds, angles and torsions must come from rings
  // itself.
  rings();
  EXPECT_EQ(bondlst.nbonds, 5);
  EXPECT_EQ(anglst.nangles, 5);
  EXPECT_EQ(torslst.ntorsions, 5);
  EXPECT_EQ(ringlst.nrings5, 1);
}

TEST_F(Topology, DebugListsTheRings) {
  openLog();
  msgctl.debug = 1;
  setGraph(3, {{1, 2}, {2, 3}, {1, 3}});
  rings();
  EXPECT_EQ(logText(),
            "\n Three-Membered Rings Contained in the Structure :\n\n"
            "           Ring              Atoms in Ring\n\n"
            "             1               2     1     3\n");
}

// ---- capacities --------------------------------------------------------------

TEST_F(Topology, TooManyFiveRingsEndTheRun) {
  Edges e;
  // Ring r owns atoms 5r+1 to 5r+5, and the remainder closes it: r=1, k=4 gives the bond 10-6.
  // That makes one ring more than the list can hold.
  for (int r = 0; r < kMaxRing + 1; ++r)
    for (int k = 0; k < 5; ++k) e.push_back({5 * r + k + 1, 5 * r + (k + 1) % 5 + 1});
  setGraph(5 * (kMaxRing + 1), e);
  openLog();
  EXPECT_THROW(rings(), EngineFatal);
  // The count stops at the limit, so the surplus ring is not counted.
  EXPECT_EQ(ringlst.nrings5, kMaxRing);
  EXPECT_NE(logText().find("\n RINGS  --  Too many 5-Membered Rings\n"), std::string::npos);
}

TEST_F(Topology, TooManyTorsionsEndTheRun) {
  // Ethane-like pairs: 9 torsions each.
  Edges e;
  // The division drops its remainder, so one extra pair is needed to pass the limit; each pair
  // gives 3 x 3 torsions about its central bond.
  const int pairs = kMaxTors / 9 + 1;
  for (int p = 0; p < pairs; ++p) {
    // A pair takes eight atoms: for p=1 the carbons are 9 and 10, with hydrogens 11-13 on the
    // first and 14-16 on the second.
    const int c1 = 8 * p + 1, c2 = c1 + 1;
    e.push_back({c1, c2});
    for (int h = 0; h < 3; ++h) {
      e.push_back({c1, c1 + 2 + h});
      e.push_back({c2, c1 + 5 + h});
    }
  }
  setGraph(8 * pairs, e);
  openLog();
  // Torsions are built around the listed bonds, so the bond list has to exist first.
  bonds();
  EXPECT_THROW(torsions(), EngineFatal);
  EXPECT_NE(logText().find("\n TORSIONS  --  Too many Torsional Angles; Increase MAXTORS\n"),
            std::string::npos);
}

// ---- random graphs against brute force -------------------------------------

struct Reference {
  // Atoms are 1 to n; row and column 0 of the matrix stay unused.
  int n;
  std::vector<std::vector<int>> adj;  // adjacency matrix, 1-based
  explicit Reference(int n_) : n(n_), adj(n_ + 1, std::vector<int>(n_ + 1, 0)) {}

  // Simple cycles of `len` atoms, each once, as the rotation and direction
  // that is lexicographically smallest.
  std::set<std::vector<int>> cycles(int len) const {
    std::set<std::vector<int>> out;
    std::vector<int> path;
    // Since grow adds only atoms above the start, a cycle is found from its lowest atom alone,
    // once in each direction. The canonical form merges the two in the set.
    for (int s = 1; s <= n; ++s) {
      path = {s};
      grow(path, len, out);
    }
    return out;
  }
  // Depth-first search on one shared path; each push is undone by a pop, so the caller gets its
  // path back unchanged.
  void grow(std::vector<int>& path, int len, std::set<std::vector<int>>& out) const {
    const int last = path.back();
    if (static_cast<int>(path.size()) == len) {
      // A full-length path is a cycle only if its last atom is bonded to its first.
      if (adj[last][path[0]]) out.insert(canonical(path));
      return;
    }
    for (int v = path[0] + 1; v <= n; ++v) {  // start at the lowest atom
      if (!adj[last][v] || std::find(path.begin(), path.end(), v) != path.end()) continue;
      path.push_back(v);
      grow(path, len, out);
      path.pop_back();
    }
  }
  // Tries every rotation in both directions and keeps the smallest: 2,1,3 gives 1,2,3 after
  // reversal.
  static std::vector<int> canonical(std::vector<int> c) {
    std::vector<int> best;
    for (int dir = 0; dir < 2; ++dir) {
      for (std::size_t r = 0; r < c.size(); ++r) {
        std::vector<int> v(c.begin() + static_cast<long>(r), c.end());
        v.insert(v.end(), c.begin(), c.begin() + static_cast<long>(r));
        if (best.empty() || v < best) best = v;
      }
      std::reverse(c.begin(), c.end());
    }
    return best;
  }
  // Paths a-b-c-d of four distinct atoms, each once (lower end first).
  std::set<std::array<int, 4>> paths4() const {
    std::set<std::array<int, 4>> out;
    for (int a = 1; a <= n; ++a)
      for (int b = 1; b <= n; ++b)
        for (int c = 1; c <= n; ++c)
          for (int d = 1; d <= n; ++d) {
            if (!adj[a][b] || !adj[b][c] || !adj[c][d]) continue;
            // Neighbours in the path already differ because no atom is bonded to itself, so three
            // comparisons are enough. The last one rejects a three-membered ring closing on
            // itself.
            if (a == c || b == d || a == d) continue;
            // Of 4-2-1-3 and its reverse, 3-1-2-4 is kept.
            std::array<int, 4> p{a, b, c, d}, q{d, c, b, a};
            out.insert(std::min(p, q));
          }
    return out;
  }
};

TEST_F(Topology, RandomGraphsAgreeWithBruteForce) {
  int seen[7] = {};  // rings of each size over all graphs, so none goes untried
  for (unsigned seed = 1; seed <= 30; ++seed) {
    resetEngineState();
    // The standard fixes this generator's output, and plain remainders are used instead of a
    // library distribution, so a seed gives the same graph on every platform.
    std::mt19937 rng(seed);
    // Gives 12 to 27 atoms.
    const int n = 12 + static_cast<int>(rng() % 16);
    Reference ref(n);
    Edges e;
    std::vector<int> deg(n + 1, 0);
    // Mostly near neighbours, so that small rings are common.
    const int tries = 3 * n;
    for (int t = 0; t < tries; ++t) {
      const int a = 1 + static_cast<int>(rng() % n);
      const int span = 1 + static_cast<int>(rng() % 5);
      const int b = a + span;
      // A repeated bond would be listed twice by setGraph, and more than kMaxVal neighbours would
      // not fit. Rejected tries are not repeated, so a graph has fewer bonds than tries.
      if (b > n || ref.adj[a][b] || deg[a] == kMaxVal || deg[b] == kMaxVal) continue;
      ref.adj[a][b] = ref.adj[b][a] = 1;
      ++deg[a];
      ++deg[b];
      e.push_back({a, b});
    }
    setGraph(n, e);
    buildAll();
    // Names the seed in every failure below, so that the graph can be built again.
    SCOPED_TRACE("seed " + std::to_string(seed));

    EXPECT_EQ(bondlst.nbonds, static_cast<int>(e.size()));
    int nang = 0;
    // A centre with d neighbours has d(d-1)/2 angles, for example 6 for four.
    for (int i = 1; i <= n; ++i) nang += deg[i] * (deg[i] - 1) / 2;
    EXPECT_EQ(anglst.nangles, nang);
    for (int m = 1; m <= anglst.nangles; ++m) {
      EXPECT_TRUE(ref.adj[anglst.angleatoms(1, m)][anglst.angleatoms(2, m)]);
      EXPECT_TRUE(ref.adj[anglst.angleatoms(2, m)][anglst.angleatoms(3, m)]);
    }

    std::set<std::array<int, 4>> tors;
    for (int t = 1; t <= torslst.ntorsions; ++t) {
      std::array<int, 4> p{torslst.torsionatoms(1, t), torslst.torsionatoms(2, t), torslst.torsionatoms(3, t),
                           torslst.torsionatoms(4, t)};
      // Torsions may be stored in either direction; taking the smaller one matches what paths4
      // returns.
      std::array<int, 4> q{p[3], p[2], p[1], p[0]};
      tors.insert(std::min(p, q));
    }
    EXPECT_EQ(static_cast<int>(tors.size()), torslst.ntorsions);  // none twice
    EXPECT_EQ(tors, ref.paths4());

    // Collects the listed rings in canonical form. Duplicates would vanish in the set, so the
    // counts are compared separately as well.
    auto found = [](int count, auto& list, int len) {
      std::set<std::vector<int>> s;
      for (int r = 1; r <= count; ++r) {
        std::vector<int> c;
        for (int k = 1; k <= len; ++k) c.push_back(list(k, r));
        s.insert(Reference::canonical(c));
      }
      return s;
    };
    // Ring order is checked by the canonical form: a sequence that is not a
    // cycle of the graph would not be among the reference cycles.
    EXPECT_EQ(ringlst.nrings3, static_cast<int>(ref.cycles(3).size()));
    EXPECT_EQ(found(ringlst.nrings3, ringlst.ring3atoms, 3), ref.cycles(3));
    EXPECT_EQ(ringlst.nrings4, static_cast<int>(ref.cycles(4).size()));
    EXPECT_EQ(found(ringlst.nrings4, ringlst.ring4atoms, 4), ref.cycles(4));
    EXPECT_EQ(ringlst.nrings5, static_cast<int>(ref.cycles(5).size()));
    EXPECT_EQ(found(ringlst.nrings5, ringlst.ring5atoms, 5), ref.cycles(5));
    EXPECT_EQ(ringlst.nrings6, static_cast<int>(ref.cycles(6).size()));
    EXPECT_EQ(found(ringlst.nrings6, ringlst.ring6atoms, 6), ref.cycles(6));
    seen[3] += ringlst.nrings3;
    seen[4] += ringlst.nrings4;
    seen[5] += ringlst.nrings5;
    seen[6] += ringlst.nrings6;

    // Partner multiplicities are counts of walks: A^2 for 1-3 partners,
    // A^3 for 1-4 partners, over atoms not nearer.
    for (int i = 1; i <= n; ++i) {
      // w2 and w3 count the walks of two and three bonds from atom i, including those that turn
      // back.
      std::vector<int> w2(n + 1, 0), w3(n + 1, 0);
      for (int j = 1; j <= n; ++j)
        if (ref.adj[i][j])
          for (int k = 1; k <= n; ++k)
            if (ref.adj[j][k]) {
              ++w2[k];
              for (int l = 1; l <= n; ++l)
                if (ref.adj[k][l]) ++w3[l];
            }
      std::vector<int> want13, want14;
      // Each partner is repeated once per walk, in ascending order, just as the lists hold them.
      for (int k = 1; k <= n; ++k)
        if (k != i && !ref.adj[i][k]) want13.insert(want13.end(), w2[k], k);
      // A three-bond walk that turns back ends on a neighbour of i, and those are excluded here,
      // so only real paths are counted.
      for (int l = 1; l <= n; ++l)
        if (l != i && !ref.adj[i][l] && w2[l] == 0) want14.insert(want14.end(), w3[l], l);
      EXPECT_EQ(list13(i), want13) << "atom " << i;
      EXPECT_EQ(list14(i), want14) << "atom " << i;
    }

    // Molecules: connected pieces numbered by their lowest atom.
    std::vector<int> comp(n + 1, 0);
    int ncomp = 0;
    // Starting from the lowest unmarked atom gives the numbering by lowest atom. Atoms are marked
    // when pushed, so none enters the stack twice.
    for (int s = 1; s <= n; ++s) {
      if (comp[s]) continue;
      comp[s] = ++ncomp;
      std::vector<int> stack{s};
      while (!stack.empty()) {
        int v = stack.back();
        stack.pop_back();
        for (int u = 1; u <= n; ++u)
          if (ref.adj[v][u] && !comp[u]) comp[u] = ncomp, stack.push_back(u);
      }
    }
    EXPECT_EQ(molinfo.nmolecules, ncomp);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(molinfo.atommol(i), comp[i]);
    for (int m = 1; m <= ncomp; ++m)
      for (int p = molinfo.molspan(1, m); p <= molinfo.molspan(2, m); ++p) {
        EXPECT_EQ(molinfo.atommol(molinfo.molatoms(p)), m);
        // The first position of a span has no predecessor in its own molecule to compare with.
        if (p > molinfo.molspan(1, m)) {
          EXPECT_LT(molinfo.molatoms(p - 1), molinfo.molatoms(p));
        }
      }
    // The last molecule has to end at the last position, whatever its size.
    EXPECT_EQ(molinfo.molspan(2, ncomp), n);
  }
  // Without enough rings of each size the comparisons above could pass on empty sets.
  for (int k = 3; k <= 6; ++k) EXPECT_GT(seen[k], 20) << k << "-membered rings";
}

}  // namespace
}  // namespace mdveltor
