// Typed end of a toolkit operation and the toolkit's one output sink.
//
// The toolkit never ends the process. Where a condition is fatal, it prints or
// queues its messages and then throws ToolkitExit carrying the exit code; the
// caller (a standalone driver, or the engine's coupling) decides what to do.
#pragma once

#include <cstdarg>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pbq {

// Exit codes of the toolkit's fatal conditions.
namespace exit_code {
inline constexpr int no_radius = 1;          // grid sized from atoms, none with a radius
inline constexpr int duplicate_pointer = 3;  // two table entries hold one pointer; unknown owner
inline constexpr int strict_pointer = 4;     // unknown old pointer at strictness 3
inline constexpr int out_of_memory = 7;      // any allocation of the toolkit failed
inline constexpr int charge_copy = 11;       // a charge list could not be copied
inline constexpr int too_many_runs = 15;     // more than 1000 random runs asked for
inline constexpr int hash_limit = 107;       // handle hash would grow to 2^30 entries
}  // namespace exit_code

class ToolkitExit : public std::runtime_error {
 public:
  ToolkitExit(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

[[noreturn]] void raise_toolkit_exit(int code, const std::string& what);

// Everything the toolkit writes to "standard output" goes through this sink.
using OutputSink = std::function<void(std::string_view)>;

// Replaces the sink; an empty function restores standard output.
void set_output_sink(OutputSink sink);
void write_output(std::string_view text);

// printf-style direct output (the few messages that bypass object_log).
void toolkit_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats printf-style into a string of any length.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text_v(const char* format, std::va_list args);

}  // namespace pbq
