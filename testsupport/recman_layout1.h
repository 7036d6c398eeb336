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

}  // namespace recman::test
