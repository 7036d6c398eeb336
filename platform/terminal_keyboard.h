// The keyboard of a Linux terminal on standard input. Keys stay in the terminal's input
// until taken, so a key only looked at is still there for whatever runs after PELRIX.
// Without a terminal on standard input no key is ever waiting and a read returns 0 at
// once; a stop request (SIGINT, SIGTERM) counts as a key in both cases and reads as
// Ctrl-C (2E03h).
#pragma once

#include "platform/keyboard.h"

namespace platform {

class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard();  // starts the terminal session
  bool peek_keystroke() override;
  std::uint16_t take_keystroke() override;
};

// The one terminal keyboard, made on first use.
Keyboard& terminal_keyboard();

}  // namespace platform
