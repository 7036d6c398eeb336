// For tests: a record-manager file in layout 1, the SQLite layout before file versions and
// one ACS per ACS number, made with SQLite directly as the engine of that layout made it.
// Tests show with it that such files still open and work.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/recman_calls.h"

namespace recman::test {

// An empty file of layout 1 at path with these keys; acs, when not empty, is its one ACS
// (265 bytes), which collated every alternate segment whatever ACS number it named.
// True when the file was made.
inline bool make_layout1_file(const std::string& path, std::uint16_t record_length,
                              const std::vector<std::vector<Seg>>& keys,
                              const std::vector<std::uint8_t>& acs = {}) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  std::string sql =
      "PRAGMA application_id = 1380142385; PRAGMA user_version = 1; BEGIN;"
      "CREATE TABLE recman_file(id INTEGER PRIMARY KEY CHECK (id = 1),"
      " schema_version INTEGER NOT NULL, record_length INTEGER NOT NULL,"
      " page_size INTEGER NOT NULL, file_flags INTEGER NOT NULL, reserved INTEGER NOT NULL,"
      " preallocation INTEGER NOT NULL, record_count INTEGER NOT NULL,"
      " next_sequence INTEGER NOT NULL);"
      "CREATE TABLE recman_segment(segment INTEGER PRIMARY KEY, key INTEGER NOT NULL,"
      " position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL,"
      " ext_type INTEGER NOT NULL, null_value INTEGER NOT NULL, reserved INTEGER NOT NULL,"
      " manual_key INTEGER NOT NULL, acs_number INTEGER NOT NULL);"
      "CREATE TABLE recman_key(key INTEGER PRIMARY KEY, unique_count INTEGER NOT NULL);"
      "CREATE TABLE recman_acs(number INTEGER PRIMARY KEY, acs BLOB NOT NULL);"
      "CREATE TABLE record(position INTEGER PRIMARY KEY, data BLOB NOT NULL);"
      "INSERT INTO recman_file VALUES(1, 1, " +
      std::to_string(record_length) + ", 1024, 0, 0, 0, 0, 0);";
  int segment = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::string t = "key_" + std::to_string(k);
    sql += "CREATE TABLE " + t + "(entry BLOB PRIMARY KEY, position INTEGER NOT NULL)" +
           " WITHOUT ROWID; CREATE INDEX " + t + "_position ON " + t + "(position);";
    sql += "INSERT INTO recman_key VALUES(" + std::to_string(k) + ", 0);";
    for (std::size_t i = 0; i < keys[k].size(); ++i) {
      const Seg& s = keys[k][i];
      unsigned flags =
          s.flags | (i + 1 < keys[k].size() ? kSegmented : 0) | (s.type != 0 ? kExtendedType : 0);
      sql += "INSERT INTO recman_segment VALUES(" + std::to_string(segment++) + ", " +
             std::to_string(k) + ", " + std::to_string(s.position) + ", " +
             std::to_string(s.length) + ", " + std::to_string(flags) + ", " +
             std::to_string(s.type) + ", " + std::to_string(s.null_value) + ", 0, 0, " +
             std::to_string(s.acs_number) + ");";
    }
  }
  if (!acs.empty()) {
    static const char hex[] = "0123456789ABCDEF";
    sql += "INSERT INTO recman_acs VALUES(0, X'";
    for (std::uint8_t b : acs) {
      sql += hex[b >> 4];
      sql += hex[b & 15];
    }
    sql += "');";
  }
  sql += "COMMIT;";
  bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// A sample file of layout 1 with records in it, as the engine of that layout wrote it (the
// SQL below is a dump of such a file). Its description: a 12-byte fixed part and variable
// length; key 0 a 4-byte unsigned binary id, unique; key 1 a 4-byte string tag,
// duplicates, modifiable; key 2 a 2-byte integer at offset 8, duplicates, modifiable, a
// null key of value 0. Six records were inserted (ids 1 to 6), then id 1 moved to the end
// of the "aaaa" duplicates, id 6 left "bbbb" and came back after id 3, and id 4 was
// deleted. Key 1 therefore holds aaaa: 2, 5, 1 and bbbb: 3, 6; key 2 holds 5: 1, 7: 3, 5
// and 9: 6 (id 2 has the null value). Record 2 ends in two zero bytes.
inline constexpr const char* kLayout1Sample = R"sql(
PRAGMA application_id = 1380142385;
PRAGMA user_version = 1;
BEGIN;
CREATE TABLE recman_file(id INTEGER PRIMARY KEY CHECK (id = 1), schema_version INTEGER NOT NULL, record_length INTEGER NOT NULL, page_size INTEGER NOT NULL, file_flags INTEGER NOT NULL, reserved INTEGER NOT NULL, preallocation INTEGER NOT NULL, record_count INTEGER NOT NULL, next_sequence INTEGER NOT NULL);
INSERT INTO recman_file VALUES(1,1,12,1024,1,0,0,5,10);
CREATE TABLE recman_segment(segment INTEGER PRIMARY KEY, key INTEGER NOT NULL, position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL, ext_type INTEGER NOT NULL, null_value INTEGER NOT NULL, reserved INTEGER NOT NULL, manual_key INTEGER NOT NULL, acs_number INTEGER NOT NULL);
INSERT INTO recman_segment VALUES(0,0,1,4,4,0,0,0,0,0);
INSERT INTO recman_segment VALUES(1,1,5,4,3,0,0,0,0,0);
INSERT INTO recman_segment VALUES(2,2,9,2,267,1,0,0,0,0);
CREATE TABLE recman_key(key INTEGER PRIMARY KEY, unique_count INTEGER NOT NULL);
INSERT INTO recman_key VALUES(0,5);
INSERT INTO recman_key VALUES(1,2);
INSERT INTO recman_key VALUES(2,3);
CREATE TABLE recman_acs(number INTEGER PRIMARY KEY, acs BLOB NOT NULL);
CREATE TABLE record(position INTEGER PRIMARY KEY, data BLOB NOT NULL);
INSERT INTO record VALUES(1,X'0100000061616161050000006f6e65');
INSERT INTO record VALUES(2,X'02000000616161610000000074776f0000');
INSERT INTO record VALUES(3,X'030000006262626207000000');
INSERT INTO record VALUES(5,X'05000000616161610700000066697665');
INSERT INTO record VALUES(6,X'060000006262626209000000736978');
CREATE TABLE key_0(entry BLOB PRIMARY KEY, position INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO key_0 VALUES(X'00000001',1);
INSERT INTO key_0 VALUES(X'00000002',2);
INSERT INTO key_0 VALUES(X'00000003',3);
INSERT INTO key_0 VALUES(X'00000005',5);
INSERT INTO key_0 VALUES(X'00000006',6);
CREATE TABLE key_1(entry BLOB PRIMARY KEY, position INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO key_1 VALUES(X'616161610000000000000007',1);
INSERT INTO key_1 VALUES(X'616161610000000000000002',2);
INSERT INTO key_1 VALUES(X'626262620000000000000003',3);
INSERT INTO key_1 VALUES(X'616161610000000000000005',5);
INSERT INTO key_1 VALUES(X'626262620000000000000009',6);
CREATE TABLE key_2(entry BLOB PRIMARY KEY, position INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO key_2 VALUES(X'80050000000000000001',1);
INSERT INTO key_2 VALUES(X'80070000000000000003',3);
INSERT INTO key_2 VALUES(X'80070000000000000005',5);
INSERT INTO key_2 VALUES(X'80090000000000000008',6);
CREATE INDEX key_0_position ON key_0(position);
CREATE INDEX key_1_position ON key_1(position);
CREATE INDEX key_2_position ON key_2(position);
COMMIT;
)sql";

// Writes the sample file of layout 1 at path; true on success.
inline bool make_layout1_sample(const std::string& path) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, kLayout1Sample, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace recman::test
