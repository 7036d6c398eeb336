// A formatter that follows con_printf's conversion rules byte for byte. The C library's
// vsnprintf differs on exactly the cases that matter here: it takes %d at full int
// width, puts zero fill after the minus sign (-0012, where the console shows 00-12), and
// treats unknown conversions and unfinished specifications otherwise.

#include "fatal/log_text.h"

#include <cstdint>

namespace {

// Decimal digits of a 16-bit value without leading zeros.
std::string unsigned_text(std::uint16_t value) {
  std::string text;
  bool started = false;
  for (int divisor : {10000, 1000, 100, 10}) {
    const auto digit = static_cast<char>('0' + value / divisor);
    value = static_cast<std::uint16_t>(value % divisor);
    if (digit != '0' || started) {
      text += digit;
      started = true;
    }
  }
  text += static_cast<char>('0' + value);
  return text;
}

std::string hex_text(std::uint16_t value) {
  std::string text;
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int nibble = (value >> shift) & 0xF;
    if (nibble != 0 || started || shift == 0) {
      text += static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
      started = true;
    }
  }
  return text;
}

struct Spec {
  std::uint8_t number = 0;  // N: the width, or the precision once a '.' was read
  std::uint8_t width = 0;   // W: the width before a '.'
  bool width_given = false;
  bool zero_fill = false;
  bool left = false;
  bool precision = false;
};

// Fills text of length length out to width, as the console does.
void append_filled(std::string& out, const std::string& text, std::uint8_t length,
                   std::uint8_t width, const Spec& spec) {
  if (width <= length) {
    out += text;
    return;
  }
  const std::string fill(static_cast<std::size_t>(width - length),
                         spec.left ? ' ' : (spec.zero_fill ? '0' : ' '));
  if (spec.left) {
    out += text;
    out += fill;
  } else {
    out += fill;
    out += text;
  }
}

void append_converted(std::string& out, const std::string& text, const Spec& spec) {
  const auto length = static_cast<std::uint8_t>(text.size());  // counted in 8 bits
  if (spec.number == 0) {
    out += text;
  } else if (!spec.precision) {
    append_filled(out, text, length, spec.number, spec);
  } else if (length > spec.number) {
    append_filled(out, text.substr(0, spec.number), spec.number, spec.width, spec);
  } else {
    append_filled(out, text, length, spec.width, spec);
  }
}

}  // namespace

std::string format_log_text(const char* format, va_list args) {
  std::string out;
  const char* p = format;
  while (*p != '\0') {
    const char c = *p++;
    if (c != '%') {
      out += c;
      continue;
    }
    const char* after_percent = p;
    Spec spec;
    bool abandoned = false;
    for (bool done = false; !done;) {
      const char s = *p;
      if (s >= '0' && s <= '9') {
        spec.number = static_cast<std::uint8_t>(spec.number * 10 + (s - '0'));
        if (spec.number == 0) {
          spec.zero_fill = true;
        } else {
          spec.width_given = true;
        }
        ++p;
      } else if (s == '-') {
        if (spec.width_given || spec.zero_fill || spec.left || spec.precision) {
          abandoned = true;
          done = true;
        } else {
          spec.left = true;
          ++p;
        }
      } else if (s == '.') {
        spec.precision = true;
        spec.width = spec.number;
        spec.number = 0;
        ++p;
      } else if (s == '\0') {
        abandoned = true;
        done = true;
      } else {
        ++p;
        done = true;
        switch (s) {
          case 'd': {
            const auto value = static_cast<std::int16_t>(va_arg(args, int));
            const auto magnitude =
                static_cast<std::uint16_t>(value < 0 ? -static_cast<int>(value) : value);
            append_converted(out, (value < 0 ? "-" : "") + unsigned_text(magnitude), spec);
            break;
          }
          case 'u':
            append_converted(out, unsigned_text(static_cast<std::uint16_t>(va_arg(args, int))),
                             spec);
            break;
          case 'x':
          case 'X':
            append_converted(out, hex_text(static_cast<std::uint16_t>(va_arg(args, int))), spec);
            break;
          case 'c': {
            const auto ch = static_cast<char>(va_arg(args, int) & 0xFF);
            append_converted(out, ch == '\0' ? std::string() : std::string(1, ch), spec);
            break;
          }
          case 's':
            append_converted(out, va_arg(args, const char*), spec);
            break;
          default:
            out += s;  // the character alone, '%' included
            break;
        }
      }
    }
    if (abandoned) {
      out += '%';
      p = after_percent;
    }
  }
  return out;
}
