#include "util/text.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(LongToText, FormatsLikePercentLd) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {1234567, "1234567"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_STREQ(long_to_text(c.value), c.text) << c.value;
}

TEST(LongToText, MostNegativeValueFillsTheBufferExactly) {
  const char* t = long_to_text(INT32_MIN);
  EXPECT_EQ(std::strlen(t), 11u);
}

TEST(LongToText, FourResultsStayIntactAndTheFifthCallReusesTheFirstBuffer) {
  char* a = long_to_text(11);
  char* b = long_to_text(22);
  char* c = long_to_text(33);
  char* d = long_to_text(44);
  EXPECT_STREQ(a, "11");
  EXPECT_STREQ(b, "22");
  EXPECT_STREQ(c, "33");
  EXPECT_STREQ(d, "44");
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  char* e = long_to_text(55);
  EXPECT_EQ(e, a);
  EXPECT_STREQ(a, "55");
  EXPECT_STREQ(b, "22");
}

TEST(SameText, FoldsOnlyCapitalLetters) {
  struct Case {
    const char* a;
    const char* b;
    std::int16_t result;
  };
  const Case cases[] = {
      {"abc", "ABC", 1},     {"GtWnMe", "gtwnme", 1},
      {"abc", "abcd", 0},    {"abcd", "abc", 0},
      {"", "", 1},           {"", "a", 0},
      {"a", "", 0},          {"a[", "A{", 0},  // '[' and '{' are 0x20 apart but are not letters
      {"\x80", "\x87", 0},                     // C-cedilla capital and small in code page 437
      {"\x8e", "\x84", 0},                     // A-umlaut capital and small
      {"\xe9x", "\xe9X", 1},  // high bytes compared unchanged, letters still folded
      {"@", "`", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_text(c.a, c.b), c.result) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(StartsWith, ComparesThePrefixOnly) {
  struct Case {
    const char* prefix;
    const char* text;
    std::int16_t result;
  };
  const Case cases[] = {
      {"", "anything", 1},  {"", "", 1},    {"TO:", "to: someone", 1}, {"TO:", "To:", 1},
      {"TO:", "TO", 0},     {"TO:", "", 0}, {"FROM:", "From", 0},      {"Subject:", "Summary:", 0},
      {"abc", "ABCDEF", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(starts_with(c.prefix, c.text), c.result)
        << '"' << c.prefix << "\" in \"" << c.text << '"';
  }
}

TEST(StartsWith, ReadsNoBytePastTheEndOfAShortText) {
  // The text is the first two bytes of a buffer whose later bytes would match.
  char buf[] = {'t', 'o', 0, ':', 'x'};
  EXPECT_EQ(starts_with("TO:", buf), 0);
}

TEST(CopyField, FillsExactlySizeBytes) {
  struct Case {
    const char* source;
    std::int16_t size;
    std::string expected;  // the bytes the field holds afterwards, all 12 of them
  };
  const std::string untouched(12, '#');
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", 9, std::string("ABCDEFGH\0###", 12)},
      {"ABC", 9, std::string("ABC\0\0\0\0\0\0###", 12)},
      {"", 9, std::string("\0\0\0\0\0\0\0\0\0###", 12)},
      {"ABC", 1, std::string("\0###########", 12)},
      {"ABC", 0, untouched},
      {"ABC", -5, untouched},
      {"ABCDEFGH", 9, std::string("ABCDEFGH\0###", 12)},
  };
  for (const Case& c : cases) {
    char field[12];
    std::memset(field, '#', sizeof field);
    copy_field(field, c.source, c.size);
    EXPECT_EQ(std::string(field, sizeof field), c.expected)
        << '"' << c.source << "\" size " << c.size;
  }
}

TEST(CopyField, DoesNotReadTheSourcePastTheLimit) {
  // A source without terminating zero is safe when it is at least size - 1 bytes long.
  const char source[4] = {'W', 'X', 'Y', 'Z'};
  char field[5];
  copy_field(field, source, 5);
  EXPECT_EQ(std::string(field, 5), std::string("WXYZ\0", 5));
}

TEST(SkipBlanks, SkipsSpacesOnly) {
  const char* spaces = "    ";
  EXPECT_EQ(skip_blanks(spaces), spaces + 4);
  const char* tab = "\t x";
  EXPECT_EQ(skip_blanks(tab), tab);
  const char* empty = "";
  EXPECT_EQ(skip_blanks(empty), empty);
  const char* word = "  word ";
  EXPECT_EQ(skip_blanks(word), word + 2);
  char mutable_text[] = "  x";
  char* p = skip_blanks(mutable_text);
  EXPECT_EQ(p, mutable_text + 2);
}

}  // namespace
