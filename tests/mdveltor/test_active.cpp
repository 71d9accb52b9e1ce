#include <string>
#include <vector>

#include "keywords_test.h"
#include "mdveltor/active.h"

namespace mdveltor {
namespace {

class Active : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    openLog();
    // 30 atoms on the x axis at x = i - 1.
    atomxyz.n = 30;
    for (int i = 1; i <= 30; ++i) atomxyz.x(i) = i - 1;
  }
  void TearDown() override {
    rec::closeAll();
    EngineTest::TearDown();
  }
  static std::vector<int> activeAtoms() {
    std::vector<int> v;
    for (int i = 1; i <= atomxyz.n; ++i)
      if (actlist.activeflag(i)) v.push_back(i);
    return v;
  }
  static std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
  }
  static std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(Active, Selections) {
  struct Case {
    std::initializer_list<std::string> keys;
    std::vector<int> active;
  } cases[] = {
      {{}, range(1, 30)},
      {{"INACTIVE 1 -5 8"}, join({2, 3, 4}, range(9, 30))},
      {{"ACTIVE -10 -20"}, range(10, 20)},
      {{"ACTIVE 3 -5 1"}, {3}},          // a range that ends below its start is empty
      {{"SPHERE 4 6.0"}, range(1, 10)},  // atom 4 at x = 3: an atom exactly at the radius is inside
      {{"SPHERE 0.0 0.0 0.0 6.0"}, range(1, 7)},
      {{"SPHERE 0 0 0 2", "SPHERE 20 0 0 1"}, join(range(1, 3), range(20, 22))},
      {{"SPHERE 0 0 0 2", "INACTIVE 2"}, {1, 3}},
      {{"SPHERE 0 0 0 2", "ACTIVE 25"}, {25}},  // the ACTIVE list overrides
      {{"SPHERE 4.0 6.0"}, range(1, 30)},       // not an atom number: line ignored
      {{"ACTIVE 5 0 6", "ACTIVE 7"}, {5, 7}},   // a 0 ends the list; the next line fills in
      {{"ACTIVE 5", "ACTIVE 5 -4 6"}, {4, 5, 6}},
      {{"INACTIVE -25 -40 0 100 -2000000000"}, range(1, 24)},  // clipped to the system
      {{"ACTIVE 31 2 -2147483648 1"}, {2}},
      {{"SPHERE 99 6.0"}, range(1, 30)},  // no such atom: line ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size() ? *c.keys.begin() : std::string("none"));
    setKeys(c.keys);
    active();
    EXPECT_EQ(activeAtoms(), c.active);
    EXPECT_EQ(actlist.nactive, static_cast<int>(c.active.size()));
  }
}

TEST_F(Active, ReportsWhenVerboseAndDebug) {
  msgctl.verbose = 1;
  msgctl.debug = 1;
  setKeys({"SPHERE 1 2.5", "SPHERE 20.0 0.0 0.0 0.5"});
  active();
  EXPECT_EQ(logText(),
            "\n Active Site Spheres used to Select Active Atoms :\n\n"
            "   Atom Center           Coordinates            Radius      # Active Atoms\n"
            "         1           0.00     0.00     0.00       2.50              3\n"
            "         0          20.00     0.00     0.00       0.50              4\n"
            "\n List of Active Atoms for Energy Calculations :\n\n"
            "         1      2      3     21\n");
}

TEST_F(Active, DebugListHasTenAtomsPerLine) {
  msgctl.debug = 1;
  setKeys({"INACTIVE 30"});
  active();
  const std::string log = logText();
  EXPECT_NE(log.find("\n         1      2      3      4      5      6      7      8      9     10\n"
                     "        11"),
            std::string::npos);
  EXPECT_NE(log.find("     29\n"), std::string::npos);
}

}  // namespace
}  // namespace mdveltor
