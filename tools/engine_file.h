// A record-manager file as the utility holds it: the engine, the position block and the
// name for messages, with the Stat data read into plain fields. Every failure comes back
// as a message that names the file, the operation and the status in words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recman/recman.h"

namespace recman_tools {

inline constexpr std::uint16_t kMaxRecord = 65535;  // the data length is 16 bits
inline constexpr std::uint8_t kKeyArea = 255;

struct SegmentStat {
  std::uint16_t position = 0;
  std::uint16_t length = 0;
  std::uint16_t flags = 0;
  std::uint32_t unique_values = 0;
  std::uint8_t extended_type = 0;
  std::uint8_t null_value = 0;
  std::uint8_t acs_number = 0;
};

struct FileStat {
  std::uint16_t record_length = 0;
  std::uint16_t page_size = 0;
  std::uint16_t key_count = 0;
  std::uint32_t records = 0;
  std::uint16_t file_flags = 0;
  std::uint16_t unused_pages = 0;
  std::vector<SegmentStat> segments;
  std::vector<std::uint8_t> acs;  // the whole 265-byte ACS when the file has one
  // The segments of key k, as indexes into segments.
  std::vector<std::size_t> key_segments(int key) const;
};

struct EngineFile {
  recman::Engine* engine = nullptr;
  std::string name;
  std::uint8_t position[recman::kPositionBlockSize] = {};
  bool open = false;
};

// "FILE: OPERATION: status N (words)".
std::string status_message(const std::string& file, const char* operation, int status);

// Puts a path into a key area, zero-terminated. False with a message when the path holds
// a blank (the record manager ends a file name there) or does not fit.
bool name_to_key(const std::string& path, std::uint8_t (&key)[kKeyArea], std::string& error);

// Opens the file in the given mode (0 normal, -2 read-only).
bool open_file(EngineFile& file, recman::Engine& engine, const std::string& path, std::int8_t mode,
               std::string& error);
// Closes the file if it is open; false with a message when Close fails.
bool close_file(EngineFile& file, std::string& error);

bool stat_file(EngineFile& file, FileStat& stat, std::string& error);

// Creates a file from a Create data block; replace says whether an existing file goes.
bool create_file(recman::Engine& engine, const std::string& path, std::vector<std::uint8_t>& data,
                 bool replace, std::string& error);

}  // namespace recman_tools
