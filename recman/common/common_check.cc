// The check of a file of the common layout: SQLite's own, then what the layout requires
// of its tables (one metadata_t row of a known version, a key column, index and trigger
// for every key keys_t describes) and of every record (an id the other engine can read,
// the record length, and each key column holding what its record gives). One line per
// fault; nothing stops at the first.
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "recman/check_faults.h"
#include "recman/common/common_layout.h"
#include "recman/common/values.h"
#include "recman/status.h"

namespace recman {
namespace {

using common::Column;

constexpr std::int64_t kIdLimit = std::int64_t{1} << 31;

// A column value as a person reads it: its class and value.
std::string shown(const Column& c) {
  switch (common::column_type(c)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_INTEGER:
      return "INTEGER " + std::to_string(common::column_integer(c));
    case SQLITE_FLOAT: {
      char text[40];
      std::snprintf(text, sizeof text, "REAL %.17g", common::column_real(c));
      return text;
    }
    case SQLITE_TEXT:
      return "TEXT '" + common::column_bytes(c) + "'";
    default: {
      std::string hex = "BLOB x'";
      static const char digits[] = "0123456789abcdef";
      for (char ch : common::column_bytes(c)) {
        const auto b = static_cast<unsigned char>(ch);
        hex += digits[b >> 4];
        hex += digits[b & 15];
      }
      return hex + "'";
    }
  }
}

struct CommonChecker {
  sqlite3* db;
  Faults& faults;

  // The one number a query gives; -1 with *rc set when it gives none.
  std::int64_t single(const std::string& sql, int* rc) {
    sqlite3_stmt* st = nullptr;
    *rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::int64_t v = -1;
    if (*rc == SQLITE_OK) {
      *rc = sqlite3_step(st);
      if (*rc == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
      if (*rc == SQLITE_ROW || *rc == SQLITE_DONE) *rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return v;
  }

  // The SQL text of a schema object of that type and name; empty when there is none.
  std::string schema_sql(const char* type, const std::string& name) {
    sqlite3_stmt* st = nullptr;
    std::string sql;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE type = ?1 AND name = ?2", -1,
                           &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, type, -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return sql;
  }

  // metadata_t: exactly one row, of a version this engine reads. False when the file's
  // description cannot be read at all.
  bool metadata() {
    int rc;
    const std::int64_t rows = single("SELECT count(*) FROM metadata_t", &rc);
    if (rc != SQLITE_OK) {
      faults.add("description", "metadata_t cannot be read: " + std::string(sqlite3_errmsg(db)));
      return false;
    }
    if (rows != 1)
      faults.add("description",
                 "metadata_t holds " + std::to_string(rows) +
                     " rows; the layout keeps exactly one, which describes the file");
    const std::int64_t version = single("SELECT version FROM metadata_t", &rc);
    if (rc == SQLITE_OK && rows > 0 && version != 2 && version != 3) {
      faults.add("description", "metadata_t gives version " + std::to_string(version) +
                                    " of the layout; this recman knows versions 2 and 3 only");
      return false;
    }
    return true;
  }

  // Each key's column, index and place in the trigger; and no key column without a key.
  void schema(const FileSpec& spec) {
    const std::string trigger = schema_sql("trigger", "non_modifiable");
    for (std::size_t k = 0; k < spec.keys.size(); ++k) {
      const Key& key = spec.keys[k];
      const std::string n = "key_" + std::to_string(k);
      const std::string index = schema_sql("index", n + "_index");
      const bool unique = !(key.flags & kDuplicates) && !(key.flags & 0x0080);
      if (index.empty())
        faults.add("indexes",
                   "key " + std::to_string(k) + ": the index " + n + "_index is missing");
      else if (unique != index.starts_with("CREATE UNIQUE INDEX"))
        faults.add("indexes", "key " + std::to_string(k) + ": the index " + n + "_index is " +
                                  (unique ? "not unique, but the key is"
                                          : "unique, but the key allows duplicates"));
      if (!(key.flags & kModifiable) &&
          trigger.find("NEW." + n + " != OLD." + n) == std::string::npos) {
        faults.add("trigger",
                   "key " + std::to_string(k) +
                       (trigger.empty() ? ": not modifiable, but the trigger non_modifiable "
                                          "that keeps it so is missing"
                                        : ": not modifiable, but the trigger non_modifiable "
                                          "does not keep it so"));
      }
    }
    int rc;
    const std::int64_t columns = single(
        "SELECT count(*) FROM pragma_table_info('data_t') WHERE name LIKE 'key\\_%' "
        "ESCAPE '\\'",
        &rc);
    if (rc == SQLITE_OK && columns != static_cast<std::int64_t>(spec.keys.size()))
      faults.add("description", "keys_t describes " + std::to_string(spec.keys.size()) +
                                    " keys, but data_t has " + std::to_string(columns) +
                                    " key columns");
  }

  // Every record, in id order: its id, its length and each key column. SQLite's code.
  int records(common::CommonLayout& layout, std::int64_t* count) {
    const FileSpec& spec = layout.spec();
    std::string columns = "id, data";
    for (std::size_t k = 0; k < spec.keys.size(); ++k) columns += ", key_" + std::to_string(k);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, ("SELECT " + columns + " FROM data_t ORDER BY id").c_str(), -1,
                                &st, nullptr);
    *count = 0;
    {
      Statement q(st);
      while (rc == SQLITE_OK && (rc = q.step()) == SQLITE_ROW) {
        rc = SQLITE_OK;
        ++*count;
        const std::int64_t id = q.integer(0);
        const std::string at = "the record at id " + std::to_string(id);
        if (id < 1 || id >= kIdLimit)
          faults.add("ids", at + " lies outside 1 to 2^31 - 1, the ids the other engine reads");
        const std::string data = q.blob(1);
        const bool short_record = data.size() < spec.record_length;
        if (short_record || (!spec.variable() && data.size() != spec.record_length)) {
          faults.add("records of a wrong length", at + " is " + std::to_string(data.size()) +
                                                      " bytes long; the record length is " +
                                                      std::to_string(spec.record_length));
          if (short_record) continue;  // its keys cannot be cut from it
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
        for (std::size_t k = 0; k < spec.keys.size(); ++k) {
          const Key& key = spec.keys[k];
          const std::string value = key_value(key, bytes);
          const Column wanted =
              common::key_column(spec, key, reinterpret_cast<const std::uint8_t*>(value.data()));
          const Column held = common::column_from(q, 2 + static_cast<int>(k));
          if (held != wanted)
            faults.add("key " + std::to_string(k) + ": columns that are not their record's value",
                       "key " + std::to_string(k) + ": " + at + " holds " + shown(held) +
                           " in key_" + std::to_string(k) + ", but its record gives " +
                           shown(wanted));
        }
      }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
};

// The end of a check that SQLite stopped: a database too damaged to be read further is a
// finding, a busy or unreadable file is not.
std::int16_t stopped(int rc, Faults& faults) {
  if ((rc & 0xFF) != SQLITE_CORRUPT && rc != SQLITE_NOTADB) return sqlite_status(rc);
  faults.add("SQLite", "SQLite: " + std::string(sqlite3_errstr(rc)) + "; the check stopped there");
  faults.close();
  return kSuccess;
}

std::int16_t check_open(sqlite3* db, const std::string& path, CheckResult& result) {
  Faults faults(result.faults);
  if (int rc = integrity_check(db, faults); rc != SQLITE_DONE) return stopped(rc, faults);
  CommonChecker checker{db, faults};
  std::unique_ptr<Layout> layout;
  std::string reason;
  if (checker.metadata()) {
    int rc = common::CommonLayout::open(db, "main", path, &reason, &layout);
    if (rc != SQLITE_OK && rc != SQLITE_NOTADB) return stopped(rc, faults);
    if (rc == SQLITE_NOTADB)
      faults.add("description",
                 "the file's description does not hold: " +
                     (reason.empty() ? std::string("it is not of the layout") : reason));
  }
  if (!layout) {
    faults.close();
    return kSuccess;
  }
  auto& common = static_cast<common::CommonLayout&>(*layout);
  result.keys = static_cast<int>(common.spec().keys.size());
  checker.schema(common.spec());
  if (int rc = checker.records(common, &result.records); rc != SQLITE_OK)
    return stopped(rc, faults);
  faults.close();
  return kSuccess;
}

}  // namespace

CheckResult check_common_file(const std::string& path, const Settings& settings) {
  CheckResult result;
  check_in_read_transaction(path, settings, result,
                            [&](sqlite3* db) { return check_open(db, path, result); });
  return result;
}

}  // namespace recman
