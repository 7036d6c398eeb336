// Boxed pictures opened from their centre with a shadow, and the window, colour and
// cursor settings of console output.
#include "console/screen_areas.h"

#include <algorithm>

#include "console/output.h"
#include "platform/screen.h"

namespace {

constexpr int kColumns = platform::kScreenColumns;
constexpr int kRows = platform::kScreenRows;

// Copies count picture cells from (column, row) to the screen at (sx, sy).
void copy_run(const ScreenImage* image, int column, int row, int count, int sx, int sy) {
  if (count <= 0) return;
  platform::screen().write_cells(sy * kColumns + sx, image + (row * kColumns + column) * 2, count);
}

// Darkens count screen cells from (column, row): attribute AND 07h, character kept.
void shade_run(int column, int row, int count) {
  if (count <= 0) return;
  std::uint8_t run[kColumns * 2];
  const int cell = row * kColumns + column;
  platform::screen().read_cells(cell, run, count);
  for (int i = 0; i < count; ++i) run[i * 2 + 1] &= 0x07;
  platform::screen().write_cells(cell, run, count);
}

void lay_shadow(int sx, int sy, int sx2, int sy2) {
  if (sy2 <= kRows - 2) shade_run(sx + 2, sy2 + 1, sx2 - sx - 1);
  if (sx2 > kColumns - 2) return;
  const int width = sx2 <= kColumns - 3 ? 2 : 1;
  for (int row = sy + 1; row <= sy2 + 1 && row < kRows; ++row) shade_run(sx2 + 1, row, width);
}

}  // namespace

void put_screen_image(const ScreenImage* image, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                      std::int16_t y2, std::int16_t sx, std::int16_t sy) {
  screen_base();
  const int w = x2 - x1 + 1;
  const int h = y2 - y1 + 1;
  if (w < 1 || h < 1) return;
  const int sx2 = sx + w - 1;
  const int sy2 = sy + h - 1;
  const int half_w = (w + 1) / 2;
  const int half_h = (h + 1) / 2;
  const int cx = sx + w / 2;
  const int cy = sy + h / 2;
  const int odd_w = w % 2;
  const int odd_h = h % 2;

  int i = 0;
  int r = 0;
  while (i != half_w || r != half_h) {
    i = std::min(i + 2, half_w);
    r = std::min(r + 1, half_h);
    for (int j = 0; j < r; ++j) {
      const int top_row = cy - r + odd_h + j;
      const int bottom_row = cy + j;
      copy_run(image, x1, y1 + j, i, cx - i + odd_w, top_row);
      copy_run(image, x2 - i + 1, y1 + j, i, cx, top_row);
      copy_run(image, x1, y2 - r + 1 + j, i, cx - i + odd_w, bottom_row);
      copy_run(image, x2 - i + 1, y2 - r + 1 + j, i, cx, bottom_row);
    }
    platform::screen().wait_ms(10);
  }
  lay_shadow(sx, sy, sx2, sy2);
}

void set_color(std::uint8_t attribute) {
  set_attribute(attribute);
}

void set_window(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                std::int16_t scroll) {
  console_state.window_left = static_cast<std::uint8_t>(left);
  console_state.window_top = static_cast<std::uint8_t>(top);
  console_state.window_right = static_cast<std::uint8_t>(right);
  console_state.window_bottom = static_cast<std::uint8_t>(bottom);
  console_state.scroll = static_cast<std::uint8_t>(scroll);
}

void move_cursor(std::int16_t column, std::int16_t row) {
  set_cursor(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
}

// The cursor always follows console output here, so there is nothing to switch on.
void show_cursor(std::int16_t on) {
  static_cast<void>(on);
}
