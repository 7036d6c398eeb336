// Sharing a file of the common layout with another process, whose engine never waits for a
// lock: while that process holds the file for reading, recman does not wait to commit
// (its pending lock would make every read of the other engine fail) but rolls back at
// once and says so; while it holds the write lock, recman waits a short time for it and
// then gives up. Either way nothing is written, in one file or in a transaction over both
// layouts, and the other process goes on reading and writing. A file in WAL mode is not
// written in one transaction with another file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "recman/recman.h"
#include "testsupport/common_fixtures.h"
#include "testsupport/lock_holder.h"
#include "testsupport/recman_calls.h"

namespace recman::test {
namespace {

constexpr std::uint16_t kLength = 16;

std::string record(int n) {
  return le(n, 4) + std::string(kLength - 4, 'x');
}

void make_db(const std::string& path) {
  ASSERT_TRUE(make_common_file(path, common_file_of(kLength, {{{1, 4, 0, kUnsignedBinary}}})));
  ASSERT_TRUE(insert_common_record(path, 0, record(1), {integer_value(1)}));
}

std::int64_t count(const std::string& path, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::int64_t n = -1;
  std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

using testsupport::Holder;
constexpr const char* kRead = testsupport::kHoldForReading;
constexpr const char* kWrite = testsupport::kHoldForWriting;

// An Engine that would wait a long time for a file of its own layout: that it gives up at
// once on a file of the common layout is its policy, not its busy timeout.
Settings patient() {
  Settings s;
  s.busy_timeout_ms = 300000;
  return s;
}

std::int16_t transaction(Engine& e, int op) {
  return e.call(op, nullptr, nullptr, nullptr, nullptr, 0);
}

TEST(CommonLocks, AReaderInAnotherProcessIsNeverKeptWaitingForACommit) {
  ScratchDir dir;
  const std::string db = dir.file("GALMSG.db"), own = dir.file("PELCLAIM.DAT");
  make_db(db);
  {
    Engine e;
    ASSERT_EQ(create(e, own, file_spec(kLength, {{{1, 4, 0, kUnsignedBinary}}})), kSuccess);
  }
  std::optional<Holder> reader;
  reader.emplace(db, kRead);
  Engine e(patient());
  Block b{e}, claims{e};
  ASSERT_EQ(b.open(db), kSuccess);
  ASSERT_EQ(claims.open(own), kSuccess);
  // A read goes on beside the other reader.
  ASSERT_EQ(b.get(kGetFirst, 0), kSuccess);
  // A write alone, then a transaction over both layouts: refused without waiting, and
  // the lock that would keep the other engine's readers out gone at once.
  EXPECT_EQ(b.insert(record(2)), kFileInUse);
  EXPECT_NE(e.last_reason().find(db + " is being read by another program"), std::string::npos)
      << e.last_reason();
  EXPECT_TRUE(reader->reads());
  ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
  ASSERT_EQ(claims.insert(record(7)), kSuccess);
  ASSERT_EQ(b.insert(record(3)), kSuccess);
  EXPECT_EQ(transaction(e, kEndTransaction), kFileInUse);
  EXPECT_NE(e.last_reason().find("nothing was written"), std::string::npos) << e.last_reason();
  EXPECT_EQ(transaction(e, kAbortTransaction), kNoTransaction);  // it is over
  EXPECT_TRUE(reader->reads());
  EXPECT_EQ(count(db, "data_t"), 1);
  EXPECT_EQ(count(own, "record"), 0);
  // Once the other process lets go, the same work goes through.
  reader.reset();
  ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
  ASSERT_EQ(claims.insert(record(7)), kSuccess);
  ASSERT_EQ(b.insert(record(3)), kSuccess);
  EXPECT_EQ(transaction(e, kEndTransaction), kSuccess) << e.last_reason();
  EXPECT_EQ(count(db, "data_t"), 2);
  EXPECT_EQ(count(own, "record"), 1);
}

TEST(CommonLocks, AWriterInAnotherProcessIsWaitedForBrieflyAndThenLeftAlone) {
  ScratchDir dir;
  const std::string db = dir.file("GALMSG.db");
  make_db(db);
  Holder writer(db, kWrite);
  Engine e(patient());
  Block b{e};
  ASSERT_EQ(b.open(db), kSuccess);
  ASSERT_EQ(b.get(kGetFirst, 0), kSuccess);  // its write lock keeps no reader out
  EXPECT_EQ(b.insert(record(2)), kFileInUse);
  EXPECT_NE(e.last_reason().find(db + " is being written by another program"), std::string::npos)
      << e.last_reason();
  // Inside a transaction the first use of the file takes its write lock, even a read: a
  // transaction that read the file first could not wait for the lock to write it.
  ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
  EXPECT_EQ(b.get(kGetEqual, 0, le(1, 4)), kFileInUse);
  ASSERT_EQ(transaction(e, kAbortTransaction), kSuccess);
  // Nothing of recman's stands in the other process's way.
  EXPECT_TRUE(writer.writes());
  EXPECT_EQ(count(db, "data_t"), 2);
  ASSERT_EQ(b.insert(record(2)), kSuccess) << e.last_reason();
}

TEST(CommonLocks, AFileInWalModeIsNotWrittenInOneTransactionWithAnother) {
  ScratchDir dir;
  const std::string db = dir.file("GALMSG.db"), own = dir.file("PELCLAIM.DAT");
  make_db(db);
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    Engine e;
    ASSERT_EQ(create(e, own, file_spec(kLength, {{{1, 4, 0, kUnsignedBinary}}})), kSuccess);
  }
  Engine e;
  Block b{e}, claims{e};
  ASSERT_EQ(b.open(db), kSuccess);
  ASSERT_EQ(claims.open(own), kSuccess);
  ASSERT_EQ(b.insert(record(2)), kSuccess);  // alone, it commits as any write
  for (bool wal_first : {true, false}) {
    SCOPED_TRACE(wal_first ? "the WAL file first" : "the other file first");
    ASSERT_EQ(transaction(e, kBeginTransaction), kSuccess);
    ASSERT_EQ((wal_first ? b : claims).insert(record(3)), kSuccess);
    EXPECT_EQ((wal_first ? claims : b).insert(record(3)), kAccessDenied);
    EXPECT_NE(e.last_reason().find(db + " is in WAL journal mode"), std::string::npos)
        << e.last_reason();
    ASSERT_EQ(transaction(e, kAbortTransaction), kSuccess);
  }
  EXPECT_EQ(count(db, "data_t"), 2);
  EXPECT_EQ(count(own, "record"), 0);
}

}  // namespace
}  // namespace recman::test
