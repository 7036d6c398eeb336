#include "util/datetime.h"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

constexpr std::uint16_t date(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t time_of_day(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

// Installs a fixed clock for the life of the test.
class DateTime : public ::testing::Test {
 protected:
  DateTime() : clock_({2026, 7, 15, 3}, {13, 45, 37, 99}) { platform::set_clock(&clock_); }
  ~DateTime() override { platform::set_clock(nullptr); }
  platform::FixedClock clock_;
};

TEST_F(DateTime, TodayAndNowComeFromTheClock) {
  clock_.set({1993, 3, 1, 1}, {13, 45, 37, 99});
  EXPECT_EQ(packed_today(), date(1993, 3, 1));
  EXPECT_EQ(today_weekday(), 1);
  EXPECT_EQ(packed_now(), time_of_day(13, 45, 36));  // odd seconds and hundredths dropped
  EXPECT_STREQ(time_text(packed_now()), "13:45:36");
  clock_.set({2107, 12, 31, 6}, {23, 59, 59, 0});
  EXPECT_EQ(packed_today(), 0xFF9F);
  EXPECT_EQ(packed_now(), 0xBF7D);
}

TEST_F(DateTime, TextForms) {
  struct Case {
    std::uint16_t date;
    const char* mdy;
    const char* dmy;
  };
  const Case cases[] = {
      {date(1993, 3, 1), "03/01/93", "01-MAR-93"},
      {date(1980, 1, 1), "01/01/80", "01-JAN-80"},
      {date(2000, 12, 31), "12/31/00", "31-DEC-00"},
      {date(2068, 2, 29), "02/29/68", "29-FEB-68"},
      {0, "", "00-\?\?\?-80"},  // only the month/day/year form treats 0 as "no date"
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(date_text(c.date), c.mdy) << c.date;
    EXPECT_STREQ(date_dmy_text(c.date), c.dmy) << c.date;
  }
  EXPECT_STREQ(time_text(time_of_day(9, 5, 0)), "09:05:00");
  EXPECT_STREQ(time_text(time_of_day(23, 59, 59)), "23:59:58");
}

TEST_F(DateTime, EachTextFunctionHasItsOwnBuffer) {
  const char* d = date_text(date(1993, 3, 1));
  const char* t = time_text(time_of_day(13, 45, 36));
  const char* dmy = date_dmy_text(date(1994, 4, 2));
  EXPECT_STREQ(d, "03/01/93");
  EXPECT_STREQ(t, "13:45:36");
  EXPECT_STREQ(dmy, "02-APR-94");
  // The empty text for date 0 is not the buffer, so the last date text survives.
  EXPECT_STREQ(date_text(0), "");
  EXPECT_STREQ(d, "03/01/93");
  // A second call of the same function reuses its buffer.
  EXPECT_EQ(date_text(date(1999, 9, 9)), d);
  EXPECT_STREQ(d, "09/09/99");
}

TEST_F(DateTime, TextToDate) {
  struct Case {
    const char* text;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"12/25/93", date(1993, 12, 25)},
      {"1/2/79", date(2079, 1, 2)},
      {"1/2/80", date(1980, 1, 2)},
      {"1/2/3", date(2003, 1, 2)},
      {"1/2/-5", date(1995, 1, 2)},  // negative years are below 80 too
      {" 12/ 25/\t93", date(1993, 12, 25)},
      {"+12/+25/+93 and more", date(1993, 12, 25)},
      {"7/4", date(2026, 7, 4)},  // the current year of the clock
      {"7/4/", date(2026, 7, 4)},
      {"7/4/x", date(2026, 7, 4)},
      {"7", 0xFFFF},
      {"", 0xFFFF},
      {"x/1/93", 0xFFFF},
      {"7 /4/93", 0xFFFF},  // the separator must follow the number directly
      {"7/ x", 0xFFFF},
      // No range tests: month 13 and day 32 run into the next field.
      {"13/32/93", static_cast<std::uint16_t>((13 << 9) + (13 << 5) + 32)},
      // A four-digit year is not recognised: 1900 + 1993, cut to 16 bits.
      {"12/25/1993", static_cast<std::uint16_t>(((1900 + 1993 - 1980) << 9) + (12 << 5) + 25)},
  };
  for (const Case& c : cases) EXPECT_EQ(text_to_date(c.text), c.expected) << '"' << c.text << '"';

  clock_.set({1999, 1, 1, 5}, {0, 0, 0, 0});
  EXPECT_EQ(text_to_date("7/4"), date(1999, 7, 4));
}

TEST_F(DateTime, TextToTime) {
  struct Case {
    const char* text;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"9:30", time_of_day(9, 30, 0)},
      {"13:45:37", time_of_day(13, 45, 36)},
      {" 9: 30: 10", time_of_day(9, 30, 10)},
      {"9", 0xFFFF},
      {"", 0xFFFF},
      {"9.30", 0xFFFF},
      // Seconds are halved arithmetically: -1 becomes -1 and borrows from the minutes.
      {"9:30:-1", static_cast<std::uint16_t>(time_of_day(9, 30, 0) - 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(text_to_time(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_STREQ(time_text(text_to_time("9:30")), "09:30:00");
}

TEST(DayNumbers, KnownDays) {
  struct Case {
    std::uint16_t date;
    std::uint16_t days;
  };
  const Case cases[] = {
      {date(1980, 1, 1), 0},    {date(1980, 2, 29), 59},     {date(1980, 3, 1), 60},
      {date(1981, 1, 1), 366},  {date(1993, 12, 31), 5113},  {date(2000, 2, 29), 7364},
      {date(2000, 3, 1), 7365}, {date(2068, 12, 31), 32507}, {date(2107, 12, 31), 46751},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(date_to_days(c.date), c.days) << date_text(c.date);
    EXPECT_EQ(days_to_date(c.days), c.date) << c.days;
  }
}

TEST(DayNumbers, DaysToDateAgreesWithTheCalendarAndInvertsDateToDays) {
  using namespace std::chrono;
  const sys_days epoch = sys_days(year{1980} / January / 1);
  // 2100 is the first year where the no-century leap rule and the calendar part.
  const int last = static_cast<int>((sys_days(year{2099} / December / 31) - epoch).count());
  for (int n = 0; n <= last; ++n) {
    year_month_day ymd(epoch + days(n));
    std::uint16_t expected =
        date(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
             static_cast<int>(unsigned(ymd.day())));
    std::uint16_t got = days_to_date(static_cast<std::uint16_t>(n));
    ASSERT_EQ(got, expected) << "day " << n;
    ASSERT_EQ(date_to_days(got), n) << "day " << n;
  }
}

TEST(DayNumbers, NoCenturyRuleFor2100) {
  EXPECT_EQ(days_to_date(date_to_days(date(2100, 2, 28)) + 1), date(2100, 2, 29));
  EXPECT_EQ(date_to_days(date(2100, 3, 1)) - date_to_days(date(2100, 2, 28)), 2);
}

}  // namespace
