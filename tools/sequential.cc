// Reader and writer of the unformatted sequential format.
#include "tools/sequential.h"

namespace recman_tools {

bool write_record(std::FILE* out, const std::uint8_t* bytes, std::size_t length) {
  if (std::fprintf(out, "%zu,", length) < 0) return false;
  // A length of 0 skips the write, so bytes may then be null.
  if (length > 0 && std::fwrite(bytes, 1, length, out) != length) return false;
  return std::fputs("\r\n", out) >= 0;
}

bool write_end(std::FILE* out) {
  return std::fputc(kEndOfFile, out) != EOF;
}

namespace {

int next(SequentialReader& r) {
  int c = std::fgetc(r.in);
  if (c != EOF) ++r.offset;
  return c;
}

// r.record counts finished records, so the one being read is one more. The offset is the number of
// bytes consumed, which makes the offending byte number 1 the first of the file.
ReadResult bad(SequentialReader& r, std::string& error, const std::string& what) {
  error = "record " + std::to_string(r.record + 1) + " (byte " + std::to_string(r.offset) +
          "): " + what;
  return ReadResult::kError;
}

}  // namespace

// Records are at most 65535 bytes long: the record manager's data length is 16 bits.
ReadResult read_record(SequentialReader& r, std::vector<std::uint8_t>& bytes, std::string& error) {
  int c = next(r);
  // Ctrl-Z ends the file only where a length would start; inside a record it is data.
  if (c == EOF || c == kEndOfFile) return ReadResult::kEnd;
  unsigned long length = 0;
  int digits = 0;
  while (c >= '0' && c <= '9') {
    length = length * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so length cannot overflow however many digits follow, and nothing
    // larger is allocated.
    if (length > 65535) return bad(r, error, "record length is over 65535");
    ++digits;
    c = next(r);
  }
  if (digits == 0) return bad(r, error, "expected the record length in decimal");
  if (c != ',' && c != ' ') return bad(r, error, "expected a comma after the record length");
  bytes.resize(length);
  std::size_t got = length > 0 ? std::fread(bytes.data(), 1, length, r.in) : 0;
  r.offset += static_cast<long>(got);
  if (got != length)
    return bad(r, error,
               "the file ends inside the record (" + std::to_string(length) + " bytes announced, " +
                   std::to_string(got) + " there)");
  // The second byte is read only if the first is a carriage return, so the offset in the message
  // points at the first wrong byte.
  if (next(r) != '\r' || next(r) != '\n')
    return bad(r, error, "expected carriage return and line feed after the record");
  ++r.record;
  return ReadResult::kRecord;
}

}  // namespace recman_tools
