/*
 * Formats messages and appends them to one of two process-wide queues, one for errors and one for
 * warnings. Text from report_error and report_warning passes through format_text_v to
 * queue_message, which does the length checks, growing and copying. Notes about empty or overlong
 * text go to the warning queue, whichever queue the text was meant for. queue_messages reads a
 * queue back by stepping from NUL to NUL.
 */
#include "pbq/foundation/queues.h"

#include <cstdarg>
#include <cstring>

#include "pbq/foundation/errors.h"
#include "pbq/foundation/internal.h"
#include "pbq/foundation/tracked_alloc.h"

namespace pbq {

namespace {

MessageQueue errors;
MessageQueue warnings;

void queue_message(MessageQueue& q, const char* text, const char* zero_note, const char* cut_note) {
  std::size_t length = std::strlen(text);
  // The note is queued through this same function, but it is neither empty nor over the limit, so
  // the nesting ends after one level.
  if (length == 0) {
    report_warning("%s", zero_note);
    return;
  }
  if (length > static_cast<std::size_t>(max_message_length)) {
    length = max_message_length;
    report_warning("%s", cut_note);
  }
  // q.used must be read after the truncation note: when q is the warning queue, that note has just
  // advanced it.
  std::int64_t needed = q.used + static_cast<std::int64_t>(length) + 1;
  if (needed > q.capacity) {
    // A 200-character message takes 201 bytes: after four of them (804 bytes) a fifth needs 1005,
    // and capacity goes from 1000 to 2000.
    std::int64_t capacity = q.capacity == 0 ? 1000 : q.capacity * 2;
    while (capacity < needed) capacity *= 2;
    q.buffer = static_cast<char*>(km_realloc(q.buffer, capacity));
    q.capacity = capacity;
  }
  std::memcpy(q.buffer + q.used, text, length);
  q.buffer[q.used + static_cast<std::int64_t>(length)] = '\0';
  q.last = q.used;
  q.used += static_cast<std::int64_t>(length) + 1;
  q.has_messages = 1;
  ++q.count;
}

}  // namespace

void queue_error_message(const char* text) {
  queue_message(errors, text, "zero length warning sent to error queue", "had to truncate an error message");
}

void queue_warning_message(const char* text) {
  queue_message(warnings, text, "zero length warning sent to warning queue",
                "had to truncate an warning message");
}

void report_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text_v(format, args);
  va_end(args);
  queue_error_message(text.c_str());
}

void report_warning(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text_v(format, args);
  va_end(args);
  queue_warning_message(text.c_str());
}

const MessageQueue& error_queue() { return errors; }

const MessageQueue& warning_queue() { return warnings; }

std::vector<std::string> queue_messages(const MessageQueue& queue) {
  std::vector<std::string> out;
  std::int64_t at = 0;
  while (at < queue.used) {
    std::string text(queue.buffer + at);
    at += static_cast<std::int64_t>(text.size()) + 1;
    out.push_back(std::move(text));
  }
  return out;
}

namespace detail {

// The buffers are tracked blocks; the allocator's reset frees them.
void queues_reset() {
  errors = MessageQueue{};
  warnings = MessageQueue{};
}

}  // namespace detail

}  // namespace pbq
