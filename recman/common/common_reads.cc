// The reads of the common layout: key order and physical order over data_t, a record's
// row with its key columns, the counts of Stat; and, until they are built, the refusal of
// what this first form does not do.
#include <sqlite3.h>

#include "recman/common/common_layout.h"
#include "recman/common/places.h"
#include "recman/recman.h"

namespace recman::common {
namespace {

std::string statement_sql(Sql kind, const std::string& schema, int key, std::size_t keys) {
  const std::string table = schema + ".data_t";
  const std::string k = "key_" + std::to_string(key);
  const std::string keyed = "SELECT id, " + k + ", data FROM " + table;
  switch (kind) {
    case Sql::kFirst:
      return keyed + " ORDER BY " + k + ", id";
    case Sql::kLast:
      return keyed + " ORDER BY " + k + " DESC, id DESC";
    case Sql::kSameAfter:
      return keyed + " WHERE " + k + " = ?1 AND id > ?2 ORDER BY id";
    case Sql::kAbove:
      return keyed + " WHERE " + k + " > ?1 ORDER BY " + k + ", id";
    case Sql::kNullAfter:
      return keyed + " WHERE " + k + " IS NULL AND id > ?2 ORDER BY id";
    case Sql::kNotNull:
      return keyed + " WHERE " + k + " IS NOT NULL ORDER BY " + k + ", id";
    case Sql::kSameBefore:
      return keyed + " WHERE " + k + " = ?1 AND id < ?2 ORDER BY id DESC";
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
    case Sql::kRecord: {
      std::string columns = "data";
      for (std::size_t i = 0; i < keys; ++i) columns += ", key_" + std::to_string(i);
      return "SELECT " + columns + " FROM " + table + " WHERE id = ?1";
    }
    case Sql::kRecordCount:
      return "SELECT COUNT(*) FROM " + table;
    case Sql::kUniqueCount:
      return "SELECT COUNT(DISTINCT " + k + ") FROM " + table;
    case Sql::kCount:
      break;
  }
  return {};
}

// A row of a keyed statement: id, the key column, data.
void take_keyed(const Layout& layout, const Statement& q, Found* found) {
  found->position = q.integer(0);
  found->place = place_from(q, 1, found->position);
  found->data = static_cast<const CommonLayout&>(layout).record_of(q, 2);
}

// A row in id order: id, data.
void take_record(const Layout& layout, const Statement& q, Found* found) {
  found->place.clear();
  found->position = q.integer(0);
  found->data = static_cast<const CommonLayout&>(layout).record_of(q, 1);
}

}  // namespace

CommonLayout::~CommonLayout() {
  for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
}

sqlite3_stmt* CommonLayout::statement(Sql kind, int key) {
  const std::size_t per_kind = spec_.keys.size() + 1;
  if (statements_.empty())
    statements_.assign(static_cast<std::size_t>(Sql::kCount) * per_kind, nullptr);
  sqlite3_stmt*& st =
      statements_[static_cast<std::size_t>(kind) * per_kind + static_cast<std::size_t>(key)];
  if (!st) {
    std::string sql = statement_sql(kind, schema_, key, spec_.keys.size());
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
        SQLITE_OK) {
      st = nullptr;
    }
  }
  return st;
}

std::string CommonLayout::record_of(const Statement& q, int column) const {
  std::string data = q.blob(column);
  if (data.size() < spec_.record_length) data.resize(spec_.record_length, '\0');
  return data;
}

int CommonLayout::seek(int key, Search how, const std::uint8_t*, Found* found) {
  if (how != Search::kFirst && how != Search::kLast) {
    refuse(kIoError, path_ +
                         " is in the common SQLite layout, in which recman cannot yet get"
                         " a record by its key value");
    return SQLITE_ERROR;
  }
  Statement q(statement(how == Search::kFirst ? Sql::kFirst : Sql::kLast, key));
  if (!q.ok()) return SQLITE_ERROR;
  int rc = q.step();
  if (rc == SQLITE_ROW) take_keyed(*this, q, found);
  return rc;
}

Rows CommonLayout::along(int path, bool forward, bool, const std::string& place,
                         std::int64_t position) {
  if (path == kPhysical) {
    Rows rows(*this, take_record, statement(forward ? Sql::kRecordsAbove : Sql::kRecordsBelow));
    if (rows.ok()) rows.statement().bind(1, position);
    return rows;
  }
  // Key order is NULL first, then the values in SQLite's order, equal values by id; a walk
  // reads the rest of its own value first, then the values beyond it.
  const bool null = place_is_null(place);
  const std::int64_t id = place_id(place);
  sqlite3_stmt* first;
  sqlite3_stmt* second = nullptr;
  sqlite3_stmt* third = nullptr;
  bool complete = true;
  if (forward && null) {
    first = statement(Sql::kNullAfter, path);
    complete = (second = statement(Sql::kNotNull, path)) != nullptr;
  } else if (forward) {
    first = statement(Sql::kSameAfter, path);
    complete = (second = statement(Sql::kAbove, path)) != nullptr;
  } else if (null) {
    first = statement(Sql::kNullBefore, path);
  } else {
    first = statement(Sql::kSameBefore, path);
    complete = (second = statement(Sql::kBelow, path)) != nullptr &&
               (third = statement(Sql::kNulls, path)) != nullptr;
  }
  if (!complete) first = nullptr;  // no walk that would stop short
  Rows rows(*this, take_keyed, first, second, third);
  if (!rows.ok()) return rows;
  rows.statement(0).bind(2, id);
  if (!null) {
    bind_place_value(rows.statement(0), 1, place);
    bind_place_value(rows.statement(1), 1, place);
  }
  return rows;
}

int CommonLayout::read(std::int64_t position, RecordRow* row) {
  Statement q(statement(Sql::kRecord));
  if (!q.ok()) return SQLITE_ERROR;
  q.bind(1, position);
  int rc = q.step();
  if (rc != SQLITE_ROW) return rc;
  row->data = record_of(q, 0);
  row->places.clear();
  for (std::size_t k = 0; k < spec_.keys.size(); ++k)
    row->places.push_back(place_from(q, 1 + static_cast<int>(k), position));
  return SQLITE_ROW;
}

int CommonLayout::place_of(int key, std::int64_t, const RecordRow& row, std::string* place) {
  *place = row.places[static_cast<std::size_t>(key)];
  return SQLITE_ROW;
}

int CommonLayout::counts(std::uint32_t* records, std::vector<std::uint32_t>* unique) {
  {
    Statement q(statement(Sql::kRecordCount));
    int rc = q.step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    *records = static_cast<std::uint32_t>(q.integer(0));
  }
  for (std::size_t k = 0; k < unique->size(); ++k) {
    Statement q(statement(Sql::kUniqueCount, static_cast<int>(k)));
    int rc = q.step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    (*unique)[k] = static_cast<std::uint32_t>(q.integer(0));
  }
  return SQLITE_OK;
}

std::int16_t CommonLayout::insert(WriteUnit, bool, std::string*, int, std::int64_t*, std::string*,
                                  bool* wrote) {
  *wrote = false;
  return refuse_write();
}

std::int16_t CommonLayout::update(WriteUnit, std::int64_t, const std::string*, const std::string&,
                                  int, std::string*) {
  return refuse_write();
}

std::int16_t CommonLayout::remove(WriteUnit, std::int64_t, const std::string*) {
  return refuse_write();
}

std::int16_t CommonLayout::refuse_write() const {
  return refuse(kAccessDenied,
                path_ + " is in the common SQLite layout, which recman can read but not yet write");
}

std::string CommonLayout::touch_sql(bool write) const {
  return "UPDATE " + schema_ + ".metadata_t SET version = version" + (write ? "" : " WHERE 0");
}

}  // namespace recman::common
