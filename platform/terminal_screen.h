// The text screen on Linux: the 80 x 25 cell array is the truth, and standard output
// only shows it. On a terminal the cells are drawn in place with their code page 437
// glyphs as UTF-8 and their attributes as SGR colours, only the cells that changed
// since the last drawing, whenever the cursor is set, before a wait, at a bell and at
// exit; the picture stays on the terminal afterwards (no alternate screen). The first
// drawing clears the terminal. A terminal smaller than 80 x 25 shows the top-left part.
// After the process is stopped and continued in the foreground (terminal_session.h),
// the next drawing draws every cell and the cursor's look again.
// Anywhere else (pipe, file, a terminal it cannot draw on: terminal_caps.h) the screen
// comes out as plain lines of text (text_log.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen.h"
#include "platform/text_log.h"

namespace platform {

class TerminalScreen : public Screen {
 public:
  // Shows the screen on out_fd, with escape sequences when terminal is true (with
  // colours when colour is true too), as plain text lines otherwise. Does not start the
  // terminal session.
  TerminalScreen(int out_fd, bool terminal, bool colour = true);

  std::uint8_t query_video_mode() override { return 3; }
  void read_cells(int cell, std::uint8_t* out, int count) override;
  void write_cells(int cell, const std::uint8_t* in, int count) override;
  void read_hw_cursor(std::uint8_t* row, std::uint8_t* column) override;
  void write_hw_cursor(std::uint8_t row, std::uint8_t column) override;
  void set_cursor_lines(std::uint8_t start, std::uint8_t end) override;
  void bell() override;
  void wait_ms(int milliseconds) override;
  void clear_screen(std::uint8_t attribute) override;

  // Shows everything not yet shown; at exit, also ends the current text line.
  void flush(bool at_exit);

 private:
  void draw();
  void send();
  void append_sgr(std::uint8_t attribute);
  void draw_cell(int cell);

  int fd_;
  bool terminal_;
  bool colour_;
  std::uint8_t cells_[kScreenCells * 2];
  std::uint8_t shown_[kScreenCells * 2];
  bool shown_valid_ = false;
  int shown_rows_ = 0;
  int shown_columns_ = 0;
  int sgr_ = -1;       // the attribute the terminal draws in, -1 when not known
  int term_row_ = -1;  // where the terminal's cursor is, -1 when not known
  int term_column_ = -1;
  std::uint8_t cursor_row_ = 0;
  std::uint8_t cursor_column_ = 0;
  std::string cursor_look_;  // the sequence that gives the cursor its shape, "" for default
  TextLog log_;
  std::string out_;
};

// The one screen on standard output, made on first use; starts the terminal session.
Screen& terminal_screen();

}  // namespace platform
