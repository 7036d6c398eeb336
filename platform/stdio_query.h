// What the process's standard streams are connected to, and a line on standard error,
// so that a run without a terminal (cron, a script) can still tell why it stopped.
#pragma once

#include <string_view>

namespace platform {

// True when standard output is a terminal.
bool stdout_is_terminal();

// Writes text and a line feed to standard error at once, unbuffered.
void write_error_line(std::string_view text);

}  // namespace platform
