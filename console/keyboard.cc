// The keyboard operations on top of the platform's keystroke buffer.
#include "console/keyboard.h"

#include "platform/keyboard.h"

std::int16_t key_waiting() {
  return platform::keyboard().peek_keystroke() ? 1 : 0;
}

std::uint16_t read_key() {
  const std::uint16_t key = platform::keyboard().take_keystroke();
  const auto ch = static_cast<std::uint16_t>(key & 0xFF);
  return ch != 0 ? ch : key;
}
