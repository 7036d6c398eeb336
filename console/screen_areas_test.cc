// Opening a picture from its centre, its shadow, and the window and cursor settings.
#include "console/screen_areas.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "console/output.h"
#include "platform/memory_console.h"

namespace {

using platform::CellValue;

// Pictures are opened over a known background, and the screen is compared cell by cell with the
// expected runs and shadow. put_screen_image waits once per opening step, and the screen used here
// saves its cells at that wait, so the steps can be checked as well as the final state.
// make_picture puts a cell's column in its character and its row in its attribute, which tells
// where a screen cell was copied from.
constexpr std::uint8_t kBackground = '.';

// Remembers the screen at every wait, so each opening step can be looked at.
class SteppedScreen : public platform::MemoryScreen {
 public:
  // The base call keeps the list of waits; the cells are copied because later steps overwrite them
  // in place.
  void wait_ms(int milliseconds) override {
    MemoryScreen::wait_ms(milliseconds);
    std::vector<std::uint8_t> copy(cells, cells + sizeof cells);
    steps.push_back(std::move(copy));
  }
  std::vector<std::vector<std::uint8_t>> steps;
};

// A 25-row picture whose every cell is different from its neighbours and from the
// background: character from the column, attribute from the row.
std::vector<std::uint8_t> make_picture() {
  std::vector<std::uint8_t> image(platform::kScreenCells * 2);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      // Characters run from 0x80 to 0xCF and so cannot equal the background's '.', which lets a
      // test tell picture from background by the character alone.
      image[static_cast<std::size_t>((row * 80 + col) * 2)] = static_cast<std::uint8_t>(0x80 + col);
      image[static_cast<std::size_t>((row * 80 + col) * 2 + 1)] =
          static_cast<std::uint8_t>(0x80 + row);
    }
  }
  return image;
}

CellValue picture_cell(const std::vector<std::uint8_t>& image, int col, int row) {
  const auto i = static_cast<std::size_t>((row * 80 + col) * 2);
  return CellValue{image[i], image[i + 1]};
}

class ScreenAreas : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_console_state();
    platform::set_screen(&screen);
    fill_background(0x1F);
  }
  void TearDown() override { platform::set_screen(nullptr); }

  void fill_background(std::uint8_t attribute) {
    for (int i = 0; i < platform::kScreenCells; ++i) {
      screen.cells[i * 2] = kBackground;
      screen.cells[i * 2 + 1] = attribute;
    }
  }

  SteppedScreen screen;
  std::vector<std::uint8_t> picture = make_picture();
};

TEST_F(ScreenAreas, FatalBoxOpensInSeventeenStepsFromItsCentre) {
  put_screen_image(picture.data(), 0, 0, 66, 8, 7, 8);
  // The box is 67 x 9, so half_w is 34 and half_h is 5: i grows by 2 to 34 in 17 steps, while r is
  // already 5 after the fifth.
  ASSERT_EQ(screen.waits, std::vector<int>(17, 10));
  ASSERT_EQ(screen.steps.size(), 17u);
  for (std::size_t k = 0; k < screen.steps.size(); ++k) {
    // Step k + 1 shows 2i - 1 columns and 2r - 1 rows around column 40, row 12, with
    // the picture's four corners at its corners.
    const int i = std::min(2 * static_cast<int>(k + 1), 34);
    const int r = std::min(static_cast<int>(k + 1), 5);
    const int left = 40 - i + 1, right = 40 + i - 1, top = 12 - r + 1, bottom = 12 + r - 1;
    const auto& cells = screen.steps[k];
    auto at = [&](int col, int row) {
      const auto n = static_cast<std::size_t>((row * 80 + col) * 2);
      return CellValue{cells[n], cells[n + 1]};
    };
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        const bool shown = col >= left && col <= right && row >= top && row <= bottom;
        // The shadow is laid after the last wait and changes attributes alone, so no saved step
        // shows it.
        ASSERT_EQ(at(col, row).ch != kBackground, shown)
            << "step " << k + 1 << " " << col << "," << row;
      }
    }
    // The bottom half is copied last, so a one-row opening shows the bottom row.
    const int top_row = r == 1 ? 8 : 0;
    EXPECT_EQ(at(left, top), picture_cell(picture, 0, top_row)) << "step " << k + 1;
    EXPECT_EQ(at(right, top), picture_cell(picture, 66, top_row)) << "step " << k + 1;
    EXPECT_EQ(at(left, bottom), picture_cell(picture, 0, 8)) << "step " << k + 1;
    EXPECT_EQ(at(right, bottom), picture_cell(picture, 66, 8)) << "step " << k + 1;
    // Where the runs meet, the later one wins: the right half on the middle column; on
    // the middle row the top half's last row, copied after the bottom half's first.
    EXPECT_EQ(at(40, top), picture_cell(picture, 67 - i, top_row)) << "step " << k + 1;
    // The right half's run starts on column 40 with picture column x2 - i + 1: 65 in the first
    // step, 33, the true middle, in the last.
    EXPECT_EQ(at(40, bottom), picture_cell(picture, 67 - i, 8)) << "step " << k + 1;
    // In step 3 the bottom half first puts picture row 6 on row 12; the top half's last row,
    // picture row 2, then replaces it.
    EXPECT_EQ(at(left, 12), picture_cell(picture, 0, r == 1 ? 8 : r - 1)) << "step " << k + 1;
  }
}

TEST_F(ScreenAreas, FatalBoxFinalPictureAndShadow) {
  // A second attribute under the bottom strip shows that the shadow masks what it finds: 0x4E &
  // 0x07 is 6, 0x1F & 0x07 is 7.
  for (int col = 0; col < 80; ++col) screen.cells[(17 * 80 + col) * 2 + 1] = 0x4E;
  put_screen_image(picture.data(), 0, 0, 66, 8, 7, 8);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const bool box = col >= 7 && col <= 73 && row >= 8 && row <= 16;
      // The strip below starts two columns in, at 7 + 2 = 9, and takes 65 cells up to column 73.
      // Beside the box, columns 74 and 75 start one row down and run through row 17.
      const bool shadow = (row == 17 && col >= 9 && col <= 73) ||
                          ((col == 74 || col == 75) && row >= 9 && row <= 17);
      const std::uint8_t under = row == 17 ? 0x4E : 0x1F;
      CellValue want{kBackground, under};
      if (box) want = picture_cell(picture, col - 7, row - 8);
      if (shadow) want = CellValue{kBackground, static_cast<std::uint8_t>(under & 0x07)};
      ASSERT_EQ(screen.cell(col, row), want) << col << "," << row;
    }
  }
  EXPECT_EQ((screen.cell(9, 17)), (CellValue{kBackground, 0x06}));
  EXPECT_EQ((screen.cell(74, 9)), (CellValue{kBackground, 0x07}));
}

TEST_F(ScreenAreas, EveryCellOfTheBoxIsThePicturesCell) {
  struct Case {
    int x1, y1, x2, y2, sx, sy;
  };
  // Odd sizes make the halves overlap in the middle, even ones make them meet: a width of 4 copies
  // one run of 2 up to cx and one from cx on. A single cell and the whole screen are the extremes.
  const Case cases[] = {
      {0, 0, 66, 8, 7, 8}, {3, 2, 6, 3, 0, 0},   {0, 0, 0, 0, 40, 12},
      {5, 5, 9, 8, 20, 3}, {0, 0, 79, 24, 0, 0}, {10, 0, 11, 0, 78, 24},
  };
  for (const Case& c : cases) {
    fill_background(0x1F);
    put_screen_image(picture.data(), static_cast<std::int16_t>(c.x1),
                     static_cast<std::int16_t>(c.y1), static_cast<std::int16_t>(c.x2),
                     static_cast<std::int16_t>(c.y2), static_cast<std::int16_t>(c.sx),
                     static_cast<std::int16_t>(c.sy));
    for (int row = c.y1; row <= c.y2; ++row) {
      for (int col = c.x1; col <= c.x2; ++col) {
        ASSERT_EQ(screen.cell(c.sx + col - c.x1, c.sy + row - c.y1),
                  picture_cell(picture, col, row))
            << "box at " << c.sx << "," << c.sy << " cell " << col << "," << row;
      }
    }
  }
}

TEST_F(ScreenAreas, ShadowStaysOnTheScreen) {
  using Cells = std::set<std::pair<int, int>>;  // (column, row) of darkened cells
  struct Case {
    int sx, sy;  // a 5 x 3 box
    Cells shadow;
  };
  // The second box leaves one column free, so its side strip is one wide. The third ends on row
  // 24: the strip below is dropped and the side strip stops at the last row. The first has room
  // for neither.
  const Case cases[] = {
      {75, 22, {}},  // right 79, bottom 24
      {74, 10, {{76, 13}, {77, 13}, {78, 13}, {79, 11}, {79, 12}, {79, 13}}},  // right 78
      {10, 22, {{15, 23}, {16, 23}, {15, 24}, {16, 24}}},                      // bottom 24
  };
  for (const Case& c : cases) {
    fill_background(0x1F);
    put_screen_image(picture.data(), 0, 0, 4, 2, static_cast<std::int16_t>(c.sx),
                     static_cast<std::int16_t>(c.sy));
    Cells darkened;
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        if (screen.cell(col, row) == CellValue{kBackground, 0x07}) darkened.insert({col, row});
      }
    }
    EXPECT_EQ(darkened, c.shadow) << "box at " << c.sx << "," << c.sy;
  }
}

TEST_F(ScreenAreas, PictureLeavesWindowAttributeAndCursorAlone) {
  set_window(12, 10, 70, 14, 0);
  set_color(0x4F);
  screen.cursor_row = 3;
  screen.cursor_column = 4;
  // The picture starts at column 7, left of the window: it is written straight to the screen by
  // its own coordinates.
  put_screen_image(picture.data(), 0, 0, 66, 8, 7, 8);
  EXPECT_EQ(console_state.attribute, 0x4F);
  EXPECT_EQ(console_state.window_left, 12);
  EXPECT_EQ(console_state.window_bottom, 14);
  EXPECT_EQ(console_state.scroll, 0);
  EXPECT_EQ(screen.cursor_row, 3);
  EXPECT_EQ(screen.cursor_column, 4);
  EXPECT_EQ(screen.cursor_writes, 0);
}

TEST_F(ScreenAreas, MoveCursorTakesTheColumnFirstAndOutputStartsThere) {
  move_cursor(12, 10);
  EXPECT_EQ(screen.cursor_row, 10);
  EXPECT_EQ(screen.cursor_column, 12);
  set_color(0x4F);
  con_printf("x");
  EXPECT_EQ((screen.cell(12, 10)), (CellValue{'x', 0x4F}));
  // show_cursor ignores its argument, so the cursor stays behind the x.
  show_cursor(1);
  EXPECT_EQ(screen.cursor_row, 10);
  EXPECT_EQ(screen.cursor_column, 13);
}

}  // namespace
