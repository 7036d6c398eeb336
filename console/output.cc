// The console's formatted output: the format walker, the conversions and the character
// engine that writes cells straight into the screen inside the output window.
#include "console/output.h"

#include <cstring>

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

void engine_text(Position* p, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) engine(p, static_cast<std::uint8_t>(text[i]));
}

void engine_repeat(Position* p, char ch, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) engine(p, static_cast<std::uint8_t>(ch));
}

// Decimal digits of an unsigned 16-bit value, without leading zeros.
char* unsigned_text(std::uint16_t value, char* out) {
  static constexpr std::uint16_t kPowers[] = {10000, 1000, 100, 10};
  bool started = false;
  for (std::uint16_t power : kPowers) {
    const auto digit = static_cast<std::uint16_t>(value / power);
    value = static_cast<std::uint16_t>(value % power);
    if (digit != 0 || started) {
      *out++ = static_cast<char>('0' + digit);
      started = true;
    }
  }
  *out++ = static_cast<char>('0' + value);
  *out = '\0';
  return out;
}

void hex_text(std::uint16_t value, char* out) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int nibble = (value >> shift) & 0x0F;
    if (nibble != 0 || started || shift == 0) {
      *out++ = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
      started = true;
    }
  }
  *out = '\0';
}

struct Spec {
  int n = 0;  // kept to 0..255
  int w = 0;
  bool width_given = false;
  bool zero_fill = false;
  bool left = false;
  bool precision = false;
  bool any_flag() const { return width_given || zero_fill || left || precision; }
};

void fill_to(Position* p, const Spec& spec, const char* text, std::size_t length,
             std::size_t width) {
  const std::size_t pad = width > length ? width - length : 0;
  if (spec.left) {
    engine_text(p, text, length);
    engine_repeat(p, ' ', pad);
  } else {
    engine_repeat(p, spec.zero_fill ? '0' : ' ', pad);
    engine_text(p, text, length);
  }
}

void write_converted(Position* p, const Spec& spec, const char* text) {
  const std::size_t length = std::strlen(text);
  const auto n = static_cast<std::size_t>(spec.n);
  if (n == 0) {
    engine_text(p, text, length);
  } else if (!spec.precision) {
    fill_to(p, spec, text, length, n);
  } else {
    fill_to(p, spec, text, length > n ? n : length, static_cast<std::size_t>(spec.w));
  }
}

// Reads one specification after its '%'; gives the format position to go on from.
const char* conversion(Position* p, const char* percent, va_list* args) {
  Spec spec;
  char work[8];
  for (const char* f = percent + 1;; ++f) {
    const auto ch = static_cast<std::uint8_t>(*f);
    if (ch >= '0' && ch <= '9') {
      spec.n = spec.n * 10 + (ch - '0');
      if (spec.n > 255) spec.n = 255;
      if (spec.n == 0) {
        spec.zero_fill = true;
      } else {
        spec.width_given = true;
      }
      continue;
    }
    switch (ch) {
      case '-':
        if (spec.any_flag()) break;
        spec.left = true;
        continue;
      case '.':
        spec.precision = true;
        spec.w = spec.n;
        spec.n = 0;
        continue;
      case 'd': {
        const auto value = static_cast<std::int16_t>(va_arg(*args, int));
        char* out = work;
        if (value < 0) *out++ = '-';
        const auto magnitude =
            static_cast<std::uint16_t>(value < 0 ? -static_cast<int>(value) : value);
        unsigned_text(magnitude, out);
        write_converted(p, spec, work);
        return f + 1;
      }
      case 'u':
        unsigned_text(static_cast<std::uint16_t>(va_arg(*args, int)), work);
        write_converted(p, spec, work);
        return f + 1;
      case 'x':
      case 'X':
        hex_text(static_cast<std::uint16_t>(va_arg(*args, int)), work);
        write_converted(p, spec, work);
        return f + 1;
      case 'c':
        work[0] = static_cast<char>(va_arg(*args, int));
        work[1] = '\0';
        write_converted(p, spec, work);
        return f + 1;
      case 's':
        write_converted(p, spec, va_arg(*args, const char*));
        return f + 1;
      case '\0':
        break;
      default:
        write_cell(p, ch);
        return f + 1;
    }
    // Abandoned: the '%' alone, and the format goes on right after it.
    engine(p, '%');
    return percent + 1;
  }
}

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
  const char* f = format;
  while (*f != '\0') {
    if (*f == '%') {
      f = conversion(&p, f, &own);
    } else {
      engine(&p, static_cast<std::uint8_t>(*f));
      ++f;
    }
  }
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
