// The unformatted sequential file of `recman save` and `recman load`: for each record
// its length in ASCII decimal, a comma, the record's bytes, CR LF; the file ends with one
// Ctrl-Z. On reading, a blank may stand for the comma and the Ctrl-Z may be missing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace recman_tools {

inline constexpr char kEndOfFile = 0x1A;  // Ctrl-Z

// Writes one record; false when the stream fails.
bool write_record(std::FILE* out, const std::uint8_t* bytes, std::size_t length);
// Writes the closing Ctrl-Z; false when the stream fails.
bool write_end(std::FILE* out);

enum class ReadResult { kRecord, kEnd, kError };

struct SequentialReader {
  std::FILE* in = nullptr;
  long record = 0;  // number of records read so far
  long offset = 0;  // byte offset in the file, for messages
};

// Reads the next record into bytes. kEnd at Ctrl-Z or at the end of the file; kError with
// a message naming the record and the offset when the file is not in the format.
ReadResult read_record(SequentialReader& reader, std::vector<std::uint8_t>& bytes,
                       std::string& error);

}  // namespace recman_tools
