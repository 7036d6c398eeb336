// The box picture cell by cell, and the cursor shapes by display.

#include <gtest/gtest.h>

#include <string>

#include "fatal/fatal.h"
#include "platform/memory_console.h"

namespace {

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
};

// One row of the picture: three cells at the left, one repeated 61 times, three at the
// right.
struct RowPattern {
  // Columns 0-2, then 3-63 from middle, then 64-66: 3 + 61 + 3 = 67 cells.
  Cell left[3];
  Cell middle;
  Cell right[3];
};

constexpr Cell kBand{0xDB, 0xDE};
constexpr Cell kBandGap{0x20, 0xDE};
constexpr Cell kFrame{0xDB, 0x4E};
constexpr RowPattern kTop{
    {kBand, {0xDF, 0xDE}, {0xDF, 0xDE}}, {0xDF, 0xDE}, {{0xDF, 0xDE}, {0xDF, 0xDE}, kBand}};
constexpr RowPattern kFrameTop{{kBand, kBandGap, kFrame}, {0xDF, 0x4E}, {kFrame, kBandGap, kBand}};
constexpr RowPattern kText{{kBand, kBandGap, kFrame}, {0x20, 0x4F}, {kFrame, kBandGap, kBand}};
constexpr RowPattern kFrameBottom{
    {kBand, kBandGap, kFrame}, {0xDC, 0x4E}, {kFrame, kBandGap, kBand}};
constexpr RowPattern kBottom{
    {kBand, {0xDC, 0xDE}, {0xDC, 0xDE}}, {0xDC, 0xDE}, {{0xDC, 0xDE}, {0xDC, 0xDE}, kBand}};
// Indexed by row: the top band, the frame's top, five text rows, the frame's bottom and the bottom
// band.
constexpr RowPattern kRows[9] = {kTop,  kFrameTop, kText,        kText,  kText,
                                 kText, kText,     kFrameBottom, kBottom};

Cell expected(int row, int col) {
  const RowPattern& p = kRows[row];
  if (col < 3) return p.left[col];
  // Column 64 is right[0], and column 66, the last one shown, is right[2].
  if (col > 63) return p.right[col - 64];
  return p.middle;
}

TEST(FatalBoxImage, EveryCellAsTheBoxIsDrawn) {
  // Eight full rows of 80 cells and a last one of 67 make 707 cells, two bytes each. The
  // attributes below still have the blink bit, so this holds only while draw_fatal_box(0) has not
  // run in the same process, as that clears it in the shared image.
  ASSERT_EQ(fatal_box_image.size(), 707u * 2);
  for (int i = 0; i < kFatalBoxCells; ++i) {
    const int row = i / 80;
    const int col = i % 80;
    const Cell want = col < 67 ? expected(row, col) : Cell{0x20, 0x07};
    ASSERT_EQ(fatal_box_image[static_cast<std::size_t>(i) * 2], want.ch)
        << "column " << col << " row " << row;
    ASSERT_EQ(fatal_box_image[static_cast<std::size_t>(i) * 2 + 1], want.attr)
        << "column " << col << " row " << row;
  }
}

struct ShapeCase {
  std::uint8_t mode;
  std::int16_t kind;
  std::uint8_t start;
  std::uint8_t end;
};

TEST(SetCursorShape, ScanLinesByKindAndDisplay) {
  // Mode 7 selects the monochrome scan lines; modes 2 and 3 share the colour ones.
  const ShapeCase cases[] = {
      {3, 0, 0x20, 0x00}, {3, 1, 6, 7},   {3, 2, 4, 7},  {2, 1, 6, 7},
      {7, 0, 0x20, 0x00}, {7, 1, 11, 12}, {7, 2, 6, 12},
  };
  platform::MemoryScreen screen;
  platform::set_screen(&screen);
  for (const ShapeCase& c : cases) {
    screen.video_mode = c.mode;
    // No case expects 0xFF, so a call that sets nothing fails the checks instead of passing on the
    // values of the case before.
    screen.cursor_start = screen.cursor_end = 0xFF;
    set_cursor_shape(c.kind);
    EXPECT_EQ(screen.cursor_start, c.start) << "mode " << int{c.mode} << " kind " << c.kind;
    EXPECT_EQ(screen.cursor_end, c.end) << "mode " << int{c.mode} << " kind " << c.kind;
  }
  // The screen is a local object, so it is unregistered before it goes out of scope.
  platform::set_screen(nullptr);
}

}  // namespace
