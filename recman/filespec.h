// The description of a record-manager file: its file specification, keys and their
// segments, and its alternate collating sequences, read from Create data and written as
// Stat data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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
  int acs = -1;              // index in FileSpec::acs of the ACS it collates by; -1: none
};

// An alternate collating sequence as Create takes it: 0xAC, an 8-byte name, the table.
struct Acs {
  std::uint8_t number = 0;  // the ACS number that key segments name it by
  std::array<std::uint8_t, 265> bytes{};
  const std::uint8_t* table() const { return bytes.data() + 9; }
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
  std::uint8_t file_version = 0;  // byte 5: 0, or the version the caller asked for (0x60...)
  std::uint16_t file_flags = 0;
  std::uint16_t reserved = 0;  // bytes 12-13 as given
  std::uint16_t preallocation = 0;
  std::vector<Key> keys;
  std::vector<Acs> acs;  // in order of number; only those that some key segment uses
  bool one_acs = false;  // a file of layout 1: its one ACS serves every alternate segment
  bool variable() const { return file_flags & 0x0001; }
  bool truncate_blanks() const { return file_flags & 0x0002; }
  int segment_count() const;
};

// The key value (segments side by side, as in the key area) taken from a record.
std::string key_value(const Key& key, const std::uint8_t* record);
// The same written to out (key.length bytes).
void put_key_value(const Key& key, const std::uint8_t* record, std::uint8_t* out);

// The versions Create accepts at byte 5 of the file specification (0: the engine's own).
bool known_file_version(std::uint8_t version);

// Reads and checks Create data; 0, or the status that refuses it (22 short data,
// 24 page size, 26 number of keys or unknown file version, 27 key position, 28 record
// length, 29 key length, 45 key flags, 48 collating sequence, 49 key type). The ACS
// follow the key segments, one per ACS number that an alternate segment names, in order
// of number; a description whose Stat data would not fit kStatDataLength bytes (more than
// one ACS with many segments) is refused with 48.
std::int16_t parse_file_spec(const std::uint8_t* data, std::size_t length, FileSpec* spec);

// Checks a description as parse_file_spec does (used on what a file says of itself) and
// gives each alternate segment its ACS.
std::int16_t check_file_spec(FileSpec* spec);

// The length of the Stat data of a file: the specifications and the ACS.
std::size_t stat_data_length(const FileSpec& spec);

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
