// What the terminal screen may send to standard output, decided in this one place from
// the output itself and the environment: whether the screen is drawn with cursor and
// colour sequences, or written as plain text lines (text_log.h).
//
// Drawn only when standard output is a terminal and TERM names a terminal whose cursor
// moves by the ANSI sequence the screen sends (asked of terminfo): TERM unset, "dumb",
// unknown to terminfo, or a terminal addressed otherwise gives the plain lines. NO_COLOR
// set to any text but the empty one draws the screen without colours: glyphs, layout and
// cursor stay, bright text shows bold and blinking cells still blink.
#pragma once

namespace platform {

struct TerminalCaps {
  bool draw = false;    // cursor and attribute sequences; false: plain text lines
  bool colour = false;  // SGR colours (only when drawn)
};

// The decision for an output that is (or is not) a terminal, with these values of TERM
// and NO_COLOR (nullptr: unset).
TerminalCaps decide_terminal_caps(bool is_terminal, const char* term, const char* no_color);

// The decision for the file descriptor fd and this process's environment.
TerminalCaps terminal_caps(int fd);

}  // namespace platform
