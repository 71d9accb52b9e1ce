// The lifeline: a core whose client process ends stops itself with 103.
#include "tests/core/e2e_support.h"

namespace {

using e2e::WorkDir;

TEST(E2eLifeline, ClientThatExitsEndsTheCoreWith103) {
  unsetenv("QRV_KEY_FILE");
  WorkDir w;
  w.makeUnit("l", e2e::keyfile("TESTENGINE-DELAY 5\n"), e2e::unit_options(5000));
  // The client lives for a second; the core checks it after 15 seconds of
  // supervision.
  e2e::Child client = w.start({"/bin/sleep", "1"}, "client");
  e2e::Child core = w.startCore({"-dir", w.dir(), "-suffix", "l", "-cpu", "50", "-priority", "255",
                                 "-lifeline", std::to_string(client.pid)});
  WorkDir::wait(&client, 10000);
  EXPECT_EQ(client.code, 0);
  WorkDir::wait(&core, 40000);
  EXPECT_EQ(core.code, 103);
  const std::string log = w.coreLog("l");
  EXPECT_TRUE(e2e::contains(log, "Client no longer detected. Shutting down core \n")) << log;
  EXPECT_TRUE(e2e::ends_with(log, "\nQuorvane Core Shutdown: UNKNOWN_ERROR\n")) << log;
  EXPECT_EQ(w.out().find("Invalid lifeline pid"), std::string::npos);
  for (const char* ext : {".key", ".xyz", ".prm"}) EXPECT_FALSE(e2e::exists(w.base("l") + ext)) << ext;
  EXPECT_TRUE(e2e::exists(w.base("l") + ".dat"));
}

// A lifeline that names no running process is ignored with a warning.
TEST(E2eLifeline, InvalidPidIsIgnored) {
  WorkDir w;
  e2e::Child c = w.runCore({"-dir", w.dir(), "-suffix", "l", "-lifeline", "-5"});
  EXPECT_EQ(c.code, 116);
  EXPECT_TRUE(e2e::contains(w.out(), "Warning: Invalid lifeline pid for client. Ignoring... \n")) << w.out();
}

}  // namespace
