// The text of a fatal message for the log file, formatted by the console's own rules, so
// that the log line reads exactly as the message on the screen.
#pragma once

#include <cstdarg>
#include <string>

// Formats as con_printf does: %d (16-bit signed), %u, %x and %X (16-bit, upper-case
// digits), %c and %s, with width, zero fill (before a minus sign too: 00-12), left
// justification and precision; an unknown conversion character stands for itself and an
// unfinished conversion is kept as text. Control characters are kept as they are.
std::string format_log_text(const char* format, va_list args);
