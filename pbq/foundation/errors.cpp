/*
 * Expands printf-style text into a complete string first, then hands it in one piece to the
 * installed sink, or to stdout when none is set.
 */
#include "pbq/foundation/errors.h"

#include <cstdio>
#include <utility>

namespace pbq {

namespace {

OutputSink& sink_slot() {
  static OutputSink sink;
  return sink;
}

}  // namespace

void raise_toolkit_exit(int code, const std::string& what) { throw ToolkitExit(code, what); }

void set_output_sink(OutputSink sink) { sink_slot() = std::move(sink); }

void write_output(std::string_view text) {
  if (text.empty()) return;
  OutputSink& sink = sink_slot();
  if (sink) {
    sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string format_text_v(const char* format, std::va_list args) {
  std::va_list copy;
  // Measuring uses up the list it reads, so it works on a copy and args stays valid for the second
  // pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // The extra byte takes the NUL of vsnprintf: "ab" gives n = 2, a buffer of 3, then a cut back to
  // 2.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string format_text(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string out = format_text_v(format, args);
  va_end(args);
  return out;
}

void toolkit_print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text_v(format, args);
  va_end(args);
  write_output(text);
}

}  // namespace pbq
