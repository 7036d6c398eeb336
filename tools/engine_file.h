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
  std::uint16_t record_length = 0;  // the fixed part of variable-length records
  std::uint8_t version = 0;         // the file version byte
  std::uint16_t page_size = 0;
  std::uint16_t key_count = 0;
  std::uint32_t records = 0;
  std::uint16_t file_flags = 0;
  std::uint16_t unused_pages = 0;
  std::vector<SegmentStat> segments;
  // The alternate collating sequences (265 bytes each: 0xAC, an 8-byte name, the table),
  // one per ACS number that a segment uses, in the order of the numbers.
  std::vector<std::vector<std::uint8_t>> acs;
  std::vector<std::uint8_t> raw;  // the Stat data as the engine gave it
  // The segments of key k, as indexes into segments.
  std::vector<std::size_t> key_segments(int key) const;
  // The index into acs of the sequence a segment collates by; -1 when it uses none.
  int acs_index(const SegmentStat& segment) const;
  bool variable() const { return file_flags & recman::kVariableLength; }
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
// Reads Stat data (or Create data, whose counts are zero) of length bytes, 16 or more.
void parse_stat_data(const std::uint8_t* data, std::size_t length, FileStat& stat);

// Begin Transaction; false with a message when it fails.
bool begin_transaction(EngineFile& file, std::string& error);
// With commit, End Transaction: true when it succeeds, else false with a message. Without,
// Abort Transaction: false, error kept as it is.
bool end_transaction(EngineFile& file, bool commit, std::string& error);

// Empty when a record of length bytes fits the file's record length; else why not, for
// the end of a sentence ("1300 bytes long, more than the record length 338").
std::string length_refusal(const FileStat& stat, std::size_t length);

// Creates a file from a Create data block; replace says whether an existing file goes.
bool create_file(recman::Engine& engine, const std::string& path, std::vector<std::uint8_t>& data,
                 bool replace, std::string& error);

}  // namespace recman_tools
