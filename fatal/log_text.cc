// The log's text comes from the console's own format walk, so that the log line reads
// exactly as the message on the screen. The C library's vsnprintf would differ: it takes
// %d at full int width, puts zero fill after the minus sign (-0012, where the console
// shows 00-12), and treats unknown conversions and unfinished ones otherwise.

#include "fatal/log_text.h"

#include "console/format.h"

namespace {

class StringSink : public FormatSink {
 public:
  void put(std::uint8_t ch) override { text += static_cast<char>(ch); }
  void put_literal(std::uint8_t ch) override { text += static_cast<char>(ch); }
  std::string text;
};

}  // namespace

std::string format_log_text(const char* format, va_list args) {
  va_list own;
  va_copy(own, args);
  StringSink sink;
  walk_format(format, &own, sink);
  va_end(own);
  return sink.text;
}
