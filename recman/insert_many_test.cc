// Engine::insert_many: many Inserts in one call. Whatever it writes per statement, the file
// must hold exactly what the same Inserts made one after the other hold, a refused record
// must end the call where Insert would have refused it, and a failed write must lose the
// transaction as a failed Insert does.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recman/check.h"
#include "recman/recman.h"
#include "testsupport/forwarding_vfs.h"
#include "testsupport/recman_calls.h"

namespace recman {
namespace {

using test::Block;

std::int16_t transaction(Engine& e, int op) {
  return e.call(op, nullptr, nullptr, nullptr, nullptr, 0);
}

// Records of 8 bytes: key 0 (unique) the first three, key 1 (duplicates) the fourth, key 2
// (duplicates, null when blank) the fifth and sixth, then two bytes that no key covers.
const std::vector<std::uint8_t> kSpec =
    test::file_spec(8, {{{1, 3}},
                        {{4, 1, kDuplicates | kModifiable}},
                        {{5, 2, kDuplicates | kModifiable | kNullAll, 0, ' '}}});

// Record i: a few values of key 1 that come back often, and key 2 null on every seventh.
std::string record(int i) {
  std::string r(8, ' ');
  r[0] = static_cast<char>('a' + i / 676 % 26);
  r[1] = static_cast<char>('a' + i / 26 % 26);
  r[2] = static_cast<char>('a' + i % 26);
  r[3] = static_cast<char>('0' + i % 5);
  if (i % 7 != 0) {
    r[4] = static_cast<char>('A' + i % 3);
    r[5] = static_cast<char>('A' + i / 3 % 2);
  }
  r[6] = static_cast<char>('0' + i % 10);
  r[7] = '\0';  // left out of the row
  return r;
}

// Every row of every table of a file, read directly: what the file holds, whatever the
// pages look like.
std::vector<std::string> rows_of(const std::string& path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (const char* sql :
       {"SELECT * FROM record ORDER BY position", "SELECT * FROM key_0", "SELECT * FROM key_1",
        "SELECT * FROM key_2", "SELECT * FROM recman_count ORDER BY item"}) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row = sql;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_blob(st, c));
        row +=
            " | " + (text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                          : std::string("NULL"));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

// The records, and each one's bytes and length as insert_many takes them.
struct Records {
  std::vector<std::string> bytes;
  std::vector<const std::uint8_t*> pointers;
  std::vector<std::uint16_t> lengths;

  void add(std::string r) { bytes.push_back(std::move(r)); }
  std::int16_t insert(Engine& e, Block& b, std::size_t* inserted) {
    pointers.clear();
    lengths.clear();
    for (const std::string& r : bytes) {
      pointers.push_back(reinterpret_cast<const std::uint8_t*>(r.data()));
      lengths.push_back(static_cast<std::uint16_t>(r.size()));
    }
    return e.insert_many(b.pos, pointers.data(), lengths.data(), bytes.size(), inserted);
  }
  std::size_t size() const { return bytes.size(); }
};

class InsertMany : public ::testing::Test {
 protected:
  // A new file of kSpec at name, open on block.
  std::string make(const std::string& name, Block& block) {
    std::string path = dir.file(name);
    EXPECT_EQ(test::create(e, path, kSpec), kSuccess);
    EXPECT_EQ(block.open(path), kSuccess);
    return path;
  }

  test::ScratchDir dir;
  Engine e;
  Block one{e}, many{e};
};

// Batches of records with duplicates and null keys inside them, and a number of records
// that no batch size divides, in a file that held records before.
TEST_F(InsertMany, StoresWhatInsertsOneAfterTheOtherStore) {
  const std::string by_one = make("ONE.DAT", one);
  const std::string at_once = make("MANY.DAT", many);
  for (Block* b : {&one, &many}) ASSERT_EQ(b->insert(record(5000)), kSuccess);
  Records records;
  for (int i = 0; i < 1001; ++i) records.add(record(i));

  ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
  for (const std::string& r : records.bytes) ASSERT_EQ(one.insert(r, -1), kSuccess);
  std::size_t inserted = 0;
  EXPECT_EQ(records.insert(e, many, &inserted), kSuccess);
  EXPECT_EQ(inserted, records.size());
  ASSERT_EQ(transaction(e, kEndTransaction), kSuccess);

  // The block stands on the last record, as after its Insert.
  std::string position(4, '\0'), area(8, '\0');
  ASSERT_EQ(many.op(kGetPosition, position.data(), 4), kSuccess);
  ASSERT_EQ(one.op(kGetPosition, area.data(), 4), kSuccess);
  EXPECT_EQ(position, area.substr(0, 4));
  ASSERT_EQ(many.op(kStepPrevious, area.data(), 8), kSuccess);
  EXPECT_EQ(area, record(999));
  ASSERT_EQ(one.close(), kSuccess);
  ASSERT_EQ(many.close(), kSuccess);
  EXPECT_EQ(rows_of(at_once), rows_of(by_one));
  // The rows, entries on keys 0 and 1, entries on key 2 (null on every seventh record) and
  // the counts.
  EXPECT_EQ(rows_of(at_once).size(), 3u * 1002 + (1002 - 143) + 4);
  for (const std::string& path : {by_one, at_once}) {
    CheckResult check = check_file(path);
    EXPECT_EQ(check.status, kSuccess);
    EXPECT_TRUE(check.faults.empty()) << check.faults.front();
  }
}

// A record that Insert refuses ends the call there: the ones before it stay in the
// transaction, which goes on; the refused one and those after it are not written.
TEST_F(InsertMany, ARefusedRecordEndsTheCallWhereInsertWouldRefuseIt) {
  const struct {
    const char* name;
    int at;           // the record refused
    std::string bad;  // in place of record(at)
    std::int16_t status;
  } cases[] = {
      {"a value in the file", 45, record(5000), kDuplicateKey},
      {"a value earlier in the same batch", 70, record(66), kDuplicateKey},
      {"a value in an earlier batch", 100, record(3), kDuplicateKey},
      {"too short", 80, "abc", kDataBufferLength},
      {"in the last records, batched by none", 199, record(198), kDuplicateKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    many.close();
    const std::string path = make("REFUSED.DAT", many);
    ASSERT_EQ(many.insert(record(5000)), kSuccess);
    Records records;
    for (int i = 0; i < 200; ++i) records.add(i == c.at ? c.bad : record(i));
    ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
    std::size_t inserted = 99999;
    EXPECT_EQ(records.insert(e, many, &inserted), c.status);
    EXPECT_EQ(inserted, static_cast<std::size_t>(c.at));
    ASSERT_EQ(many.insert(record(7000)), kSuccess);  // the transaction goes on
    ASSERT_EQ(transaction(e, kEndTransaction), kSuccess);
    std::uint8_t stat[kStatDataLength] = {};
    ASSERT_EQ(many.op(kStat, stat, sizeof stat), kSuccess);
    EXPECT_EQ(stat[6] | stat[7] << 8, c.at + 2);
    EXPECT_EQ(many.get(kGetEqual, 0, record(c.at + 1).substr(0, 3)), kKeyNotFound);
    EXPECT_EQ(many.get(kGetEqual, 0, record(c.at - 1).substr(0, 3)), kSuccess);
    ASSERT_EQ(many.close(), kSuccess);
    CheckResult check = check_file(path);
    EXPECT_TRUE(check.faults.empty()) << check.faults.front();
  }
}

// Outside a transaction each record is its own Insert; a file with an autoincrement key
// gets its values in order as from Insert.
TEST_F(InsertMany, OutsideATransactionAndWithAutoincrementEachIsAnInsert) {
  make("PLAIN.DAT", many);
  Records records;
  for (int i = 0; i < 40; ++i) records.add(record(i));
  records.add(record(3));
  std::size_t inserted = 0;
  EXPECT_EQ(records.insert(e, many, &inserted), kDuplicateKey);
  EXPECT_EQ(inserted, 40u);
  std::uint8_t stat[kStatDataLength] = {};
  ASSERT_EQ(many.op(kStat, stat, sizeof stat), kSuccess);
  EXPECT_EQ(stat[6], 40);

  Block counted{e};
  const std::string path = dir.file("AUTO.DAT");
  ASSERT_EQ(test::create(e, path, test::file_spec(6, {{{1, 4, 0, kAutoIncrement}}})), kSuccess);
  ASSERT_EQ(counted.open(path), kSuccess);
  Records numbered;
  for (int i = 0; i < 70; ++i) numbered.add(test::le(0, 4) + "n" + static_cast<char>('a' + i % 26));
  ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
  EXPECT_EQ(numbered.insert(e, counted, &inserted), kSuccess);
  ASSERT_EQ(transaction(e, kEndTransaction), kSuccess);
  std::string r;
  ASSERT_EQ(counted.get(kGetLast, 0, {}, &r), kSuccess);
  EXPECT_EQ(r, test::le(70, 4) + "nr");
}

int fail_writes_with = SQLITE_OK;  // armed when not SQLITE_OK

int fail_writes(testsupport::Kind kind, const char*) {
  return kind == testsupport::kWrite ? fail_writes_with : SQLITE_OK;
}

// A write that fails once a batch has written loses the whole transaction, as for Insert.
TEST(InsertManyFaults, AFailedWriteLosesTheTransaction) {
  testsupport::install_forwarding_vfs("recman-insert-many-shim", fail_writes);
  {
    test::ScratchDir dir;
    Engine e;
    Block b{e};
    const std::string path = dir.file("FULL.DAT");
    ASSERT_EQ(test::create(e, path, kSpec), kSuccess);
    ASSERT_EQ(b.open(path), kSuccess);
    Records records;
    for (int i = 1; i <= 17000; ++i) records.add(record(i));
    ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
    ASSERT_EQ(b.insert(record(0)), kSuccess);
    fail_writes_with = SQLITE_FULL;  // the page cache spills to the file before long
    std::size_t inserted = 0;
    EXPECT_EQ(records.insert(e, b, &inserted), kDiskFull);
    EXPECT_LT(inserted, records.size());
    fail_writes_with = SQLITE_OK;
    EXPECT_EQ(b.insert(record(17001)), kDiskFull);  // the transaction is gone
    EXPECT_EQ(transaction(e, kEndTransaction), kDiskFull);
    std::uint8_t stat[kStatDataLength] = {};
    ASSERT_EQ(b.op(kStat, stat, sizeof stat), kSuccess);
    EXPECT_EQ(stat[6], 0);
    ASSERT_EQ(b.insert(record(17002)), kSuccess);  // and the file works on
  }
  testsupport::uninstall_forwarding_vfs();
}

}  // namespace
}  // namespace recman
