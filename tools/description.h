// Description files for `recman create`: keyword=value elements that give a file's record
// length, flags and page size, then each key segment in order. Parsed into the Create
// data block of the record manager (file specification, key segment specifications, the
// ACS files). An alternate segment collates by the ACS file its name= gives, or without
// name= by the one named last; each file named gets the next ACS number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recman/recman.h"

namespace recman_tools {

// One key segment as the description gives it.
struct SegmentDescription {
  std::uint16_t position = 0;  // 1-based
  std::uint16_t length = 0;
  std::uint16_t flags = 0;         // key flags (0x001 duplicates ... 0x400 case-insensitive)
  std::uint8_t extended_type = 0;  // valid when flags has 0x100
  std::uint8_t null_value = 0;
  std::uint8_t acs_number = 0;  // of an alternate segment: its ACS file in acs_files
  int line = 0;                 // line of the segment's position= element, for messages
};

struct FileDescription {
  std::uint16_t record_length = 0;
  std::uint16_t page_size = 0;
  std::uint16_t key_count = 0;
  std::uint16_t file_flags = 0;
  std::vector<SegmentDescription> segments;
  // The ACS files that name= gives, by ACS number: in the order they are first named.
  std::vector<std::string> acs_files;
};

struct DescriptionError {
  int line = 0;
  std::string message;
};

// Parses a description. On failure returns false and fills error with the line (1-based)
// of the offending element and what is wrong with it.
bool parse_description(std::string_view text, FileDescription& description,
                       DescriptionError& error);

// The Create data block: file specification, one specification per segment, then the
// ACS of each ACS number in order (recman::kAcsSize bytes each: 0xAC, an 8-byte name, the
// 256-byte table, given whole), one for each of description.acs_files.
std::vector<std::uint8_t> create_data(const FileDescription& description,
                                      const std::vector<std::vector<std::uint8_t>>& acs);

}  // namespace recman_tools
