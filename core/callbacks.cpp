/*
 * Binds each engine callback slot to a shell routine and hands the filled table to the engine
 * border.
 */
#include "core/callbacks.h"

#include "core/archive.h"
#include "core/shutdown.h"
#include "core/unitfiles.h"
#include "mdveltor/border.h"

mdveltor::ShellCallbacks ShellCallbackTable() {
  // Nothing is set at this declaration, so a slot added to the struct needs its own assignment
  // below.
  mdveltor::ShellCallbacks t;
  t.LogEngineLine = LogEngineLine;
  t.ReportFaultyWorkUnit = ReportFaultyWorkUnit;
  t.NoOp = NoOp;
  t.FrameCompleted = FrameCompleted;
  t.AddToArc = AddToArc;
  t.AppendChecksum = AppendChecksum;
  t.ReportLocalFailure = ReportLocalFailure;
  return t;
}

void InstallShellCallbacks() { mdveltor::setShellCallbacks(ShellCallbackTable()); }
