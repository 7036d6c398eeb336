// The keyboard: whether a keystroke is waiting, and a blocking read.
#pragma once

#include <cstdint>

// 1 when a keystroke is waiting, else 0; never waits, never takes it.
std::int16_t key_waiting();
// Waits for a keystroke and takes it: the character code, or scan code * 256 for a key
// without one.
std::uint16_t read_key();
