// The log's formatter against con_printf's conversion rules.

#include "fatal/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string format(const char* f, ...) {
  va_list args;
  va_start(args, f);
  std::string s = format_log_text(f, args);
  va_end(args);
  return s;
}

TEST(LogText, NumbersAsTheConsoleWritesThem) {
  EXPECT_EQ(format("%d|%d|%d", 0, -32768, 32767), "0|-32768|32767");
  EXPECT_EQ(format("%d", 65535), "-1");  // taken as 16 bits
  EXPECT_EQ(format("%u|%u", 65535, 70000), "65535|4464");
  EXPECT_EQ(format("%x|%X|%x", 255, 0xBEEF, 0), "FF|BEEF|0");
  EXPECT_EQ(format("[%5d][%-5d][%05d]", 42, 42, 42), "[   42][42   ][00042]");
  EXPECT_EQ(format("%05d", -12), "00-12");
  EXPECT_EQ(format("%-05d|", -12), "-12  |");
}

TEST(LogText, TextsWithWidthAndPrecision) {
  EXPECT_EQ(format("%.3s|%6.3s|%-6.3s|%.0s", "abcdef", "abcdef", "abcdef", "abcdef"),
            "abc|   abc|abc   |abcdef");
  EXPECT_EQ(format("%8.5s|", "abc"), "     abc|");
  EXPECT_EQ(format("%2s", "abcdef"), "abcdef");  // never cut by a width
  EXPECT_EQ(format("%c%c|%3c|", 'A', 0, 0), "A|   |");
}

TEST(LogText, PercentsThatStartNoConversion) {
  EXPECT_EQ(format("100%%"), "100%");
  EXPECT_EQ(format("%q"), "q");
  EXPECT_EQ(format("%5q"), "q");
  EXPECT_EQ(format("end %12"), "end %12");
  EXPECT_EQ(format("%5-d", 7), "%5-d");
  EXPECT_EQ(format("%--d", 7), "%--d");
  EXPECT_EQ(format("%"), "%");
  EXPECT_EQ(format("a\nb\r\x1B"), "a\nb\r\x1B");
}

// The number wraps in 8 bits (300 is 44, 256 is 0 and so sets zero fill), and a text is
// measured whole, as on the screen.
TEST(LogText, LongWidthsAndTextsAsOnTheScreen) {
  const std::string long_text = std::string(255, 'a') + "bcd";
  EXPECT_EQ(format("[%300d]", 42), "[" + std::string(42, ' ') + "42]");
  EXPECT_EQ(format("[%2563d]", 42), "[" + std::string(1, '0') + "42]");
  EXPECT_EQ(format("%.3s|", long_text.c_str()), "aaa|");
  EXPECT_EQ(format("%5s", long_text.c_str()), long_text);
  EXPECT_EQ(format("%.300s", long_text.c_str()), long_text.substr(0, 44));
}

}  // namespace
