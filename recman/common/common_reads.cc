// The reads of the common layout: searches and walks in key order and physical order over
// data_t, a record's row with its key columns, the counts of Stat.
#include <sqlite3.h>

#include <cstdint>

#include "recman/common/common_layout.h"
#include "recman/common/places.h"
#include "recman/recman.h"

namespace recman::common {
namespace {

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

std::string CommonLayout::record_of(const Statement& q, int column) const {
  std::string data = q.blob(column);
  if (data.size() < spec_.record_length) data.resize(spec_.record_length, '\0');
  return data;
}

int CommonLayout::seek(int key, Search how, const std::uint8_t* value, Found* found) {
  const Key& k = spec_.keys[static_cast<std::size_t>(key)];
  Sql kind = how == Search::kLast ? Sql::kLast : Sql::kFirst;
  Column v;
  if (how != Search::kFirst && how != Search::kLast) {
    v = key_column(spec_, k, value);
    if (how == Search::kEqual) {
      kind = column_is_null(v) ? Sql::kNullAfter : Sql::kSameAfter;
    } else {
      // A null search value stands for the empty text on a text key, as the other engine
      // takes it, and finds nothing on any other key.
      if (column_is_null(v)) {
        if (!text_key(k)) return SQLITE_DONE;
        v = text_column("");
      }
      kind = how == Search::kGreaterOrEqual ? Sql::kAtLeast
             : how == Search::kGreater      ? Sql::kAbove
             : how == Search::kLess         ? Sql::kBelow
                                            : Sql::kAtMost;
    }
  }
  Statement q(statement(kind, key));
  if (!q.ok()) return SQLITE_ERROR;
  if (kind == Sql::kSameAfter || kind == Sql::kNullAfter) q.bind(2, INT64_MIN);
  if (!v.empty() && !column_is_null(v)) bind_column(q, 1, v);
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

}  // namespace recman::common
