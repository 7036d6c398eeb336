// The zero-run form of a record's row: what is stored for each kind of record, that every
// record comes back byte for byte, and that damaged packed bytes are told.
#include "recman/own/zero_runs.h"

#include <gtest/gtest.h>

#include <string>

namespace recman {
namespace {

std::string z(std::size_t n) {
  return std::string(n, '\0');
}

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::string stored_bytes(const StoredForm& f) {
  return std::string(reinterpret_cast<const char*>(f.data), f.size);
}

struct Case {
  const char* name;
  std::string record;
  std::string stored;  // the row's data
  bool packed;         // the row's length is minus the record's
};

const Case kCases[] = {
    {"empty", "", "", false},
    {"all zeros", z(10), "", false},
    {"the largest record, all zeros", z(kLongestRecord), "", false},
    {"no zero", "abc", "abc", false},
    {"zeros at the end only", "ab" + z(3), "ab", false},
    {"a run at the start", z(4) + "ab",
     z(1) + "\x03"
            "ab",
     true},
    {"a run in the middle", "a" + z(3) + "b",
     "a" + z(1) +
         "\x02"
         "b",
     true},
    {"runs in the middle and at the end", "ab" + z(3) + "c" + z(2),
     "ab" + z(1) +
         "\x02"
         "c",
     true},
    {"one zero would grow: as it is", "a" + z(1) + "b", "a" + z(1) + "b", false},
    {"two zeros would not shrink: as it is", "a" + z(2) + "b", "a" + z(2) + "b", false},
    {"one byte shorter", "a" + z(4) + "b" + z(1) + "c",
     "a" + z(1) +
         "\x03"
         "b" +
         z(2) + "c",
     true},
    {"zeros every other byte: as it is", "a" + z(1) + "a" + z(1) + "a" + z(1) + "a",
     "a" + z(1) + "a" + z(1) + "a" + z(1) + "a", false},
    // Bytes after a run that look like more of its length (0x80) or like a run stand for
    // themselves.
    {"bytes like a length after a run", z(3) + "\x80\x7f\xff" + z(3) + "\x01",
     z(1) + "\x02\x80\x7f\xff" + z(1) + "\x02\x01", true},
    // The length of a run takes one byte up to 128 zeros, two up to 16,384, three above.
    {"a run of 128", "a" + z(128) + "b",
     "a" + z(1) +
         "\x7f"
         "b",
     true},
    {"a run of 129", "a" + z(129) + "b",
     "a" + z(1) +
         "\x80\x01"
         "b",
     true},
    {"a run of 130", "a" + z(130) + "b",
     "a" + z(1) +
         "\x81\x01"
         "b",
     true},
    {"a run of 16,384", "a" + z(16384) + "b",
     "a" + z(1) +
         "\xff\x7f"
         "b",
     true},
    {"a run of 16,385", "a" + z(16385) + "b",
     "a" + z(1) +
         "\x80\x80\x01"
         "b",
     true},
    {"the largest record, one run", "a" + z(kLongestRecord - 2) + "b",
     "a" + z(1) +
         "\xfc\xff\x03"
         "b",
     true},
};

TEST(ZeroRuns, EachRecordIsStoredInItsFormAndComesBack) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string buffer;
    StoredForm f = store_form(bytes(c.record), c.record.size(), &buffer);
    EXPECT_EQ(stored_bytes(f), c.stored);
    auto size = static_cast<std::int64_t>(c.record.size());
    EXPECT_EQ(f.length, c.packed ? -size : size);
    std::string back = "left over";
    EXPECT_TRUE(unpack_record(f.data, f.size, f.length, &back));
    EXPECT_EQ(back, c.record);
  }
}

// Runs of every length up to past the first limits, at the start, in the middle and at the
// end, and around the second limit: each comes back, never stored longer than as it is.
TEST(ZeroRuns, RunsOfEveryLengthComeBackAndNeverGrow) {
  std::string buffer, back;
  auto round_trip = [&](const std::string& record) {
    StoredForm f = store_form(bytes(record), record.size(), &buffer);
    std::size_t end = record.find_last_not_of('\0');
    ASSERT_LE(f.size, end == std::string::npos ? 0 : end + 1);
    ASSERT_TRUE(unpack_record(f.data, f.size, f.length, &back));
    ASSERT_EQ(back, record) << record.size();
  };
  for (std::size_t run = 1; run <= 300; ++run) {
    round_trip(z(run) + "xy");
    round_trip("x" + z(run) + "y\x01");
    round_trip("xy" + z(run));
    round_trip("x" + z(run) + "y" + z(run % 7 + 1) + "z" + z(1) + "w");
  }
  for (std::size_t run = 16380; run <= 16390; ++run) round_trip("x" + z(run) + "y");
}

// Zeros are counted a word at a time: a run found wherever it starts and ends within a
// word, and trailing zeros wherever they begin, give the exact form.
TEST(ZeroRuns, RunsAndTrailingZerosAreFoundAtEveryOffsetInAWord) {
  std::string buffer;
  for (std::size_t before = 0; before <= 17; ++before) {
    for (std::size_t run = 1; run <= 40; ++run) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{40}}) {
        const std::string record = std::string(before, 'a') + z(run) + "b" + z(after);
        SCOPED_TRACE(testing::Message() << before << " " << run << " " << after);
        StoredForm f = store_form(bytes(record), record.size(), &buffer);
        // A run of up to 128 zeros packs into two bytes: worth it from three zeros on.
        const bool packed = run > 2;
        const std::string as_it_is = std::string(before, 'a') + z(run) + "b";
        const std::string shorter =
            std::string(before, 'a') + z(1) + static_cast<char>(run - 1) + "b";
        EXPECT_EQ(stored_bytes(f), packed ? shorter : as_it_is);
        auto size = static_cast<std::int64_t>(record.size());
        EXPECT_EQ(f.length, packed ? -size : size);
      }
    }
  }
}

TEST(ZeroRuns, DamagedPackedBytesAreToldAndNeverOverrun) {
  const struct {
    const char* name;
    std::string data;
    std::int64_t length;
    bool ok;
    std::string record;
  } cases[] = {
      {"as it is, zero-filled", "ab", 5, true, "ab" + z(3)},
      {"as it is, longer than its length", "abcd", 2, true, "abcd"},
      {"packed, no bytes", "", -3, true, z(3)},
      {"a run without its length", "a" + z(1), -5, false, "a" + z(4)},
      {"a length cut short", "a" + z(1) + "\x80", -5, false, "a" + z(4)},
      {"a length of four bytes",
       "a" + z(1) +
           "\x80\x80\x80\x01"
           "b",
       -9, false, "a" + z(8)},
      {"a run past the length",
       "a" + z(1) +
           "\x05"
           "b",
       -3, false, "a" + z(2)},
      {"bytes past the length", "abcd", -2, false, "ab"},
      {"a length beyond the largest record", "ab", -70000, false, "ab" + z(kLongestRecord - 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string record = "left over";
    EXPECT_EQ(unpack_record(bytes(c.data), c.data.size(), c.length, &record), c.ok);
    EXPECT_EQ(record, c.record);
  }
  // SQLite gives an empty blob as a null pointer.
  std::string record;
  EXPECT_TRUE(unpack_record(nullptr, 0, -4, &record));
  EXPECT_EQ(record, z(4));
}

}  // namespace
}  // namespace recman
