// Directory search, one matching entry per call, with the DOS find record: the caller
// owns the record and the search state travels in its reserved part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The 43-byte DOS find record. Multi-byte fields are little-endian; use the accessors.
struct FindRecord {
  std::uint8_t bytes[43];
};

inline constexpr int kFindReserved = 0;    // 21 bytes of search state
inline constexpr int kFindAttribute = 21;  // 1 byte
inline constexpr int kFindTime = 22;       // 16 bits, DOS packed time
inline constexpr int kFindDate = 24;       // 16 bits, DOS packed date
inline constexpr int kFindSize = 26;       // 32 bits
inline constexpr int kFindName = 30;       // 13 bytes, 8.3 name, zero-terminated

std::uint32_t find_size(const FindRecord& record);
const char* find_name(const FindRecord& record);

// Starts a search for pattern (a DOS path whose last part may hold * and ?) with the DOS
// attribute mask; 0 finds ordinary files only. 1 with the record filled, else 0.
std::int16_t dir_first(FindRecord* record, const char* pattern, std::uint16_t attributes);

// How many ordinary files of directory (a DOS path) every search passes over because
// their names are not DOS names. Names that begin with a dot (hidden files on Linux) are
// not counted; 0 when the directory cannot be read. names, when given, gets them all,
// sorted.
std::int32_t dir_passed_over(const char* directory, std::vector<std::string>* names = nullptr);

// How many entries the search of the record has still to give (found by dir_first and
// not yet given by dir_next); 0 when the search has ended.
std::int32_t dir_remaining(const FindRecord& record);

// The next entry of the search begun by dir_first; 0 once there is none, and after.
std::int16_t dir_next(FindRecord* record);

// Test seam: the number of names a search reads into memory at a time (0: the default,
// 16,384).
void dir_search_set_window(std::size_t names);
