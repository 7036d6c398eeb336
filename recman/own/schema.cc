// Layout of a file in SQLite and the statements that read and write it, for each layout
// version that opens.
#include "recman/own/schema.h"

#include <algorithm>

#include "recman/recman.h"

namespace recman {
namespace {

// Creates the tables of a new file, reads a file's spec back from them, and builds the SQL text
// that reads and writes prepare. create_schema writes the newest layout; load_schema also takes
// older ones and hands back the version, by which statement_sql picks the tables and columns to
// name. The texts fix parameter numbers and column order that callers bind and read by number, so
// a change here must be matched there. A kind that a layout lacks gives an empty text, for which
// OwnLayout::statement returns null.
int exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// Runs one statement with integer parameters.
int run(sqlite3* db, const char* sql, std::initializer_list<std::int64_t> values) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  int i = 1;
  for (std::int64_t v : values) sqlite3_bind_int64(st, i++, v);
  rc = sqlite3_step(st);
  sqlite3_finalize(st);
  // One step runs the whole statement, as the inserts passed here return no rows; a SQLITE_ROW
  // would come back as a failure.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

// The inserts name no columns, so their value lists must follow the column order of the CREATE
// TABLE texts. The first failure stops the later inserts, stays in rc and is returned after the
// rollback, whose own result is ignored.
int create_schema(sqlite3* db, const FileSpec& spec) {
  std::string ddl =
      "PRAGMA application_id = " + std::to_string(kApplicationId) +
      "; PRAGMA user_version = " + std::to_string(kSchemaVersion) +
      "; BEGIN;"
      "CREATE TABLE recman_file(id INTEGER PRIMARY KEY CHECK (id = 1),"
      " schema_version INTEGER NOT NULL, record_length INTEGER NOT NULL,"
      " page_size INTEGER NOT NULL, file_flags INTEGER NOT NULL, reserved INTEGER NOT NULL,"
      " preallocation INTEGER NOT NULL, file_version INTEGER NOT NULL);"
      "CREATE TABLE recman_segment(segment INTEGER PRIMARY KEY, key INTEGER NOT NULL,"
      " position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL,"
      " ext_type INTEGER NOT NULL, null_value INTEGER NOT NULL, reserved INTEGER NOT NULL,"
      " manual_key INTEGER NOT NULL, acs_number INTEGER NOT NULL);"
      "CREATE TABLE recman_count(item INTEGER PRIMARY KEY, count INTEGER NOT NULL);"
      "CREATE TABLE recman_acs(number INTEGER PRIMARY KEY, acs BLOB NOT NULL);"
      "CREATE TABLE record(position INTEGER PRIMARY KEY, length INTEGER NOT NULL";
  // One column per key for the sequence number from which place_of rebuilds the record's entry. It
  // may be NULL: write_row stores a number only for a key with duplicates on which the record has
  // a value.
  for (std::size_t k = 0; k < spec.keys.size(); ++k) ddl += ", s" + std::to_string(k) + " INTEGER";
  ddl += ", data BLOB NOT NULL);";
  // WITHOUT ROWID makes the table itself the tree ordered by entry, so walks in key order need no
  // second index. The primary key refuses an entry that is there already, and insert relies on
  // this for keys without duplicates; entries of the other keys end in a sequence number that
  // tells them apart.
  for (std::size_t k = 0; k < spec.keys.size(); ++k) {
    ddl += "CREATE TABLE key_" + std::to_string(k) +
           "(entry BLOB PRIMARY KEY, position INTEGER NOT NULL) WITHOUT ROWID;";
  }
  int rc = exec(db, ddl);
  if (rc == SQLITE_OK) {
    rc = run(db, "INSERT INTO recman_file VALUES(1, ?, ?, ?, ?, ?, ?, ?)",
             {kSchemaVersion, spec.record_length, spec.page_size, spec.file_flags, spec.reserved,
              spec.preallocation, spec.file_version});
  }
  // Item -1 counts the records, items from 0 up the unique values of the key with that number. The
  // rows must exist from the start, since later changes are UPDATEs.
  if (rc == SQLITE_OK) rc = run(db, "INSERT INTO recman_count VALUES(-1, 0)", {});
  // Numbered through all keys: with two segments in key 0 and one in key 1, rows 0 and 1 belong to
  // key 0 and row 2 to key 1. Reading in this order gives back both the keys and their segments.
  int segment = 0;
  for (std::size_t k = 0; rc == SQLITE_OK && k < spec.keys.size(); ++k) {
    rc = run(db, "INSERT INTO recman_count VALUES(?, 0)", {static_cast<std::int64_t>(k)});
    for (const Segment& s : spec.keys[k].segments) {
      if (rc != SQLITE_OK) break;
      rc = run(db, "INSERT INTO recman_segment VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {segment++, static_cast<std::int64_t>(k), s.position, s.length, s.flags, s.ext_type,
                s.null_value, s.reserved, s.manual_key, s.acs_number});
    }
  }
  for (const Acs& acs : spec.acs) {
    if (rc != SQLITE_OK) break;
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "INSERT INTO recman_acs VALUES(?, ?)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int(st, 1, acs.number);
      // SQLITE_STATIC takes no copy; acs outlives the statement, which is finalized below.
      sqlite3_bind_blob(st, 2, acs.bytes.data(), kAcsSize, SQLITE_STATIC);
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
      sqlite3_finalize(st);
    }
  }
  if (rc == SQLITE_OK) return exec(db, "COMMIT");
  exec(db, "ROLLBACK");
  return rc;
}

// The steps are joined by rc: SQLITE_ROW means that all went well so far, and another code skips
// the later steps. After a failure *spec may be partly filled and must not be used.
int load_schema(sqlite3* db, const std::string& schema, FileSpec* spec, int* version) {
  *spec = FileSpec{};
  *version = 0;
  sqlite3_stmt* st = nullptr;
  // One statement at a time: preparing the next finalizes the last, so its columns must be read
  // before that.
  auto prepare = [&](const std::string& sql) {
    sqlite3_finalize(st);
    st = nullptr;
    return sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  };
  int rc = prepare("PRAGMA " + schema + ".application_id");
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    sqlite3_finalize(st);
    return rc == SQLITE_OK || rc == SQLITE_DONE ? SQLITE_NOTADB : rc;
  }
  if (sqlite3_column_int(st, 0) != kApplicationId) rc = SQLITE_NOTADB;
  int layout = 0;
  if (rc == SQLITE_ROW) {
    rc = prepare("SELECT schema_version FROM " + schema + ".recman_file");
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    // Set before the range check, so *version can hold a number that is then refused; go by the
    // return value.
    if (rc == SQLITE_ROW) *version = layout = sqlite3_column_int(st, 0);
    if (rc == SQLITE_ROW && (layout < kOldestSchemaVersion || layout > kSchemaVersion)) {
      rc = SQLITE_NOTADB;
    }
  }
  if (rc == SQLITE_ROW) {
    // Layout 1 has no file version (Create took none): it is 0.
    rc = prepare(std::string("SELECT record_length, page_size, file_flags, reserved,") +
                 " preallocation, " + (layout >= 2 ? "file_version" : "0") + " FROM " + schema +
                 ".recman_file");
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
  }
  if (rc == SQLITE_ROW) {
    // Captures st by reference, so it reads the segment rows too once st is their statement.
    auto u16 = [&](int column) {
      return static_cast<std::uint16_t>(sqlite3_column_int(st, column));
    };
    spec->record_length = u16(0);
    spec->page_size = u16(1);
    spec->file_flags = u16(2);
    spec->reserved = u16(3);
    spec->preallocation = u16(4);
    spec->file_version = static_cast<std::uint8_t>(u16(5));
    rc = prepare(
        "SELECT key, position, length, flags, ext_type, null_value, reserved,"
        " manual_key, acs_number FROM " +
        schema + ".recman_segment ORDER BY segment");
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::size_t key = static_cast<std::size_t>(sqlite3_column_int(st, 0));
      // Rows for keys 0, 0, 1 pass: the first equals the size 0 and adds a key, the second
      // continues it as 0 + 1 is the size 1, the third equals the size and adds another. A jump
      // from key 0 to key 2 gives SQLITE_CORRUPT.
      if (key != spec->keys.size() && key + 1 != spec->keys.size()) {
        rc = SQLITE_CORRUPT;
        break;
      }
      if (key == spec->keys.size()) spec->keys.emplace_back();
      Segment s;
      s.position = u16(1);
      s.length = u16(2);
      s.flags = u16(3);
      s.ext_type = static_cast<std::uint8_t>(u16(4));
      s.null_value = static_cast<std::uint8_t>(u16(5));
      s.reserved = u16(6);
      s.manual_key = static_cast<std::uint8_t>(u16(7));
      s.acs_number = static_cast<std::uint8_t>(u16(8));
      spec->keys.back().segments.push_back(s);
      rc = SQLITE_OK;
    }
    if (rc == SQLITE_DONE) rc = SQLITE_ROW;
  }
  if (rc == SQLITE_ROW) {
    // Layout 1 keeps one ACS, number 0, for every alternate segment whatever number the
    // segment names; layout 2 one per ACS number.
    spec->one_acs = layout < 2;
    rc = prepare("SELECT number, acs FROM " + schema + ".recman_acs" +
                 (spec->one_acs ? " WHERE number = 0" : " ORDER BY number"));
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      // The copy below takes kAcsSize bytes whatever the size of the blob, so the size is checked
      // first.
      if (sqlite3_column_bytes(st, 1) != kAcsSize) {
        rc = SQLITE_NOTADB;
        break;
      }
      Acs acs;
      acs.number = static_cast<std::uint8_t>(sqlite3_column_int(st, 0));
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 1));
      std::copy(p, p + kAcsSize, acs.bytes.begin());
      spec->acs.push_back(acs);
      rc = SQLITE_OK;
    }
    if (rc == SQLITE_DONE) rc = SQLITE_ROW;
  }
  sqlite3_finalize(st);
  // A missing table or column gives SQLITE_ERROR and a missing row SQLITE_DONE: both are reported
  // as a file of another kind. Codes such as SQLITE_BUSY pass through.
  if (rc != SQLITE_ROW) return rc == SQLITE_ERROR || rc == SQLITE_DONE ? SQLITE_NOTADB : rc;
  return check_file_spec(spec) == kSuccess ? SQLITE_OK : SQLITE_NOTADB;
}

std::string statement_sql(Sql kind, const std::string& schema, int key, int version,
                          std::size_t keys) {
  const std::string s = schema + ".";
  const std::string index = s + "key_" + std::to_string(key);
  const bool v1 = version == 1;
  // The record's length: layout 1 stores every byte, layout 2 keeps it beside the data,
  // which lacks the record's zero bytes (zero_runs.h: negative when the data is packed).
  const std::string length = v1 ? "length(data)" : "length";
  const std::string joined_length = v1 ? "length(r.data)" : "r.length";
  std::string sequences, sequence_values, sequence_updates;
  // Parameters 1 to 3 are the data, position and length, so key k has 4 + k, as write_row binds
  // it. Two keys give ", s0, s1", ", ?4, ?5" and ", s0 = ?4, s1 = ?5"; layout 1 leaves all three
  // empty.
  for (std::size_t k = 0; !v1 && k < keys; ++k) {
    std::string column = "s" + std::to_string(k), parameter = "?" + std::to_string(4 + k);
    sequences += ", " + column;
    sequence_values += ", " + parameter;
    sequence_updates += ", " + column + " = " + parameter;
  }
  // take_entry reads these columns by number. As an inner join, it passes over an entry that has
  // no record row.
  const std::string entry_with_record = "SELECT e.entry, e.position, r.data, " + joined_length +
                                        " FROM " + index + " AS e JOIN " + s +
                                        "record AS r ON r.position = e.position";
  const std::string record_row = "SELECT position, data, " + length + " FROM " + s + "record";
  switch (kind) {
    case Sql::kEntryAtLeast:
      return entry_with_record + " WHERE e.entry >= ?1 ORDER BY e.entry LIMIT 1";
    case Sql::kEntryAbove:
      // The strict comparison, here and in the kinds below, lets a walk go on from an entry
      // without giving it again.
      return entry_with_record + " WHERE e.entry > ?1 ORDER BY e.entry LIMIT 1";
    case Sql::kEntryBelow:
      return entry_with_record + " WHERE e.entry < ?1 ORDER BY e.entry DESC LIMIT 1";
    case Sql::kEntriesAbove:
      return entry_with_record + " WHERE e.entry > ?1 ORDER BY e.entry";
    case Sql::kEntriesBelow:
      return entry_with_record + " WHERE e.entry < ?1 ORDER BY e.entry DESC";
    case Sql::kFirstEntryAtLeast:
      return "SELECT entry FROM " + index + " WHERE entry >= ?1 ORDER BY entry LIMIT 1";
    case Sql::kLastEntryBelow:
      return "SELECT entry FROM " + index + " WHERE entry < ?1 ORDER BY entry DESC LIMIT 1";
    // Layout 2 creates no index on position in its key tables; place_of works the entry out from
    // the record's row instead.
    case Sql::kEntryOf:
      return v1 ? "SELECT entry FROM " + index + " WHERE position = ?1" : std::string();
    // The upper bound is the encoded value and kSequenceLength + 1 bytes of 0xff. An entry has
    // only kSequenceLength bytes after the value, so even one with all of them 0xff is shorter and
    // sorts below the bound.
    case Sql::kAnyEntryIn:
      return "SELECT 1 FROM " + index + " WHERE entry >= ?1 AND entry < ?2 LIMIT 1";
    case Sql::kInsertEntry:
      return "INSERT INTO " + index + "(entry, position) VALUES(?1, ?2)";
    case Sql::kDeleteEntry:
      return "DELETE FROM " + index + " WHERE entry = ?1";
    case Sql::kDeleteEntryOf:
      return "DELETE FROM " + index + " WHERE entry = ?1 AND position = ?2";
    case Sql::kRecord:
      return "SELECT data, " + length + sequences + " FROM " + s + "record WHERE position = ?1";
    case Sql::kRecordAbove:
      return record_row + " WHERE position > ?1 ORDER BY position LIMIT 1";
    case Sql::kRecordBelow:
      return record_row + " WHERE position < ?1 ORDER BY position DESC LIMIT 1";
    case Sql::kRecordsAbove:
      return record_row + " WHERE position > ?1 ORDER BY position";
    case Sql::kRecordsBelow:
      return record_row + " WHERE position < ?1 ORDER BY position DESC";
    case Sql::kInsertRecord:
      if (v1) return "INSERT INTO " + s + "record(position, data) VALUES(?2, ?1)";
      return "INSERT INTO " + s + "record(position, length" + sequences + ", data) VALUES(?2, ?3" +
             sequence_values + ", ?1)";
    case Sql::kUpdateRecord:
      if (v1) return "UPDATE " + s + "record SET data = ?1 WHERE position = ?2";
      return "UPDATE " + s + "record SET length = ?3" + sequence_updates +
             ", data = ?1 WHERE position = ?2";
    case Sql::kDeleteRecord:
      return "DELETE FROM " + s + "record WHERE position = ?1";
    // RETURNING gives the number after the addition: a stored 7 becomes 8 and 8 is returned.
    case Sql::kTakeSequence:
      if (!v1) return {};
      return "UPDATE " + s +
             "recman_file SET next_sequence = next_sequence + 1 RETURNING next_sequence";
    case Sql::kTakeWriteLock:
      // The user version lies in the first page, which every commit writes anyway.
      return v1 ? std::string() : "PRAGMA " + schema + ".user_version = " + std::to_string(version);
    case Sql::kAddRecords:
      if (v1) return "UPDATE " + s + "recman_file SET record_count = record_count + ?1";
      return "UPDATE " + s + "recman_count SET count = count + ?1 WHERE item = -1";
    case Sql::kAddUnique:
      if (!v1) return {};
      return "UPDATE " + s + "recman_key SET unique_count = unique_count + ?2 WHERE key = ?1";
    // Bit k of ?2 marks a value gained on key k, of ?3 one lost. With ?1 = 1, ?2 = 5 and ?3 = 4
    // the record count and key 0 go up by 1, key 2 changes by 1 - 1 = 0, and WHERE leaves key 1
    // alone.
    case Sql::kAddCounts:
      if (v1) return {};
      return "UPDATE " + s +
             "recman_count SET count = count + CASE WHEN item < 0 THEN ?1"
             " ELSE ((?2 >> item) & 1) - ((?3 >> item) & 1) END"
             " WHERE CASE WHEN item < 0 THEN ?1 <> 0 ELSE ((?2 | ?3) >> item) & 1 END";
    case Sql::kAddCount:
      if (v1) return {};
      return "UPDATE " + s + "recman_count SET count = count + ?2 WHERE item = ?1";
    case Sql::kRecordCount:
      if (v1) return "SELECT record_count FROM " + s + "recman_file";
      return "SELECT count FROM " + s + "recman_count WHERE item = -1";
    case Sql::kUniqueCounts:
      if (v1) return "SELECT key, unique_count FROM " + s + "recman_key ORDER BY key";
      return "SELECT item, count FROM " + s + "recman_count WHERE item >= 0 ORDER BY item";
    case Sql::kCount:
      break;
  }
  return {};
}

// Needs rows of at least 1 and the columns of layout 2. The plain parameters number on from row to
// row: with 2 keys a record takes 4 (length, s0, s1, data), so the second begins at 5. Their total
// must stay within SQLite's limit on parameters.
std::string rows_sql(Sql kind, const std::string& schema, int key, std::size_t keys, int rows) {
  std::string sql, row;
  if (kind == Sql::kInsertRecord) {
    // OR FAIL stops at a row that breaks a constraint but keeps those inserted before it, so a
    // failure can leave part of the rows in place.
    sql = "INSERT OR FAIL INTO " + schema + ".record(length";
    row = "(?";
    for (std::size_t k = 0; k < keys; ++k) {
      sql += ", s" + std::to_string(k);
      row += ", ?";
    }
    sql += ", data) VALUES ";
    row += ", ?)";
  } else if (kind == Sql::kInsertEntry) {
    sql = "INSERT OR FAIL INTO " + schema + ".key_" + std::to_string(key) +
          "(entry, position) VALUES ";
    row = "(?, ?)";
  } else {
    return {};
  }
  for (int i = 0; i < rows; ++i) sql += (i ? ", " : "") + row;
  return sql;
}

}  // namespace recman
