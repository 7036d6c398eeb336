// Key values in recman dump, by key type.
#include "tools/key_text.h"

#include <gtest/gtest.h>

#include <string>

namespace recman_tools {
namespace {

// Feeds segment_text a table of flags, type and bytes and compares the text it returns. The rows
// cover the string types, signed, unsigned and floating numbers, dates and times, and the hex
// fallback for odd widths and an unknown type. To cover another type, add a row.
struct Case {
  std::uint16_t flags;
  std::uint8_t type;
  std::string bytes;
  std::string text;
};

TEST(KeyText, EachTypeAsAPersonReadsIt) {
  constexpr std::uint16_t kExt = 0x100;
  // The byte strings that contain zeros need their explicit count, since a plain literal would end
  // at the first one. The counts also become the segment lengths, so a wrong one changes what is
  // tested.
  const Case cases[] = {
      {0, 0, std::string("AB C\0\0", 6), "\"AB C\""},
      {0, 0, std::string("a\"\\\x01z", 5), "\"a\\\"\\\\\\x01z\""},
      {kExt, 11, std::string("Tom\0xyz", 7), "\"Tom\""},
      {kExt, 10, std::string("\x02hiXX", 5), "\"hi\""},
      {kExt, 10, std::string("\x09hiXX", 5), "\"hiXX\""},  // a length beyond the segment
      {kExt, 1, std::string("\xfe\xff", 2), "-2"},
      {kExt, 1, std::string("\x00\x00\x00\x80", 4), "-2147483648"},
      {kExt, 1, std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8), "-1"},
      {kExt, 15, std::string("\x0d\x04", 2), "1037"},
      {kExt, 14, std::string("\x70\x11\x01\x00", 4), "70000"},
      {0x004, 0, std::string("\x01\x02", 2), "513"},  // binary without an extended type
      {kExt, 2, std::string("\x00\x00\xc0\x3f", 4), "1.5"},
      {kExt, 2, std::string("\x00\x00\x00\x00\x00\x00\x04\xc0", 8), "-2.5"},
      {kExt, 3, std::string("\x05\x04\xc9\x07", 4), "1993-04-05"},
      {kExt, 4, std::string("\x07\x1e\x14\x0a", 4), "10:20:30.07"},
      {kExt, 1, std::string("\x01\x02\x03", 3), "010203"},  // no such integer width
      {kExt, 14, std::string(9, '\x01'), "010101010101010101"},
      {kExt, 7, std::string("\xab\xcd", 2), "abcd"},
  };
  for (const Case& c : cases) {
    SegmentStat s;
    s.flags = c.flags;
    s.extended_type = c.type;
    // The length decides between a number and hex: two bytes of type 1 give -2, three give 010203.
    s.length = static_cast<std::uint16_t>(c.bytes.size());
    EXPECT_EQ(segment_text(s, reinterpret_cast<const std::uint8_t*>(c.bytes.data())), c.text)
        << c.text;
  }
}

}  // namespace
}  // namespace recman_tools
