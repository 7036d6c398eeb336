// Dates and times in DOS packed form, their text forms, and day numbers since
// 1 January 1980. Text results live in a static buffer of each function.
#pragma once

#include <cstdint>

std::uint16_t packed_today();   // (year - 1980) << 9 | month << 5 | day
std::uint16_t today_weekday();  // 0 Sunday .. 6 Saturday
std::uint16_t packed_now();     // hours << 11 | minutes << 5 | seconds / 2

const char* date_text(std::uint16_t packed_date);      // "MM/DD/YY"; "" for 0
const char* time_text(std::uint16_t packed_time);      // "HH:MM:SS"
const char* date_dmy_text(std::uint16_t packed_date);  // "DD-MON-YY"

std::uint16_t text_to_date(const char* text);  // 0xFFFF when unreadable
std::uint16_t text_to_time(const char* text);  // 0xFFFF when unreadable

std::uint16_t date_to_days(std::uint16_t packed_date);
std::uint16_t days_to_date(std::uint16_t day_number);
