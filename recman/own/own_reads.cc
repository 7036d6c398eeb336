// The reads of recman's own layouts: searches and walks over the index entries of each key
// table and the rows of `record`, a record's row and the entry it has on each key, and
// the counts of Stat.
#include <sqlite3.h>

#include "recman/own/keys.h"
#include "recman/own/own_layout.h"
#include "recman/own/zero_runs.h"
#include "recman/recman.h"

namespace recman {
namespace {

// A bound above every index entry of every key (entries are at most 255 + 8 bytes).
const std::string kTop(300, '\xff');

// A record from its row's data and length (zero_runs.h) into *record. Damaged packed data
// gives the bytes read up to the damage, zero-filled to the length; `recman check` reports it.
void record_of(const Statement& q, int data_column, int length_column, std::string* record) {
  // The blob first, then its size, as SQLite asks.
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(q.get(), data_column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(q.get(), data_column));
  unpack_record(data, size, q.integer(length_column), record);
}

// A row of kRecord(s)Above/Below: position, data, length.
void take_record(const Layout&, const Statement& q, Found* found) {
  found->place.clear();
  found->position = q.integer(0);
  record_of(q, 1, 2, &found->data);
}

// A row of kEntr(y|ies)*: entry, position, data, length.
void take_entry(const Layout&, const Statement& q, Found* found) {
  q.blob(0, &found->place);
  found->position = q.integer(1);
  record_of(q, 2, 3, &found->data);
}

// An entry's bytes are its order on the key (SQLite's order of blobs: bytes, then the
// shorter first); positions are the physical order.
bool entry_goes_on(const Found& before, const Found& after, bool forward) {
  int order = after.place.compare(before.place);
  return forward ? order > 0 : order < 0;
}
bool position_goes_on(const Found& before, const Found& after, bool forward) {
  return forward ? after.position > before.position : after.position < before.position;
}

}  // namespace

int OwnLayout::open(sqlite3* db, const std::string& schema, const std::string& path,
                    std::string* reason, std::unique_ptr<Layout>* layout) {
  std::unique_ptr<OwnLayout> own(new OwnLayout(db, schema, path, reason));
  int rc = load_schema(db, schema, &own->spec_, &own->version_);
  for (const Key& k : own->spec_.keys)
    own->autoincrement_ = own->autoincrement_ || k.autoincrement();
  if (rc == SQLITE_OK) *layout = std::move(own);
  return rc;
}

OwnLayout::~OwnLayout() {
  for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
  for (sqlite3_stmt* st : rows_statements_) sqlite3_finalize(st);
}

sqlite3_stmt* OwnLayout::statement(Sql kind, int key) {
  std::size_t index =
      static_cast<std::size_t>(kind) * (kMaxKeys + 1) + static_cast<std::size_t>(key);
  if (statements_.empty())
    statements_.assign(static_cast<std::size_t>(Sql::kCount) * (kMaxKeys + 1), nullptr);
  sqlite3_stmt*& st = statements_[index];
  if (!st) {
    std::string sql = statement_sql(kind, schema_, key, version_, spec_.keys.size());
    if (sql.empty()) return nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
        SQLITE_OK) {
      st = nullptr;
    }
  }
  return st;
}

int OwnLayout::seek(int key, Search how, const std::uint8_t* value, Found* found) {
  const Key& k = spec_.keys[static_cast<std::size_t>(key)];
  Sql kind = Sql::kEntryAtLeast;
  const std::string* bound = &bound_;
  switch (how) {
    case Search::kFirst:
      bound_.clear();
      break;
    case Search::kLast:
      kind = Sql::kEntryBelow, bound = &kTop;
      break;
    default:
      // kEqual: the entry found must begin with the encoded value.
      encode_key(spec_, k, value, &bound_);
      if (how == Search::kGreater) kind = Sql::kEntryAbove;
      if (how == Search::kLess || how == Search::kLessOrEqual) kind = Sql::kEntryBelow;
      if (how == Search::kGreater || how == Search::kLessOrEqual)
        bound_.append(kSequenceLength + 1, '\xff');  // above every entry of the value
      break;
  }
  Statement q(statement(kind, key));
  if (!q.ok()) return SQLITE_ERROR;
  q.bind(1, *bound);
  int rc = q.step();
  if (rc != SQLITE_ROW) return rc;
  take_entry(*this, q, found);
  if (how == Search::kEqual && found->place.compare(0, bound_.size(), bound_) != 0)
    return SQLITE_DONE;
  return SQLITE_ROW;
}

Rows OwnLayout::along(int path, bool forward, bool many, const std::string& place,
                      std::int64_t position) {
  if (path == kPhysical) {
    Sql kind = many ? (forward ? Sql::kRecordsAbove : Sql::kRecordsBelow)
                    : (forward ? Sql::kRecordAbove : Sql::kRecordBelow);
    Rows rows(*this, take_record, statement(kind));
    if (rows.ok()) rows.statement().bind(1, position);
    rows.keep_order(position_goes_on, forward, place, position);
    return rows;
  }
  Sql kind = many ? (forward ? Sql::kEntriesAbove : Sql::kEntriesBelow)
                  : (forward ? Sql::kEntryAbove : Sql::kEntryBelow);
  Rows rows(*this, take_entry, statement(kind, path));
  if (rows.ok()) rows.statement().bind(1, place);
  rows.keep_order(entry_goes_on, forward, place, position);
  return rows;
}

int OwnLayout::read(std::int64_t position, RecordRow* row) {
  Statement q(statement(Sql::kRecord));
  if (!q.ok()) return SQLITE_ERROR;
  q.bind(1, position);
  int rc = q.step();
  if (rc != SQLITE_ROW) return rc;
  record_of(q, 0, 1, &row->data);
  row->sequences.clear();
  if (version_ >= 2) {
    for (std::size_t k = 0; k < spec_.keys.size(); ++k)
      row->sequences.push_back(q.integer(2 + static_cast<int>(k)));
  }
  return SQLITE_ROW;
}

int OwnLayout::place_of(int key, std::int64_t position, const RecordRow& row, std::string* place) {
  if (version_ == 1) {
    // Layout 1 finds the entry through the index of each key table on position.
    Statement q(statement(Sql::kEntryOf, key));
    q.bind(1, position);
    int rc = q.step();
    if (rc == SQLITE_ROW) *place = q.blob(0);
    return rc;
  }
  const Key& k = spec_.keys[static_cast<std::size_t>(key)];
  const auto* record = reinterpret_cast<const std::uint8_t*>(row.data.data());
  std::string value = key_value(k, record);
  if (key_is_null(k, reinterpret_cast<const std::uint8_t*>(value.data()))) return SQLITE_DONE;
  *place = index_entry(k, encode_key(spec_, k, reinterpret_cast<const std::uint8_t*>(value.data())),
                       row.sequences[static_cast<std::size_t>(key)]);
  return SQLITE_ROW;
}

int OwnLayout::counts(std::uint32_t* records, std::vector<std::uint32_t>* unique) {
  {
    Statement q(statement(Sql::kRecordCount));
    int rc = q.step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    // With what the transaction's bare inserts added, not yet written.
    *records = static_cast<std::uint32_t>(q.integer(0) + pending_records);
  }
  Statement q(statement(Sql::kUniqueCounts));
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    std::size_t key = static_cast<std::size_t>(q.integer(0));
    if (key < unique->size())
      (*unique)[key] = static_cast<std::uint32_t>(q.integer(1) + pending_unique[key]);
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string OwnLayout::touch_sql(bool write) const {
  return "UPDATE " + schema_ + ".recman_file SET id = id" + (write ? "" : " WHERE 0");
}

}  // namespace recman
