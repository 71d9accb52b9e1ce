#include "core/callbacks.h"

#include <cstdint>

#include "core/archive.h"
#include "core/shutdown.h"
#include "core/unitfiles.h"
#include "mdveltor/border.h"

namespace {

int frame_completed(int& frame, const char* text, int length) {
  int32_t f = frame;
  FrameCompleted(&f, text, length);
  return 1;
}

int add_to_arc(int& drawAtoms, const char* name, int length) {
  if (!EnterDigest()) return 0;
  int32_t count = drawAtoms;
  int rc = AddToArc(&count, name, length);
  LeaveDigest();
  return rc;
}

int append_checksum(const char* name, int length) {
  if (!EnterDigest()) return 0;
  int rc = AppendChecksum(name, length);
  LeaveDigest();
  return rc;
}

}  // namespace

mdveltor::ShellCallbacks ShellCallbackTable() {
  mdveltor::ShellCallbacks t;
  t.LogEngineLine = LogEngineLine;
  t.ReportFaultyWorkUnit = ReportFaultyWorkUnit;
  t.NoOp = NoOp;
  t.FrameCompleted = frame_completed;
  t.AddToArc = add_to_arc;
  t.AppendChecksum = append_checksum;
  return t;
}

void InstallShellCallbacks() { mdveltor::setShellCallbacks(ShellCallbackTable()); }
