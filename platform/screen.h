// The text screen as the console sees it: an 80 x 25 array of cells (character in code
// page 437, then its attribute), the hardware cursor, the cursor shape, the bell, a wait
// and clearing the whole screen. The console logic reaches the screen only through here.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCells = kScreenColumns * kScreenRows;

class Screen {
 public:
  virtual ~Screen() = default;

  // The current video mode number: 7 is monochrome, 3 a colour text mode.
  virtual std::uint8_t query_video_mode() = 0;

  // Cells are numbered row * 80 + column. A run is count cells of two bytes each
  // (character, attribute), in the layout of video memory.
  virtual void read_cells(int cell, std::uint8_t* out, int count) = 0;
  virtual void write_cells(int cell, const std::uint8_t* in, int count) = 0;

  // The hardware cursor of display page 0.
  virtual void read_hw_cursor(std::uint8_t* row, std::uint8_t* column) = 0;
  virtual void write_hw_cursor(std::uint8_t row, std::uint8_t column) = 0;

  // The text cursor's start and end scan lines; bit 5 of start hides it.
  virtual void set_cursor_lines(std::uint8_t start, std::uint8_t end) = 0;

  virtual void bell() = 0;
  virtual void wait_ms(int milliseconds) = 0;

  // Every cell becomes a blank in the given attribute; the cursor goes to row 0, column 0.
  virtual void clear_screen(std::uint8_t attribute) = 0;
};

// The screen in use: the Linux terminal screen unless a test installed another.
Screen& screen();

// Installs a screen (not owned); nullptr puts the Linux screen back.
void set_screen(Screen* s);

// True when the screen in use is the one drawn on a terminal on standard output (not
// plain lines, not a screen a test installed).
bool screen_drawn_on_terminal();

}  // namespace platform
