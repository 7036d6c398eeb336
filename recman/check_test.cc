// The consistency check: a sound file has no fault; each kind of damage done to a file's
// tables behind the engine's back is found and named.
#include "recman/check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>

#include "recman/recman.h"
#include "testsupport/recman_calls.h"
#include "testsupport/recman_layout1.h"

namespace recman {
namespace {

using test::Block;
using test::le;

// Records: a 4-byte id (key 0, unique), a 6-byte name (key 1, duplicates), a 2-byte code
// that is left out of key 2 when it is zero (null key).
std::string record(int id, const char* name, int code) {
  std::string r = le(id, 4) + name;
  // Blanks fill the name to six bytes, so the code begins at byte 10 whatever the name's length:
  // record(7, "ann", 2) is 07 00 00 00, "ann" and three blanks, 02 00.
  r.resize(10, ' ');
  return r + le(code, 2);
}

// Gives every test a file of 30 records that the engine has written and closed. A test then
// damages it through damage(), or directly as bytes, and compares what check_file says.
class Check : public testing::Test {
 protected:
  // FindsEachKindOfDamage calls this again for each of its cases, so create has to succeed over
  // the file already at path_ and leave nothing of the earlier damage.
  void SetUp() override {
    path_ = dir_.file("CHECK.DAT");
    // Key positions count from 1, so the id at byte 0 of record() is position 1, the name position
    // 5 and the code position 11.
    ASSERT_EQ(test::create(engine_, path_,
                           test::file_spec(12, {{{1, 4, 0, kUnsignedBinary}},
                                                {{5, 6, kDuplicates | kModifiable}},
                                                {{11, 2, kNullAll | kDuplicates, kInteger}}})),
              kSuccess);
    Block b{engine_};
    ASSERT_EQ(b.open(path_), kSuccess);
    // The expected faults rest on these values. Every third id is "bob", so key 1 has 2 unique
    // values. The code is zero for the six multiples of 5, which key 2 leaves out, so key 2 has 24
    // entries and 4 unique values.
    for (int id = 1; id <= 30; ++id)
      ASSERT_EQ(b.insert(record(id, id % 3 ? "ann" : "bob", id % 5)), kSuccess);
    // Closed here so that the engine no longer has the file open when damage() or stdio writes to
    // it.
    ASSERT_EQ(b.close(), kSuccess);
  }

  // Runs SQL on the file directly, as damage from outside the engine.
  void damage(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // sqlite3_exec runs several statements parted by semicolons, which the cases that change two
    // tables need.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // Members are destroyed in reverse order, so the engine goes before the directory that holds its
  // file.
  test::ScratchDir dir_;
  Engine engine_;
  std::string path_;
};

TEST_F(Check, ASoundFileHasNoFault) {
  CheckResult r = check_file(path_);
  EXPECT_EQ(r.status, kSuccess);
  EXPECT_EQ(r.records, 30);
  EXPECT_EQ(r.keys, 3);
  EXPECT_TRUE(r.faults.empty()) << testing::PrintToString(r.faults);
}

TEST_F(Check, FindsEachKindOfDamage) {
  // In these tables item -1 of recman_count is the record count and item 1 the unique count of key
  // 1. Deleting position 30 upsets keys 0 and 1 but not key 2, since code 30 % 5 is zero and had
  // no entry. The entry added for a null value makes a fifth unique value in key 2 against the 4
  // counted. A record of the wrong length gets no key faults besides, only those about its bytes
  // and length.
  const struct {
    const char* name;
    std::string sql;
    std::vector<std::string> faults;  // the whole list, in order
  } cases[] = {
      {"a record without its entry",
       "DELETE FROM key_1 WHERE position = 7",
       {"key 1: the record at position 7 has no entry"}},
      {"an entry of a record that is gone",
       "DELETE FROM record WHERE position = 30; UPDATE recman_count SET count = 29 WHERE item = -1",
       {"key 0: an entry names position 30, which holds no record",
        "key 1: an entry names position 30, which holds no record"}},
      {"a record whose key changed without its entry",
       "UPDATE record SET data = X'05000000626F62202020', length = 12 WHERE position = 5",
       {"key 1: the entry of the record at position 5 is not its key value"}},
      {"an entry for a null value",
       "INSERT INTO key_2 SELECT X'8000' || X'00000000000000FF', 5",
       {"key 2: the record at position 5 has a null value but an entry",
        "key 2: 5 unique values, but the file counts 4"}},
      {"a record count too high",
       "UPDATE recman_count SET count = 31 WHERE item = -1",
       {"the file counts 31 records but holds 30"}},
      {"a record count too low",
       "UPDATE recman_count SET count = 29 WHERE item = -1",
       {"the file counts 29 records but holds 30"}},
      {"a unique count that is wrong",
       "UPDATE recman_count SET count = 3 WHERE item = 1",
       {"key 1: 2 unique values, but the file counts 3"}},
      {"an entry whose sequence is not its record's",
       "UPDATE record SET s1 = s1 + 1 WHERE position = 4",
       {"key 1: the entry of the record at position 4 is not its key value"}},
      {"a record that holds more than its length",
       "UPDATE record SET data = X'0200000061', length = 4 WHERE position = 2",
       {"the record at position 2 holds 5 bytes but gives its length as 4",
        "the record at position 2 is 5 bytes long; the record length is 12"}},
      {"packed bytes cut short",  // 02 00 02 'ann   ' 02: 02 00 00 00 'ann   ' 02 00
       "UPDATE record SET data = data || X'00' WHERE position = 2",
       {"the record at position 2 holds packed bytes that do not make a record of 12 bytes"}},
      {"packed bytes that make more than the record",
       "UPDATE record SET length = -10 WHERE position = 2",
       {"the record at position 2 holds packed bytes that do not make a record of 10 bytes",
        "the record at position 2 is 10 bytes long; the record length is 12"}},
      {"a record too short for its keys",
       "UPDATE record SET data = X'0100', length = 2 WHERE position = 1",
       {"the record at position 1 is 2 bytes long; the record length is 12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file for each case; otherwise the faults of earlier cases would show up in later
    // lists.
    SetUp();
    damage(c.sql);
    CheckResult r = check_file(path_);
    // The status tells only that the check could be made, so it is kSuccess for a damaged file
    // too; the damage is in faults.
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_EQ(r.faults, c.faults);
  }
}

TEST_F(Check, FilesOfLayout1AreCheckedInTheirLayout) {
  std::string old = dir_.file("OLD.DAT");
  ASSERT_TRUE(test::make_layout1_sample(old));
  CheckResult r = check_file(old);
  EXPECT_EQ(r.status, kSuccess);
  EXPECT_EQ(r.records, 5);
  EXPECT_TRUE(r.faults.empty()) << testing::PrintToString(r.faults);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(old.c_str(), &db), SQLITE_OK);
  // Layout 1 keeps the unique count in recman_key, beside the key's description, where the newer
  // layout has recman_count.
  ASSERT_EQ(sqlite3_exec(db,
                         "DELETE FROM key_1 WHERE position = 5; UPDATE recman_key SET "
                         "unique_count = 4 WHERE key = 2",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(check_file(old).faults,
            (std::vector<std::string>{"key 1: the record at position 5 has no entry",
                                      "key 2: 3 unique values, but the file counts 4"}));
}

TEST_F(Check, AKindFoundManyTimesIsCountedAfterTheFirstTen) {
  damage("DELETE FROM key_0");
  CheckResult r = check_file(path_);
  // 30 records lack their entry. Ten are shown, then the unique count fault of key 0, which is of
  // another kind, then the line for the other 20: 10 + 1 + 1 = 12. That line is last because
  // Faults::close adds it after everything else.
  ASSERT_EQ(r.faults.size(), 12u) << testing::PrintToString(r.faults);
  EXPECT_EQ(r.faults[0], "key 0: the record at position 1 has no entry");
  EXPECT_EQ(r.faults[10], "key 0: 0 unique values, but the file counts 30");
  EXPECT_EQ(r.faults[11], "key 0: records without an entry: 20 more");
}

TEST_F(Check, DamageToTheDatabaseItselfIsSQLitesFinding) {
  // An index page overwritten: SQLite's check finds it even where the tables still read.
  damage("CREATE INDEX extra ON record(data)");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'extra'", -1,
                               &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The root page is looked up because its number depends on what the file already holds. The
  // index is one the engine knows nothing of, so its own tables stay readable and the check runs
  // to its end.
  long page = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  int page_size = 0;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  page_size = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  // Closed before the file is written as plain bytes, so that no connection has pages of it in its
  // cache.
  sqlite3_close(db);
  std::FILE* f = std::fopen(path_.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // SQLite numbers pages from 1: page 5 of 4096 bytes would be hit at 4 * 4096 + 8 = 16392. The 8
  // bytes skipped hold the page's type and cell count, so it still looks like an index page but
  // its cell pointers are garbage.
  std::fseek(f, (page - 1) * page_size + 8, SEEK_SET);
  std::string garbage(64, '\x5A');
  std::fwrite(garbage.data(), 1, garbage.size(), f);
  std::fclose(f);
  CheckResult r = check_file(path_);
  EXPECT_EQ(r.status, kSuccess);
  ASSERT_FALSE(r.faults.empty());
  // rfind from 0 matches only at the start of the text. SQLite's findings come first in the list
  // because both layouts begin with its integrity check.
  EXPECT_EQ(r.faults[0].rfind("SQLite: ", 0), 0u) << r.faults[0];
}

TEST_F(Check, AFileCutOffSaysSo) {
  std::FILE* f = std::fopen(path_.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  // Half of the file stays, with its header intact, so it still opens as a database but lacks
  // pages.
  ASSERT_EQ(::truncate(path_.c_str(), size / 2), 0);
  CheckResult r = check_file(path_);
  EXPECT_EQ(r.status, kIoError);
  EXPECT_EQ(r.reason, "file cut off or damaged");
}

// A missing file and a directory both count as not found. A text file fails as a database;
// OTHER.DB is a sound database but has none of the record manager's tables, and gets the same
// status.
TEST_F(Check, FilesThatAreNotOursAreNotChecked) {
  EXPECT_EQ(check_file(dir_.file("NONE.DAT")).status, kFileNotFound);
  EXPECT_EQ(check_file(dir_.path()).status, kFileNotFound);
  std::string text = dir_.file("TEXT.DAT");
  std::FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("not a database, however long this line is made to be for the header", f);
  std::fclose(f);
  EXPECT_EQ(check_file(text).status, kNotRecordManagerFile);
  std::string other = dir_.file("OTHER.DB");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(check_file(other).status, kNotRecordManagerFile);
}

}  // namespace
}  // namespace recman
