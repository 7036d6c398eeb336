/*
 * Checks the parser of descriptions and the data block built from its result. Two tables drive the
 * parser: texts it must accept, compared field by field with the expected numbers, and texts it
 * must refuse, compared by line and by part of the message. The last test sends a description
 * through both steps, parse_description and then create_data, and compares the bytes at their
 * exact offsets. No file or engine is needed, since the sequences are given as bytes in memory.
 */
#include "tools/description.h"

#include <gtest/gtest.h>

namespace recman_tools {
namespace {

// The expected values of one segment in the order the tables write them. The ACS number comes last
// with a default, so cases without alternate segments can leave it out.
struct Segment {
  std::uint16_t position, length, flags;
  std::uint8_t type, null_value;
  std::uint8_t acs_number = 0;
};

// The fields follow the order of the braces in the table; a new field in the middle would shift
// the values of the cases.
struct GoodCase {
  const char* text;
  std::uint16_t record_length, page_size, key_count, file_flags;
  std::vector<Segment> segments;
  std::vector<std::string> acs_files;
};

// The flags are sums of bits. In the first case 0x101 is 0x100 for the type and 0x001 for
// duplicates. In the second, 0x540 is type, descending 0x040 and caseinsensitive 0x400, 0x10B is
// type, duplicates, modifiable and null, and the file flags 0x000A are truncate 2 and compress 8.
TEST(ParseDescription, AcceptsGoodDescriptions) {
  const GoodCase cases[] = {
      {"record=8 variable=y key=1 page=512\n"
       "position=5 length=2 duplicates=y modifiable=n type=int alternate=n null=n segment=n\n",
       8,
       512,
       1,
       0x0001,
       {{5, 2, 0x101, 1, 0}},
       {}},
      // Tabs and CR LF between elements, full and shortened type names, "unsigned binary"
      // over a blank, a segmented key, upper-case answers.
      {"record=40 key=2 page=1024 truncate=y compress=y variable=n\r\n"
       "\tposition=1 length=4 duplicates=n modifiable=n type=unsigned binary segment=y\r\n"
       "position=5 length=10 type=ZSTRING descending=Y caseinsensitive=y segment=n\r\n"
       "position=15 length=4 duplicates=y modifiable=y type=autoinc null=y value=20\r\n",
       40,
       1024,
       2,
       0x000A,
       {{1, 4, 0x110, 14, 0}, {5, 10, 0x540, 11, 0}, {15, 4, 0x10B, 15, 0x20}},
       {}},
      {"record=30 key=3 page=4096 position=1 length=8 type=flo position=9 length=4 type=date "
       "position=13 length=4 type=tim segment=y position=17 length=5 type=lst",
       30,
       4096,
       3,
       0,
       {{1, 8, 0x100, 2, 0}, {9, 4, 0x100, 3, 0}, {13, 4, 0x110, 4, 0}, {17, 5, 0x100, 10, 0}},
       {}},
      // Without type= the key is a plain string key, no extended type.
      {"record=10 key=2 page=512 position=1 length=10 alternate=y name=upper.alt "
       "position=1 length=10 alternate=y name=upper.alt null=y value=0x2A",
       10,
       512,
       2,
       0,
       {{1, 10, 0x020, 0, 0}, {1, 10, 0x028, 0, 0x2A}},
       {"upper.alt"}},
      // An ACS per segment: each file named takes the next number; an alternate segment
      // without name= takes the one named last; a file named again keeps its number.
      {"record=40 key=4 page=512 position=1 length=10 alternate=y name=upper.alt "
       "position=11 length=10 alternate=y name=lower.alt segment=y "
       "position=21 length=10 alternate=y "
       "position=31 length=10 alternate=y name=upper.alt "
       "position=1 length=2 type=integer",
       40,
       512,
       4,
       0,
       {{1, 10, 0x020, 0, 0, 0},
        {11, 10, 0x030, 0, 0, 1},
        {21, 10, 0x020, 0, 0, 1},
        {31, 10, 0x020, 0, 0, 0},
        {1, 2, 0x100, 1, 0, 0}},
       {"upper.alt", "lower.alt"}},
      {"record=100 key=0 page=4096", 100, 4096, 0, 0, {}, {}},
  };
  for (const GoodCase& c : cases) {
    // Both traces name the failing case by its text, as all cases share these few checks.
    SCOPED_TRACE(c.text);
    FileDescription d;
    DescriptionError error;
    ASSERT_TRUE(parse_description(c.text, d, error)) << error.line << ": " << error.message;
    EXPECT_EQ(d.record_length, c.record_length);
    EXPECT_EQ(d.page_size, c.page_size);
    EXPECT_EQ(d.key_count, c.key_count);
    EXPECT_EQ(d.file_flags, c.file_flags);
    EXPECT_EQ(d.acs_files, c.acs_files);
    // Stops here if the counts differ, because the loop indexes both lists by the expected count.
    ASSERT_EQ(d.segments.size(), c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(d.segments[i].position, c.segments[i].position);
      EXPECT_EQ(d.segments[i].length, c.segments[i].length);
      EXPECT_EQ(d.segments[i].flags, c.segments[i].flags);
      // Compared even without type=, where the code must stay 0 and bit 0x100 must be missing from
      // the flags.
      EXPECT_EQ(d.segments[i].extended_type, c.segments[i].type);
      EXPECT_EQ(d.segments[i].null_value, c.segments[i].null_value);
      EXPECT_EQ(d.segments[i].acs_number, c.segments[i].acs_number);
    }
  }
}

// The line is the one the user is sent to, which for some errors is not where the parser noticed
// them.
struct BadCase {
  const char* text;
  int line;
  const char* message;  // a part of the message
};

TEST(ParseDescription, RejectsBadDescriptionsNamingTheLine) {
  const BadCase cases[] = {
      {"record=8 key=1 page=512\nposition=1 length=2 type=foo", 2, "unknown key type \"foo\""},
      {"record=8 key=1 page=512\nposition=1 length=2 type=in", 2, "unknown key type"},
      {"record=8 key=1 page=512\n\nposition=1 length=2 colour=red", 3, "unknown keyword colour="},
      {"record=8 key=1 page=512\nposition=1 length=2 bogus", 2, "not a keyword=value"},
      {"record=8 key=1 page=512\nposition=1 =2", 2, "no keyword"},
      {"record=8 key=1\npage=512\nposition=1\nsegment=n", 3, "has no length="},
      {"record=8 key=2 page=512\nposition=1 length=2", 1, "key=2 but the segments make 1"},
      {"record=8 key=1 page=512\nposition=1 length=2 segment=y\n", 2, "segment=y"},
      {"record=x key=1 page=512", 1, "record= must be a number"},
      {"record=70000 key=1 page=512", 1, "up to 65535"},
      {"record=8 key=1 page=512\nposition=1 length=2 duplicates=maybe", 2, "y or n"},
      {"record=8 key=1\n\npage=512 position=1 length=2\nrecord=9", 4,
       "before the first key segment"},
      {"record=8 key=1 page=512\nlength=2 position=1", 2, "before the position="},
      {"record=8 page=512\nposition=1 length=2", 2, "no key="},
      {"record=8 key=1 page=512", 1, "key=1 but the segments make 0 keys"},
      {"record=8 key=1 page=512 position=1 length=2\nlength=3", 2, "length= is given twice"},
      {"record=8 key=1 record=9 page=512", 1, "record= is given twice"},
      {"record=8 key=1 page=512\nposition=1 length=2\nnull=y", 3, "null=y needs value="},
      {"record=8 key=1 page=512\nposition=1 length=2 value=20", 2, "without null=y"},
      {"record=8 key=1 page=512\nposition=1 length=2 null=y value=zz", 2, "hexadecimal"},
      {"record=8 key=1 page=512\nposition=1 length=2\nalternate=y", 3, "needs name="},
      {"record=8 key=1 page=512\nposition=1 length=2 alternate=y name=", 2,
       "name= needs the name of an ACS file"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    FileDescription d;
    DescriptionError error;
    // The error is filled only on failure, so the checks after this one need the parse to have
    // failed.
    ASSERT_FALSE(parse_description(c.text, d, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
}

// The numbers are chosen so that swapped bytes would show: 300 is 0x012C and is stored as 2C 01,
// 1536 is 0x0600 and gives 00 06, and position 258 is 0x0102 and gives 02 01.
TEST(CreateData, LaysOutFileAndSegmentSpecificationsLittleEndianThenEachAcs) {
  FileDescription d;
  DescriptionError error;
  ASSERT_TRUE(
      parse_description("record=300 variable=y key=2 page=1536 "
                        "position=258 length=2 duplicates=y type=int segment=y "
                        "position=1 length=3 alternate=y name=x.alt null=y value=ff "
                        "position=4 length=2 alternate=y name=y.alt",
                        d, error))
      << error.message;
  const std::size_t acs_size = recman::kAcsSize;
  // The tables hold only filler, because create_data copies the sequences without looking into
  // them.
  std::vector<std::vector<std::uint8_t>> acs(2, std::vector<std::uint8_t>(acs_size, 0x55));
  acs[0][0] = acs[1][0] = 0xAC;
  // Makes the two sequences differ, so that writing them in the wrong order would be noticed.
  acs[1][1] = 'Y';
  std::vector<std::uint8_t> data = create_data(d, acs);
  // One row is one specification of 16 bytes. The flags of the first segment, 11 01, are 0x111:
  // type, segment and duplicates. In the next row 0x28 is alternate and null, with the null value
  // FF at offset 11. The ACS number is the last byte of a row.
  const std::vector<std::uint8_t> specs = {
      0x2C, 0x01, 0x00, 0x06, 0x02, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0, 0,  // file
      0x02, 0x01, 0x02, 0x00, 0x11, 0x01, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0, 0,  // key 0
      0x01, 0x00, 0x03, 0x00, 0x28, 0x00, 0, 0, 0, 0, 0x00, 0xFF, 0, 0, 0, 0,  // key 0
      0x04, 0x00, 0x02, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 1,  // key 1, ACS 1
  };
  // The total is 64 + 2 * 265 = 594 bytes. It is checked first because the slices below would run
  // past the end of a shorter block.
  ASSERT_EQ(data.size(), specs.size() + 2 * acs_size);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 64), specs);
  // The 265 bytes are the mark, the 8-byte name and the 256-byte table.
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 64, data.begin() + 64 + 265), acs[0]);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 64 + 265, data.end()), acs[1]);
}

}  // namespace
}  // namespace recman_tools
