// The keyboard as the console sees it: keystrokes of 16 bits, the character code in the
// low byte and the scan code in the high byte (0 character for keys without one).
#pragma once

#include <cstdint>

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a keystroke is waiting; never takes it and never waits.
  virtual bool peek_keystroke() = 0;
  // Waits for a keystroke, takes it and gives its value.
  virtual std::uint16_t take_keystroke() = 0;
};

// The keyboard in use: the Linux terminal unless a test installed another.
Keyboard& keyboard();

// Installs a keyboard (not owned); nullptr puts the Linux keyboard back.
void set_keyboard(Keyboard* k);

}  // namespace platform
