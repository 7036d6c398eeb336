// The format language of con_printf, shared by the screen and the fatal log so that
// both read alike: %d %u %x %X %c %s with width, zero fill, left justification and
// precision. The format is walked once; every character produced goes to a sink as it
// is made, nothing is gathered first.
#pragma once

#include <cstdarg>
#include <cstdint>

class FormatSink {
 public:
  virtual ~FormatSink() = default;
  // A character of the format, of a converted text or of its fill; control codes keep
  // their meaning.
  virtual void put(std::uint8_t ch) = 0;
  // The character after a '%' that is no conversion ("%%" gives '%'): it stands for
  // itself, whatever its code.
  virtual void put_literal(std::uint8_t ch) = 0;
};

// Where the conversions take their arguments from, one per conversion that uses one.
class FormatArgs {
 public:
  virtual ~FormatArgs() = default;
  virtual int next_int() = 0;           // %d %u %x %X %c
  virtual const char* next_text() = 0;  // %s: a zero-terminated text
};

// Hands the characters of format with its conversions to sink; takes one argument from
// args for each conversion that uses one.
void walk_format(const char* format, FormatArgs& args, FormatSink& sink);
// The same with the arguments of a variadic call.
void walk_format(const char* format, va_list* args, FormatSink& sink);
