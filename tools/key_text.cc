// Key segment values as text for recman dump.
#include "tools/key_text.h"

#include <cstdio>
#include <cstring>

namespace recman_tools {
namespace {

// Turns the raw bytes of a key segment into text according to its type. segment_text works out the
// type from the flags and picks a helper: quoted for the string types, signed_text, little_endian
// or float_text for numbers. Dates and times are formatted in place. A type it does not know, or a
// width that does not suit the type, falls through to hex, so each segment gets some readable
// form.
constexpr std::uint16_t kBinaryFlag = 0x004;
constexpr std::uint16_t kExtendedFlag = 0x100;

std::string hex(const std::uint8_t* bytes, std::size_t length) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// In double quotes; a quote, a backslash and bytes outside printable ASCII escaped.
std::string quoted(const std::uint8_t* bytes, std::size_t length) {
  std::string out = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    // Unsigned, so that bytes from 0x80 up fail the printable test and are escaped as two hex
    // digits.
    std::uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", b);
      out += escape;
    }
  }
  return out + "\"";
}

std::uint64_t little_endian(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t v = 0;
  // Goes from the last byte, the most significant, to the first: 70 11 01 00 becomes 0x00011170,
  // or 70000. Length must be at most 8, or the high bytes are shifted out.
  for (std::size_t i = length; i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

std::string signed_text(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t v = little_endian(bytes, length);
  unsigned bits = static_cast<unsigned>(8 * length);
  std::int64_t value = static_cast<std::int64_t>(v);
  // Extends the sign of narrow values: fe ff reads as 65534, its bit 15 is set, and taking away
  // 65536 gives -2. Eight bytes need no step, and a shift by 64 would be undefined.
  if (bits < 64 && (v >> (bits - 1)) != 0) value -= static_cast<std::int64_t>(1) << bits;
  return std::to_string(value);
}

std::string float_text(const std::uint8_t* bytes, std::size_t length) {
  char text[32];
  if (length == 4) {
    float f;
    // The bits are put together by value and then copied, so the result does not depend on the
    // machine's byte order: 00 00 c0 3f is 0x3fc00000, or 1.5. Lengths other than 4 are read as 8
    // bytes, so callers pass 4 or 8.
    std::uint32_t raw = static_cast<std::uint32_t>(little_endian(bytes, 4));
    std::memcpy(&f, &raw, 4);
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
  } else {
    double d;
    std::uint64_t raw = little_endian(bytes, 8);
    std::memcpy(&d, &raw, 8);
    std::snprintf(text, sizeof text, "%g", d);
  }
  return text;
}

}  // namespace

std::string segment_text(const SegmentStat& segment, const std::uint8_t* bytes) {
  const std::size_t n = segment.length;
  // The extended type counts only when its flag is set, and then it overrides the binary flag.
  // With neither flag the segment is a string.
  int type = (segment.flags & kExtendedFlag) ? segment.extended_type
             : (segment.flags & kBinaryFlag) ? 14
                                             : 0;
  char text[40];
  switch (type) {
    case 0: {  // string: the zero bytes that pad it out are left off
      // Trimmed from the end alone, so a zero between characters stays and shows as \x00.
      std::size_t used = n;
      while (used > 0 && bytes[used - 1] == 0) --used;
      return quoted(bytes, used);
    }
    case 11: {  // zstring: up to the first zero byte
      std::size_t used = 0;
      while (used < n && bytes[used] != 0) ++used;
      return quoted(bytes, used);
    }
    case 10: {  // lstring: the first byte is the length
      std::size_t used = n == 0 ? 0 : bytes[0];
      // A length byte beyond the segment is cut to the bytes that follow it: 9 in a 5-byte segment
      // gives 4 characters.
      if (n > 0 && used > n - 1) used = n - 1;
      return quoted(bytes + 1, used);
    }
    case 1:   // integer
    case 15:  // autoincrement
      if (n == 1 || n == 2 || n == 4 || n == 8) return signed_text(bytes, n);
      break;
    case 14:  // unsigned binary
      if (n >= 1 && n <= 8) return std::to_string(little_endian(bytes, n));
      break;
    case 2:  // float
      if (n == 4 || n == 8) return float_text(bytes, n);
      break;
    case 3:  // date: day, month, 16-bit year
      if (n == 4) {
        // The year has its low byte first: c9 07 is 0x07c9, or 1993.
        std::snprintf(text, sizeof text, "%04u-%02u-%02u",
                      static_cast<unsigned>(bytes[2] | (bytes[3] << 8)), bytes[1], bytes[0]);
        return text;
      }
      break;
    case 4:  // time: hundredths, seconds, minutes, hours
      if (n == 4) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", bytes[3], bytes[2], bytes[1],
                      bytes[0]);
        return text;
      }
      break;
    default:
      break;
  }
  return hex(bytes, n);
}

}  // namespace recman_tools
