// The PC character set (code page 437) as Unicode: how each of the 256 codes looks,
// for showing screen cells as UTF-8, and the way back for keys typed on a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The Unicode character that shows the code; 00h gives a blank.
char32_t cp437_glyph(std::uint8_t code);

void append_utf8(std::string* out, char32_t cp);

// Appends the UTF-8 of the code's glyph.
void append_cp437(std::string* out, std::uint8_t code);

// The code whose glyph is cp among the printable ASCII and the codes 80h-FFh, or -1.
int cp437_code(char32_t cp);

}  // namespace platform
