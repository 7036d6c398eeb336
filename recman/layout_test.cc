// How records lie in a file: trailing zero bytes are left out of the row and given back
// by every read; files of layout 1 still open, read and take writes in their own layout.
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
};

// An 8-byte fixed part: key 0 the 4-byte tag, key 1 a 2-byte integer at offset 6 that is a
// null key when zero, so that it may lie in the zero bytes at the end.
std::vector<CompactCase> compact_cases() {
  return {
      {"fixed, two zeros at the end", 0, "k001ab" + zeros(2), "k001ab" + zeros(2), 6},
      {"fixed, the key in the zeros", 0, "k002" + zeros(4), "k002" + zeros(4), 4},
      {"fixed, no zero at the end", 0, "k003abcd", "k003abcd", 8},
      {"variable, zeros after the text", kVariableLength,
       "k004" + zeros(2) + le(5, 2) + "text" + zeros(3),
       "k004" + zeros(2) + le(5, 2) + "text" + zeros(3), 12},
      {"variable, only the fixed part", kVariableLength, "k005" + zeros(4), "k005" + zeros(4), 4},
      {"variable, a variable part of zeros", kVariableLength, "k006" + zeros(104),
       "k006" + zeros(104), 4},
      {"blank truncation before the zeros", kVariableLength | kBlankTruncation,
       "k007" + zeros(4) + "ab" + zeros(1) + "  ", "k007" + zeros(4) + "ab" + zeros(1), 10},
  };
}

TEST(CompactRecords, ReadsGiveBackTheZerosTheRowLeavesOut) {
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
      std::string record;
      ASSERT_EQ(b.get(kGetEqual, 0, c.record.substr(0, 4), &record), kSuccess);
      EXPECT_EQ(record, c.record);
      // Physical order and the position give the same bytes.
      std::string area(4096, '\0');
      ASSERT_EQ(b.op(kGetPosition, area.data(), 4), kSuccess);
      ASSERT_EQ(b.op(kGetDirect, area.data(), 4096, 0), kSuccess);
      EXPECT_EQ(area.substr(0, b.length), c.record);
      ASSERT_EQ(b.op(kStepLast, area.data(), 4096), kSuccess);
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
  ASSERT_EQ(b.get(kGetEqual, 0, "k001", &record), kSuccess);
  EXPECT_EQ(record, "k001" + zeros(4) + "tail" + zeros(50));
  ASSERT_EQ(b.update("k001" + zeros(2) + le(9, 2)), kSuccess);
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
