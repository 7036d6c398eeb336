// Dates and times in DOS packed form, their text forms, and day numbers since
// 1 January 1980. Text results live in a static buffer of each function.
#pragma once

#include <cstdint>

std::uint16_t packed_today();   // (year - 1980) << 9 | month << 5 | day
std::uint16_t today_weekday();  // 0 Sunday .. 6 Saturday
std::uint16_t packed_now();     // hours << 11 | minutes << 5 | seconds / 2

const char* date_text(std::uint16_t packed_date);  // "MM/DD/YY"; "" for 0
const char* time_text(std::uint16_t packed_time);  // "HH:MM:SS"
// "DD-MON-YY"; a month field outside 1-12 shows as "???".
const char* date_dmy_text(std::uint16_t packed_date);

// "M/D/Y" or "M/D" (the current year), read as sscanf reads "%d/%d/%d"; years below 80
// are the 2000s. Fields are not range-checked. 0xFFFF when unreadable.
std::uint16_t text_to_date(const char* text);
// "H:M:S" or "H:M", read as sscanf reads "%d:%d:%d". 0xFFFF when unreadable.
std::uint16_t text_to_time(const char* text);

// Days since 1 January 1980 (day 0); every year divisible by four is a leap year. A month
// field outside 1-12 counts no days before it.
std::uint16_t date_to_days(std::uint16_t packed_date);
// The inverse of date_to_days, right up to 31 December 2107 (day 46751).
std::uint16_t days_to_date(std::uint16_t day_number);
