// The fatal-error handler: a framed box on the screen, a line in CATASTRO.TXT, and the
// end of the process (status 90; 80 when entered a second time). Never returns.
#pragma once

#include <cstdint>

extern std::int16_t fatal_entry_count;

// format uses only the conversions con_printf knows (%d %u %x %X %c %s).
[[noreturn]] void fatal_error(const char* format, ...);
[[noreturn]] void out_of_memory();
void set_cursor_shape(std::int16_t kind);  // 0 hidden, 1 underline, 2 half block
