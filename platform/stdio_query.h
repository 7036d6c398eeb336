// What the process's standard streams are connected to, and a line on standard error,
// so that a run without a terminal (cron, a script) can still tell why it stopped.
#pragma once

#include <string_view>

namespace platform {

// True when the screen is drawn on standard output: a terminal that it can draw on
// (terminal_caps.h). Otherwise the screen comes out as plain text lines, and whatever
// only the drawn screen would show must be said another way.
bool screen_drawn_on_stdout();

// Writes text and a line feed to standard error at once, unbuffered.
void write_error_line(std::string_view text);

// The same for a line that would land in the middle of a screen drawn on the terminal:
// it is written at exit, once the terminal is put back, below the screen.
void write_error_line_below_screen(std::string_view text);

}  // namespace platform
