// For tests: files in the common SQLite layout (FILE.DB: metadata_t, keys_t, data_t), made
// with SQLite directly and the SQL that ../shared/formats/sqlite-layout.md gives (section
// 2: the tables, each key column's declaration, the indexes and the trigger; section 6:
// version 2), and records written into them with key column values as section 3 computes
// them, given by the test.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace recman::test {

// One row of keys_t.
struct CommonSegment {
  int number = 0;
  int segment = 0;
  int attributes = 0;
  int data_type = 0;  // the engine's type: 0-15, or 32 (string) and 33 (unsigned binary)
  int offset = 0;     // 0-based
  int length = 0;
  int null_value = 0;
  std::string acs_name;  // empty: none
  std::string acs;       // the 256-byte table, or empty
};

struct CommonFile {
  int version = 3;
  int record_length = 0;
  bool variable = false;
  std::vector<CommonSegment> segments;  // in key and segment order
  std::string file_acs_name;            // version 2: the one ACS in metadata_t
  std::string file_acs;
};

// A key column value of a record: NULL, an INTEGER, a REAL, TEXT or a BLOB.
struct ColumnValue {
  int type = SQLITE_NULL;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;
};
inline ColumnValue null_value() {
  return {};
}
inline ColumnValue integer_value(std::int64_t v) {
  return {SQLITE_INTEGER, v, 0, {}};
}
inline ColumnValue real_value(double v) {
  return {SQLITE_FLOAT, 0, v, {}};
}
inline ColumnValue text_value(std::string v) {
  return {SQLITE_TEXT, 0, 0, std::move(v)};
}
inline ColumnValue blob_value(std::string v) {
  return {SQLITE_BLOB, 0, 0, std::move(v)};
}

namespace common_detail {

inline bool exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

inline void bind(sqlite3_stmt* st, int i, const ColumnValue& v) {
  switch (v.type) {
    case SQLITE_INTEGER:
      sqlite3_bind_int64(st, i, v.integer);
      break;
    case SQLITE_FLOAT:
      sqlite3_bind_double(st, i, v.real);
      break;
    case SQLITE_TEXT:
      sqlite3_bind_text(st, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob(st, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_null(st, i);
      break;
  }
}

// The declaration of key N's column (section 2.3), from the key's first segment and its
// number of segments.
inline std::string declaration(const CommonSegment& first, int segments) {
  const int a = first.attributes, t = first.data_type;
  if (segments == 1 && t == 15) return "INTEGER NOT NULL UNIQUE";
  std::string decl = "BLOB";
  if (segments == 1 && (t == 1 || t == 13 || t == 14 || t == 33) && first.length <= 8)
    decl = "INTEGER";
  else if (segments == 1 && (t == 10 || t == 11 || t == 32))
    decl = "TEXT";
  else if (segments == 1 && t == 2)
    decl = "REAL";
  const bool nullable = (a & 0x0008) || (a & 0x0200) || t == 10 || t == 11 || t == 32;
  const bool unique = !(a & 0x0001) && !(a & 0x0080);
  if (!nullable) decl += " NOT NULL";
  if (unique) decl += " UNIQUE";
  return decl;
}

}  // namespace common_detail

// Makes an empty file of this description at path (over any file there); true when made.
inline bool make_common_file(const std::string& path, const CommonFile& file) {
  using common_detail::exec;
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
  const bool v2 = file.version == 2;
  ok =
      ok && exec(db, std::string("CREATE TABLE metadata_t(record_length INTEGER NOT NULL,"
                                 " physical_record_length INTEGER NOT NULL, page_length INTEGER NOT"
                                 " NULL, variable_length_records INTEGER NOT NULL, version INTEGER"
                                 " NOT NULL") +
                         (v2 ? ", acs_name STRING, acs BLOB)" : ")"));
  ok = ok && exec(db, std::string("CREATE TABLE keys_t(id INTEGER PRIMARY KEY, number INTEGER NOT"
                                  " NULL, segment INTEGER NOT NULL, attributes INTEGER NOT NULL,"
                                  " data_type INTEGER NOT NULL, offset INTEGER NOT NULL, length"
                                  " INTEGER NOT NULL, null_value INTEGER NOT NULL") +
                          (v2 ? "" : ", acs_name STRING, acs BLOB") + ", UNIQUE(number, segment))");
  // Keys: the first segment of each and its number of segments.
  std::vector<CommonSegment> firsts;
  std::vector<int> counts;
  for (const CommonSegment& s : file.segments) {
    if (s.segment == 0) {
      firsts.push_back(s);
      counts.push_back(0);
    }
    ++counts.back();
  }
  std::string data = "CREATE TABLE data_t(id INTEGER PRIMARY KEY, data BLOB NOT NULL";
  for (std::size_t k = 0; k < firsts.size(); ++k)
    data += ", key_" + std::to_string(k) + " " + common_detail::declaration(firsts[k], counts[k]);
  ok = ok && exec(db, data + ")");
  std::string trigger, whens;
  for (std::size_t k = 0; k < firsts.size(); ++k) {
    const std::string n = "key_" + std::to_string(k);
    const bool unique = !(firsts[k].attributes & 0x0001) && !(firsts[k].attributes & 0x0080);
    ok = ok && exec(db, std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE  INDEX ") + n +
                            "_index on data_t(" + n + ")");
    if (!(firsts[k].attributes & 0x0002)) {
      whens += " WHEN NEW." + n + " != OLD." + n + " THEN RAISE (ABORT,'You modified a " +
               "non-modifiable " + n + "!')";
    }
  }
  if (!whens.empty()) {
    ok = ok && exec(db, "CREATE TRIGGER non_modifiable BEFORE UPDATE ON data_t BEGIN SELECT CASE" +
                            whens + " END; END");
  }
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                v2 ? "INSERT INTO metadata_t VALUES(?1, ?1, 4096, ?2, 2, ?3, ?4)"
                                   : "INSERT INTO metadata_t VALUES(?1, ?1, 4096, ?2, 3)",
                                -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int(st, 1, file.record_length);
    sqlite3_bind_int(st, 2, file.variable ? 1 : 0);
    if (v2 && !file.file_acs.empty()) {
      sqlite3_bind_text(st, 3, file.file_acs_name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 4, file.file_acs.data(), static_cast<int>(file.file_acs.size()),
                        SQLITE_TRANSIENT);
    }
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  st = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                v2 ? "INSERT INTO keys_t(number, segment, attributes, data_type,"
                                     " offset, length, null_value) VALUES(?, ?, ?, ?, ?, ?, ?)"
                                   : "INSERT INTO keys_t(number, segment, attributes, data_type,"
                                     " offset, length, null_value, acs_name, acs)"
                                     " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                -1, &st, nullptr) == SQLITE_OK;
  for (const CommonSegment& s : file.segments) {
    if (!ok) break;
    int values[] = {s.number, s.segment, s.attributes, s.data_type,
                    s.offset, s.length,  s.null_value};
    for (int i = 0; i < 7; ++i) sqlite3_bind_int(st, i + 1, values[i]);
    if (!v2 && !s.acs.empty()) {
      sqlite3_bind_text(st, 8, s.acs_name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 9, s.acs.data(), static_cast<int>(s.acs.size()), SQLITE_TRANSIENT);
    } else if (!v2) {
      sqlite3_bind_null(st, 8);
      sqlite3_bind_null(st, 9);
    }
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

// Writes a record with this id (0: the one SQLite gives), its bytes and its key columns'
// values; true when written.
inline bool insert_common_record(const std::string& path, std::int64_t id, const std::string& data,
                                 const std::vector<ColumnValue>& keys) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  std::string sql = "INSERT INTO data_t(id, data";
  std::string values = ") VALUES(?1, ?2";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    sql += ", key_" + std::to_string(k);
    values += ", ?" + std::to_string(k + 3);
  }
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, (sql + values + ")").c_str(), -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    if (id > 0)
      sqlite3_bind_int64(st, 1, id);
    else
      sqlite3_bind_null(st, 1);
    sqlite3_bind_blob(st, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    for (std::size_t k = 0; k < keys.size(); ++k)
      common_detail::bind(st, static_cast<int>(k) + 3, keys[k]);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

}  // namespace recman::test
