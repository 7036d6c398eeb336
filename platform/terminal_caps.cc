// The terminal's capabilities from terminfo (ncurses' libtinfo), which knows the
// terminals of the system by name.
#include "platform/terminal_caps.h"

#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

// The cursor-addressing string with its padding ("$<5>") taken out.
std::string without_padding(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// Whether terminfo knows term and moves its cursor with ESC [ row ; column H, 1-based,
// as the screen does. A terminal without cursor addressing (dumb) or with another form
// (vt52) is not one the screen can draw on.
bool addressed_as_ansi(const char* term) {
  int error = 0;
  // The database is read without a terminal of its own: the output descriptor is not
  // touched, and nothing is printed when the name is unknown.
  TERMINAL* saved = cur_term;
  if (setupterm(term, -1, &error) != 0) {  // OK, which term.h leaves to curses.h
    set_curterm(saved);
    return false;
  }
  bool ansi = false;
  char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
    const char* moved = tiparm(cup, 4, 9);
    ansi = moved != nullptr && without_padding(moved) == "\x1b[5;10H";
  }
  del_curterm(cur_term);
  set_curterm(saved);
  return ansi;
}

}  // namespace

TerminalCaps decide_terminal_caps(bool is_terminal, const char* term, const char* no_color) {
  TerminalCaps caps;
  if (!is_terminal || term == nullptr || *term == 0 || std::strcmp(term, "dumb") == 0) return caps;
  if (!addressed_as_ansi(term)) return caps;
  caps.draw = true;
  caps.colour = no_color == nullptr || *no_color == 0;
  return caps;
}

TerminalCaps terminal_caps(int fd) {
  return decide_terminal_caps(::isatty(fd) == 1, std::getenv("TERM"), std::getenv("NO_COLOR"));
}

}  // namespace platform
