// The energy and gradient driver on the set-up fixtures.
#include <cmath>
#include <cstring>
#include <string>

#include "fd_test.h"
#include "mdveltor/eterms.h"
#include "valence_fixture.h"

namespace mdveltor {
namespace {

class Gradient : public TermTest {
 protected:
  // Whether the engine log holds line a directly followed by line b.
  bool logHasPair(const std::string& a, const std::string& b) {
    const std::vector<std::string> l = engineLog();
    for (std::size_t i = 0; i + 1 < l.size(); ++i)
      if (l[i] == a && l[i + 1] == b) return true;
    return false;
  }
};

TEST_F(Gradient, OtherVdwFormsStopAfterTheValenceTerms) {
  for (const char* word : {"BUCKINGHAM", "LENNARD", "LENNARD JONES"}) {
    SCOPED_TRACE(word);
    resetEngineState();
    ASSERT_TRUE(setUpFixture("rings"));
    vdwform.vdwtype.set(word);
    auto d = newGrad();
    double e = -1;
    EXPECT_THROW(gradient(e, *d), EngineFatal);
    EXPECT_EQ(e, -1);
    EXPECT_NE(eparts.e(kSlotBond), 0.0);
    EXPECT_NE(eparts.e(kSlotTors), 0.0);
    EXPECT_EQ(eparts.e(kSlotVdw), 0.0);
    EXPECT_TRUE(logHasPair("", " Not configured for non-LJ vdw terms"));
  }
}

}  // namespace
}  // namespace mdveltor
