// Terminal input translated to PC keystrokes.
#include "platform/terminal_keys.h"

#include <cstring>

namespace platform {

namespace {

// Characters on the keys of a US keyboard, lower and shifted, from the first scan code.
struct KeyRow {
  std::uint8_t first_scan;
  const char* plain;
  const char* shifted;
};

constexpr KeyRow kRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

std::uint16_t key(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<std::uint16_t>(scan << 8 | ch);
}

std::uint16_t function_key(std::uint8_t scan) {
  return key(scan, 0);
}

// ESC [ n ~ keys.
std::uint16_t tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return function_key(0x47);  // Home
    case 2:
      return function_key(0x52);  // Insert
    case 3:
      return function_key(0x53);  // Delete
    case 4:
    case 8:
      return function_key(0x4F);  // End
    case 5:
      return function_key(0x49);  // Page Up
    case 6:
      return function_key(0x51);  // Page Down
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(static_cast<std::uint8_t>(0x3B + n - 11));  // F1-F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(static_cast<std::uint8_t>(0x40 + n - 17));  // F6-F10
    case 23:
      return function_key(0x85);  // F11
    case 24:
      return function_key(0x86);  // F12
    default:
      return 0;
  }
}

// Keys named by the final letter of ESC [ or ESC O sequences.
std::uint16_t letter_key(char final) {
  switch (final) {
    case 'A':
      return function_key(0x48);
    case 'B':
      return function_key(0x50);
    case 'C':
      return function_key(0x4D);
    case 'D':
      return function_key(0x4B);
    case 'H':
      return function_key(0x47);
    case 'F':
      return function_key(0x4F);
    case 'Z':
      return function_key(0x0F);  // Shift and Tab
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key(static_cast<std::uint8_t>(0x3B + final - 'P'));  // F1-F4
    default:
      return 0;
  }
}

}  // namespace

std::uint16_t keystroke_of_character(std::uint8_t code) {
  switch (code) {
    case 0x1B:
      return key(0x01, code);
    case 0x08:
    case 0x7F:
      return key(0x0E, 0x08);  // terminals send DEL for the backspace key
    case 0x09:
      return key(0x0F, code);
    case 0x0A:
    case 0x0D:
      return key(0x1C, 0x0D);
    case ' ':
      return key(0x39, code);
    default:
      break;
  }
  for (const KeyRow& row : kRows) {
    for (int shifted = 0; shifted < 2; ++shifted) {
      const char* keys = shifted ? row.shifted : row.plain;
      const char* at = code != 0 ? std::strchr(keys, code) : nullptr;
      if (at != nullptr) return key(static_cast<std::uint8_t>(row.first_scan + (at - keys)), code);
    }
  }
  if (code >= 0x01 && code <= 0x1A) {
    // Control and a letter: the letter's key.
    const std::uint16_t letter = keystroke_of_character(static_cast<std::uint8_t>('a' + code - 1));
    return static_cast<std::uint16_t>((letter & 0xFF00) | code);
  }
  return code;
}

bool sequence_complete(std::string_view s) {
  if (s.size() < 2) return false;
  if (s[1] == 'O') return s.size() >= 3;
  if (s[1] != '[') return true;                            // ESC and one more character
  if (s.size() >= 3 && s[2] == '[') return s.size() >= 4;  // Linux console ESC [ [ A
  if (s.size() < 3) return false;
  const auto last = static_cast<unsigned char>(s.back());
  return last >= 0x40 && last <= 0x7E;
}

std::uint16_t keystroke_of_sequence(std::string_view s) {
  if (s.size() == 3 && s[1] == 'O') return letter_key(s[2]);
  if (s.size() < 3 || s[1] != '[') return 0;
  if (s.size() == 4 && s[2] == '[') {
    if (s[3] >= 'A' && s[3] <= 'E')
      return function_key(static_cast<std::uint8_t>(0x3B + s[3] - 'A'));
    return 0;
  }
  // ESC [ number ; modifiers final: the modifiers are not told apart here.
  const char final = s.back();
  int number = 0;
  for (std::size_t i = 2; i + 1 < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    number = number * 10 + (s[i] - '0');
    if (number > 1000) return 0;
  }
  if (final == '~') return tilde_key(number);
  return letter_key(final);
}

}  // namespace platform
