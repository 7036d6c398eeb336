// The fatal box picture, its drawing, and the text cursor's shape.

#include <cstddef>

#include "console/output.h"
#include "console/screen_areas.h"
#include "fatal/fatal.h"
#include "platform/screen.h"

namespace {

constexpr std::uint8_t kFullBlock = 0xDB;
constexpr std::uint8_t kUpperHalf = 0xDF;
constexpr std::uint8_t kLowerHalf = 0xDC;
constexpr std::uint8_t kSpace = 0x20;

constexpr std::uint8_t kOuterFrame = 0xDE;  // blinking yellow on magenta
constexpr std::uint8_t kInnerFrame = 0x4E;  // yellow on red
constexpr std::uint8_t kTextArea = 0x4F;    // bright white on red
constexpr std::uint8_t kUnshown = 0x07;

constexpr int kBoxColumns = 67;
constexpr int kBoxRows = 9;

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
};

// The cell of the box at (column, row), column 0-66, row 0-8.
constexpr Cell box_cell(int column, int row) {
  // The band's two outer columns are full blocks on every row, corners included.
  if (column == 0 || column == kBoxColumns - 1) return {kFullBlock, kOuterFrame};
  if (row == 0) return {kUpperHalf, kOuterFrame};
  if (row == kBoxRows - 1) return {kLowerHalf, kOuterFrame};
  if (column == 1 || column == kBoxColumns - 2) return {kSpace, kOuterFrame};
  if (column == 2 || column == kBoxColumns - 3) return {kFullBlock, kInnerFrame};
  if (row == 1) return {kUpperHalf, kInnerFrame};
  if (row == kBoxRows - 2) return {kLowerHalf, kInnerFrame};
  return {kSpace, kTextArea};
}

constexpr std::array<ScreenImage, kFatalBoxCells * 2> build_box_image() {
  std::array<ScreenImage, kFatalBoxCells * 2> image{};
  for (int i = 0; i < kFatalBoxCells; ++i) {
    const int row = i / 80;
    const int column = i % 80;
    const Cell c = column < kBoxColumns ? box_cell(column, row) : Cell{kSpace, kUnshown};
    image[static_cast<std::size_t>(i) * 2] = c.ch;
    image[static_cast<std::size_t>(i) * 2 + 1] = c.attr;
  }
  return image;
}

struct CursorLines {
  std::uint8_t start;
  std::uint8_t end;
};

// By kind: hidden (bit 5 of the start line), underline, half block.
constexpr CursorLines kColourShapes[3] = {{0x20, 0x00}, {6, 7}, {4, 7}};
constexpr CursorLines kMonochromeShapes[3] = {{0x20, 0x00}, {11, 12}, {6, 12}};

constexpr std::uint8_t kMonochromeMode = 7;

}  // namespace

std::array<ScreenImage, kFatalBoxCells* 2> fatal_box_image = build_box_image();

void draw_fatal_box(std::int16_t blink) {
  if (blink == 0) {
    for (std::size_t i = 1; i < fatal_box_image.size(); i += 2) {
      fatal_box_image[i] = static_cast<std::uint8_t>(fatal_box_image[i] & 0x7F);
    }
  }
  put_screen_image(fatal_box_image.data(), 0, 0, kBoxColumns - 1, kBoxRows - 1, 7, 8);
  // The text area less its first two columns; no scrolling, so a line feed on the
  // bottom row stays inside the box.
  set_window(12, 10, 70, 14, 0);
  move_cursor(12, 10);
  set_color(0x4F);
}

void set_cursor_shape(std::int16_t kind) {
  // Only kinds 0-2 exist; anything else keeps the cursor as it is.
  if (kind < 0 || kind > 2) return;
  platform::Screen& screen = platform::screen();
  const CursorLines* table =
      screen.query_video_mode() == kMonochromeMode ? kMonochromeShapes : kColourShapes;
  const CursorLines lines = table[kind];
  screen.set_cursor_lines(lines.start, lines.end);
}
