// The format walker and the character engine, on the in-memory screen.
#include "console/output.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen_areas.h"
#include "platform/memory_console.h"

namespace {

using platform::CellValue;
using platform::MemoryScreen;

// Formats go through con_printf onto an in-memory screen, and the tests then look at cells, cursor
// and bell count. Window, attribute and scroll flag live in the global console_state, so SetUp
// resets it; otherwise one test's window would shape the next one's output. The cursor belongs to
// the screen: a call starts where the previous one left it, unless the test moves it.
class ConsoleOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_console_state();
    platform::set_screen(&screen);
  }
  void TearDown() override { platform::set_screen(nullptr); }

  // The characters from (column, row) on, as far as the text is long.
  std::string text_at(int column, int row, std::size_t length) {
    return screen.row_text(row).substr(static_cast<std::size_t>(column), length);
  }
  // Writes on a fresh row 0 and gives the row's text without the trailing blanks.
  std::string format_row(const char* format, auto... args) {
    // con_printf starts at the hardware cursor, so the text lands on row 0 only because the clear
    // also homes the cursor.
    screen.clear_screen(0x07);
    con_printf(format, args...);
    std::string row = screen.row_text(0);
    // A blank row gives npos, and npos + 1 wraps to 0, which makes an empty text. Blanks written
    // by a conversion would be cut too, so the formats end in a visible character.
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  MemoryScreen screen;
};

TEST_F(ConsoleOutput, ConversionTable) {
  struct Case {
    std::string got;
    std::string want;
  };
  // In "[%05d]" the 0 turns on zero fill and the 5 is the width; "-12" has three characters, so
  // two zeros go before its sign. A '-' after a digit, a '.' or another '-' ends the attempt: '%'
  // is written alone and the rest follows as text. An unknown letter such as q drops the width.
  const Case cases[] = {
      {format_row("[%5d]", 42), "[   42]"},
      {format_row("[%-5d]", 42), "[42   ]"},
      {format_row("[%05d]", -12), "[00-12]"},
      {format_row("[%d]", -32768), "[-32768]"},
      {format_row("[%d]", 70000), "[4464]"},  // taken as 16 bits
      {format_row("[%d]", 0), "[0]"},
      {format_row("[%u]", 65535), "[65535]"},
      {format_row("[%u]", -1), "[65535]"},
      {format_row("[%x]", 255), "[FF]"},
      {format_row("[%X]", 0xBEEF), "[BEEF]"},
      {format_row("[%x]", 0), "[0]"},
      {format_row("[%x]", 0x1000), "[1000]"},
      {format_row("[%.3s]", "abcdef"), "[abc]"},
      {format_row("[%6.3s]", "abcdef"), "[   abc]"},
      {format_row("[%-6.3s]", "abcdef"), "[abc   ]"},
      {format_row("[%8.4s]", "ab"), "[      ab]"},
      {format_row("[%.0s]", "abcdef"), "[abcdef]"},
      {format_row("[%2s]", "abcdef"), "[abcdef]"},
      {format_row("[%-8s]", "ab"), "[ab      ]"},
      {format_row("[%3c]", 'A'), "[  A]"},
      {format_row("[%c]", 0), "[]"},
      {format_row("[%3c]", 0), "[   ]"},
      {format_row("[%%]"), "[%]"},
      {format_row("[%q]"), "[q]"},
      {format_row("[%5q]"), "[q]"},
      {format_row("[%12"), "[%12"},
      {format_row("[%5-d]", 42), "[%5-d]"},
      {format_row("[%.-d]", 42), "[%.-d]"},
      {format_row("[%--d]", 42), "[%--d]"},
      {format_row("[%s,%s]", "one", "two"), "[one,two]"},
      {format_row("[%d %s %x]", 7, "and", 10), "[7 and A]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(ConsoleOutput, UnknownConversionCharacterIsWrittenWithoutControlMeaning) {
  // The line feed after '%' goes through put_literal, which writes a cell, so all five characters
  // stay on row 0.
  con_printf("ab%\ncd");
  EXPECT_EQ(text_at(0, 0, 5), "ab\ncd");
  EXPECT_EQ(screen.cursor_row, 0);
  EXPECT_EQ(screen.cursor_column, 5);
}

TEST_F(ConsoleOutput, TabAndEscapeOccupyOneCellEach) {
  // The literal is split because a hex escape takes in hex digits as long as they follow: the c
  // would become part of it.
  con_printf(
      "a\tb\x1b"
      "c");
  EXPECT_EQ(text_at(0, 0, 5),
            "a\tb\x1b"
            "c");
  EXPECT_EQ(screen.cursor_column, 5);
}

TEST_F(ConsoleOutput, CellsTakeTheCurrentAttributeAndTheCursorIsReadAndSetOnce) {
  screen.cursor_row = 3;
  screen.cursor_column = 10;
  set_attribute(0x4F);
  con_printf("%s and %d more\nand more", "text", 5);
  EXPECT_EQ(text_at(10, 3, 15), "text and 5 more");
  EXPECT_EQ((screen.cell(10, 3)), (CellValue{'t', 0x4F}));
  EXPECT_EQ((screen.cell(9, 3)), (CellValue{' ', 0x07}));
  EXPECT_EQ(text_at(0, 4, 8), "and more");
  // During the walk the position moves in a local Position; the cursor is read once before it and
  // set once after it.
  EXPECT_EQ(screen.cursor_reads, 1);
  EXPECT_EQ(screen.cursor_writes, 1);
  EXPECT_EQ(screen.cursor_row, 4);
  EXPECT_EQ(screen.cursor_column, 8);
}

TEST_F(ConsoleOutput, BellSoundsWithoutMovingTheCursor) {
  con_printf("%s,%s\a\n", "ab", "cd");
  EXPECT_EQ(text_at(0, 0, 6), "ab,cd ");
  EXPECT_EQ(screen.bells, 1);
  EXPECT_EQ(screen.cursor_row, 1);
  EXPECT_EQ(screen.cursor_column, 0);
}

TEST_F(ConsoleOutput, EightiethCharacterEndsTheLine) {
  // The 80th cell lies in the window's right column, where write_cell starts a new line at once.
  // The line feed of the next call then moves from row 1 to row 2.
  con_printf("%s", std::string(80, 'x').c_str());
  EXPECT_EQ(screen.cursor_row, 1);
  EXPECT_EQ(screen.cursor_column, 0);
  con_printf("\ny");
  EXPECT_EQ(screen.row_text(1), std::string(80, ' '));
  EXPECT_EQ(text_at(0, 2, 1), "y");
}

TEST_F(ConsoleOutput, FullScreenScrollsAtTheBottomRow) {
  for (int i = 0; i < 25; ++i) con_printf("line %d\n", i);
  // 25 lines and a line feed after the last: the screen has scrolled once.
  EXPECT_EQ(text_at(0, 0, 6), "line 1");
  EXPECT_EQ(text_at(0, 23, 7), "line 24");
  EXPECT_EQ(screen.row_text(24), std::string(80, ' '));
  EXPECT_EQ((screen.cell(0, 24)), (CellValue{' ', 0x07}));
  EXPECT_EQ(screen.cursor_row, 24);
  EXPECT_EQ(screen.cursor_column, 0);

  screen.cursor_row = 24;
  screen.cursor_column = 0;
  // No line feed is needed to scroll: the 80th z ends the bottom line by itself and moves it up to
  // row 23.
  con_printf("%s", std::string(80, 'z').c_str());
  EXPECT_EQ(screen.row_text(23), std::string(80, 'z'));
  EXPECT_EQ(screen.row_text(24), std::string(80, ' '));
}

TEST_F(ConsoleOutput, ScrollingBlanksUseTheCurrentAttribute) {
  screen.cursor_row = 24;
  set_attribute(0x1E);
  con_printf("\n");
  EXPECT_EQ((screen.cell(79, 24)), (CellValue{' ', 0x1E}));
}

TEST_F(ConsoleOutput, WindowWrapsAndScrollsOnlyItsOwnColumns) {
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      screen.cells[(row * 80 + col) * 2] = static_cast<std::uint8_t>('A' + row);
    }
  }
  set_window(10, 5, 19, 7, 1);
  move_cursor(10, 5);
  // Ten digits fill row 5 and wrap. The line feed after abc reaches row 7, the one after line
  // scrolls, and last lands on the blanked row 7.
  con_printf("0123456789abc\nline\nlast");
  // The digits scrolled out of the window; the wrap had put "abc" on row 6, which
  // moved up with the rest of row 6's window columns.
  EXPECT_EQ(text_at(10, 5, 10), "abcGGGGGGG");
  EXPECT_EQ(text_at(10, 6, 10), "lineHHHHHH");
  EXPECT_EQ(text_at(10, 7, 10), "last      ");
  EXPECT_EQ(text_at(0, 5, 10), "FFFFFFFFFF");
  EXPECT_EQ(text_at(20, 5, 60), std::string(60, 'F'));
  EXPECT_EQ(text_at(0, 4, 80), std::string(80, 'E'));
  EXPECT_EQ(text_at(0, 8, 80), std::string(80, 'I'));
  EXPECT_EQ(screen.cursor_row, 7);
  EXPECT_EQ(screen.cursor_column, 14);
}

TEST_F(ConsoleOutput, WindowWithoutScrollingOverwritesItsBottomRow) {
  set_window(12, 10, 70, 14, 0);
  move_cursor(12, 14);
  con_printf("first line\nsecond");
  // Without scrolling the line feed just returns to column 12 of the same row and blanks nothing:
  // second covers six characters of "first line" and the last four remain.
  EXPECT_EQ(text_at(12, 14, 11), "secondline ");
  EXPECT_EQ(text_at(12, 13, 10), std::string(10, ' '));
  EXPECT_EQ(screen.cursor_row, 14);
  EXPECT_EQ(screen.cursor_column, 18);
}

TEST_F(ConsoleOutput, LongTextInTheFatalWindowWrapsAtItsRightColumn) {
  set_window(12, 10, 70, 14, 0);
  move_cursor(12, 10);
  con_printf("%s", (std::string(59, 'm') + "wrapped").c_str());
  EXPECT_EQ(text_at(12, 10, 59), std::string(59, 'm'));
  EXPECT_EQ(text_at(71, 10, 1), " ");
  EXPECT_EQ(text_at(12, 11, 7), "wrapped");
}

TEST_F(ConsoleOutput, LineFeedGoesToTheWindowsLeftColumn) {
  set_window(12, 10, 70, 14, 0);
  move_cursor(0, 0);  // above the window, as the reboot notice starts
  // new_line compares the row with the window's bottom alone, so from row 0 it steps to row 1; the
  // column is what it takes from the window.
  con_printf("\nab");
  EXPECT_EQ(text_at(12, 1, 2), "ab");
  con_printf("\rX");
  EXPECT_EQ(text_at(12, 1, 2), "Xb");
}

TEST_F(ConsoleOutput, BackspaceAtTheEdgesOfTheWindow) {
  struct Case {
    int column, row;            // cursor before the backspace
    int want_column, want_row;  // cursor after it, and the cell blanked there
    bool blanks;
  };
  const Case cases[] = {
      {10, 5, 10, 5, false},  // top-left cell of the window: nothing happens
      {15, 5, 14, 5, true},   // inside a row
      {10, 6, 19, 5, true},   // left column of a lower row: right column of the row above
  };
  for (const Case& c : cases) {
    // With no blank on the screen beforehand, the count below finds precisely the cells the
    // backspace wiped.
    for (int i = 0; i < platform::kScreenCells; ++i) screen.cells[i * 2] = '#';
    set_window(10, 5, 19, 7, 1);
    set_attribute(0x1F);
    move_cursor(static_cast<std::int16_t>(c.column), static_cast<std::int16_t>(c.row));
    con_printf("\b");
    EXPECT_EQ(screen.cursor_column, c.want_column);
    EXPECT_EQ(screen.cursor_row, c.want_row);
    int blanks = 0;
    for (int i = 0; i < platform::kScreenCells; ++i) blanks += screen.cells[i * 2] == ' ';
    EXPECT_EQ(blanks, c.blanks ? 1 : 0);
    if (c.blanks) {
      EXPECT_EQ((screen.cell(c.want_column, c.want_row)), (CellValue{' ', 0x1F}));
    }
  }
}

TEST_F(ConsoleOutput, FormFeedClearsOnlyTheWindow) {
  for (int i = 0; i < platform::kScreenCells; ++i) {
    screen.cells[i * 2] = '#';
    screen.cells[i * 2 + 1] = 0x4E;
  }
  set_window(10, 5, 19, 7, 1);
  set_attribute(0x17);
  move_cursor(15, 6);
  // The form feed also homes the position to column 10, row 5, so x lands there and not where the
  // cursor stood.
  con_printf("\fx");
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const bool inside = row >= 5 && row <= 7 && col >= 10 && col <= 19;
      CellValue want = inside ? CellValue{' ', 0x17} : CellValue{'#', 0x4E};
      if (row == 5 && col == 10) want = CellValue{'x', 0x17};
      ASSERT_EQ(screen.cell(col, row), want) << col << "," << row;
    }
  }
  EXPECT_EQ(screen.cursor_row, 5);
  EXPECT_EQ(screen.cursor_column, 11);
}

// The same cases as the log's formatter: a width stops at 255, a text is measured whole.
TEST_F(ConsoleOutput, LongWidthsAndTexts) {
  const std::string long_text = std::string(255, 'a') + "bcd";
  // The digits give 3, 30 and then 300 & 0xFF = 44: 42 blanks and two digits, with the brackets 46
  // cells.
  con_printf("[%300d]", 42);  // 300 kept in 8 bits is 44
  EXPECT_EQ(text_at(0, 0, 47), "[" + std::string(42, ' ') + "42] ");
  EXPECT_EQ(screen.cursor_row, 0);
  EXPECT_EQ(screen.cursor_column, 46);

  EXPECT_EQ(format_row("%.3s|", long_text.c_str()), "aaa|");
  screen.clear_screen(0x07);
  // A width smaller than the text adds no fill and cuts nothing. 258 characters are three full
  // rows of 80 and 18 more, which stand on row 3.
  con_printf("%5s", long_text.c_str());
  EXPECT_EQ(text_at(0, 3, 18), std::string(15, 'a') + "bcd");
}

TEST_F(ConsoleOutput, ScreenBaseIsFoundOnceFromTheVideoMode) {
  screen.video_mode = 7;
  EXPECT_EQ(screen_base(), 0xB000);
  // The base found for mode 7 is kept in console_state, so the change to mode 3 has no effect
  // until the reset clears video_base_known.
  screen.video_mode = 3;
  EXPECT_EQ(screen_base(), 0xB000);
  reset_console_state();
  EXPECT_EQ(screen_base(), 0xB800);
}

}  // namespace
