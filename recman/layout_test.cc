// How records lie in a file: trailing zero bytes and runs of zeros are left out of the row
// and given back by every read; files of layout 1 still open, read and take writes in their own
// layout.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"
#include "testsupport/recman_layout1.h"

namespace recman {
namespace {

using test::Block;
using test::le;

std::string zeros(std::size_t n) {
  return std::string(n, '\0');
}

// One integer column (or a sum) of the file read directly.
std::int64_t query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::int64_t value = -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    value = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return value;
}

std::uint32_t stat_count(Block& b, std::vector<std::uint32_t>* unique = nullptr) {
  std::uint8_t stat[kStatDataLength] = {};
  EXPECT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
  auto get32 = [&](int at) {
    return static_cast<std::uint32_t>(stat[at] | stat[at + 1] << 8 | stat[at + 2] << 16 |
                                      stat[at + 3] << 24);
  };
  if (unique) {
    unique->clear();
    for (int k = 0; k < stat[4]; ++k) unique->push_back(get32(16 + 16 * k + 6));
  }
  return get32(6);
}

struct CompactCase {
  const char* name;
  std::uint16_t file_flags;
  std::string given;   // what Insert is given
  std::string record;  // what every read gives back
  std::size_t stored;  // the bytes its row holds
  bool packed;         // its runs of zeros left out (the row's length is negative)
};

// An 8-byte fixed part: key 0 the 4-byte tag, key 1 a 2-byte integer at offset 6 that is a
// null key when zero, so that it may lie in the zero bytes at the end.
std::vector<CompactCase> compact_cases() {
  const std::string bytes6 = "ab\x01\x02";  // the rest of a fixed part with no zero
  return {
      {"fixed, two zeros at the end", 0, "k001ab" + zeros(2), "k001ab" + zeros(2), 6, false},
      {"fixed, the key in the zeros", 0, "k002" + zeros(4), "k002" + zeros(4), 4, false},
      {"fixed, no zero at the end", 0, "k003abcd", "k003abcd", 8, false},
      {"fixed, the key in a run", 0, "k008" + zeros(3) + "\x01", "k008" + zeros(3) + "\x01", 7,
       true},
      {"fixed, a run at the start", 0, zeros(3) + "\x09" + zeros(3) + "c",
       zeros(3) + "\x09" + zeros(3) + "c", 6, true},
      {"fixed, one zero inside: as it is", 0, "k010a" + zeros(1) + "bc", "k010a" + zeros(1) + "bc",
       8, false},
      {"variable, zeros after the text", kVariableLength,
       "k004" + zeros(2) + le(5, 2) + "text" + zeros(3),
       "k004" + zeros(2) + le(5, 2) + "text" + zeros(3), 12, false},
      {"variable, only the fixed part", kVariableLength, "k005" + zeros(4), "k005" + zeros(4), 4,
       false},
      {"variable, a variable part of zeros", kVariableLength, "k006" + zeros(104),
       "k006" + zeros(104), 4, false},
      {"variable, runs in the variable part", kVariableLength,
       "k009" + bytes6 + "x" + zeros(200) + "y" + zeros(20) + "z" + zeros(5),
       "k009" + bytes6 + "x" + zeros(200) + "y" + zeros(20) + "z" + zeros(5), 16, true},
      {"variable, a run with a three-byte length", kVariableLength,
       "k011" + bytes6 + zeros(16385) + "e", "k011" + bytes6 + zeros(16385) + "e", 13, true},
      {"variable, the largest record", kVariableLength, "k012" + bytes6 + zeros(65526) + "f",
       "k012" + bytes6 + zeros(65526) + "f", 13, true},
      {"blank truncation before the zeros", kVariableLength | kBlankTruncation,
       "k007" + zeros(4) + "ab" + zeros(1) + "  ", "k007" + zeros(4) + "ab" + zeros(1), 8, true},
      {"blank truncation, runs kept", kVariableLength | kBlankTruncation,
       "k013" + zeros(4) + "ab" + zeros(10) + "cd   ", "k013" + zeros(4) + "ab" + zeros(10) + "cd",
       12, true},
  };
}

TEST(CompactRecords, ReadsGiveBackTheZerosTheRowLeavesOut) {
  constexpr std::uint16_t kRoom = 65535;
  for (std::uint16_t flags : {std::uint16_t{0}, std::uint16_t{kVariableLength},
                              std::uint16_t{kVariableLength | kBlankTruncation}}) {
    test::ScratchDir dir;
    Engine e;
    std::string path = dir.file("ZEROS.DAT");
    ASSERT_EQ(test::create(e, path,
                           test::file_spec(
                               8, {{{1, 4}}, {{7, 2, kDuplicates | kNullAll, kInteger}}}, flags)),
              kSuccess);
    Block b{e};
    ASSERT_EQ(b.open(path), kSuccess);
    std::size_t stored = 0, count = 0;
    for (const CompactCase& c : compact_cases()) {
      if (c.file_flags != flags) continue;
      SCOPED_TRACE(c.name);
      ASSERT_EQ(b.insert(c.given), kSuccess);
      stored += c.stored;
      ++count;
      // SQLite's own figures for the row just written.
      auto length = static_cast<std::int64_t>(c.record.size());
      EXPECT_EQ(query(path, "SELECT length(data) FROM record ORDER BY position DESC"),
                static_cast<std::int64_t>(c.stored));
      EXPECT_EQ(query(path, "SELECT length FROM record ORDER BY position DESC"),
                c.packed ? -length : length);
      std::string record;
      ASSERT_EQ(b.get(kGetEqual, 0, c.record.substr(0, 4), &record, kRoom), kSuccess);
      EXPECT_EQ(record, c.record);
      // Physical order and the position give the same bytes.
      std::string area(kRoom, '\0');
      ASSERT_EQ(b.op(kGetPosition, area.data(), 4), kSuccess);
      ASSERT_EQ(b.op(kGetDirect, area.data(), kRoom, 0), kSuccess);
      EXPECT_EQ(area.substr(0, b.length), c.record);
      ASSERT_EQ(b.op(kStepLast, area.data(), kRoom), kSuccess);
      EXPECT_EQ(area.substr(0, b.length), c.record);
      // Too small an area still gets the bytes that fit, zeros among them.
      ASSERT_EQ(b.get(kGetEqual, 0, c.record.substr(0, 4), &record, 5), kDataBufferLength);
      EXPECT_EQ(record, c.record.substr(0, 5));
    }
    EXPECT_EQ(stat_count(b), count);
    EXPECT_EQ(query(path, "SELECT sum(length(data)) FROM record"),
              static_cast<std::int64_t>(stored));
  }
}

// Walks over packed records, along a key and in physical order, both ways: the steps
// that the read-ahead gives have every byte too.
TEST(CompactRecords, WalksGivePackedRecordsBack) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("WALK.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(40, {{{1, 4, 0, kUnsignedBinary}}})), kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  auto record = [](int i) {
    return le(i + 1, 4) + zeros(static_cast<std::size_t>(3 + i % 30)) + "x" +
           zeros(static_cast<std::size_t>(32 - i % 30));
  };
  constexpr int kRecords = 300;
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(b.insert(record(i)), kSuccess);
  EXPECT_EQ(query(path, "SELECT count(*) FROM record WHERE length = -40"), kRecords);
  for (int op : {kGetNext, kStepNext}) {
    std::string area(40, '\0');
    ASSERT_EQ(op == kGetNext ? b.op(kGetFirst, area.data(), 40) : b.op(kStepFirst, area.data(), 40),
              kSuccess);
    for (int i = 1; i < kRecords; ++i) {
      ASSERT_EQ(b.op(op, area.data(), 40), kSuccess);
      ASSERT_EQ(area, record(i)) << i;
    }
    for (int i = kRecords - 2; i >= 0; --i) {
      ASSERT_EQ(b.op(op == kGetNext ? kGetPrevious : kStepPrevious, area.data(), 40), kSuccess);
      ASSERT_EQ(area, record(i)) << i;
    }
  }
}

TEST(CompactRecords, KeysInTheZerosAndUpdatesThatChangeTheEnd) {
  test::ScratchDir dir;
  Engine e;
  std::string path = dir.file("ZEROS.DAT");
  ASSERT_EQ(
      test::create(
          e, path,
          test::file_spec(8, {{{1, 4}}, {{7, 2, kDuplicates | kModifiable | kNullAll, kInteger}}},
                          kVariableLength)),
      kSuccess);
  Block b{e};
  ASSERT_EQ(b.open(path), kSuccess);
  ASSERT_EQ(b.insert("k001" + zeros(2) + le(7, 2)), kSuccess);
  ASSERT_EQ(b.insert("k002" + zeros(4)), kSuccess);  // key 1 null: no entry
  ASSERT_EQ(b.insert("k003" + zeros(2) + le(7, 2) + "x" + zeros(20)), kSuccess);
  std::string record;
  ASSERT_EQ(b.get(kGetFirst, 1, {}, &record), kSuccess);
  EXPECT_EQ(record, "k001" + zeros(2) + le(7, 2));
  ASSERT_EQ(b.get(kGetNext, 1, {}, &record), kSuccess);
  EXPECT_EQ(record, "k003" + zeros(2) + le(7, 2) + "x" + zeros(20));
  EXPECT_EQ(b.get(kGetNext, 1), kEndOfFile);

  // The key moves into the zeros (null) and the record grows and shrinks.
  ASSERT_EQ(b.get(kGetEqual, 0, "k001", &record), kSuccess);
  ASSERT_EQ(b.update("k001" + zeros(4) + "tail" + zeros(50)), kSuccess);
  EXPECT_EQ(query(path, "SELECT length FROM record WHERE position = 1"), -62);  // packed
  ASSERT_EQ(b.get(kGetEqual, 0, "k001", &record), kSuccess);
  EXPECT_EQ(record, "k001" + zeros(4) + "tail" + zeros(50));
  ASSERT_EQ(b.update("k001" + zeros(2) + le(9, 2)), kSuccess);
  EXPECT_EQ(query(path, "SELECT length FROM record WHERE position = 1"), 8);  // as it is
  ASSERT_EQ(b.get(kGetLast, 1, {}, &record), kSuccess);
  EXPECT_EQ(record, "k001" + zeros(2) + le(9, 2));
  ASSERT_EQ(b.get(kGetEqual, 0, "k003", &record), kSuccess);
  ASSERT_EQ(b.update("k003" + zeros(4)), kSuccess);
  std::vector<std::uint32_t> unique;
  EXPECT_EQ(stat_count(b, &unique), 3u);
  EXPECT_EQ(unique, (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(query(path, "SELECT sum(length(data)) FROM record"), 4 + 7 + 4);
}

// The layout-1 file of testsupport: what it holds, read in key order.
class Layout1 : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("OLD.DAT");
    ASSERT_TRUE(test::make_layout1_sample(path));
    ASSERT_EQ(b.open(path), kSuccess);
  }
  static std::string rec(int id, const char* tag, int value, const std::string& tail) {
    return le(id, 4) + std::string(tag, 4) + le(value, 2) + zeros(2) + tail;
  }
  // The ids along a key, in order.
  std::vector<int> ids(int key) {
    std::vector<int> out;
    std::string record;
    for (std::int16_t s = b.get(kGetFirst, key, {}, &record); s == kSuccess;
         s = b.get(kGetNext, key, {}, &record)) {
      out.push_back(record[0]);
    }
    return out;
  }

  test::ScratchDir dir;
  Engine e;
  std::string path;
  Block b{e};
};

TEST_F(Layout1, OpensAndReadsAsItsEngineWroteIt) {
  EXPECT_EQ(ids(0), (std::vector<int>{1, 2, 3, 5, 6}));
  EXPECT_EQ(ids(1), (std::vector<int>{2, 5, 1, 3, 6}));
  EXPECT_EQ(ids(2), (std::vector<int>{1, 3, 5, 6}));
  std::string record;
  ASSERT_EQ(b.get(kGetEqual, 0, le(2, 4), &record), kSuccess);
  EXPECT_EQ(record, rec(2, "aaaa", 0, std::string("two\0\0", 5)));
  std::vector<std::uint32_t> unique;
  EXPECT_EQ(stat_count(b, &unique), 5u);
  EXPECT_EQ(unique, (std::vector<std::uint32_t>{5, 2, 3}));
  // From a stepped-to record and from a position, along a key.
  std::string area(100, '\0');
  ASSERT_EQ(b.op(kStepFirst, area.data(), 100), kSuccess);
  ASSERT_EQ(b.get(kGetNext, 1, {}, &record), kSuccess);
  EXPECT_EQ(record[0], 3);
  area.assign(100, '\0');
  area[0] = 5;
  ASSERT_EQ(b.op(kGetDirect, area.data(), 100, 2), kSuccess);
  ASSERT_EQ(b.get(kGetPrevious, 2, {}, &record), kSuccess);
  EXPECT_EQ(record[0], 3);
}

TEST_F(Layout1, TakesWritesInItsOwnLayout) {
  ASSERT_EQ(b.insert(rec(7, "aaaa", 5, std::string("new\0", 4))), kSuccess);
  ASSERT_EQ(b.get(kGetEqual, 0, le(2, 4)), kSuccess);
  ASSERT_EQ(b.update(rec(2, "bbbb", 7, "two")), kSuccess);  // after the bbbb there
  ASSERT_EQ(b.get(kGetEqual, 0, le(3, 4)), kSuccess);
  ASSERT_EQ(b.op(kDelete, nullptr, 0), kSuccess);
  EXPECT_EQ(ids(1), (std::vector<int>{5, 1, 7, 6, 2}));
  EXPECT_EQ(ids(2), (std::vector<int>{1, 7, 5, 2, 6}));
  std::vector<std::uint32_t> unique;
  EXPECT_EQ(stat_count(b, &unique), 5u);
  EXPECT_EQ(unique, (std::vector<std::uint32_t>{5, 2, 3}));
  std::string record;
  ASSERT_EQ(b.get(kGetEqual, 0, le(7, 4), &record), kSuccess);
  EXPECT_EQ(record, rec(7, "aaaa", 5, std::string("new\0", 4)));
  ASSERT_EQ(b.close(), kSuccess);

  // Still layout 1 through and through, so that its own engine goes on with it: every
  // byte of a record in its row, the sequence counted on, each entry in the position
  // indexes.
  EXPECT_EQ(query(path, "PRAGMA user_version"), 1);
  EXPECT_EQ(query(path, "SELECT schema_version FROM recman_file"), 1);
  EXPECT_EQ(query(path, "SELECT length(data) FROM record WHERE position = 7"), 16);
  EXPECT_EQ(query(path, "SELECT next_sequence FROM recman_file"), 13);
  EXPECT_EQ(query(path, "SELECT record_count FROM recman_file"), 5);
  EXPECT_EQ(query(path, "SELECT count(*) FROM key_1 INDEXED BY key_1_position WHERE position > 0"),
            5);
  EXPECT_EQ(query(path, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"),
            1);
}

}  // namespace
}  // namespace recman
