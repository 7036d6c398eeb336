// The writes of the common layout: one row of data_t per record, the record whole in
// data and every key column as values.h computes it, so that the other engine finds and
// orders what recman writes exactly as what it writes itself. The operations have taken
// the file's write lock before a write comes here (connection.cc), so that nothing changes
// between what a write reads (the highest id, an autoincrement value, the stored row)
// and what it writes.
#include <sqlite3.h>

#include <climits>
#include <cstdint>

#include "recman/common/common_layout.h"
#include "recman/common/places.h"
#include "recman/recman.h"
#include "recman/status.h"

namespace recman::common {
namespace {

// The other engine reads ids as 32-bit signed numbers: they stay below 2^31.
constexpr std::int64_t kIdLimit = std::int64_t{1} << 31;

// The one value of an aggregate statement: *value, and *null when it is NULL.
int single_value(Statement& q, std::int64_t* value, bool* null) {
  if (!q.ok()) return SQLITE_ERROR;
  int rc = q.step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  *null = q.null(0);
  *value = q.integer(0);
  return SQLITE_OK;
}

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

std::int16_t CommonLayout::columns_for(std::string* record, std::vector<Column>* columns) {
  columns->clear();
  for (std::size_t k = 0; k < spec_.keys.size(); ++k) {
    const Key& key = spec_.keys[k];
    if (key.autoincrement()) {
      // A field that holds its null value takes the highest value + 1, in the record and
      // so in its column. The other engine gives 0 to the first record of an empty file
      // (its MAX is NULL); recman gives 1, as Btrieve does.
      const Segment& s = key.segments[0];
      auto* field = reinterpret_cast<std::uint8_t*>(record->data()) + s.position - 1;
      bool unset = true;
      for (std::size_t i = 0; i < s.length && unset; ++i) unset = field[i] == s.null_value;
      if (unset) {
        if (s.length != 2 && s.length != 4 && s.length != 8) return kInvalidKeyLength;
        Statement q(statement(Sql::kHighestValue, static_cast<int>(k)));
        std::int64_t highest = 0;
        bool none = false;
        if (int rc = single_value(q, &highest, &none)) return sqlite_status(rc);
        if (none || highest < 0) highest = 0;
        const std::int64_t limit = s.length == 2   ? INT16_MAX
                                   : s.length == 4 ? INT32_MAX
                                                   : INT64_MAX;
        if (highest >= limit) {
          return refuse(kDuplicateKey, path_ + ": the autoincrement key " + std::to_string(k) +
                                           " has reached its highest value");
        }
        const auto next = static_cast<std::uint64_t>(highest + 1);
        for (std::size_t i = 0; i < s.length; ++i)
          field[i] = static_cast<std::uint8_t>(next >> (8 * i));
      }
    }
    const std::string value = key_value(key, bytes_of(*record));
    columns->push_back(key_column(spec_, key, bytes_of(value)));
  }
  return kSuccess;
}

std::int16_t CommonLayout::insert(WriteUnit unit, bool, std::string* record, int path,
                                  std::int64_t* at, std::string* place, bool* wrote) {
  *wrote = false;
  std::vector<Column> columns;
  if (std::int16_t status = columns_for(record, &columns)) return status;
  std::int64_t highest = 0;
  bool none = false;
  {
    Statement q(statement(Sql::kHighestId));
    if (int rc = single_value(q, &highest, &none)) return sqlite_status(rc);
  }
  if (none || highest < 0) highest = 0;
  const std::int64_t id = unit.position > 0 ? unit.position : highest + 1;
  if (id >= kIdLimit && unit.position > 0) {
    return refuse(kInvalidRecordAddress,
                  path_ + ": position " + std::to_string(id) +
                      " lies beyond the common layout's ids, which stay below 2^31 (the other "
                      "engine reads them as 32-bit signed numbers)");
  }
  if (id >= kIdLimit) {
    return refuse(kDiskFull, path_ + " holds a record at id " + std::to_string(highest) +
                                 ", and the common layout's ids stay below 2^31 (the other "
                                 "engine reads them as 32-bit signed numbers): no record can "
                                 "be added after it");
  }
  Statement q(statement(Sql::kInsert));
  if (!q.ok()) return kIoError;
  q.bind(1, id);
  q.bind(2, *record);
  for (std::size_t k = 0; k < columns.size(); ++k)
    bind_column(q, 3 + static_cast<int>(k), columns[k]);
  int rc = q.step();
  if (rc != SQLITE_DONE) return sqlite_status(rc);
  *wrote = true;
  *at = id;
  if (path >= 0) *place = place_at(id, columns[static_cast<std::size_t>(path)]);
  return kSuccess;
}

std::int16_t CommonLayout::update(WriteUnit, std::int64_t position, const std::string* seen,
                                  std::string* record, int path, std::string* place) {
  RecordRow old;
  int rc = read(position, &old);
  if (rc == SQLITE_DONE || (rc == SQLITE_ROW && seen && old.data != *seen)) return kConflict;
  if (rc != SQLITE_ROW) return sqlite_status(rc);
  std::vector<Column> columns;
  if (std::int16_t status = columns_for(record, &columns)) return status;
  // As the non_modifiable trigger checks, which stays as the file's backstop: a change
  // from or to NULL passes.
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (!spec_.keys[k].modifiable() && columns_differ(columns[k], place_column(old.places[k])))
      return kModifiableKeyError;
  }
  Statement q(statement(Sql::kUpdate));
  if (!q.ok()) return kIoError;
  q.bind(1, position);
  q.bind(2, *record);
  for (std::size_t k = 0; k < columns.size(); ++k)
    bind_column(q, 3 + static_cast<int>(k), columns[k]);
  rc = q.step();
  if (rc != SQLITE_DONE) return sqlite_status(rc);
  if (path >= 0) *place = place_at(position, columns[static_cast<std::size_t>(path)]);
  return kSuccess;
}

std::int16_t CommonLayout::remove(WriteUnit, std::int64_t position, const std::string* seen) {
  RecordRow old;
  int rc = read(position, &old);
  if (rc == SQLITE_DONE || (rc == SQLITE_ROW && seen && old.data != *seen)) return kConflict;
  if (rc != SQLITE_ROW) return sqlite_status(rc);
  Statement q(statement(Sql::kDelete));
  if (!q.ok()) return kIoError;
  q.bind(1, position);
  rc = q.step();
  return rc == SQLITE_DONE ? std::int16_t{kSuccess} : sqlite_status(rc);
}

}  // namespace recman::common
