// Drawing the cell array on a terminal, or writing it out as text lines.
#include "platform/terminal_screen.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/cp437.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_session.h"

namespace platform {

namespace {

// PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kShortGap = 4;

void append_number(std::string* out, int n) {
  out->append(std::to_string(n));
}

void append_position(std::string* out, int row, int column) {
  out->append("\x1b[");
  append_number(out, row + 1);
  out->push_back(';');
  append_number(out, column + 1);
  out->push_back('H');
}

}  // namespace

TerminalScreen::TerminalScreen(int out_fd, bool terminal, bool colour)
    : fd_(out_fd), terminal_(terminal), colour_(colour) {
  for (int i = 0; i < kScreenCells; ++i) {
    cells_[i * 2] = ' ';
    cells_[i * 2 + 1] = 0x07;
  }
  std::memcpy(shown_, cells_, sizeof shown_);
}

void TerminalScreen::read_cells(int cell, std::uint8_t* out, int count) {
  int skip = 0;
  if (cell < 0) {
    skip = -cell;
    count += cell;
    cell = 0;
  }
  if (cell + count > kScreenCells) count = kScreenCells - cell;
  if (count <= 0) return;
  std::memcpy(out + skip * 2, cells_ + cell * 2, static_cast<std::size_t>(count) * 2);
}

void TerminalScreen::write_cells(int cell, const std::uint8_t* in, int count) {
  if (cell < 0) {
    in += -cell * 2;
    count += cell;
    cell = 0;
  }
  if (cell + count > kScreenCells) count = kScreenCells - cell;
  if (count <= 0) return;
  if (!terminal_) log_.before_write(cells_, cell, in, count);
  std::memcpy(cells_ + cell * 2, in, static_cast<std::size_t>(count) * 2);
}

void TerminalScreen::read_hw_cursor(std::uint8_t* row, std::uint8_t* column) {
  if (!terminal_) log_.cursor_read();
  *row = cursor_row_;
  *column = cursor_column_;
}

void TerminalScreen::write_hw_cursor(std::uint8_t row, std::uint8_t column) {
  cursor_row_ = row;
  cursor_column_ = column;
  if (terminal_) {
    draw();
  } else {
    log_.cursor_moved(cells_, row);
  }
  send();
}

void TerminalScreen::set_cursor_lines(std::uint8_t start, std::uint8_t end) {
  if (!terminal_) return;
  draw();
  note_cursor_changed();
  if (start & 0x20) {
    cursor_look_ = "\x1b[?25l";
  } else {
    // Colour text cells have 8 scan lines, monochrome ones 14; a cursor of more than a
    // third of the cell shows as a block, a thinner one as an underline. Both blink,
    // as the PC's cursor does.
    const int lines = start > 7 || end > 7 ? 14 : 8;
    const int height = end >= start ? end - start + 1 : lines;
    cursor_look_ = height * 3 > lines ? "\x1b[1 q" : "\x1b[3 q";
    cursor_look_ += "\x1b[?25h";
  }
  out_ += cursor_look_;
  send();
}

void TerminalScreen::bell() {
  if (!terminal_) return;
  draw();
  out_.push_back('\a');
  send();
}

void TerminalScreen::wait_ms(int milliseconds) {
  if (terminal_) draw();
  send();
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    // Continued after a stop: the picture comes back now, not at the end of the wait.
    if (terminal_ && repaint_requested()) {
      draw();
      send();
    }
  }
}

void TerminalScreen::clear_screen(std::uint8_t attribute) {
  if (!terminal_) log_.screen_cleared(cells_);
  for (int i = 0; i < kScreenCells; ++i) {
    cells_[i * 2] = ' ';
    cells_[i * 2 + 1] = attribute;
  }
  cursor_row_ = 0;
  cursor_column_ = 0;
}

void TerminalScreen::flush(bool at_exit) {
  if (terminal_) {
    draw();
  } else if (at_exit) {
    log_.finish(cells_);
  }
  send();
}

void TerminalScreen::append_sgr(std::uint8_t attribute) {
  if (sgr_ == attribute) return;
  sgr_ = attribute;
  if (!colour_) {
    // Without colours the attribute keeps what is not a colour: bright text is bold, and
    // the blink bit blinks.
    out_.append("\x1b[0");
    if (attribute & 0x08) out_.append(";1");
    if (attribute & 0x80) out_.append(";5");
    out_.push_back('m');
    return;
  }
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  out_.append("\x1b[0;");
  append_number(&out_, fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
  out_.push_back(';');
  append_number(&out_, 40 + kAnsiColour[bg]);
  if (attribute & 0x80) out_.append(";5");
  out_.push_back('m');
}

void TerminalScreen::draw() {
  int rows = kScreenRows;
  int columns = kScreenColumns;
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    if (size.ws_row < rows) rows = size.ws_row;
    if (size.ws_col < columns) columns = size.ws_col;
  }
  bool all = false;
  // After a stop and continue the terminal shows whatever ran meanwhile, and the
  // cursor has its default look.
  if (take_repaint_request()) {
    shown_valid_ = false;
    if (!cursor_look_.empty()) {
      out_ += cursor_look_;
      note_cursor_changed();
    }
  }
  if (!shown_valid_ || rows != shown_rows_ || columns != shown_columns_) {
    out_.append("\x1b[0m\x1b[H\x1b[2J");
    sgr_ = -1;
    term_row_ = 0;
    term_column_ = 0;
    all = true;
    shown_valid_ = true;
    shown_rows_ = rows;
    shown_columns_ = columns;
    note_colours_used();
  }
  for (int row = 0; row < rows; ++row) {
    int at = -1;  // the terminal's cursor column on this row, -1 when elsewhere
    for (int column = 0; column < columns; ++column) {
      const int i = (row * kScreenColumns + column) * 2;
      if (!all && cells_[i] == shown_[i] && cells_[i + 1] == shown_[i + 1]) continue;
      // A short gap of unchanged cells is cheaper to draw again than to jump over.
      if (at >= 0 && at < column && column - at <= kShortGap) {
        for (int c = at; c < column; ++c) draw_cell(row * kScreenColumns + c);
      } else if (at != column) {
        append_position(&out_, row, column);
      }
      draw_cell(row * kScreenColumns + column);
      at = column + 1 < columns ? column + 1 : -1;
      term_row_ = row;
      term_column_ = at;
    }
  }
  const int row = cursor_row_ < rows ? cursor_row_ : rows - 1;
  const int column = cursor_column_ < columns ? cursor_column_ : columns - 1;
  if (row != term_row_ || column != term_column_) append_position(&out_, row, column);
  term_row_ = row;
  term_column_ = column;
}

void TerminalScreen::draw_cell(int cell) {
  const int i = cell * 2;
  append_sgr(cells_[i + 1]);
  append_cp437(&out_, cells_[i]);
  shown_[i] = cells_[i];
  shown_[i + 1] = cells_[i + 1];
}

void TerminalScreen::send() {
  if (!terminal_) {
    out_ += log_.out;
    log_.out.clear();
  }
  const char* text = out_.data();
  std::size_t length = out_.size();
  while (length > 0) {
    const ssize_t n = ::write(fd_, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // nowhere to show it; the cells stay the truth
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
  out_.clear();
}

namespace {

TerminalScreen* the_screen = nullptr;

void flush_at_exit() {
  the_screen->flush(true);
}

void flush_now() {
  the_screen->flush(false);
}

}  // namespace

Screen& terminal_screen() {
  if (the_screen == nullptr) {
    const TerminalCaps caps = terminal_caps(STDOUT_FILENO);
    the_screen = new TerminalScreen(STDOUT_FILENO, caps.draw, caps.colour);
    start_terminal_session();
    set_exit_flush(flush_at_exit);
    if (caps.draw) set_redraw(flush_now);
  }
  return *the_screen;
}

}  // namespace platform
