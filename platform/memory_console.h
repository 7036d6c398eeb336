// In-memory screen and keyboard for tests: an 80 x 25 cell array with a cursor, a
// scripted keyboard, and a record of bells, waits and cursor shapes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace platform {

struct CellValue {
  std::uint8_t ch;
  std::uint8_t attr;
  bool operator==(const CellValue&) const = default;
};

class MemoryScreen : public Screen {
 public:
  MemoryScreen();  // blanks in attribute 07h, cursor at (0, 0), video mode 3

  std::uint8_t query_video_mode() override { return video_mode; }
  void read_cells(int cell, std::uint8_t* out, int count) override;
  void write_cells(int cell, const std::uint8_t* in, int count) override;
  void read_hw_cursor(std::uint8_t* row, std::uint8_t* column) override;
  void write_hw_cursor(std::uint8_t row, std::uint8_t column) override;
  void set_cursor_lines(std::uint8_t start, std::uint8_t end) override;
  void bell() override { ++bells; }
  void wait_ms(int milliseconds) override { waits.push_back(milliseconds); }
  void clear_screen(std::uint8_t attribute) override;

  CellValue cell(int column, int row) const;
  // The 80 characters of a row, as bytes.
  std::string row_text(int row) const;

  std::uint8_t video_mode = 3;
  std::uint8_t cursor_row = 0;
  std::uint8_t cursor_column = 0;
  std::uint8_t cursor_start = 6;
  std::uint8_t cursor_end = 7;
  int bells = 0;
  std::vector<int> waits;
  int cursor_reads = 0;   // calls of read_hw_cursor
  int cursor_writes = 0;  // calls of write_hw_cursor
  std::uint8_t cells[kScreenCells * 2];
};

class MemoryKeyboard : public Keyboard {
 public:
  bool peek_keystroke() override { return !keys.empty(); }
  // Takes the first scripted key; with none left gives 0 (a test never waits).
  std::uint16_t take_keystroke() override;
  void press(std::uint16_t key) { keys.push_back(key); }

  std::deque<std::uint16_t> keys;
  int takes = 0;
};

}  // namespace platform
