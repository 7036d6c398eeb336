// The fatal-error handler: a framed box on the screen, a line in CATASTRO.TXT, and the
// end of the process (status 90; 80 when entered a second time). Never returns.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>

#include "console/screen_areas.h"

// Entries into the fatal paths; never lowered. 1 during fatal_error, 2 during
// out_of_memory; any entry that finds it at 1 or more ends with the reboot notice.
extern std::int16_t fatal_entry_count;

// The box picture: rows 0-7 of 80 cells (the 13 cells after column 66 are never shown),
// then row 8 of 67 cells. Two bytes per cell: character, attribute.
inline constexpr int kFatalBoxCells = 8 * 80 + 67;
extern std::array<ScreenImage, kFatalBoxCells * 2> fatal_box_image;

// format uses only the conversions con_printf knows (%d %u %x %X %c %s).
[[noreturn]] void fatal_error(const char* format, ...);
[[noreturn]] void out_of_memory();
// What the next fatal error adds, in parentheses, to its line on standard error (the box
// and CATASTRO.TXT keep the message alone): for a record-manager failure, the status in
// words and the host path tried. The text is copied; nullptr clears it.
void fatal_explain(const char* text);
// Whether a fatal error appends its line to CATASTRO.TXT (it does unless told otherwise):
// a program that must change nothing, not even the log, turns it off; the message still
// goes to the screen and, without a drawn screen, to standard error.
void fatal_keep_log(bool keep);
void set_cursor_shape(std::int16_t kind);  // 0 hidden, 1 underline, 2 half block

// Inner steps of the two entries.

// Counts the entry; on a second entry shows the reboot notice and ends with status 80.
void fatal_enter();
// Opens the box on the screen and sets the window, cursor and colour for its text.
// blink 0 clears the blink bit of every cell of fatal_box_image for good.
void draw_fatal_box(std::int16_t blink);
// The box, the date and time, the message on the screen and its line in CATASTRO.TXT.
void fatal_log(std::int16_t blink, const char* format, ...);
void fatal_vlog(std::int16_t blink, const char* format, va_list args);
// The closing line, the cursor below the box, and the end with status 90.
[[noreturn]] void fatal_exit();
