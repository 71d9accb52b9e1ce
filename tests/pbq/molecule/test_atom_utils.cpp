/*
 * Checks the atom helpers that work on plain arrays, without a molecule handle: Coulomb sums,
 * merging of bond pairs, values assigned by name pattern, bounding boxes and the bond search by
 * distance. Results are held against hand-worked values, a direct double loop, or a second run of
 * the same function along its other path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pbq/molecule/atom_utils.h"

namespace {

pbq::atom_record atom(const char* name, float x, float y, float z, const char* residue = "ALA",
                      char chain = 'A') {
  pbq::atom_record a{};
  pbq::set_atom_name(a, name);
  pbq::set_atom_residue(a, residue);
  a.chain = chain;
  a.x = x;
  a.y = y;
  a.z = z;
  return a;
}

TEST(CoulombSum, PairValuesAndDielectric) {
  const pbq::atom_record a[] = {atom("C", 0, 0, 0)}, b[] = {atom("O", 0, 0, 2)};
  const float qa[] = {1.0f}, qb[] = {-1.0f};
  pbq::coulomb_pair_counts n;
  // The energy is 560.73706 * qa * qb / (dielectric * distance): charges 1 and -1 at distance 2
  // give half the constant, and a dielectric of 2 halves it again.
  EXPECT_FLOAT_EQ(pbq::coulomb_sum(a, qa, 1, b, qb, 1, 1.0f, 0.0f, n), -560.73706f / 2);
  EXPECT_FLOAT_EQ(pbq::coulomb_sum(a, qa, 1, b, qb, 1, 2.0f, 0.0f, n), -560.73706f / 4);
  EXPECT_EQ(n.coincident, 0);
}

TEST(CoulombSum, EqualsDirectDoubleSum) {
  std::vector<pbq::atom_record> a, b;
  std::vector<float> qa, qb;
  for (int i = 0; i < 7; ++i) {
    a.push_back(atom("N", 0.7f * i, std::sin(float(i)), 0.3f));
    // Atoms 0, 3 and 6 carry no charge, so zero charges are mixed in among the others.
    qa.push_back(i % 3 == 0 ? 0.0f : 0.25f * (i - 3));
  }
  for (int j = 0; j < 5; ++j) {
    b.push_back(atom("O", 1.0f - j, 2.0f, 0.5f * j));
    qb.push_back(0.4f - 0.2f * j);
  }
  // The reference is summed in double from the same float inputs, which leaves the tolerance for
  // rounding in the tested sum.
  double ref = 0;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 5; ++j) {
      const double dx = a[i].x - b[j].x, dy = a[i].y - b[j].y, dz = a[i].z - b[j].z;
      ref += double(qa[i]) * qb[j] / std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  ref *= 560.73706 / 4.0;
  pbq::coulomb_pair_counts n;
  EXPECT_NEAR(pbq::coulomb_sum(a.data(), qa.data(), 7, b.data(), qb.data(), 5, 4.0f, 0.0f, n), ref,
              1e-4 * std::fabs(ref));
}

TEST(CoulombSum, CoincidentAndCappedPairs) {
  const pbq::atom_record a[] = {atom("C", 1, 1, 1)}, b[] = {atom("O", 1, 1, 1)};
  const float q[] = {1.0f};
  pbq::coulomb_pair_counts n;
  EXPECT_EQ(pbq::coulomb_sum(a, q, 1, b, q, 1, 1.0f, 0.0f, n), 0.0f);
  EXPECT_EQ(n.coincident, 1);

  // A hydrogen 0.5 away is taken at the cap distance 1.0; 1.5 away it is not capped.
  const pbq::atom_record h[] = {atom("H", 0, 0, 0)}, near[] = {atom("O", 0.5f, 0, 0)},
                         far[] = {atom("O", 1.5f, 0, 0)};
  pbq::coulomb_pair_counts m;
  EXPECT_FLOAT_EQ(pbq::coulomb_sum(h, q, 1, near, q, 1, 1.0f, 1.0f, m), 560.73706f);
  EXPECT_EQ(m.capped, 1);
  pbq::coulomb_pair_counts k;
  EXPECT_FLOAT_EQ(pbq::coulomb_sum(h, q, 1, far, q, 1, 1.0f, 1.0f, k), 560.73706f / 1.5f);
  EXPECT_EQ(k.capped, 0);
}

TEST(BondPairs, MergedIntoBondsWithOrders) {
  const int pairs[] = {1, 2, 2, 1, 1, 2, 2, 1, 3, 3};
  pbq::bond_triple out[5];
  // An atom count of 0 sets no upper limit, so atoms 1 and 2 are accepted. The output has room for
  // one bond per pair, the most a merge can give.
  ASSERT_EQ(pbq::merge_bond_pairs(pairs, 5, 0, out), 1);
  EXPECT_EQ(out[0].first, 0);
  EXPECT_EQ(out[0].second, 1);
  EXPECT_EQ(out[0].order, 2);

  // First-seen order, smaller atom first; triple listing gives order 3; pairs
  // naming atoms beyond the count are dropped.
  const int more[] = {4, 3, 1, 2, 4, 3, 4, 3, 9, 1, 2, 1};
  pbq::bond_triple got[6];
  // 4-3 comes three times, each time reversed, and gives order 3. 9-1 is dropped because 9 exceeds
  // the count of 4. 1-2 and 2-1 are one listing from each side.
  ASSERT_EQ(pbq::merge_bond_pairs(more, 6, 4, got), 2);
  EXPECT_EQ(got[0].first, 2);
  EXPECT_EQ(got[0].second, 3);
  EXPECT_EQ(got[0].order, 3);
  EXPECT_EQ(got[1].first, 0);
  EXPECT_EQ(got[1].order, 1);  // max(1 + 0 forward, 1 reverse)
}

TEST(NamePattern, HighestSpecificityWinsEarlierAmongEquals) {
  const pbq::assignment_entry table[] = {
      {{'C', 'A', '?', '?'}, {'?', '?', '?', '?'}, '?', 1.1f, 3},
      {{'C', 'A', ' ', ' '}, {'A', 'L', 'A', ' '}, '?', 2.2f, 127},
      {{'C', 'A', '?', '?'}, {'?', '?', '?', '?'}, '?', 3.3f, 3},
      {{'N', '?', '?', '?'}, {'?', '?', '?', '?'}, '?', 4.4f, 1},
  };
  const pbq::atom_record recs[] = {atom("CA  ", 0, 0, 0), atom("CAB ", 0, 0, 0), atom("CA  ", 0, 0, 0, "GLY"),
                                   atom("O   ", 0, 0, 0), atom("ND1 ", 0, 0, 0)};
  float v[5];
  // CA of ALA fits the first three rows and takes the one with 127. CAB fails that row's blank and
  // CA of GLY its residue, so both fall to the two rows of 3, where the first wins. O fits no row
  // and gets 0.
  pbq::assign_by_name_pattern(recs, 5, table, 4, v);
  EXPECT_FLOAT_EQ(v[0], 2.2f);
  EXPECT_FLOAT_EQ(v[1], 1.1f);
  EXPECT_FLOAT_EQ(v[2], 1.1f);
  EXPECT_FLOAT_EQ(v[3], 0.0f);
  EXPECT_FLOAT_EQ(v[4], 4.4f);
}

TEST(BoundingBox, SpansAllRecords) {
  const pbq::atom_record r[] = {atom("C", 1, -2, 3), atom("C", -4, 5, 0), atom("C", 2, 2, -6)};
  float lo[3], hi[3];
  EXPECT_EQ(pbq::atoms_bounding_box(r, 3, lo, hi), 1);
  EXPECT_EQ(lo[0], -4);
  EXPECT_EQ(lo[1], -2);
  EXPECT_EQ(lo[2], -6);
  EXPECT_EQ(hi[0], 2);
  EXPECT_EQ(hi[1], 5);
  EXPECT_EQ(hi[2], 3);
}

}  // namespace

namespace {

// The sequence counts too: the same bonds in another order are a mismatch.
bool same_bonds(const std::vector<pbq::bond_triple>& a, const std::vector<pbq::bond_triple>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].first != b[k].first || a[k].second != b[k].second || a[k].order != b[k].order) return false;
  return true;
}

TEST(BondsByDistance, TreeAndDirectPathsAgree) {
  // A zig-zag chain of 150 atoms 1.5 apart plus a crowded cluster and a few
  // atoms with radii above 1.9, whose bond reach exceeds 2.0.
  std::vector<float> xyz, r;
  // Atoms 0 to 149. Two radii of 1.7 give a cut of 1.8 and a bond between neighbours; 1.0 with 1.7
  // gives only 1.45, so every fifth atom stays unbonded.
  for (int i = 0; i < 150; ++i) {
    xyz.insert(xyz.end(), {1.3f * i, (i % 2) * 0.75f, 0.1f * (i % 7)});
    r.push_back(i % 5 == 0 ? 1.0f : 1.7f);
  }
  // Atoms 150 to 161, on a 3 x 2 x 2 grid of step 0.4. The largest distance is about 0.98, so each
  // has eleven others in reach.
  for (int k = 0; k < 12; ++k) {  // within 1.8 of each other: more than six bonds each
    xyz.insert(xyz.end(), {30.0f + 0.4f * (k % 3), 10.0f + 0.4f * (k / 3 % 2), 0.4f * (k / 6)});
    r.push_back(1.7f);
  }
  // Atoms 162 to 165. Their cut is (2.3 + 2.3 + 0.2) / 2 = 2.4, and the row of four has three
  // bonds, listed from both ends as six.
  for (int k = 0; k < 4; ++k) {  // 2.2 apart, radius 2.3: bonded, beyond a 2.0 search
    xyz.insert(xyz.end(), {-20.0f - 2.2f * k, 0, 0});
    r.push_back(2.3f);
  }
  const int n = static_cast<int>(r.size());
  std::vector<pbq::bond_triple> direct, tree;
  // The fourth argument picks the path: a limit of n keeps all atoms on the direct loop, 0 sends
  // them to the tree.
  const int too_many_direct = pbq::find_bonds_by_distance(xyz.data(), r.data(), n, n, direct);
  const int too_many_tree = pbq::find_bonds_by_distance(xyz.data(), r.data(), n, 0, tree);
  EXPECT_TRUE(same_bonds(direct, tree));
  EXPECT_EQ(too_many_direct, too_many_tree);
  EXPECT_EQ(too_many_direct, 12);
  // The wide atoms bond to their neighbours on both paths.
  int wide = 0;
  for (const auto& b : tree) wide += b.first >= 162 ? 1 : 0;
  EXPECT_EQ(wide, 6);

  // Every listed pair passes the distance test and appears from both sides
  // (the crowded cluster aside, where the six-bond limit cuts the lists).
  for (const auto& b : direct) {
    EXPECT_EQ(b.order, 1);
    if (b.first >= 150 && b.first < 162) continue;
    bool mirrored = false;
    for (const auto& c : direct) mirrored |= c.first == b.second && c.second == b.first;
    EXPECT_TRUE(mirrored) << b.first << " " << b.second;
  }
}

TEST(BondsByDistance, TwoCarbons) {
  const float r[] = {1.7f, 1.7f};
  std::vector<pbq::bond_triple> bonds;
  const float near[] = {0, 0, 0, 1.7f, 0, 0}, far[] = {0, 0, 0, 1.9f, 0, 0};
  pbq::find_bonds_by_distance(near, r, 2, 100, bonds);
  ASSERT_EQ(bonds.size(), 2u);
  EXPECT_EQ(bonds[0].first, 0);
  EXPECT_EQ(bonds[0].second, 1);
  EXPECT_EQ(bonds[1].first, 1);
  EXPECT_EQ(bonds[1].second, 0);
  // The vector still holds two bonds, so an empty result also shows that the function clears its
  // output. The cut is 1.8, between 1.7 and 1.9.
  pbq::find_bonds_by_distance(far, r, 2, 100, bonds);
  EXPECT_TRUE(bonds.empty());
}

}  // namespace
