// Packed DOS dates and times, their text forms and day numbers.
#include "util/datetime.h"

#include <cstdio>

#include "platform/clock.h"

namespace {

const char kMonthNames[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const std::uint16_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

char date_buffer[9];
char time_buffer[9];
char date_dmy_buffer[10];

int year_field(std::uint16_t date) {
  return (date >> 9) & 0x7F;
}
int month_field(std::uint16_t date) {
  return (date >> 5) & 0x0F;
}
int day_field(std::uint16_t date) {
  return date & 0x1F;
}

int two_digit_year(std::uint16_t date) {
  return (year_field(date) + 1980) % 100;
}

// Packing is done in 16 bits on purpose: a field too large for its bits runs into the
// next one, as the unchecked text readers expect.
std::uint16_t pack(int high, int high_shift, int mid, int low) {
  auto h = static_cast<std::uint16_t>(static_cast<std::uint16_t>(high) << high_shift);
  auto m = static_cast<std::uint16_t>(static_cast<std::uint16_t>(mid) << 5);
  return static_cast<std::uint16_t>(h + m + static_cast<std::uint16_t>(low));
}

bool is_white(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads up to count integers separated by sep, as sscanf("%d<sep>%d...") does: white
// space may precede each number, a sign is allowed, and the separator must follow the
// number directly. Numbers are 16-bit like the int of the original, and wrap. Returns how
// many were read.
int scan_numbers(const char* text, char sep, int count, int* out) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (*p != sep) return i;
      ++p;
    }
    while (is_white(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (*p < '0' || *p > '9') return i;
    std::uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
    }
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    out[i] = static_cast<std::int16_t>(value);
  }
  return count;
}

}  // namespace

std::uint16_t packed_today() {
  platform::DosDate d = platform::clock().today();
  return pack(d.year - 1980, 9, d.month, d.day);
}

std::uint16_t today_weekday() {
  return platform::clock().today().weekday;
}

std::uint16_t packed_now() {
  platform::DosTime t = platform::clock().now();
  return pack(t.hour, 11, t.minute, t.second / 2);
}

const char* date_text(std::uint16_t packed_date) {
  if (packed_date == 0) return "";
  std::snprintf(date_buffer, sizeof date_buffer, "%02d/%02d/%02d", month_field(packed_date),
                day_field(packed_date), two_digit_year(packed_date));
  return date_buffer;
}

const char* time_text(std::uint16_t packed_time) {
  std::snprintf(time_buffer, sizeof time_buffer, "%02d:%02d:%02d", (packed_time >> 11) & 0x1F,
                (packed_time >> 5) & 0x3F, (packed_time & 0x1F) * 2);
  return time_buffer;
}

const char* date_dmy_text(std::uint16_t packed_date) {
  int month = month_field(packed_date);
  // A month field outside 1-12 has no name; "???" keeps the text its usual width.
  const char* name = (month >= 1 && month <= 12) ? kMonthNames[month - 1] : "???";
  std::snprintf(date_dmy_buffer, sizeof date_dmy_buffer, "%02d-%s-%02d", day_field(packed_date),
                name, two_digit_year(packed_date));
  return date_dmy_buffer;
}

std::uint16_t text_to_date(const char* text) {
  int n[3] = {0, 0, 0};
  if (scan_numbers(text, '/', 3, n) < 3) {
    n[2] = two_digit_year(packed_today());
    if (scan_numbers(text, '/', 2, n) < 2) return 0xFFFF;
  }
  // Two-digit years: 80-99 are the 1900s, everything below 80 (negative too) the 2000s.
  int year = n[2] < 80 ? 2000 + n[2] : 1900 + n[2];
  return pack(year - 1980, 9, n[0], n[1]);
}

std::uint16_t text_to_time(const char* text) {
  int n[3] = {0, 0, 0};
  if (scan_numbers(text, ':', 3, n) < 3) {
    n[2] = 0;
    if (scan_numbers(text, ':', 2, n) < 2) return 0xFFFF;
  }
  return pack(n[0], 11, n[1], n[2] >> 1);
}

std::uint16_t date_to_days(std::uint16_t packed_date) {
  int y = year_field(packed_date);
  int m = month_field(packed_date);
  int d = day_field(packed_date);
  // A month field outside 1-12 counts no days before it.
  int before = (m >= 1 && m <= 12) ? kDaysBeforeMonth[m - 1] : 0;
  int leap_day = (m > 2 && y % 4 == 0) ? 1 : 0;
  return static_cast<std::uint16_t>(365 * y + (y + 3) / 4 + before + leap_day + d - 1);
}

std::uint16_t days_to_date(std::uint16_t day_number) {
  // Wider than 16 bits, so the count stays right past 2068 (day 32507), where 16-bit
  // signed comparisons would overflow; below that the result is the same.
  int n = day_number;
  int year = 1980;
  int days_before_year = 0;
  int year_length = 366;
  while (days_before_year + year_length <= n) {
    days_before_year += year_length;
    ++year;
    year_length = (year % 4 == 0) ? 366 : 365;
  }
  bool leap = (year % 4 == 0);
  int day_of_year = n - days_before_year;
  int month = 1;
  int days_before_month = 0;
  while (month < 12) {
    int next = kDaysBeforeMonth[month] + ((leap && month >= 2) ? 1 : 0);
    if (day_of_year < next) break;
    days_before_month = next;
    ++month;
  }
  return pack(year - 1980, 9, month, day_of_year - days_before_month + 1);
}
