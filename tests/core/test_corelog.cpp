#include <string>

#include "core/corelog.h"
#include "core_fixture.h"

using namespace qrvtest;

// The echo carries exactly the text of the log file, in the print engine's
// own conversions, and both stop at 1024 characters per call.
TEST_F(CoreFixture, EchoMatchesTheLogFile) {
  Core().echo = 1;
  testing::internal::CaptureStdout();
  LogPrintf("pid %016Y frame %04u ratio %.1f name %.*s\n", uint64_t(500), 7u, 2.97, 3, "abcdef");
  LogPrintf("%.2000s", std::string(2000, 'x').c_str());
  const std::string echoed = testing::internal::GetCapturedStdout();
  Core().echo = 0;
  const std::string first = "pid 00000000000001F4 frame 0007 ratio 2.9 name abc\n";
  EXPECT_EQ(log(), first + std::string(1024, 'x'));
  EXPECT_EQ(echoed, log());
}
