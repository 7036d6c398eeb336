// Standard streams on Linux.

#include "platform/stdio_query.h"

#include "platform/terminal_caps.h"
#include "platform/terminal_session.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

bool screen_drawn_on_stdout() {
  return terminal_caps(STDOUT_FILENO).draw;
}

void write_error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report it; the caller is on its way out anyway
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void write_error_line_below_screen(std::string_view text) {
  if (!keep_exit_line(text)) write_error_line(text);
}

}  // namespace platform
