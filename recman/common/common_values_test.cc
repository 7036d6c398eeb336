// The key columns recman writes into a file of the common layout are what the format's
// section 3 computes, one case for each kind of key it names, and a Get Equal with the key
// value finds the record again by that column (a search value is the stored one).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/common_fixtures.h"
#include "testsupport/recman_calls.h"

namespace recman::test {
namespace {

// An aggregate, so a case may leave off the trailing fields and take their defaults; the order of
// the fields is the order of the initializers in cases().
struct Case {
  const char* what;
  std::vector<Seg> key;  // key 0, the file's only key
  std::string bytes;     // the record from offset 0; zero-filled to the record length
  ColumnValue column;    // what data_t.key_0 must hold
  // Must reach the end of the last segment, which is why the case with a 100-byte key gives 120.
  std::uint16_t record_length = 16;
  // Empty means that the record is expected back unchanged; the autoincrement case sets it,
  // because the insert writes the assigned number into the record.
  std::string stored = {};  // the record as stored, when it is not the record given
};

// Copies the representation with memcpy, as reading a double through an integer pointer would be
// undefined. -2.25 is 0xC002000000000000, so its bytes in the record are six zeros, then 02 and
// c0.
std::string bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return le(static_cast<std::int64_t>(b), 8);
}

// The 4-byte counterpart: 1.5f is 0x3FC00000, stored as 00 00 c0 3f.
std::string float_bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return le(b, 4);
}

// Fills with zero bytes up to n, but also cuts a longer string to n, so n must cover the whole
// text given.
std::string padded(std::string s, std::size_t n) {
  s.resize(n, '\0');
  return s;
}

const std::vector<std::uint8_t> kUpper = acs_of("UPPER", upper_case_table());

// A segment gives its position counted from 1, its length, flags, extended type and, for nullable
// keys, the byte that means null. In the case of two nullable segments holding "  ab" the first is
// all blanks and the second is not, so the column is the whole four-byte blob and not NULL.
std::vector<Case> cases() {
  const std::uint16_t ext = kExtendedType;
  // The segment is 100 bytes: the length byte and 99 letters, of which 97 count. Were the length
  // byte translated too, 'a' would become 'A', 65, and the column would hold 65 letters instead of
  // 97.
  std::string lstring_acs = "a" + std::string(99, 'b');  // length byte 'a': 97
  // Texts with a zero byte inside are built with an explicit length, since a plain literal would
  // end at that byte. Literals such as "\x03" "abcXYZ" are split because a hex escape takes in
  // every hex digit after it, and a, b and c are hex digits.
  return {
      {"signed integer, 1 byte", {{1, 1, 0, kInteger}}, "\xfb", integer_value(-5)},
      {"signed integer, 2 bytes", {{1, 2, 0, kInteger}}, le(-300, 2), integer_value(-300)},
      {"signed integer, 4 bytes", {{1, 4, 0, kInteger}}, le(-70000, 4), integer_value(-70000)},
      {"signed integer, 8 bytes",
       {{1, 8, 0, kInteger}},
       le(std::numeric_limits<std::int64_t>::min() + 5, 8),
       integer_value(std::numeric_limits<std::int64_t>::min() + 5)},
      {"unsigned binary, 1 byte", {{1, 1, 0, kUnsignedBinary}}, "\xff", integer_value(255)},
      {"unsigned binary, 3 bytes",
       {{1, 3, 0, kUnsignedBinary}},
       le(0x800001, 3),
       integer_value(0x800001)},
      {"unsigned binary, 8 bytes from 2^63: the same bits, negative",
       {{1, 8, 0, kUnsignedBinary}},
       le(static_cast<std::int64_t>(0x8000000000000005ull), 8),
       integer_value(static_cast<std::int64_t>(0x8000000000000005ull))},
      {"unsigned binary, 10 bytes: a blob, most significant byte first",
       {{1, 10, 0, kUnsignedBinary}},
       "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a",
       blob_value("\x0a\x09\x08\x07\x06\x05\x04\x03\x02\x01")},
      {"signed integer, 9 bytes: a blob too",
       {{1, 9, 0, kInteger}},
       le(-2, 8) + "\xff",
       blob_value("\xff" + std::string(7, '\xff') + "\xfe")},
      {"binary without an extended type (type 33)",
       {{1, 2, kBinary, 0}},
       le(40000, 2),
       integer_value(40000)},
      {"string without an extended type (type 32) keeps its blanks",
       {{1, 6, 0, 0}},
       "ab  ",
       text_value("ab  ")},
      {"string without an extended type, all zero: null", {{1, 6, 0, 0}}, "", null_value()},
      {"string of extended type 0: a blob of every byte, never null",
       {{1, 6, ext, kString}},
       std::string("ab\0cd", 5),
       blob_value(std::string("ab\0cd\0", 6))},
      {"string of extended type 0, all zero: still a blob",
       {{1, 3, ext, kString}},
       "",
       blob_value(std::string(3, '\0'))},
      {"lstring: the length byte's bytes",
       {{1, 8, 0, kLString}},
       "\x03"
       "abcXYZ",
       text_value("abc")},
      {"lstring whose length byte passes its end",
       {{1, 8, 0, kLString}},
       "\xff"
       "abcdefg",
       text_value("abcdefg")},
      {"lstring with a zero byte: zeros from it to its length",
       {{1, 8, 0, kLString}},
       std::string("\x05"
                   "ab\0de",
                   6),
       text_value(std::string("ab\0\0\0", 5))},
      {"zstring: up to the first zero byte",
       {{1, 8, 0, kZString}},
       std::string("abc\0xyz", 7),
       text_value("abc")},
      {"zstring beginning with a zero byte: null",
       {{1, 8, 0, kZString}},
       std::string("\0abc", 4),
       null_value()},
      {"string with an ACS: translated", {{1, 6, kAlternate, 0}}, "Sysop", text_value("SYSOP")},
      {"lstring with an ACS keeps its length byte",
       {{1, 100, kAlternate, kLString}},
       lstring_acs,
       text_value(std::string(97, 'B')),
       120},
      {"float, 4 bytes", {{1, 4, 0, kFloat}}, float_bits(1.5f), real_value(1.5)},
      {"float, 8 bytes", {{1, 8, 0, kFloat}}, bits(-2.25), real_value(-2.25)},
      {"composite: the bytes, integers little-endian",
       {{1, 2, 0, kInteger}, {3, 4, 0, 0}},
       le(258, 2) + "abcd",
       blob_value(le(258, 2) + "abcd")},
      {"composite with an ACS on one segment",
       {{1, 2, 0, kUnsignedBinary}, {3, 4, kAlternate, 0}},
       le(97, 2) + "abcd",
       blob_value(le(97, 2) + "ABCD")},
      {"nullable (0x0008) integer holding its null value",
       {{1, 4, kNullAll, kInteger, 0xff}},
       "\xff\xff\xff\xff",
       null_value()},
      {"nullable integer not all null",
       {{1, 4, kNullAll, kInteger, 0xff}},
       "\xff\xff\xff\x7f",
       integer_value(0x7fffffff)},
      {"null if any segment (0x0200) is null only when all are",
       {{1, 2, kNullAny, 0, ' '}, {3, 2, kNullAny, 0, ' '}},
       "  ab",
       blob_value("  ab")},
      {"null if any segment, all null",
       {{1, 2, kNullAny, 0, ' '}, {3, 2, kNullAny, 0, ' '}},
       "    ",
       null_value()},
      {"date: a blob of its bytes",
       {{1, 4, 0, kDate}},
       "\x1f\x0c\xe7\x07",
       blob_value("\x1f\x0c\xe7\x07")},
      {"autoincrement given 0 on an empty file takes 1 (the other engine gives 0)",
       {{1, 4, 0, kAutoIncrement}},
       "",
       integer_value(1),
       16,
       padded(le(1, 4), 16)},
  };
}

TEST(CommonValues, EachKindOfKeyIsStoredAsTheFormatComputesAndFoundByIt) {
  // A failed ASSERT leaves the whole test, so the later cases do not run; a failed EXPECT lets
  // them go on. The trace names the case in either message.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // A new directory for each case means that each insert goes into an empty file, which the
    // autoincrement case needs to get 1.
    ScratchDir dir;
    const std::string path = dir.file("FILE.db");
    // Looking at the first and last segment is enough while no case has more than two; the
    // composite ACS case has the flag on its second segment alone.
    const bool alternate = (c.key[0].flags | c.key.back().flags) & kAlternate;
    const std::vector<std::uint8_t> acs = alternate ? kUpper : std::vector<std::uint8_t>{};
    ASSERT_TRUE(make_common_file(path, common_file_of(c.record_length, {c.key}, 0, acs)));
    Engine e;
    // Declared after the engine it is given, so it is destroyed before it.
    Block b{e};
    ASSERT_EQ(b.open(path), kSuccess) << e.last_reason();
    const std::string record = padded(c.bytes, c.record_length);
    ASSERT_EQ(b.insert(record), kSuccess) << e.last_reason();
    // Reads the row by the file's path and not through the block, so that the column itself is
    // checked and not just what a Get returns.
    StoredRow row = stored_row(path, 1, 1);
    ASSERT_TRUE(row.found);
    EXPECT_EQ(row.data, c.stored.empty() ? record : c.stored);
    EXPECT_TRUE(row.keys[0] == c.column)
        << describe(row.keys[0]) << " stored, " << describe(c.column) << " expected";
    // The key value, as the record has it, finds the record: its search value is the
    // stored one, NULL included.
    std::string key = (c.stored.empty() ? record : c.stored).substr(0, c.record_length);
    // Joins the segments' bytes in key order, as a search value must be given. For segments {1, 2}
    // and {3, 4} it takes 2 bytes from offset 0, then 4 from offset 2.
    std::string value;
    for (const Seg& s : c.key) value += key.substr(s.position - 1u, s.length);
    std::string found;
    ASSERT_EQ(b.get(kGetEqual, 0, value, &found), kSuccess);
    EXPECT_EQ(found, c.stored.empty() ? record : c.stored);
    // The key text comes back as the record has it, not as the column holds it: "Sysop" stays so
    // although key_0 is "SYSOP".
    EXPECT_EQ(b.key_text(value.size()), value);
  }
}

// The translated value is the one stored and compared: an ACS that makes two names equal
// makes them one value of a unique key.
TEST(CommonValues, ValuesThatTheAcsMakesEqualCollideOnAUniqueKey) {
  ScratchDir dir;
  const std::string path = dir.file("USERS.db");
  // The key's only flag is kAlternate, with none that admits duplicates, so the two later inserts
  // must fail. It covers the first 8 of the record's 16 bytes.
  ASSERT_TRUE(make_common_file(path, common_file_of(16, {{{1, 8, kAlternate, 0}}}, 0, kUpper)));
  Engine e;
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  ASSERT_EQ(b.insert(padded("Sysop", 16)), kSuccess);
  // Differs from the stored record in its first byte, yet both translate to "SYSOP", the value
  // that the unique key compares.
  EXPECT_EQ(b.insert(padded("sysop", 16)), kDuplicateKey);
  EXPECT_EQ(b.insert(padded("SysOp", 16)), kDuplicateKey);
  std::string found;
  // The search value is cut to the key's 8 bytes, not the record's 16, and matches because it is
  // translated like the stored one.
  ASSERT_EQ(b.get(kGetEqual, 0, padded("SYSOP", 8), &found), kSuccess);
  EXPECT_EQ(found, padded("Sysop", 16));  // the record, untranslated
  // Shows that a Get Equal replaces the caller's "SYSOP" with the key bytes of the record it
  // found.
  EXPECT_EQ(b.key_text(8), padded("Sysop", 8));
}

}  // namespace
}  // namespace recman::test
