// The group neighbour list: complete against a brute-force search, the
// fast-water filter, the rebuild schedule and the two fatal ends.
#include <vector>

#include "mdveltor/nblist.h"
#include "pairs_test.h"

namespace mdveltor {
namespace {

class Nblist : public EngineTest {
 protected:
  // ng groups of one atom each at the given centres.
  void groups(const std::vector<std::array<double, 3>>& at) {
    const int ng = static_cast<int>(at.size());
    atomxyz.n = ng;
    grplist.ngroups = ng;
    for (int g = 1; g <= ng; ++g) {
      atomxyz.x(g) = at[static_cast<std::size_t>(g - 1)][0];
      atomxyz.y(g) = at[static_cast<std::size_t>(g - 1)][1];
      atomxyz.z(g) = at[static_cast<std::size_t>(g - 1)][2];
      grplist.centre(g) = g;
      grplist.firstentry(g) = g;
      grplist.atomlist(g) = g;
    }
    grplist.firstentry(ng + 1) = ng + 1;
  }
  void range(int m, int lo, int hi) {
    mutrange.groupfirst(m) = lo;
    mutrange.grouplast(m) = hi;
  }
  std::vector<int> sublist(int g, int m) {
    std::vector<int> out;
    for (int e = nbrlist.start(g, m); e <= nbrlist.start(g, m) + nbrlist.count(g, m); ++e)
      out.push_back(nbrlist.entry(e));
    return out;
  }
};

// Every sub-list equals the brute-force selection, in ascending order, the
// sub-lists stored one after another; an empty range has start = count = 0.
TEST_F(Nblist, MatchesBruteForceInEveryBoxShape) {
  const std::vector<std::vector<std::string>> boxes = {
      {"A-AXIS 20.0"},
      {"A-AXIS 20.0", "B-AXIS 21.0", "C-AXIS 22.0", "ALPHA 80.0", "BETA 105.0", "GAMMA 84.0"}};
  for (const auto& box : boxes) {
    resetEngineState();
    fd::Jitter r(5);
    std::vector<std::array<double, 3>> at;
    for (int g = 0; g < 80; ++g) at.push_back({10 + 15 * r.next(), 10 + 15 * r.next(), 10 + 15 * r.next()});
    groups(at);
    pairs::setBox(box);
    range(1, 1, 5);
    range(2, 0, 0);  // empty
    range(3, 6, 80);
    mutrange.fastwater = 1;
    mutrange.fastwatergroup = 41;
    cutset.neighborcut = 8.0;
    cutset.neighborwatercut = 6.0;
    makenlist();

    int next = 1;
    for (int g = 1; g <= 80; ++g) {
      EXPECT_EQ(nbrlist.start(g, 2), 0);
      EXPECT_EQ(nbrlist.count(g, 2), 0);
      for (int m : {1, 3}) {
        std::vector<int> want;
        for (int k = std::max(mutrange.groupfirst(m), g); k <= mutrange.grouplast(m); ++k) {
          double dx = at[static_cast<std::size_t>(g - 1)][0] - at[static_cast<std::size_t>(k - 1)][0];
          double dy = at[static_cast<std::size_t>(g - 1)][1] - at[static_cast<std::size_t>(k - 1)][1];
          double dz = at[static_cast<std::size_t>(g - 1)][2] - at[static_cast<std::size_t>(k - 1)][2];
          pairs::bruteImage(dx, dy, dz);
          const double r2 = dx * dx + dy * dy + dz * dz;
          const bool water = g >= 41 && k >= 41;
          if (r2 <= 64.0 && (!water || (r2 > 0.0 && r2 <= 36.0))) want.push_back(k);
        }
        EXPECT_EQ(nbrlist.start(g, m), next) << "group " << g << " range " << m;
        EXPECT_EQ(sublist(g, m), want) << "group " << g << " range " << m;
        next += static_cast<int>(want.size());
      }
    }
  }
}

// Two waters 5 apart are not listed with a water list cut-off of 4; a water
// and a non-water group at the same distance are. A water never lists
// itself; without fast water every group lists itself. A group with no
// partner gets the next free index and count -1.
TEST_F(Nblist, WaterFilterAndEmptySubLists) {
  pairs::setBox({"A-AXIS 40.0"});
  groups({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {30, 30, 30}});
  pbcbox.use_image = 1;
  range(3, 1, 4);
  cutset.neighborcut = 10.0;
  cutset.neighborwatercut = 4.0;
  mutrange.fastwater = 1;
  mutrange.fastwatergroup = 2;  // groups 2..4 are waters
  makenlist();
  EXPECT_EQ(sublist(1, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(nbrlist.count(2, 3), -1);  // 3 is 5 away: beyond the water cut-off
  EXPECT_EQ(nbrlist.start(2, 3), 4);
  EXPECT_EQ(nbrlist.count(4, 3), -1);
  EXPECT_EQ(nbrlist.start(4, 3), 4);
  mutrange.fastwater = 0;
  makenlist();
  EXPECT_EQ(sublist(2, 3), (std::vector<int>{2, 3}));
  EXPECT_EQ(sublist(4, 3), (std::vector<int>{4}));
}

TEST(NblistSchedule, RebuildSteps) {
  struct Case {
    int freq;
    std::vector<int> due, notDue;
  };
  const Case cases[] = {{10, {0, 1, 11, 21, 101}, {2, 10, 12, 20, 22}},
                        {1, {0, 1, 2, 3, 57}, {}},
                        {0, {0, 1, 2, 3}, {}},  // never set: every step, no division by zero
                        {-4, {0, 1, 2}, {}},
                        {3, {0, 1, 4, 7}, {2, 3, 5, 6}}};
  for (const Case& c : cases) {
    for (int s : c.due) EXPECT_TRUE(nlistDue(s, c.freq)) << "freq " << c.freq << " step " << s;
    for (int s : c.notDue) EXPECT_FALSE(nlistDue(s, c.freq)) << "freq " << c.freq << " step " << s;
  }
}

TEST_F(Nblist, NoImagesEndsTheRun) {
  openLog();
  groups({{0, 0, 0}, {1, 0, 0}});
  range(3, 1, 2);
  cutset.neighborcut = 5.0;
  EXPECT_THROW(makenlist(), EngineFatal);
  EXPECT_EQ(logText().rfind("\n MAKENLIST  --  use_image must be true to use neighborlist\n", 0), 0u);
}

// 1400 groups all within the list cut-off make 980700 pairs: the run ends
// when entry 900001 would be stored.
TEST_F(Nblist, OverflowEndsTheRun) {
  openLog();
  std::vector<std::array<double, 3>> at(1400, {5.0, 5.0, 5.0});
  groups(at);
  pairs::setBox({"A-AXIS 30.0"});
  range(3, 1, 1400);
  cutset.neighborcut = 5.0;
  EXPECT_THROW(makenlist(), EngineFatal);
  EXPECT_EQ(logText().rfind("\n MAKENLIST  --  too many neighbors  --  increase maxlist\n", 0), 0u);
  // Group g lists groups g..1400; the last entry stored is the 900000th.
  int stored = 0, last = 0;
  for (int g = 1; stored < kMaxNeighborEntries; ++g)
    for (int k = g; k <= 1400 && stored < kMaxNeighborEntries; ++k, ++stored) last = k;
  EXPECT_EQ(nbrlist.entry(kMaxNeighborEntries), last);
}

}  // namespace
}  // namespace mdveltor
