#include "mdveltor/border.h"

namespace mdveltor {

namespace {
ShellCallbacks g_callbacks;
}

void setShellCallbacks(const ShellCallbacks& callbacks) { g_callbacks = callbacks; }

const ShellCallbacks& shellCallbacks() { return g_callbacks; }

void logEngineLine(std::string_view line) {
  if (g_callbacks.LogEngineLine == nullptr) return;
  // The shell takes at most 999 characters of a line.
  int n = line.size() > 999 ? 999 : static_cast<int>(line.size());
  g_callbacks.LogEngineLine(line.data(), n);
}

}  // namespace mdveltor
