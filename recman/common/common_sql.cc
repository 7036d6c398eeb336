// The statements of the common layout, prepared once per file and kind. They name data_t
// through the schema the file is attached as, and rely on SQLite choosing the index of
// key_N (which holds the rowid last, so that equal values come in id order).
#include <sqlite3.h>

#include "recman/common/common_layout.h"

namespace recman::common {
namespace {

// In the keyed searches ?1 is the key value and ?2 the id that bounds it; in the reads by id and
// in the writes ?1 is the id. A caller binds by these numbers, so the text and the binds must
// change together.
std::string statement_sql(Sql kind, const std::string& schema, int key, std::size_t keys) {
  const std::string table = schema + ".data_t";
  const std::string k = "key_" + std::to_string(key);
  const std::string keyed = "SELECT id, " + k + ", data FROM " + table;
  std::string columns, values, sets;
  // With two keys, columns becomes ", key_0, key_1", values ", ?3, ?4" and sets ", key_0 = ?3,
  // key_1 = ?4". The leading commas let each list follow a fixed item and vanish when there are no
  // keys.
  for (std::size_t i = 0; i < keys; ++i) {
    const std::string n = "key_" + std::to_string(i);
    const std::string p = "?" + std::to_string(i + 3);
    columns += ", " + n;
    values += ", " + p;
    sets += ", " + n + " = " + p;
  }
  switch (kind) {
    case Sql::kFirst:
      return keyed + " ORDER BY " + k + ", id";
    case Sql::kLast:
      return keyed + " ORDER BY " + k + " DESC, id DESC";
    case Sql::kSameAfter:
      return keyed + " WHERE " + k + " = ?1 AND id > ?2 ORDER BY id";
    // A comparison with NULL is not true in SQL, so the range kinds skip NULL rows; the IS NULL
    // kinds read those.
    case Sql::kAbove:
      return keyed + " WHERE " + k + " > ?1 ORDER BY " + k + ", id";
    // ?1 is left out so that the id stays at ?2, as in kSameAfter, and seek() and along() bind it
    // alike for both.
    case Sql::kNullAfter:
      return keyed + " WHERE " + k + " IS NULL AND id > ?2 ORDER BY id";
    case Sql::kNotNull:
      return keyed + " WHERE " + k + " IS NOT NULL ORDER BY " + k + ", id";
    case Sql::kAtLeast:
      return keyed + " WHERE " + k + " >= ?1 ORDER BY " + k + ", id";
    case Sql::kSameBefore:
      return keyed + " WHERE " + k + " = ?1 AND id < ?2 ORDER BY id DESC";
    case Sql::kAtMost:
      return keyed + " WHERE " + k + " <= ?1 ORDER BY " + k + " DESC, id DESC";
    case Sql::kBelow:
      return keyed + " WHERE " + k + " < ?1 ORDER BY " + k + " DESC, id DESC";
    case Sql::kNullBefore:
      return keyed + " WHERE " + k + " IS NULL AND id < ?2 ORDER BY id DESC";
    case Sql::kNulls:
      return keyed + " WHERE " + k + " IS NULL ORDER BY id DESC";
    case Sql::kRecordsAbove:
      return "SELECT id, data FROM " + table + " WHERE id > ?1 ORDER BY id";
    case Sql::kRecordsBelow:
      return "SELECT id, data FROM " + table + " WHERE id < ?1 ORDER BY id DESC";
    case Sql::kRecord:
      return "SELECT data" + columns + " FROM " + table + " WHERE id = ?1";
    case Sql::kRecordCount:
      return "SELECT COUNT(*) FROM " + table;
    // COUNT(DISTINCT) leaves NULL out: the values 5, 5 and NULL count as 1.
    case Sql::kUniqueCount:
      return "SELECT COUNT(DISTINCT " + k + ") FROM " + table;
    case Sql::kHighestId:
      return "SELECT MAX(id) FROM " + table;
    case Sql::kHighestValue:
      return "SELECT MAX(" + k + ") FROM " + table;
    case Sql::kInsert:
      return "INSERT INTO " + table + "(id, data" + columns + ") VALUES(?1, ?2" + values + ")";
    case Sql::kUpdate:
      return "UPDATE " + table + " SET data = ?2" + sets + " WHERE id = ?1";
    case Sql::kDelete:
      return "DELETE FROM " + table + " WHERE id = ?1";
    case Sql::kCount:
      break;
  }
  return {};
}

}  // namespace

CommonLayout::~CommonLayout() {
  // Slots that were not prepared hold null, which sqlite3_finalize takes as a no-op.
  for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
}

// The layout keeps ownership of the result. The same kind and key give the same handle again, so
// two uses of it at once would share one cursor.
sqlite3_stmt* CommonLayout::statement(Sql kind, int key) {
  const std::size_t per_kind = spec_.keys.size() + 1;
  if (statements_.empty())
    statements_.assign(static_cast<std::size_t>(Sql::kCount) * per_kind, nullptr);
  // With 2 keys a kind has 3 slots, so kind 4 with key 1 lies at 4 * 3 + 1 = 13. The reference
  // lets the prepare fill the slot itself.
  sqlite3_stmt*& st =
      statements_[static_cast<std::size_t>(kind) * per_kind + static_cast<std::size_t>(key)];
  if (!st) {
    std::string sql = statement_sql(kind, schema_, key, spec_.keys.size());
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
        SQLITE_OK) {
      // A null slot makes the next call prepare again, and null is what along() tests before it
      // starts a walk.
      st = nullptr;
    }
  }
  return st;
}

// Neither form changes the value of version: one assigns it to itself, the other matches no row.
std::string CommonLayout::touch_sql(bool write) const {
  return "UPDATE " + schema_ + ".metadata_t SET version = version" + (write ? "" : " WHERE 0");
}

}  // namespace recman::common
