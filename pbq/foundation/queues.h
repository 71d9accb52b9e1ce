// The error and warning queues: printf-style messages of at most 200
// characters, appended NUL-separated to a growing buffer and kept for the life
// of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pbq {

inline constexpr int max_message_length = 200;

struct MessageQueue {
  char* buffer = nullptr;     // tracked block (km_realloc)
  std::int64_t capacity = 0;  // bytes; 1000 at the first message, then doubled
  std::int64_t used = 0;      // offset where the next message goes
  std::int64_t last = 0;      // offset of the latest message
  int has_messages = 0;
  int count = 0;
};

void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

void queue_error_message(const char* text);
void queue_warning_message(const char* text);

const MessageQueue& error_queue();
const MessageQueue& warning_queue();

// The queued messages in order (for reports and tests).
std::vector<std::string> queue_messages(const MessageQueue& queue);

}  // namespace pbq
