// The console's character engine, which writes cells straight into the screen inside
// the output window, and con_printf on top of it.
#include "console/output.h"

#include "console/format.h"
#include "platform/screen.h"

ConsoleState console_state;

namespace {

// The working position of one con_printf call; the hardware cursor is read into it at
// the start and set from it at the end.
struct Position {
  std::uint8_t row;
  std::uint8_t column;
};

void put_cell(int row, int column, std::uint8_t ch, std::uint8_t attribute) {
  const std::uint8_t cell[2] = {ch, attribute};
  platform::screen().write_cells(row * platform::kScreenColumns + column, cell, 1);
}

// Runs never reach past the screen's last column, whatever window a caller set.
int run_length(int left, int right) {
  if (right >= platform::kScreenColumns) right = platform::kScreenColumns - 1;
  return right - left + 1;
}

void blank_run(int row, int left, int right) {
  const int count = run_length(left, right);
  if (count <= 0) return;
  std::uint8_t run[platform::kScreenColumns * 2];
  for (int i = 0; i < count; ++i) {
    run[i * 2] = ' ';
    run[i * 2 + 1] = console_state.attribute;
  }
  platform::screen().write_cells(row * platform::kScreenColumns + left, run, count);
}

void scroll_window() {
  const ConsoleState& s = console_state;
  const int count = run_length(s.window_left, s.window_right);
  if (count <= 0) return;
  std::uint8_t run[platform::kScreenColumns * 2];
  for (int row = s.window_top; row < s.window_bottom; ++row) {
    platform::screen().read_cells((row + 1) * platform::kScreenColumns + s.window_left, run, count);
    platform::screen().write_cells(row * platform::kScreenColumns + s.window_left, run, count);
  }
  blank_run(s.window_bottom, s.window_left, s.window_right);
}

void new_line(Position* p) {
  const ConsoleState& s = console_state;
  p->column = s.window_left;
  if (p->row < s.window_bottom) {
    ++p->row;
    return;
  }
  p->row = s.window_bottom;
  if (s.scroll) scroll_window();
}

// One cell at the cursor; at the window's right column the line ends at once.
void write_cell(Position* p, std::uint8_t ch) {
  put_cell(p->row, p->column, ch, console_state.attribute);
  if (p->column == console_state.window_right) {
    new_line(p);
  } else {
    ++p->column;
  }
}

void clear_window(Position* p) {
  const ConsoleState& s = console_state;
  for (int row = s.window_top; row <= s.window_bottom; ++row) {
    blank_run(row, s.window_left, s.window_right);
  }
  p->row = s.window_top;
  p->column = s.window_left;
}

void backspace(Position* p) {
  const ConsoleState& s = console_state;
  if (p->column != s.window_left) {
    --p->column;
  } else if (p->row == s.window_top) {
    return;
  } else {
    --p->row;
    p->column = s.window_right;
  }
  put_cell(p->row, p->column, ' ', s.attribute);
}

// The character engine: control codes act, every other code becomes a cell.
void engine(Position* p, std::uint8_t ch) {
  switch (ch) {
    case 0x07:
      platform::screen().bell();
      break;
    case 0x08:
      backspace(p);
      break;
    case 0x0A:
      new_line(p);
      break;
    case 0x0C:
      clear_window(p);
      break;
    case 0x0D:
      p->column = console_state.window_left;
      break;
    default:
      write_cell(p, ch);
      break;
  }
}

// The character engine as the end of the format walk.
class EngineSink : public FormatSink {
 public:
  explicit EngineSink(Position* p) : p_(p) {}
  void put(std::uint8_t ch) override { engine(p_, ch); }
  void put_literal(std::uint8_t ch) override { write_cell(p_, ch); }

 private:
  Position* p_;
};

}  // namespace

std::int16_t con_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  con_vprintf(format, args);
  va_end(args);
  return 1;
}

std::int16_t con_vprintf(const char* format, va_list args) {
  va_list own;
  va_copy(own, args);
  screen_base();
  Position p{};
  get_cursor(&p.row, &p.column);
  EngineSink sink(&p);
  walk_format(format, &own, sink);
  set_cursor(p.row, p.column);
  va_end(own);
  return 1;
}

void set_attribute(std::uint8_t attribute) {
  console_state.attribute = attribute;
}

std::uint16_t screen_base() {
  if (!console_state.video_base_known) {
    console_state.video_base = platform::screen().query_video_mode() == 7 ? 0xB000 : 0xB800;
    console_state.video_base_known = 1;
  }
  return console_state.video_base;
}

void get_cursor(std::uint8_t* row, std::uint8_t* column) {
  platform::screen().read_hw_cursor(row, column);
}

void set_cursor(std::uint8_t row, std::uint8_t column) {
  platform::screen().write_hw_cursor(row, column);
}

void reset_console_state() {
  console_state = ConsoleState{};
}
