// The common SQLite layout read: files made with the document's SQL open, every key walks
// in its column's SQLite order (NULL first, equal values by id) whichever way and from
// wherever a read left the block, the steps go in id order, and files that cannot be read
// as the layout are refused with a line that says why.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "recman/recman.h"
#include "testsupport/common_fixtures.h"
#include "testsupport/common_layout_file.h"
#include "testsupport/recman_calls.h"

namespace recman::test {
namespace {

constexpr int kRecordLength = 40;

// Keys: 0 a unique signed 4-byte integer at 0 (not modifiable); 1 a zstring of 20 bytes at
// 4 with duplicates; 2 a composite of a 2-byte unsigned binary at 24 and a 4-byte string
// at 26 with duplicates. In the engine's numbering, as a .DAT would have given them.
CommonFile messages_file(int version = 3) {
  CommonFile f;
  f.version = version;
  f.record_length = kRecordLength;
  f.segments = {
      {0, 0, kExtendedType, kInteger, 0, 4, 0, "", ""},
      {1, 0, kExtendedType | kDuplicates | kModifiable, kZString, 4, 20, 0, "", ""},
      {2, 0, kBinary | kSegmented | kDuplicates | kModifiable, 33, 24, 2, 0, "", ""},
      {2, 1, kDuplicates | kModifiable, 32, 26, 4, 0, "", ""},
  };
  return f;
}

struct Message {
  std::int64_t id;
  std::int32_t number;
  std::string name;  // empty: a null zstring
  std::uint16_t group;
  std::string tag;  // 4 bytes
};

std::string bytes_of(const Message& m) {
  std::string r(kRecordLength, '\0');
  r.replace(0, 4, le(m.number, 4));
  r.replace(4, m.name.size(), m.name);
  r.replace(24, 2, le(m.group, 2));
  r.replace(26, 4, m.tag);
  return r;
}

// The key columns as section 3 computes them for such a record.
std::vector<ColumnValue> columns_of(const Message& m) {
  std::string composite = le(m.group, 2) + m.tag;
  return {integer_value(m.number), m.name.empty() ? null_value() : text_value(m.name),
          blob_value(composite)};
}

// Ids with gaps; numbers whose order is neither the ids' nor their bytes'; names with
// duplicates, NULLs and letter cases that BINARY order puts apart; groups whose
// little-endian bytes sort otherwise than their values.
const std::vector<Message> kMessages = {
    {2, 300, "alice", 1, "mhs "},    {3, -5, "Bob", 256, "mhs "},    {5, 2, "", 1, "loc "},
    {8, -70000, "alice", 2, "mhs "}, {9, 41, "Zed", 1, "loc "},      {12, 7, "", 256, "mhs "},
    {13, 8, "bob", 3, "loc "},       {20, 9, "alice", 1, "mhs "},    {21, 10, "Bob", 1, "loc "},
    {22, 11, "carol", 2, "loc "},    {30, 12, "", 1, "mhs "},        {31, -1, "alice", 1, "loc "},
    {33, 13, "dave", 1, "mhs "},     {34, 14, "alice", 256, "loc "}, {40, 15, "Bob", 2, "mhs "},
    {41, 16, "erin", 1, "mhs "},     {42, 17, "alice", 3, "loc "},   {50, 18, "", 2, "loc "},
    {51, 19, "frank", 1, "mhs "},    {60, 20, "alice", 1, "mhs "},
};

const Message& message(std::int64_t id) {
  return *std::find_if(kMessages.begin(), kMessages.end(),
                       [&](const Message& m) { return m.id == id; });
}

// The ids in the order of a key, worked out from the messages: the column's order (numbers
// by value; a NULL first, then text by its bytes; a composite by its bytes, little-endian
// integers and all), then the id.
std::vector<std::int64_t> key_order(int key) {
  std::vector<Message> sorted = kMessages;
  auto value = [&](const Message& m) -> std::pair<std::int64_t, std::string> {
    if (key == 0) return {m.number, {}};
    if (key == 1) return {m.name.empty() ? 0 : 1, m.name};
    return {0, le(m.group, 2) + m.tag};
  };
  std::sort(sorted.begin(), sorted.end(), [&](const Message& a, const Message& b) {
    auto va = value(a), vb = value(b);
    return va != vb ? va < vb : a.id < b.id;
  });
  std::vector<std::int64_t> ids;
  for (const Message& m : sorted) ids.push_back(m.id);
  return ids;
}

class CommonLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("GALMSG.db");
    ASSERT_TRUE(make_common_file(path_, messages_file()));
    for (const Message& m : kMessages)
      ASSERT_TRUE(insert_common_record(path_, m.id, bytes_of(m), columns_of(m)));
  }

  // The position of the record the block is on.
  std::int64_t position(Block& b) {
    std::uint8_t at[4];
    EXPECT_EQ(b.op(kGetPosition, at, 4), kSuccess);
    return get32(at);
  }

  // The ids a block walks from first to last (or last to first) along key.
  std::vector<std::int64_t> walk(Block& b, int key, bool forward) {
    std::vector<std::int64_t> ids;
    std::int16_t status = b.get(forward ? kGetFirst : kGetLast, key);
    while (status == kSuccess) {
      ids.push_back(position(b));
      status = b.get(forward ? kGetNext : kGetPrevious, key);
    }
    EXPECT_EQ(status, kEndOfFile);
    return ids;
  }

  static std::uint32_t get32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }

  ScratchDir dir_;
  std::string path_;
  Engine engine_;
};

TEST_F(CommonLayoutTest, WalksEveryKeyInItsColumnsOrderBothWays) {
  Block b{engine_};
  ASSERT_EQ(b.open(path_), kSuccess);
  for (int key = 0; key < 3; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    std::vector<std::int64_t> expected = key_order(key);
    EXPECT_EQ(walk(b, key, true), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walk(b, key, false), expected);
  }
  // The key area holds the key as the record has it, whatever the column holds.
  std::string record;
  ASSERT_EQ(b.get(kGetFirst, 2, {}, &record), kSuccess);
  EXPECT_EQ(b.key_text(6), record.substr(24, 6));
  EXPECT_EQ(record.size(), static_cast<std::size_t>(kRecordLength));
}

TEST_F(CommonLayoutTest, GoesOnFromWhereverTheLastReadLeftTheBlock) {
  Block b{engine_};
  ASSERT_EQ(b.open(path_), kSuccess);
  const std::vector<std::int64_t> order = key_order(1);
  auto at = [&](std::int64_t id) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), id) - order.begin());
  };
  // From a NULL, from the middle of a run of duplicates, from the last of a value: each
  // way, from Get Direct on the key and from Get Direct without one, which leaves no key
  // path, as a step does.
  for (std::int64_t id : {5, 30, 8, 31, 60, 22, 2}) {
    SCOPED_TRACE("from id " + std::to_string(id));
    std::size_t i = at(id);
    for (bool forward : {true, false}) {
      for (int direct_key : {1, -1}) {
        std::string data = le(id, 4) + std::string(kRecordLength, '\0');
        ASSERT_EQ(
            b.op(kGetDirect, data.data(), static_cast<std::uint16_t>(data.size()), direct_key),
            kSuccess);
        std::int16_t status = b.get(forward ? kGetNext : kGetPrevious, 1);
        if (forward ? i + 1 == order.size() : i == 0) {
          EXPECT_EQ(status, kEndOfFile);
        } else {
          ASSERT_EQ(status, kSuccess);
          EXPECT_EQ(position(b), order[forward ? i + 1 : i - 1]);
        }
      }
    }
  }
  // A change of direction comes back to the record before.
  ASSERT_EQ(b.get(kGetFirst, 1), kSuccess);
  for (int n = 0; n < 12; ++n) ASSERT_EQ(b.get(kGetNext, 1), kSuccess);
  ASSERT_EQ(b.get(kGetPrevious, 1), kSuccess);
  EXPECT_EQ(position(b), order[11]);
  // Along another key than the last get's: 7.
  EXPECT_EQ(b.get(kGetNext, 0), kDifferentKeyNumber);
}

TEST_F(CommonLayoutTest, StepsInIdOrder) {
  Block b{engine_};
  ASSERT_EQ(b.open(path_), kSuccess);
  std::vector<std::int64_t> ids;
  for (const Message& m : kMessages) ids.push_back(m.id);
  std::vector<std::int64_t> forward, backward;
  char data[kRecordLength];
  for (std::int16_t s = b.op(kStepFirst, data, sizeof data); s == kSuccess;
       s = b.op(kStepNext, data, sizeof data)) {
    forward.push_back(position(b));
    EXPECT_EQ(std::string(data, 4), le(kMessages[forward.size() - 1].number, 4));
  }
  for (std::int16_t s = b.op(kStepLast, data, sizeof data); s == kSuccess;
       s = b.op(kStepPrevious, data, sizeof data)) {
    backward.push_back(position(b));
  }
  EXPECT_EQ(forward, ids);
  std::reverse(ids.begin(), ids.end());
  EXPECT_EQ(backward, ids);
}

// data_t should hold every record whole; one that another writer left short comes back
// zero-filled to the record length, so that its keys can be cut from it.
TEST_F(CommonLayoutTest, AShortStoredRecordComesBackZeroFilled) {
  const std::string stored = le(1000, 4) + "zz";
  ASSERT_TRUE(insert_common_record(path_, 99, stored,
                                   {integer_value(1000), text_value("zz"), blob_value("")}));
  Block b{engine_};
  ASSERT_EQ(b.open(path_), kSuccess);
  std::string record;
  ASSERT_EQ(b.get(kGetLast, 0, {}, &record), kSuccess);
  EXPECT_EQ(record, stored + std::string(kRecordLength - stored.size(), '\0'));
  EXPECT_EQ(b.key_text(4), le(1000, 4));
  char data[kRecordLength];
  ASSERT_EQ(b.op(kStepLast, data, sizeof data), kSuccess);
  EXPECT_EQ(std::string(data, sizeof data), record);
}

TEST_F(CommonLayoutTest, AWalkSeesWhatAnotherWriterCommittedMeanwhile) {
  Block b{engine_};
  ASSERT_EQ(b.open(path_), kSuccess);
  // Far enough that the block reads ahead of itself.
  ASSERT_EQ(b.get(kGetFirst, 1), kSuccess);
  for (int n = 0; n < 10; ++n) ASSERT_EQ(b.get(kGetNext, 1), kSuccess);
  const std::int64_t here = position(b);
  const std::vector<std::int64_t> order = key_order(1);
  const std::size_t i =
      static_cast<std::size_t>(std::find(order.begin(), order.end(), here) - order.begin());
  // A record of the same name with an id above every other comes after all of them.
  const Message late{70, 99, message(here).name, 1, "late"};
  ASSERT_TRUE(insert_common_record(path_, late.id, bytes_of(late), columns_of(late)));
  std::vector<std::int64_t> rest;
  while (b.get(kGetNext, 1) == kSuccess) rest.push_back(position(b));
  std::vector<std::int64_t> expected(order.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     order.end());
  expected.insert(std::find_if(expected.begin(), expected.end(),
                               [&](std::int64_t id) { return message(id).name != late.name; }),
                  late.id);
  EXPECT_EQ(rest, expected);
}

TEST_F(CommonLayoutTest, StatDescribesTheFileAsKeysTGivesIt) {
  Block b{engine_};
  ASSERT_EQ(b.open(path_), kSuccess);
  std::uint8_t stat[kStatDataLength] = {};
  ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
  EXPECT_EQ(b.length, kFileSpecSize + 4 * kKeySpecSize);
  EXPECT_EQ(stat[0] | (stat[1] << 8), kRecordLength);
  EXPECT_EQ(stat[4], 3);                         // keys
  EXPECT_EQ(get32(stat + 6), kMessages.size());  // records
  struct Expected {
    int position, length, flags, type;
    std::uint32_t unique;
  };
  const Expected segments[] = {
      {1, 4, kExtendedType, kInteger, 20},
      {5, 20, kExtendedType | kDuplicates | kModifiable, kZString, 8},  // NULL not counted
      {25, 2, kBinary | kSegmented | kDuplicates | kModifiable, 33, 7},
      {27, 4, kDuplicates | kModifiable, 32, 7},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("segment " + std::to_string(i));
    const std::uint8_t* s = stat + kFileSpecSize + i * kKeySpecSize;
    EXPECT_EQ(s[0] | (s[1] << 8), segments[i].position);
    EXPECT_EQ(s[2] | (s[3] << 8), segments[i].length);
    EXPECT_EQ(s[4] | (s[5] << 8), segments[i].flags);
    EXPECT_EQ(s[10], segments[i].type);
    EXPECT_EQ(get32(s + 6), segments[i].unique);
  }
}

TEST_F(CommonLayoutTest, ReadsInOneTransactionWithAFileOfRecmansOwn) {
  const std::string claims = dir_.file("PELCLAIM.DAT");
  ASSERT_EQ(create(engine_, claims, file_spec(8, {{{1, 4, 0, kUnsignedBinary}}})), kSuccess);
  Block mail{engine_}, own{engine_};
  ASSERT_EQ(mail.open(path_), kSuccess);
  ASSERT_EQ(own.open(claims), kSuccess);
  for (bool commit : {false, true}) {
    ASSERT_EQ(engine_.call(kBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0), kSuccess);
    std::string record;
    ASSERT_EQ(mail.get(kGetFirst, 0, {}, &record), kSuccess);
    ASSERT_EQ(own.insert(record.substr(0, 4) + std::string(4, '\0')), kSuccess);
    ASSERT_EQ(engine_.call(commit ? kEndTransaction : kAbortTransaction, nullptr, nullptr, nullptr,
                           nullptr, 0),
              kSuccess);
    char data[8];
    EXPECT_EQ(own.op(kStepFirst, data, sizeof data), commit ? kSuccess : kEndOfFile);
  }
}

// An exclusive open holds SQLite's exclusive lock on the .DB (by a write to metadata_t that
// changes nothing): another Engine cannot read it until the block closes.
TEST_F(CommonLayoutTest, AnExclusiveOpenKeepsOtherUsersOutUntilItCloses) {
  Block b{engine_};
  ASSERT_EQ(b.open(path_, kOpenExclusive), kSuccess) << engine_.last_reason();
  Engine other(Settings{.busy_timeout_ms = 50});
  Block o{other};
  EXPECT_EQ(o.open(path_), kFileInUse);
  ASSERT_EQ(b.close(), kSuccess);
  ASSERT_EQ(o.open(path_), kSuccess);
  EXPECT_EQ(o.get(kGetFirst, 0), kSuccess);
}

// Files that have the tables but cannot be read as the layout: 30, with a line naming the
// file and what is wrong. A database of another program without them: 30 and no line.
TEST(CommonLayoutFiles, RefusesFilesItCannotReadWithALine) {
  struct Case {
    const char* name;
    std::string change;  // SQL run on a sound file
    std::string said;    // in the reason line; empty: no line at all
  };
  const Case cases[] = {
      {"a later version", "UPDATE metadata_t SET version = 4", "version 4"},
      {"version 1", "UPDATE metadata_t SET version = 1", "version 1"},
      {"a gap in the keys", "UPDATE keys_t SET number = 5 WHERE number = 2", "gaps"},
      {"a key outside the record", "UPDATE keys_t SET offset = 38 WHERE number = 1", "outside"},
      {"no key column", "ALTER TABLE data_t RENAME COLUMN key_2 TO other", "key_2"},
      {"no description row", "DELETE FROM metadata_t", "empty metadata_t"},
      {"an ACS it lacks", "UPDATE keys_t SET attributes = attributes | 32 WHERE number = 1",
       "alternate collating sequence"},
      {"not the layout at all", "DROP TABLE metadata_t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("FILE.db");
    ASSERT_TRUE(make_common_file(path, messages_file()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, c.change.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Engine e;
    Block b{e};
    EXPECT_EQ(b.open(path), kNotRecordManagerFile);
    if (c.said.empty()) {
      EXPECT_TRUE(e.last_reason().empty()) << e.last_reason();
    } else {
      EXPECT_NE(e.last_reason().find(path), std::string::npos) << e.last_reason();
      EXPECT_NE(e.last_reason().find(c.said), std::string::npos) << e.last_reason();
    }
  }
}

// Version 2 keeps one ACS in metadata_t, version 3 one per segment in keys_t; either way a
// segment with 0x0020 collates by it, and Stat gives it after the segments.
TEST(CommonLayoutFiles, OpensVersionsTwoAndThreeWithTheirCollatingSequences) {
  std::string upper(256, '\0');
  for (int i = 0; i < 256; ++i)
    upper[static_cast<std::size_t>(i)] = static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  for (int version : {2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    ScratchDir dir;
    const std::string path = dir.file("FILE.db");
    CommonFile f = messages_file(version);
    f.segments[1].attributes |= kAlternate;
    if (version == 2) {
      f.file_acs_name = "UPPER";
      f.file_acs = upper;
    } else {
      f.segments[1].acs_name = "UPPER";
      f.segments[1].acs = upper;
    }
    ASSERT_TRUE(make_common_file(path, f));
    Engine e;
    Block b{e};
    ASSERT_EQ(b.open(path), kSuccess) << e.last_reason();
    std::uint8_t stat[kStatDataLength] = {};
    ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
    ASSERT_EQ(b.length, kFileSpecSize + 4 * kKeySpecSize + kAcsSize);
    const std::uint8_t* acs = stat + kFileSpecSize + 4 * kKeySpecSize;
    EXPECT_EQ(acs[0], 0xAC);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(acs + 1), 8), "UPPER   ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(acs + 9), 256), upper);
    ASSERT_EQ(b.close(), kSuccess);
    // Opening it changed nothing: a version 2 file stays version 2.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM metadata_t", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), version);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace recman::test

namespace recman::test {
namespace {

// A version 2 file is written as version 2: its one ACS in metadata_t translates the
// alternate key's values, and its tables keep their columns.
TEST(CommonLayoutFiles, AVersionTwoFileIsWrittenAsVersionTwo) {
  ScratchDir dir;
  const std::string path = dir.file("USERS.db");
  CommonFile f = messages_file(2);
  f.segments[1].attributes |= kAlternate;
  f.file_acs_name = "UPPER";
  f.file_acs = std::string(256, '\0');
  for (int i = 0; i < 256; ++i)
    f.file_acs[static_cast<std::size_t>(i)] = static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  ASSERT_TRUE(make_common_file(path, f));
  auto schema = [&] {
    std::string all;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);  // none for SQLite's own indexes
      all += text ? reinterpret_cast<const char*>(text) : "-";
      all += '\n';
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return all;
  };
  const std::string before = schema();
  {
    Engine e;
    Block b{e};
    ASSERT_EQ(b.open(path), kSuccess) << e.last_reason();
    ASSERT_EQ(b.insert(bytes_of({0, 5, "alice", 1, "mhs "})), kSuccess);
    ASSERT_EQ(b.insert(bytes_of({0, 6, "Bob", 2, "mhs "})), kSuccess);
    std::string record;
    ASSERT_EQ(b.get(kGetEqual, 1, std::string("BOB") + std::string(17, '\0'), &record), kSuccess);
    record.replace(4, 5, std::string("carol"));
    ASSERT_EQ(b.update(record, 1), kSuccess);
    ASSERT_EQ(b.get(kGetFirst, 0), kSuccess);
    char data[kRecordLength];
    ASSERT_EQ(b.op(kDelete, data, sizeof data), kSuccess);
    ASSERT_EQ(b.close(), kSuccess);
  }
  EXPECT_EQ(schema(), before);
  StoredRow row = stored_row(path, 2, 3);
  ASSERT_TRUE(row.found);
  EXPECT_TRUE(row.keys[1] == text_value("CAROL")) << describe(row.keys[1]);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version, acs_name FROM metadata_t", -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "UPPER");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
}  // namespace recman::test
