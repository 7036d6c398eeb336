// Which outputs the screen is drawn on, and with what, from the output and TERM and
// NO_COLOR (the terminal names are those of the system's terminfo).
#include "platform/terminal_caps.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalCaps, DecidedByTheOutputTermAndNoColor) {
  struct Case {
    bool is_terminal;
    const char* term;
    const char* no_color;
    bool draw, colour;
  } cases[] = {
      {true, "xterm", nullptr, true, true},
      {true, "screen", nullptr, true, true},
      {true, "linux", nullptr, true, true},
      {true, "vt100", nullptr, true, true},     // its padding ($<5>) is no obstacle
      {false, "xterm", nullptr, false, false},  // a pipe or a file
      {true, nullptr, nullptr, false, false},   // TERM unset
      {true, "", nullptr, false, false},
      {true, "dumb", nullptr, false, false},
      {true, "no-such-terminal", nullptr, false, false},
      {true, "vt52", nullptr, false, false},  // addressed otherwise than ANSI
      {true, "xterm", "1", true, false},
      {true, "xterm", "", true, true},  // empty: no request
      {true, "dumb", "1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + (c.is_terminal ? "" : " pipe") +
                 (c.no_color ? std::string(" NO_COLOR=") + c.no_color : ""));
    const platform::TerminalCaps caps =
        platform::decide_terminal_caps(c.is_terminal, c.term, c.no_color);
    EXPECT_EQ(caps.draw, c.draw);
    EXPECT_EQ(caps.colour, c.colour);
  }
}

}  // namespace
