// The description of a record-manager file: its file specification, keys and their
// segments, and the alternate collating sequence, read from Create data and written as
// Stat data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace recman {

struct Segment {
  std::uint16_t position = 0;  // 1-based offset in the record
  std::uint16_t length = 0;
  std::uint16_t flags = 0;    // as given to Create
  std::uint8_t ext_type = 0;  // byte 10 as given
  std::uint8_t null_value = 0;
  std::uint16_t reserved = 0;  // bytes 12-13 as given
  std::uint8_t manual_key = 0;
  std::uint8_t acs_number = 0;
  std::uint8_t type = 0;     // the type that orders it: ext_type, or string / unsigned binary
  std::uint16_t offset = 0;  // where the segment starts in the key value
};

struct Key {
  std::vector<Segment> segments;
  std::uint16_t flags = 0;   // the first segment's flags
  std::uint16_t length = 0;  // sum of the segments' lengths
  bool duplicates() const { return flags & 0x001; }
  bool modifiable() const { return flags & 0x002; }
  bool null_all() const { return flags & 0x008; }
  bool null_any() const { return flags & 0x200; }
  bool autoincrement() const { return segments.size() == 1 && segments[0].type == 15; }
};

struct FileSpec {
  std::uint16_t record_length = 0;  // the fixed part
  std::uint16_t page_size = 0;
  std::uint16_t file_flags = 0;
  std::uint16_t reserved = 0;  // bytes 12-13 as given
  std::uint16_t preallocation = 0;
  std::vector<Key> keys;
  bool has_acs = false;
  std::array<std::uint8_t, 265> acs{};  // 0xAC, 8-byte name, 256-byte table
  bool variable() const { return file_flags & 0x0001; }
  bool truncate_blanks() const { return file_flags & 0x0002; }
  int segment_count() const;
  const std::uint8_t* acs_table() const { return acs.data() + 9; }
};

// Reads and checks Create data; 0, or the status that refuses it (22 short data,
// 24 page size, 26 number of keys, 27 key position, 28 record length, 29 key length,
// 45 key flags, 48 collating sequence, 49 key type).
std::int16_t parse_file_spec(const std::uint8_t* data, std::size_t length, FileSpec* spec);

// Checks a description as parse_file_spec does (used on what a file says of itself).
std::int16_t check_file_spec(FileSpec* spec);

// The Stat data of a file with these counts (unique values by key number).
std::vector<std::uint8_t> stat_data(const FileSpec& spec, std::uint32_t records,
                                    const std::vector<std::uint32_t>& unique_counts);

// Little-endian access to byte-exact data.
inline std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace recman
