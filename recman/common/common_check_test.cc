// recman check on files of the common layout: a file made with the format's SQL and
// records whose key columns are what section 3 computes is clean; each fault, put in by
// a plain SQL change of that file, is found with its line; several faults give a line
// each; the name of the .DAT beside the file checks the file, as Open would use it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "recman/check.h"
#include "testsupport/common_layout_file.h"
#include "testsupport/recman_calls.h"

namespace recman::test {
namespace {

// Key 0: a unique, not modifiable unsigned binary of 4 bytes; key 1: a zstring of 10 with
// duplicates, modifiable. Records of 20 bytes.
CommonFile small_file() {
  CommonFile f;
  f.record_length = 20;
  // Key 0 takes bytes 0 to 3 and key 1 bytes 4 to 13; bytes 14 to 19 belong to no key, so a change
  // there would alter no key column.
  f.segments = {{0, 0, kExtendedType, kUnsignedBinary, 0, 4, 0, "", ""},
                {1, 0, kExtendedType | kDuplicates | kModifiable, kZString, 4, 10, 0, "", ""}};
  return f;
}

std::string record(std::uint32_t id, const std::string& name) {
  // The number fills key 0 and the name starts key 1. The zero padding also ends the zstring:
  // "bob" is followed by zeros, so its key value is the bare text. A name of more than 16 bytes
  // would be cut.
  std::string r = le(id, 4) + name;
  r.resize(20, '\0');
  return r;
}

// Runs one or more statements on a connection of its own, closed again before the check opens the
// file. A failed ASSERT returns from this helper only; the calling test goes on.
void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << sql << ": " << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

class CommonCheck : public testing::Test {
 protected:
  // Gives ids 1 to 3 the numbers 10, 20 and 30, with "bob" twice so that key 1 really has
  // duplicates. The key columns are passed in beside the record, not worked out by the checker's
  // code, so the check is held against independent values. The fault loop calls this again and
  // relies on make_common_file to start afresh at a path that already exists.
  void SetUp() override {
    ASSERT_TRUE(make_common_file(db_, small_file()));
    const char* names[] = {"alice", "bob", "bob"};
    for (std::uint32_t i = 1; i <= 3; ++i) {
      ASSERT_TRUE(insert_common_record(db_, i, record(i * 10, names[i - 1]),
                                       {integer_value(i * 10), text_value(names[i - 1])}));
    }
  }

  // Declared before db_, whose initializer calls it; members are initialized in order of
  // declaration.
  ScratchDir dir_;
  std::string db_ = dir_.file("MSG.db");
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST_F(CommonCheck, AFileMadeAsTheFormatSaysIsCleanUnderTheDatsNameToo) {
  // SetUp makes only MSG.db, so the second pass depends on check_file finding that file from the
  // .DAT name.
  for (const std::string& name : {db_, dir_.file("MSG.DAT")}) {
    CheckResult r = check_file(name);
    ASSERT_EQ(r.status, kSuccess) << name << ": " << r.reason;
    EXPECT_EQ(r.records, 3);
    EXPECT_EQ(r.keys, 2);
    EXPECT_TRUE(r.faults.empty()) << joined(r.faults);
  }
}

// The lines are looked for as parts of the whole report, so a case still passes when its change
// causes further faults that it does not list.
struct Fault {
  const char* what;
  const char* sql;
  std::vector<const char*> lines;  // each a part of a line of the report
};

TEST_F(CommonCheck, EachFaultIsFoundWithItsLine) {
  // Several cases turn on small details. x'63000000' is 99 in little-endian order, and substr
  // counts from 1, so position 5 keeps the name. The cast to BLOB leaves the bytes of "bob" as
  // they are, so only the storage class differs. The last case rewrites the index's definition to
  // key_0 while its stored entries are still those of key_1, which SQLite's own integrity check
  // reports.
  const std::vector<Fault> faults = {
      {"a key column that is not its record's value",
       "UPDATE data_t SET key_1 = 'carol' WHERE id = 2",
       {"key 1: the record at id 2 holds TEXT 'carol' in key_1, but its record gives TEXT 'bob'"}},
      {"a record changed under its key column",
       "UPDATE data_t SET data = x'63000000' || substr(data, 5) WHERE id = 1",
       {"key 0: the record at id 1 holds INTEGER 10 in key_0, but its record gives INTEGER 99"}},
      {"a key column of another storage class",
       "UPDATE data_t SET key_1 = CAST(key_1 AS BLOB) WHERE id = 3",
       {"key 1: the record at id 3 holds BLOB x'626f62' in key_1, but its record gives TEXT "
        "'bob'"}},
      {"an unknown version",
       "UPDATE metadata_t SET version = 4",
       {"metadata_t gives version 4 of the layout; this recman knows versions 2 and 3 only"}},
      {"id 0",
       "UPDATE data_t SET id = 0 WHERE id = 3",
       {"the record at id 0 lies outside 1 to 2^31 - 1"}},
      {"a negative id",
       "UPDATE data_t SET id = -5 WHERE id = 3",
       {"the record at id -5 lies outside"}},
      {"an id of 2^31",
       "UPDATE data_t SET id = 2147483648 WHERE id = 3",
       {"the record at id 2147483648 lies outside"}},
      {"a missing index", "DROP INDEX key_1_index", {"key 1: the index key_1_index is missing"}},
      {"an index that is not unique",
       "DROP INDEX key_0_index; CREATE INDEX key_0_index on data_t(key_0)",
       {"key 0: the index key_0_index is not unique, but the key is"}},
      {"a missing trigger",
       "DROP TRIGGER non_modifiable",
       {"key 0: not modifiable, but the trigger non_modifiable that keeps it so is missing"}},
      {"a second row in metadata_t",
       "INSERT INTO metadata_t VALUES(20, 20, 4096, 0, 3)",
       {"metadata_t holds 2 rows"}},
      {"no row in metadata_t",
       "DELETE FROM metadata_t",
       {"metadata_t holds 0 rows", "the file's description does not hold"}},
      {"keys_t without a key that data_t has",
       "DELETE FROM keys_t WHERE number = 1",
       {"keys_t describes 1 keys, but data_t has 2 key columns"}},
      {"a record of a wrong length",
       "UPDATE data_t SET data = x'0a00' WHERE id = 1",
       {"the record at id 1 is 2 bytes long; the record length is 20"}},
      {"an index that SQLite finds damaged",
       "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE  INDEX key_1_index "
       "on data_t(key_0)' WHERE name = 'key_1_index'",
       {"SQLite: "}},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // Each case needs its own sound file: left in place, version 4 in metadata_t would stop the
    // check before it reached the records, and later cases would not find their lines.
    SetUp();
    exec(db_, f.sql);
    CheckResult r = check_file(db_);
    // Faults are findings, not a failure of the check, so the status is success even for a damaged
    // file.
    ASSERT_EQ(r.status, kSuccess) << r.reason;
    const std::string report = joined(r.faults);
    for (const char* line : f.lines) EXPECT_NE(report.find(line), std::string::npos) << report;
  }
}

TEST_F(CommonCheck, EveryFaultGetsALineAndTheCheckGoesOn) {
  // Two of the changes are faults of the same kind in key 1, which must still give a line each.
  // The record moved to id 0 keeps its data and key columns, so it adds only the line about its
  // id.
  exec(db_,
       "UPDATE data_t SET key_1 = 'carol' WHERE id = 2; UPDATE data_t SET key_1 = 'dave' WHERE id "
       "= 3; UPDATE data_t SET id = 0 WHERE id = 1; DROP INDEX key_1_index; DROP TRIGGER "
       "non_modifiable");
  CheckResult r = check_file(db_);
  ASSERT_EQ(r.status, kSuccess);
  EXPECT_EQ(r.records, 3);
  const std::string report = joined(r.faults);
  for (const char* line :
       {"at id 2 holds TEXT 'carol'", "at id 3 holds TEXT 'dave'", "at id 0 lies outside",
        "key_1_index is missing", "non_modifiable that keeps it so is missing"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  // Two key columns, one id, one index and one trigger make five; an exact count also catches a
  // fault reported twice or a false one.
  EXPECT_EQ(r.faults.size(), 5u) << report;
}

// A version 2 file keeps its one ACS in metadata_t: its key columns are checked against
// values translated by it, and the file stays in version 2.
TEST(CommonCheckVersion2, KeyColumnsAreCheckedWithTheFilesAcs) {
  ScratchDir dir;
  const std::string db = dir.file("USERS.db");
  CommonFile f;
  f.version = 2;
  f.record_length = 8;
  f.file_acs_name = "UPPER";
  // Maps a to z onto A to Z (97 becomes 65) and every other byte to itself, giving the full 256
  // entries.
  for (int i = 0; i < 256; ++i) f.file_acs += static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  f.segments = {{0, 0, kAlternate | kDuplicates, 32, 0, 8, 0, "", ""}};
  ASSERT_TRUE(make_common_file(db, f));
  // The data stays in lower case while the key column holds the translated value, so this record
  // is sound. The next one has its key column left untranslated on purpose.
  ASSERT_TRUE(insert_common_record(db, 1, "sysop   ", {text_value("SYSOP   ")}));
  ASSERT_TRUE(insert_common_record(db, 2, "tom     ", {text_value("tom     ")}));
  CheckResult r = check_file(db);
  ASSERT_EQ(r.status, kSuccess) << r.reason;
  // Compares the whole report, so it also proves that record 1 gave no fault.
  EXPECT_EQ(joined(r.faults),
            "key 0: the record at id 2 holds TEXT 'tom     ' in key_0, but its record gives TEXT "
            "'TOM     '\n");
  // Read through a new connection after the check has ended, so it shows the version stored in the
  // file; a check that had upgraded the layout would be seen here.
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT version FROM metadata_t", -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 2);
  sqlite3_finalize(st);
  sqlite3_close(handle);
}

}  // namespace
}  // namespace recman::test
