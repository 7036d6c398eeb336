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

// Another process that holds the file at path with SQL of its own (a read transaction, or
// the write lock), as the other engine does, until told to let go. Asked, it reads the
// file through a second connection that does not wait, or writes through its own.
class Holder {
 public:
  Holder(const std::string& path, const char* take) {
    int to[2], from[2];
    EXPECT_EQ(pipe(to), 0);
    EXPECT_EQ(pipe(from), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(to[1]);
      close(from[0]);
      serve(path, take, to[0], from[1]);
    }
    close(to[0]);
    close(from[1]);
    to_ = to[1];
    from_ = from[0];
    EXPECT_EQ(answer(), 'L') << "the holder could not take the file";
  }
  ~Holder() {
    ask('q');
    int status = 0;
    waitpid(pid_, &status, 0);
    close(to_);
    close(from_);
  }
  // True when a new reader of the other process reads the file at once.
  bool reads() { return ask('r') == '1'; }
  // True when the holder's own transaction writes a record and commits.
  bool writes() { return ask('w') == '1'; }

 private:
  char ask(char what) {
    EXPECT_EQ(write(to_, &what, 1), 1);
    return answer();
  }
  char answer() {
    char c = 0;
    return read(from_, &c, 1) == 1 ? c : '?';
  }
  [[noreturn]] static void serve(const std::string& path, const char* take, int in, int out) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char ok = sqlite3_exec(db, take, nullptr, nullptr, nullptr) == SQLITE_OK ? 'L' : 'F';
    (void)!write(out, &ok, 1);
    char c;
    while (read(in, &c, 1) == 1 && c != 'q') {
      char reply = '0';
      if (c == 'r') {
        sqlite3* other = nullptr;
        sqlite3_open(path.c_str(), &other);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM data_t", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
          reply = '1';
        sqlite3_finalize(st);
        sqlite3_close(other);
      } else if (c == 'w') {
        if (sqlite3_exec(db,
                         "INSERT INTO data_t(id, data, key_0) VALUES(1000, x'e8030000', 1000);"
                         " COMMIT",
                         nullptr, nullptr, nullptr) == SQLITE_OK)
          reply = '1';
      }
      (void)!write(out, &reply, 1);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(0);
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

constexpr const char* kRead = "BEGIN; SELECT COUNT(*) FROM data_t";
constexpr const char* kWrite = "BEGIN IMMEDIATE";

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
