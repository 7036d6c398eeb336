// Keys typed on a terminal as PC keystrokes: the character code in the low byte and
// the scan code in the high byte, character 0 for function and cursor keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The keystroke of one character typed (ASCII, or a code page 437 code for the
// non-ASCII ones), with the scan code of its key on a US keyboard where it has one.
std::uint16_t keystroke_of_character(std::uint8_t code);

// The keystroke of a whole escape sequence (ESC included) such as ESC [ A or ESC O P,
// or 0 when it is not a key known here.
std::uint16_t keystroke_of_sequence(std::string_view sequence);

// True when the bytes, starting with ESC, are a complete escape sequence.
bool sequence_complete(std::string_view sequence);

}  // namespace platform
