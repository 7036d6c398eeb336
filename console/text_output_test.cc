// Console output on the Linux screen when standard output is not a terminal: the
// lines of text that a log or a pipe gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/screen_areas.h"
#include "platform/terminal_screen.h"

namespace {

// Runs the output on a text-mode screen writing to a temporary file, and gives what
// the file got once the screen was flushed as at exit.
std::string text_of(const std::function<void(platform::TerminalScreen&)>& output) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  // The screen writes to the stream's own descriptor, so the file must stay open until the screen
  // has been flushed and the text read back.
  platform::TerminalScreen screen(fileno(file), false);
  // Windows, colours and cursor moves from an earlier call would otherwise carry over into this
  // one.
  reset_console_state();
  // The console functions take no screen argument, so the screen has to be installed before output
  // runs.
  platform::set_screen(&screen);
  output(screen);
  // A last line without a line feed gets one here: the case ending in "\nc" is expected as "c\n".
  screen.flush(true);
  // The screen is local to this function, so the global pointer must not outlive it.
  platform::set_screen(nullptr);
  std::string text;
  // The descriptor and the stream share one file position, which the writes left at the end of the
  // text.
  std::rewind(file);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// Every line gets a line feed, the last one too, so a want built here also checks how the text
// ends.
std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

TEST(TextOutput, BannerNothingToImportAndSummaryAsWritten) {
  const std::string got = text_of([](platform::TerminalScreen& s) {
    s.clear_screen(0x07);
    con_printf("\xD5\xCD\xCD\xB8\n");
    con_printf("\xB3 PX\xB3\n");
    con_printf("\xD4\xCD\xCD\xBE\n\n");
    con_printf("\n\nNothing to Import...\n\n");
    con_printf("\nProcessed %s Messages, left %s for the BBS to process...\n", "0", "0");
  });
  // Line feeds add up across calls: of the four between the box and "Nothing to Import...", the
  // first ends the box's last line and three give empty lines. Of the three after it, two do.
  EXPECT_EQ(got, lines({"\u2552\u2550\u2550\u2555", "\u2502 PX\u2502", "\u2558\u2550\u2550\u255B",
                        "", "", "", "Nothing to Import...", "", "",
                        "Processed 0 Messages, left 0 for the BBS to process..."}));
  EXPECT_EQ(got.find('\x1b'), std::string::npos);
}

TEST(TextOutput, LinesKeepTheirOrderThroughScrollingWrapsAndEdits) {
  struct Case {
    const char* name;
    std::function<void(platform::TerminalScreen&)> output;
    std::string want;
  };
  // Thirty lines are more than the 25 rows, so the first ones have scrolled off by the flush and
  // must still come out, once and in order.
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back("line " + std::to_string(i));
  const Case cases[] = {
      {"scrolling full screen",
       [](platform::TerminalScreen&) {
         for (int i = 0; i < 30; ++i) con_printf("line %d\n", i);
       },
       lines(thirty)},
      {"empty lines at the bottom row",
       [](platform::TerminalScreen&) {
         // Starting on the last row (rows count from 0) adds no empty lines for the 24 rows above
         // it.
         move_cursor(0, 24);
         con_printf("a\n\n\nb\n");
         con_printf("\nc");
       },
       lines({"a", "", "", "b", "", "c"})},
      {"a line written in parts",
       [](platform::TerminalScreen&) {
         con_printf("Processing");
         con_printf("... %s", "done");
         con_printf("\n");
       },
       lines({"Processing... done"})},
      {"wrap at the right column",
       [](platform::TerminalScreen&) { con_printf("%s|", std::string(80, 'w').c_str()); },
       lines({std::string(80, 'w'), "|"})},
      {"backspace and trailing blanks",
       [](platform::TerminalScreen&) { con_printf("abc\bd   \n"); }, lines({"abd"})},
      {"carriage return starts a new line of text",
       [](platform::TerminalScreen&) { con_printf("10%%\r20%%\n"); }, lines({"10%", "20%"})},
      {"a window without scrolling overwriting its bottom row",
       [](platform::TerminalScreen&) {
         // The window's bottom row is 14 and it does not scroll, so the two line feeds stay on
         // that row and give no empty lines. The second text overwrites the first there, yet both
         // are kept. The window's left column, 12, adds no indent; the four blanks are the text's
         // own.
         set_window(12, 10, 70, 14, 0);
         move_cursor(12, 14);
         con_printf("    << Press any key to proceed >>");
         con_printf("\n\nUnexpected exit, no recovery method supplied...\n");
       },
       lines({"    << Press any key to proceed >>",
              "Unexpected exit, no recovery method supplied..."})},
      {"bell, tab and the code FFh",
       [](platform::TerminalScreen&) { con_printf("a\a\tb%c|\n", 0xFF); }, "a\u25CBb\u00A0|\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.output), c.want) << c.name;
}

TEST(TextOutput, FatalBoxGivesItsTextWithoutTheFrame) {
  // Nine rows of 80 cells, two bytes each: the character, here the full block DBh, then its
  // attribute.
  std::vector<std::uint8_t> box(80 * 9 * 2);
  for (std::size_t i = 0; i < box.size(); i += 2) {
    box[i] = 0xDB;
    box[i + 1] = 0xDE;
  }
  const std::string got = text_of([&box](platform::TerminalScreen& s) {
    s.clear_screen(0x07);
    con_printf("\nProcessing MHS Mail...\n");
    put_screen_image(box.data(), 0, 0, 66, 8, 7, 8);
    set_window(12, 10, 70, 14, 0);
    move_cursor(12, 10);
    set_color(0x4F);
    con_printf("%s %s\n", "25-DEC-24", "10:00:00");
    con_printf("BTRIEVE %s ON FILE \"%s\"", "ERROR 2", "GALMSG.DAT");
    con_printf("\n");
    con_printf("\n\nUnexpected exit, no recovery method supplied...\n");
    move_cursor(0, 23);
  });
  // The date is on row 10 and the error on row 11; three line feeds then lead to row 14, still
  // inside the window, so rows 12 and 13 come out as empty lines. Neither the blocks of the image
  // nor the final cursor move leaves anything in the text.
  EXPECT_EQ(got, lines({"", "Processing MHS Mail...", "25-DEC-24 10:00:00",
                        "BTRIEVE ERROR 2 ON FILE \"GALMSG.DAT\"", "", "",
                        "Unexpected exit, no recovery method supplied..."}));
}

TEST(TextOutput, RebootNoticeAfterItsLineFeed) {
  const std::string got = text_of([](platform::TerminalScreen&) {
    con_printf("Processing MHS Mail...\n");
    set_window(12, 10, 70, 14, 0);
    // The cursor goes back above text already written, but the output only grows: the notice's
    // leading line feed gives an empty line after "Processing MHS Mail..." and changes nothing
    // before it.
    move_cursor(0, 0);
    set_color(0x4E);
    con_printf("\n         \x10\x10\x10 YOU SHOULD REBOOT YOUR COMPUTER \x11\x11\x11\n");
    move_cursor(0, 23);
  });
  EXPECT_EQ(got, lines({"Processing MHS Mail...", "",
                        "         \u25BA\u25BA\u25BA YOU SHOULD REBOOT YOUR COMPUTER "
                        "\u25C4\u25C4\u25C4"}));
}

}  // namespace
