/*
 * Checks the sequential format in both directions: what the writer puts out byte by byte, and what
 * the reader accepts or refuses. Input for the reader goes through a temporary file, which
 * read_all reads record by record until the end or the first error. An error shows up as a last
 * element "<error>" after the records read before it, with its message in the error string.
 */
#include "tools/sequential.h"

#include <gtest/gtest.h>

#include <string>

namespace recman_tools {
namespace {

// A stream over the given bytes, read back through the reader.
struct Reading {
  std::FILE* f;
  // The rewind moves back to the start and allows the change from writing to reading on the same
  // stream.
  explicit Reading(const std::string& bytes) : f(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
  }
  ~Reading() { std::fclose(f); }
};

std::vector<std::string> read_all(const std::string& bytes, std::string& error) {
  // Its destructor closes the temporary file on both ways out of the loop.
  Reading r(bytes);
  SequentialReader reader{r.f};
  std::vector<std::string> records;
  std::vector<std::uint8_t> record;
  for (;;) {
    ReadResult result = read_record(reader, record, error);
    if (result == ReadResult::kEnd) return records;
    if (result == ReadResult::kError) {
      records.push_back("<error>");
      return records;
    }
    records.emplace_back(record.begin(), record.end());
  }
}

TEST(Sequential, WritesLengthCommaBytesCrLfAndOneCtrlZ) {
  std::FILE* f = std::tmpfile();
  // The literal is split so that "c" is not taken as a further hex digit of \x1A. The record holds
  // a CR LF and a Ctrl-Z to show that the length, not the content, ends it.
  const std::string a(
      "ab\r\n\x1A"
      "c",
      6),
      b;
  ASSERT_TRUE(write_record(f, reinterpret_cast<const std::uint8_t*>(a.data()), a.size()));
  ASSERT_TRUE(write_record(f, nullptr, 0));
  ASSERT_TRUE(write_end(f));
  // Larger than the 15 bytes expected (10 for the first record, 4 for the empty one, 1 for
  // Ctrl-Z), so surplus output would show too.
  std::string written(64, '\0');
  std::rewind(f);
  written.resize(std::fread(written.data(), 1, written.size(), f));
  std::fclose(f);
  EXPECT_EQ(written, std::string("6,ab\r\n\x1A"
                                 "c\r\n0,\r\n\x1A",
                                 15));
  std::string error;
  EXPECT_EQ(read_all(written, error), (std::vector<std::string>{a, b})) << error;
}

TEST(Sequential, ReadsBlankForCommaAndMissingCtrlZ) {
  std::string error;
  EXPECT_EQ(read_all("3 abc\r\n2,de\r\n10 0123456789\r\n", error),
            (std::vector<std::string>{"abc", "de", "0123456789"}))
      << error;
  EXPECT_EQ(read_all("", error), std::vector<std::string>{});
  EXPECT_EQ(read_all("\x1A", error), std::vector<std::string>{});
  // Whatever follows the Ctrl-Z is not read.
  EXPECT_EQ(read_all("1,x\r\n\x1Agarbage", error), std::vector<std::string>{"x"});
}

TEST(Sequential, ReportsMalformedFilesWithRecordAndOffset) {
  // Each message is a part of the full one. In the first case "3,abc" and CR LF take 7 bytes, so
  // the "x" is byte 8 of the file, in record 2.
  struct Case {
    const char* bytes;
    const char* message;
  } cases[] = {
      {"3,abc\r\nx,abc\r\n", "record 2 (byte 8): expected the record length"},
      {"3;abc\r\n", "record 1 (byte 2): expected a comma"},
      {"5,abc", "the file ends inside the record (5 bytes announced, 3 there)"},
      {"3,abcd\r\n", "expected carriage return and line feed"},
      {"3,abc\n", "expected carriage return and line feed"},
      {"65536,", "over 65535"},
      {",abc\r\n", "expected the record length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string error;
    std::vector<std::string> records = read_all(c.bytes, error);
    ASSERT_FALSE(records.empty());
    // The marker is last, not alone: the first case also returns the good record "abc" before it.
    EXPECT_EQ(records.back(), "<error>");
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace recman_tools
