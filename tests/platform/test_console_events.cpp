// Console events: which signal stands for which event, and delivery to the
// installed handler.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/console_events.h"

namespace {

// 99 marks that the handler has not run since the last reset.
unsigned lastEvent = 99;
// The 1 returned here is what deliverConsoleSignal passes back; it gives 0 when no handler took
// the event.
int handled(unsigned event) {
  lastEvent = event;
  return 1;
}

TEST(ConsoleEvents, HangupIsCloseQuitIsCtrlBreak) {
  EXPECT_EQ(platform::consoleEventForSignal(SIGHUP), static_cast<int>(platform::kConsoleClose));
  EXPECT_EQ(platform::consoleEventForSignal(SIGQUIT), static_cast<int>(platform::kConsoleCtrlBreak));
  EXPECT_EQ(platform::consoleEventForSignal(SIGINT), -1);
  EXPECT_EQ(platform::consoleEventForSignal(SIGUSR1), -1);

  // Must come before setConsoleHandler, since the installed handler stays in force for later
  // calls.
  EXPECT_EQ(platform::deliverConsoleSignal(SIGHUP), 0) << "no handler installed yet";
  platform::setConsoleHandler(handled);
  EXPECT_EQ(platform::deliverConsoleSignal(SIGHUP), 1);
  EXPECT_EQ(lastEvent, platform::kConsoleClose);
  EXPECT_EQ(platform::deliverConsoleSignal(SIGQUIT), 1);
  EXPECT_EQ(lastEvent, platform::kConsoleCtrlBreak);
  lastEvent = 99;
  // SIGTERM stands for no event here, so even an installed handler is not called.
  EXPECT_EQ(platform::deliverConsoleSignal(SIGTERM), 0);
  EXPECT_EQ(lastEvent, 99u);
  // Clearing the handler also keeps it from leaking into other tests of this process.
  platform::setConsoleHandler(nullptr);
  EXPECT_EQ(platform::deliverConsoleSignal(SIGQUIT), 0);
}

}  // namespace
