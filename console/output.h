// Formatted output into the 80 x 25 text screen through the console's own character
// engine: an output window with its own scrolling, the current attribute, the bell.
#pragma once

#include <cstdarg>
#include <cstdint>

struct ConsoleState {
  std::uint8_t attribute = 0x07;
  std::uint8_t window_left = 0;
  std::uint8_t window_top = 0;
  std::uint8_t window_right = 79;
  std::uint8_t window_bottom = 24;
  std::uint8_t scroll = 1;
  std::uint16_t video_base = 0;
  std::uint8_t video_base_known = 0;
  std::uint16_t bell_divisor = 0x0700;
};

extern ConsoleState console_state;

// Writes the format with its conversions (%d %u %x %X %c %s, width, zero fill, left
// justification, precision) at the hardware cursor. Returns 1.
std::int16_t con_printf(const char* format, ...);
// The same with the arguments as a va_list (for callers that pass their own on).
std::int16_t con_vprintf(const char* format, va_list args);

void set_attribute(std::uint8_t attribute);
// B000h for video mode 7, else B800h; found on first use.
std::uint16_t screen_base();
void get_cursor(std::uint8_t* row, std::uint8_t* column);
void set_cursor(std::uint8_t row, std::uint8_t column);

// Puts the console back in its start state (for tests).
void reset_console_state();
