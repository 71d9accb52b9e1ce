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
  int32_t count = drawAtoms;
  return AddToArc(&count, name, length);
}

int append_checksum(const char* name, int length) { return AppendChecksum(name, length); }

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
