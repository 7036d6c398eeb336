// Key order for every key type and flag, through the engine: records are inserted in
// reverse order and must come back in the order of their key values, forwards with Get
// Next, backwards with Get Previous, and one by one with Get Greater and Get Less.
#include <gtest/gtest.h>

#include <cstring>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;
using test::le;
using test::Seg;

// The bytes lie as the machine keeps the float in memory, bit for bit, so that -0.0f and 0.0f give
// different strings although they compare equal.
std::string f32(float v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
std::string f64(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
// Day first, year last: compared byte by byte, 2 January 2000 would sort after 1 February 2000, so
// a date key has to weigh the year first, then the month, then the day.
std::string date(int day, int month, int year) {
  return std::string{static_cast<char>(day), static_cast<char>(month)} + le(year, 2);
}
// The least significant part comes first. One hundredth is 1, 0, 0, 0 and one hour is 0, 0, 0, 1,
// so plain byte order would put the hour first.
std::string time_of(int hours, int minutes, int seconds, int hundredths) {
  return std::string{static_cast<char>(hundredths), static_cast<char>(seconds),
                     static_cast<char>(minutes), static_cast<char>(hours)};
}
// Takes integers so that a value can hold zero bytes, which would end a string literal, and 0xFF,
// written as -1.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// An ACS that is the identity except that 'Z' sorts before every other letter.
std::vector<std::uint8_t> z_first_acs() {
  // The table is 265 bytes: the mark 0xAC, a name of eight characters, then one weight for each of
  // the 256 byte values.
  std::vector<std::uint8_t> acs = {0xAC, 'Z', 'F', 'I', 'R', 'S', 'T', ' ', ' '};
  // 'Z' gets weight 1 and so sorts before blanks and digits too. It shares that weight with byte
  // 1, which the values of the case do not contain.
  for (int i = 0; i < 256; ++i) acs.push_back(static_cast<std::uint8_t>(i == 'Z' ? 1 : i));
  return acs;
}

// One key definition with values that are strictly ordered under it. No two may be equal for the
// key, because the test expects Get Greater from one value to land on the next.
struct OrderCase {
  const char* name;
  std::vector<Seg> segments;           // positions count from the key's start; the file adds 2
  // A value shorter than the key is padded with blanks before use. For a descending key the list
  // starts with the highest value.
  std::vector<std::string> ascending;  // key values, in the order the key must keep
  // True gives the file the table of z_first_acs, which a segment flagged kAlternate collates by.
  bool acs = false;
};

// The values are picked so that a wrong comparison shows. As int2, 255 is FF 00 and 256 is 00 01,
// so byte order would swap them, and -1 is FF FF, which an unsigned comparison puts last. The
// zstring and lstring values carry high bytes after their end that must not count. In the
// segmented case 2 comes before 1 although its last byte, 9, is the highest: a later segment
// decides only when the earlier ones are equal.
const OrderCase kOrderCases[] = {
    {"int1", {{1, 1, 0, kInteger}}, {le(-128, 1), le(-1, 1), le(0, 1), le(1, 1), le(127, 1)}},
    {"int2",
     {{1, 2, 0, kInteger}},
     {le(-32768, 2), le(-256, 2), le(-1, 2), le(0, 2), le(255, 2), le(256, 2), le(32767, 2)}},
    {"int4",
     {{1, 4, 0, kInteger}},
     {le(INT32_MIN, 4), le(-65536, 4), le(-1, 4), le(0, 4), le(65536, 4), le(INT32_MAX, 4)}},
    {"int8",
     {{1, 8, 0, kInteger}},
     {le(INT64_MIN, 8), le(-1, 8), le(0, 8), le(int64_t{1} << 40, 8), le(INT64_MAX, 8)}},
    {"autoincrement", {{1, 4, 0, kAutoIncrement}}, {le(-5, 4), le(1, 4), le(300, 4)}},
    {"unsigned2",
     {{1, 2, 0, kUnsignedBinary}},
     {le(0, 2), le(1, 2), le(255, 2), le(256, 2), le(65535, 2)}},
    {"unsigned4",
     {{1, 4, 0, kUnsignedBinary}},
     {le(0, 4), le(255, 4), le(256, 4), le(0xFFFFFFFF, 4)}},
    {"binary flag", {{1, 2, kBinary}}, {le(1, 2), le(256, 2), le(257, 2), le(65535, 2)}},
    {"float4",
     {{1, 4, 0, kFloat}},
     {f32(-1e30f), f32(-2.5f), f32(-1), f32(0), f32(0.5f), f32(1), f32(3e10f)}},
    {"float8",
     {{1, 8, 0, kFloat}},
     {f64(-1e300), f64(-2.5), f64(-1e-300), f64(0), f64(1e-300), f64(2), f64(1e300)}},
    {"date",
     {{1, 4, 0, kDate}},
     {date(31, 12, 1999), date(1, 1, 2000), date(2, 1, 2000), date(1, 2, 2000), date(1, 1, 2001)}},
    {"time",
     {{1, 4, 0, kTime}},
     {time_of(0, 0, 0, 1), time_of(0, 0, 1, 0), time_of(0, 1, 0, 0), time_of(1, 0, 0, 0),
      time_of(23, 59, 59, 99)}},
    {"string", {{1, 3}}, {"AB ", "ABC", "Ab ", "B  ", "a  "}},
    {"string descending", {{1, 3, kDescending}}, {"a  ", "B  ", "Ab ", "ABC", "AB "}},
    {"int2 descending",
     {{1, 2, kDescending, kInteger}},
     {le(300, 2), le(1, 2), le(-1, 2), le(-300, 2)}},
    {"case-insensitive", {{1, 6, kCaseInsensitive}}, {"apple ", "BANANA", "Cherry", "cherrz"}},
    {"alternate collating sequence", {{1, 2, kAlternate}}, {"ZZ", "ZA", "AZ", "BA", "a "}, true},
    {"zstring",
     {{1, 6, 0, kZString}},
     {bytes({0, 'x', 'x'}), bytes({'a', 0, -1, -1, -1, -1}), bytes({'a', 'b', 0, 'Z', 'Z'}),
      bytes({'a', 'b', 'c', 0}), bytes({'b', 0, 'Q'})}},
    {"lstring",
     {{1, 5, 0, kLString}},
     {bytes({0, 'z', 'z'}), bytes({1, 'a', -1, -1}), bytes({2, 'a', 0}), bytes({2, 'a', 'b', 'Z'}),
      bytes({3, 'a', 'b', 'c'}), bytes({1, 'b', 'Q', 'Q', 'Q'})}},
    {"segments int desc + string + unsigned",
     {{1, 2, kDescending, kInteger}, {3, 2}, {5, 1, 0, kUnsignedBinary}},
     {le(2, 2) + "a" + bytes({' ', 9}), le(1, 2) + "a " + bytes({0}), le(1, 2) + "a " + bytes({1}),
      le(1, 2) + "b " + bytes({0}), le(-7, 2) + "  " + bytes({0})}},
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(KeyOrder, KeepsTheOrderOfTheKeyType) {
  const OrderCase& c = GetParam();
  test::ScratchDir dir;
  Engine e;
  std::uint16_t key_length = 0;
  std::vector<Seg> segments = c.segments;
  // Works on a copy, as the parameter is const. Summing the lengths gives the key's length only
  // while the segments adjoin: {1, 2}, {3, 2}, {5, 1} move to positions 3, 5 and 7, and make a key
  // of 5 bytes in a record of 9.
  for (Seg& s : segments) {
    s.position = static_cast<std::uint16_t>(s.position + 2);
    key_length = static_cast<std::uint16_t>(key_length + s.length);
  }
  // Records: a two-byte tag (the index in `ascending`), the key, two bytes of filler.
  const std::uint16_t record_length = static_cast<std::uint16_t>(2 + key_length + 2);
  std::string path = dir.file("ORDER.DAT");
  ASSERT_EQ(test::create(e, path,
                         test::file_spec(record_length, {segments}, 0,
                                         c.acs ? z_first_acs() : std::vector<std::uint8_t>{})),
            kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  const int n = static_cast<int>(c.ascending.size());
  // The index is signed so that the countdown can pass zero and end.
  for (int i = n - 1; i >= 0; --i) {
    std::string value = c.ascending[static_cast<std::size_t>(i)];
    // Fills the value up to the key's length, or the filler would slide into the key. The zstring
    // 'b', 0, 'Q' gets three blanks after its end, where they do not count.
    value.resize(key_length, ' ');
    ASSERT_EQ(b.insert(le(i, 2) + value + ".."), kSuccess) << i;
  }
  // The low byte of the tag is enough, as the cases list far fewer than 128 values.
  auto tag = [](const std::string& record) { return record[0]; };
  std::string record;
  ASSERT_EQ(b.get(kGetFirst, 0, {}, &record), kSuccess);
  // Checks the record in hand, then steps on. The step from the last record must report the end of
  // the file, which also proves that no record comes twice or too many.
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(tag(record), i) << "forward at " << i;
    ASSERT_EQ(b.get(kGetNext, 0, b.key_text(key_length), &record),
              i + 1 < n ? kSuccess : kEndOfFile);
  }
  ASSERT_EQ(b.get(kGetLast, 0, {}, &record), kSuccess);
  for (int i = n - 1; i >= 0; --i) {
    EXPECT_EQ(tag(record), i) << "backward at " << i;
    ASSERT_EQ(b.get(kGetPrevious, 0, b.key_text(key_length), &record),
              i > 0 ? kSuccess : kEndOfFile);
  }
  // Each search starts from a key value and not from where the last get stopped, so Get Less is
  // not disturbed by the Get Greater before it. The highest value has nothing greater and the
  // lowest nothing less: both give kEndOfFile, and the record is then not looked at.
  for (int i = 0; i < n; ++i) {
    std::string value = c.ascending[static_cast<std::size_t>(i)];
    value.resize(key_length, ' ');
    ASSERT_EQ(b.get(kGetEqual, 0, value, &record), kSuccess) << i;
    EXPECT_EQ(tag(record), i);
    EXPECT_EQ(b.get(kGetGreater, 0, value, &record), i + 1 < n ? kSuccess : kEndOfFile);
    if (i + 1 < n) {
      EXPECT_EQ(tag(record), i + 1);
    }
    EXPECT_EQ(b.get(kGetLess, 0, value, &record), i > 0 ? kSuccess : kEndOfFile);
    if (i > 0) {
      EXPECT_EQ(tag(record), i - 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, KeyOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& p) {
                           // GoogleTest allows only letters, digits and underscores in a test's
                           // name: "int2 descending" becomes int2_descending. Two cases must not
                           // become the same name.
                           std::string name = p.param.name;
                           for (char& ch : name) {
                             // The cast matters because isalnum is undefined for a negative char.
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// ACS tables for the ACS-per-key cases.
std::vector<std::uint8_t> acs_of(const char* name, int (*map)(int)) {
  // Builds 265 bytes as in z_first_acs. Exactly eight characters of name are read, so a shorter
  // name must be padded with blanks. A weight is cut to one byte.
  std::vector<std::uint8_t> acs = {0xAC};
  for (int i = 0; i < 8; ++i) acs.push_back(static_cast<std::uint8_t>(name[i]));
  for (int i = 0; i < 256; ++i) acs.push_back(static_cast<std::uint8_t>(map(i)));
  return acs;
}
// These tables must stay above kAcsCases, which copies them: objects of one source file are
// initialized in the order of their definitions.
const std::vector<std::uint8_t> kZFirst =
    acs_of("ZFIRST  ", [](int b) { return b == 'Z' ? 1 : b; });
// Turns byte order round: 'a' (97) weighs 158, 'Z' (90) 165 and 'A' (65) 190, so "a " comes first
// and "AB" last.
const std::vector<std::uint8_t> kReverse = acs_of("REVERSE ", [](int b) { return 255 - b; });
const std::vector<std::uint8_t> kUpper =
    acs_of("UPPER   ", [](int b) { return b >= 'a' && b <= 'z' ? b - 32 : b; });

// Each key collates by the ACS its segments name. Records: a tag, two bytes of value:
// p "ZA", q "AZ", r "BA", s "a ", t "AB"; each key runs over the value, and the order
// of a key is given as the tags in its order.
struct AcsCase {
  const char* name;
  std::vector<std::vector<Seg>> keys;
  // Only the numbers in use have a table, without gaps: with numbers 0 and 3 the first table is
  // number 0 and the second number 3.
  std::vector<std::vector<std::uint8_t>> acs;  // in order of number
  // What Create must return. Unless it is kSuccess, the case ends there.
  std::int16_t status;
  // May be shorter than keys: the keys beyond its end are created but not walked.
  std::vector<std::string> orders;  // by key number
};

constexpr std::uint16_t kAlt = kAlternate | kDuplicates;

// With 'Z' first, "ZA" leads, then "AZ", "AB", "BA", "a ": pqtrs. Where one key uses two tables,
// the first byte goes by kUpper, so q, s and t tie on 'A', and the second by kReverse, so 'Z'
// comes before 'B' before the blank: qtsrp. A description takes 16 bytes, 16 for each segment and
// 265 for each ACS: 658 bytes with seven segments and two ACS, 674 with eight, which is past the
// 665.
const AcsCase kAcsCases[] = {
    {"two keys, two ACS",
     {{{2, 2, kAlt, 0, 0, 0}}, {{2, 2, kAlt, 0, 0, 1}}},
     {kZFirst, kReverse},
     kSuccess,
     {"pqtrs", "sprqt"}},
    {"ACS in order of number, not of use",
     {{{2, 2, kAlt, 0, 0, 1}}, {{2, 2, kAlt, 0, 0, 0}}},
     {kZFirst, kReverse},
     kSuccess,
     {"sprqt", "pqtrs"}},
    {"numbers 0 and 3",
     {{{2, 2, kAlt, 0, 0, 3}}, {{2, 2, kAlt, 0, 0, 0}}},
     {kUpper, kReverse},
     kSuccess,
     {"sprqt", "stqrp"}},
    {"one ACS, number 1, beside a plain key",
     {{{2, 2, kAlt, 0, 0, 1}}, {{2, 2, kDuplicates}}},
     {kReverse},
     kSuccess,
     {"sprqt", "tqrps"}},
    {"two keys share ACS 0",
     {{{2, 2, kAlt, 0, 0, 0}}, {{2, 2, kAlt | kDescending, 0, 0, 0}}},
     {kZFirst},
     kSuccess,
     {"pqtrs", "srtqp"}},
    {"segments of one key by two ACS",
     {{{2, 1, kAlt, 0, 0, 0}, {3, 1, kAlt, 0, 0, 1}}, {{2, 2, kDuplicates}}},
     {kUpper, kReverse},
     kSuccess,
     {"qtsrp", "tqrps"}},
    {"two ACS and seven segments: Stat holds them in 665 bytes",
     {{{2, 2, kAlt, 0, 0, 0}},
      {{2, 2, kAlt, 0, 0, 1}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}}},
     {kZFirst, kReverse},
     kSuccess,
     {"pqtrs", "sprqt", "tqrps"}},
    {"two ACS and eight segments: more than Stat holds",
     {{{2, 2, kAlt, 0, 0, 0}},
      {{2, 2, kAlt, 0, 0, 1}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}},
      {{2, 2, kDuplicates}}},
     {kZFirst, kReverse},
     kInvalidAcs,
     {}},
    {"the second ACS missing",
     {{{2, 2, kAlt, 0, 0, 0}}, {{2, 2, kAlt, 0, 0, 1}}},
     {kZFirst},
     kInvalidAcs,
     {}},
    {"the second ACS without its mark",
     {{{2, 2, kAlt, 0, 0, 0}}, {{2, 2, kAlt, 0, 0, 1}}},
     {kZFirst, std::vector<std::uint8_t>(265, 0)},
     kInvalidAcs,
     {}},
};

TEST(AlternateCollatingSequences, EachKeyOrdersByItsOwn) {
  for (const AcsCase& c : kAcsCases) {
    // All cases share one test, so the trace is what names the failing one.
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    Engine e;
    std::string path = dir.file("ACS.DAT");
    std::vector<std::uint8_t> acs;
    for (const auto& a : c.acs) acs.insert(acs.end(), a.begin(), a.end());
    std::vector<std::uint8_t> spec = test::file_spec(4, c.keys, 0, acs);
    ASSERT_EQ(test::create(e, path, spec), c.status);
    if (c.status != kSuccess) {
      // A refused Create must leave no file behind.
      EXPECT_NE(access(path.c_str(), F_OK), 0);
      continue;
    }
    Block b{e};
    ASSERT_EQ(b.open(path), kSuccess);
    // The insertion order, t s r q p, is the order of no key in the cases, so it cannot pass for a
    // right answer.
    for (std::string r : {"tAB.", "sa .", "rBA.", "qAZ.", "pZA."}) ASSERT_EQ(b.insert(r), kSuccess);
    for (std::size_t k = 0; k < c.orders.size(); ++k) {
      std::string order, record;
      // The walk ends at the first status that is not kSuccess, so an error on the way shows as an
      // order that is too short.
      for (std::int16_t st = b.get(kGetFirst, static_cast<int>(k), {}, &record); st == kSuccess;
           st = b.get(kGetNext, static_cast<int>(k), b.key_text(2), &record)) {
        order += record[0];
      }
      EXPECT_EQ(order, c.orders[k]) << "key " << k;
    }
    // Stat gives back each segment's ACS number and each ACS in order of number.
    std::vector<std::uint8_t> stat(kStatDataLength);
    ASSERT_EQ(b.op(kStat, stat.data(), kStatDataLength), kSuccess);
    // Must hold before the comparison, since the buffer is cut to this length and then compared
    // with the description byte by byte.
    ASSERT_EQ(b.length, spec.size());
    stat.resize(b.length);
    stat[6] = 0;  // the counts
    // Clears the low byte of the unique count in each segment's block of 16 bytes, which is enough
    // for counts this small. The bound stops before the ACS tables at the end, whose bytes must
    // come back unchanged.
    for (std::size_t at = 16; at < spec.size() - 265 * c.acs.size(); at += 16) stat[at + 6] = 0;
    EXPECT_EQ(stat, spec);
  }
}

// Values that differ only where the key type does not look are one value.
struct SameCase {
  // Unlike in OrderCase, the segment's position is already that in the record: 3, after a tag of
  // two bytes.
  const char* name;
  Seg segment;
  std::string stored, asked;
};

// Each pair differs in its bytes but not for the key: in letter case, after the zero byte, beyond
// the two characters that the length byte counts, or in the sign bit of a zero.
const SameCase kSameCases[] = {
    {"case-insensitive", {3, 5, kCaseInsensitive}, "Hello", "hELLO"},
    {"zstring after the end",
     {3, 5, 0, kZString},
     bytes({'a', 'b', 0, 'x', 'y'}),
     bytes({'a', 'b', 0, 0, 0})},
    {"lstring after the end",
     {3, 5, 0, kLString},
     bytes({2, 'a', 'b', 'x', 'y'}),
     bytes({2, 'a', 'b', 'q', 'q'})},
    {"negative zero", {3, 4, 0, kFloat}, f32(-0.0f), f32(0.0f)},
};

void PrintTo(const SameCase& c, std::ostream* os) {
  *os << c.name;
}

class SameValue : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameValue, IsFoundByEitherFormAndRefusedTwiceOnAUniqueKey) {
  const SameCase& c = GetParam();
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("SAME.DAT");
  // The key has no kDuplicates flag and so is unique, which is what makes the second insert fail.
  ASSERT_EQ(test::create(e, path, test::file_spec(7, {{c.segment}})), kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  std::string stored = c.stored, asked = c.asked;
  // Brings the value to the five bytes that follow the tag. For the float of four bytes the fifth
  // is a blank outside the key.
  stored.resize(5, ' ');
  asked.resize(5, ' ');
  ASSERT_EQ(b.insert("#1" + stored), kSuccess);
  EXPECT_EQ(b.insert("#2" + asked), kDuplicateKey);
  std::string record;
  ASSERT_EQ(b.get(kGetEqual, 0, asked, &record), kSuccess);
  EXPECT_EQ(record, "#1" + stored);
  EXPECT_EQ(b.key_text(c.segment.length),
            stored.substr(0, c.segment.length));  // the key area gets the stored value
}

INSTANTIATE_TEST_SUITE_P(Types, SameValue, ::testing::ValuesIn(kSameCases),
                         [](const ::testing::TestParamInfo<SameCase>& p) {
                           std::string name = p.param.name;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(Duplicates, ComeBackInInsertionOrderAndAnUpdatedOneGoesLast) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("DUPS.DAT");
  // 0: tag (unique); 1: group letter (duplicates, modifiable)
  ASSERT_EQ(
      test::create(e, path, test::file_spec(4, {{{1, 2}}, {{3, 2, kDuplicates | kModifiable}}})),
      kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  for (std::string tag : {"01", "02", "03", "04", "05"}) {
    // 03 goes into the other group from the middle, so that key order and insertion order differ.
    ASSERT_EQ(b.insert(tag + (tag == "03" ? "BB" : "AA")), kSuccess);
  }
  auto walk = [&](int first, int next) {
    std::string order, record;
    for (std::int16_t s = b.get(first, 1, {}, &record); s == kSuccess;
         s = b.get(next, 1, b.key_text(2), &record)) {
      order += record.substr(0, 2) + " ";
    }
    return order;
  };
  EXPECT_EQ(walk(kGetFirst, kGetNext), "01 02 04 05 03 ");
  // The exact mirror of the forward walk: duplicates too come back newest first.
  EXPECT_EQ(walk(kGetLast, kGetPrevious), "03 05 04 02 01 ");
  std::string record;
  ASSERT_EQ(b.get(kGetEqual, 1, "AA", &record), kSuccess);
  EXPECT_EQ(record, "01AA");  // the first of its duplicates
  ASSERT_EQ(b.get(kGetLessOrEqual, 1, "AA", &record), kSuccess);
  EXPECT_EQ(record, "05AA");  // the last of them
  ASSERT_EQ(b.get(kGetGreater, 1, "AA", &record), kSuccess);
  EXPECT_EQ(record, "03BB");
  // 02 leaves AA and comes back: it is now the newest of the AAs.
  ASSERT_EQ(b.get(kGetEqual, 0, "02", &record), kSuccess);
  // Update acts on the record just read by its tag. It stays the current record after the first
  // update, so the second needs no get.
  ASSERT_EQ(b.update("02BB"), kSuccess);
  ASSERT_EQ(b.update("02AA"), kSuccess);
  EXPECT_EQ(walk(kGetFirst, kGetNext), "01 04 05 02 03 ");

  std::uint8_t stat[kStatDataLength];
  ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
  // The header and the block of key 0 take 16 bytes each, and the count lies 6 bytes into the
  // block of key 1.
  EXPECT_EQ(stat[16 + 16 + 6], 2);  // unique values of key 1: AA and BB
}

TEST(NullKeys, AreLeftOutOfTheirIndexOnly) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("NULL.DAT");
  // key 0: tag; key 1: null when all blank; key 2: two segments, null when either is '*'
  ASSERT_EQ(test::create(e, path,
                         test::file_spec(6, {{{1, 2}},
                                             {{3, 2, kNullAll | kDuplicates | kModifiable, 0, ' '}},
                                             {{5, 1, kNullAny | kDuplicates, 0, '*'},
                                              {6, 1, kNullAny | kDuplicates, 0, '*'}}})),
            kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  ASSERT_EQ(b.insert("01  ab"), kSuccess);
  ASSERT_EQ(b.insert("02X *b"), kSuccess);
  // Key 1 is " Y": one blank is not enough for kNullAll, so the record stays in that index, while
  // the '*' in its second segment takes it out of key 2.
  ASSERT_EQ(b.insert("03 Ya*"), kSuccess);
  ASSERT_EQ(b.insert("04  ab"), kSuccess);
  auto walk = [&](int key) {
    std::string order, record;
    for (std::int16_t s = b.get(kGetFirst, key, {}, &record); s == kSuccess;
         s = b.get(kGetNext, key, b.key_text(2), &record)) {
      order += record.substr(0, 2) + " ";
    }
    return order;
  };
  EXPECT_EQ(walk(1), "03 02 ");  // " Y" < "X " in byte order; 01 and 04 are null
  EXPECT_EQ(walk(2), "01 04 ");  // any '*' makes the key null
  // 01 and 04 hold blanks here, but a null key has no entry to find.
  EXPECT_EQ(b.get(kGetEqual, 1, "  "), kKeyNotFound);
  // A record that leaves the null value enters the index, and leaves it again.
  ASSERT_EQ(b.get(kGetEqual, 0, "01"), kSuccess);
  ASSERT_EQ(b.update("01AAab"), kSuccess);
  EXPECT_EQ(walk(1), "03 01 02 ");  // " Y" < "AA" < "X "
  // The walk has moved the current record, so 01 must be read again before it is updated.
  ASSERT_EQ(b.get(kGetEqual, 0, "01"), kSuccess);
  ASSERT_EQ(b.update("01  ab"), kSuccess);
  EXPECT_EQ(walk(1), "03 02 ");
  std::uint8_t stat[kStatDataLength];
  ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
  // A record counts even when some of its keys are null.
  EXPECT_EQ(stat[6], 4);            // records
  EXPECT_EQ(stat[16 + 16 + 6], 2);  // unique values of key 1
  // Key 2 holds 01 and 04, both with "ab": two entries, one value.
  EXPECT_EQ(stat[16 + 32 + 6], 1);  // of key 2 (first segment)
}

}  // namespace
}  // namespace recman
