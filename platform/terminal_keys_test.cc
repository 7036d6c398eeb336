// Terminal input to PC keystrokes, and the code page 437 table behind the glyphs.
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"

namespace {

TEST(TerminalKeys, EscapeSequencesGiveScanCodes) {
  struct Case {
    const char* sequence;
    std::uint16_t want;
  };
  // ESC [ 21 ~ gives 0x40 + 21 - 17 = 0x44, so 0x4400. In ESC [ 1;5A the number ends at the
  // semicolon and the final A alone picks the key. ESC [ 99 ~ is complete but names no key, hence
  // 0.
  const Case cases[] = {
      {"\x1bOP", 0x3B00},    {"\x1bOS", 0x3E00},    {"\x1b[11~", 0x3B00},  {"\x1b[15~", 0x3F00},
      {"\x1b[17~", 0x4000},  {"\x1b[21~", 0x4400},  {"\x1b[23~", 0x8500},  {"\x1b[24~", 0x8600},
      {"\x1b[[A", 0x3B00},   {"\x1b[[E", 0x3F00},   {"\x1b[A", 0x4800},    {"\x1b[B", 0x5000},
      {"\x1b[C", 0x4D00},    {"\x1b[D", 0x4B00},    {"\x1bOA", 0x4800},    {"\x1b[H", 0x4700},
      {"\x1b[F", 0x4F00},    {"\x1bOH", 0x4700},    {"\x1b[1~", 0x4700},   {"\x1b[4~", 0x4F00},
      {"\x1b[2~", 0x5200},   {"\x1b[3~", 0x5300},   {"\x1b[5~", 0x4900},   {"\x1b[6~", 0x5100},
      {"\x1b[1;5A", 0x4800}, {"\x1b[1;2P", 0x3B00}, {"\x1b[3;5~", 0x5300}, {"\x1b[99~", 0},
      {"\x1b[Z", 0x0F00},
  };
  for (const Case& c : cases) {
    // The message starts after the ESC, so a failure does not send a live sequence to the
    // terminal.
    EXPECT_TRUE(platform::sequence_complete(c.sequence)) << c.sequence + 1;
    EXPECT_EQ(platform::keystroke_of_sequence(c.sequence), c.want) << c.sequence + 1;
  }
}

TEST(TerminalKeys, SequenceIsCompleteOnlyAtItsFinalByte) {
  // The second [ is 0x5B, inside the final byte range 0x40 to 0x7E, so ESC [ [ needs its own rule
  // to count as partial.
  for (const char* partial : {"\x1b", "\x1b[", "\x1b[2", "\x1b[1;5", "\x1bO", "\x1b[["}) {
    EXPECT_FALSE(platform::sequence_complete(partial)) << partial + 1;
  }
  EXPECT_TRUE(platform::sequence_complete("\x1bx"));  // Alt and a key
}

TEST(TerminalKeys, CharactersKeepTheirCodeWithTheirKeysScanCode) {
  struct Case {
    std::uint8_t code;
    std::uint16_t want;
  };
  // The slash is at index 10 of the row that starts at 0x2B, so its scan code is 0x35. Code 0x03
  // borrows the scan code of c, 0x2E, and keeps 3 as its low byte. Code 0x82 is on no key row and
  // gets scan code 0.
  const Case cases[] = {{'a', 0x1E61},  {'A', 0x1E41},  {'1', 0x0231},  {'!', 0x0221},
                        {' ', 0x3920},  {'/', 0x352F},  {'?', 0x353F},  {'\r', 0x1C0D},
                        {'\n', 0x1C0D}, {0x7F, 0x0E08}, {0x1B, 0x011B}, {0x03, 0x2E03},
                        {'\t', 0x0F09}, {0x82, 0x0082}};
  for (const Case& c : cases) EXPECT_EQ(platform::keystroke_of_character(c.code), c.want) << c.code;
}

TEST(Cp437, GlyphsOfTheCodesTheProgramShows) {
  struct Case {
    std::uint8_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x10, "\u25BA"}, {0x11, "\u25C4"}, {0x1B, "\u2190"},
      {0x1F, "\u25BC"}, {0x41, "A"},      {0x7F, "\u2302"}, {0x82, "\u00E9"}, {0xB3, "\u2502"},
      {0xB8, "\u2555"}, {0xBE, "\u255B"}, {0xCD, "\u2550"}, {0xD4, "\u2558"}, {0xD5, "\u2552"},
      {0xDB, "\u2588"}, {0xDC, "\u2584"}, {0xDF, "\u2580"}, {0xE1, "\u00DF"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    std::string out;
    platform::append_cp437(&out, c.code);
    EXPECT_EQ(out, c.utf8) << static_cast<int>(c.code);
  }
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndTheWayBack) {
  std::set<char32_t> seen;
  // Code 0 is left out because it shows as a blank, as the space does.
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = platform::cp437_glyph(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
    // Control codes have glyphs too, but keystroke_of_character reads 0x1B as Escape and 0x7F as
    // Backspace, so their way back is not checked.
    if (code >= 0x20 && code != 0x7F) {
      EXPECT_EQ(platform::cp437_code(glyph), code);
    }
  }
  // The keyboard's read_character turns this -1 into 0, and the typed character is dropped.
  EXPECT_EQ(platform::cp437_code(U'\u20AC'), -1);  // the euro sign is not in the table
}

}  // namespace
