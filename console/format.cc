// Reading the conversions of a format and writing converted texts: numbers to text,
// cutting to a precision, filling out to a width.
#include "console/format.h"

#include <cstring>

namespace {

// What a conversion has read between its '%' and its letter.
struct Conversion {
  int n = 0;  // the number being read, kept in 8 bits
  int w = 0;  // the width, once a '.' made n the precision
  bool width_given = false;
  bool zero_fill = false;
  bool left = false;
  bool precision = false;
  bool any_flag() const { return width_given || zero_fill || left || precision; }
};

void put_text(FormatSink& sink, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) sink.put(static_cast<std::uint8_t>(text[i]));
}

void put_repeat(FormatSink& sink, char ch, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) sink.put(static_cast<std::uint8_t>(ch));
}

// Decimal digits of an unsigned 16-bit value, without leading zeros.
void unsigned_text(std::uint16_t value, char* out) {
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
}

// Upper-case hexadecimal digits of a 16-bit value, without leading zeros.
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

// The fill goes in front unless left-justified; zeros go in front of a minus sign too.
void fill_to(FormatSink& sink, const Conversion& c, const char* text, std::size_t length,
             std::size_t width) {
  const std::size_t pad = width > length ? width - length : 0;
  if (c.left) {
    put_text(sink, text, length);
    put_repeat(sink, ' ', pad);
  } else {
    put_repeat(sink, c.zero_fill ? '0' : ' ', pad);
    put_text(sink, text, length);
  }
}

// The number read is the width, or with a '.' the precision (a cut) and w the width;
// a number of 0 writes the text whole.
void write_converted(FormatSink& sink, const Conversion& c, const char* text) {
  const std::size_t length = std::strlen(text);
  const auto n = static_cast<std::size_t>(c.n);
  if (n == 0) {
    put_text(sink, text, length);
  } else if (!c.precision) {
    fill_to(sink, c, text, length, n);
  } else {
    fill_to(sink, c, text, length > n ? n : length, static_cast<std::size_t>(c.w));
  }
}

// Reads one conversion after its '%'; gives the format position to go on from. One
// that cannot be finished writes its '%' alone and the format goes on right after it,
// so its flags and digits come out as text.
const char* conversion(FormatSink& sink, const char* percent, FormatArgs& args) {
  Conversion c;
  char work[8];  // a sign and five digits at most
  for (const char* f = percent + 1;; ++f) {
    const auto ch = static_cast<std::uint8_t>(*f);
    if (ch >= '0' && ch <= '9') {
      c.n = (c.n * 10 + (ch - '0')) & 0xFF;  // the number is kept in 8 bits
      if (c.n == 0) {
        c.zero_fill = true;
      } else {
        c.width_given = true;
      }
      continue;
    }
    switch (ch) {
      case '-':
        if (c.any_flag()) break;  // only a flag as the first character
        c.left = true;
        continue;
      case '.':
        c.precision = true;
        c.w = c.n;
        c.n = 0;
        continue;
      case 'd': {
        const auto value = static_cast<std::int16_t>(args.next_int());
        char* out = work;
        if (value < 0) *out++ = '-';
        const auto magnitude =
            static_cast<std::uint16_t>(value < 0 ? -static_cast<int>(value) : value);
        unsigned_text(magnitude, out);
        write_converted(sink, c, work);
        return f + 1;
      }
      case 'u':
        unsigned_text(static_cast<std::uint16_t>(args.next_int()), work);
        write_converted(sink, c, work);
        return f + 1;
      case 'x':
      case 'X':
        hex_text(static_cast<std::uint16_t>(args.next_int()), work);
        write_converted(sink, c, work);
        return f + 1;
      case 'c':
        work[0] = static_cast<char>(args.next_int());  // a zero gives an empty text
        work[1] = '\0';
        write_converted(sink, c, work);
        return f + 1;
      case 's':
        write_converted(sink, c, args.next_text());
        return f + 1;
      case '\0':
        break;
      default:
        sink.put_literal(ch);
        return f + 1;
    }
    sink.put('%');
    return percent + 1;
  }
}

class VariadicArgs : public FormatArgs {
 public:
  explicit VariadicArgs(va_list* args) : args_(args) {}
  int next_int() override { return va_arg(*args_, int); }
  const char* next_text() override { return va_arg(*args_, const char*); }

 private:
  va_list* args_;
};

}  // namespace

void walk_format(const char* format, va_list* args, FormatSink& sink) {
  VariadicArgs source(args);
  walk_format(format, source, sink);
}

void walk_format(const char* format, FormatArgs& args, FormatSink& sink) {
  const char* f = format;
  while (*f != '\0') {
    if (*f == '%') {
      f = conversion(sink, f, args);
    } else {
      sink.put(static_cast<std::uint8_t>(*f));
      ++f;
    }
  }
}
