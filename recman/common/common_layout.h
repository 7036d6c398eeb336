// The common SQLite layout of FILE.DB that other Btrieve-replacing engines keep
// (../shared/formats/sqlite-layout.md): tables metadata_t, keys_t and data_t, one column
// key_N per key. A key's order is its column's SQLite order, records of equal value in id
// order, a NULL column first; a record's position is data_t.id, and Step order is id
// order. Versions 2 and 3 open and stay as they are: both are read and written in the
// version found, never upgraded. Key columns hold what values.h computes, written by
// every Insert and Update; ids of new records lie above every id in use and below 2^31.
// KEY_ORDER.md says how the order of keys here differs from recman's own layout.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recman/common/values.h"
#include "recman/layout.h"

namespace recman::common {

// The statements of a file of this layout, by kind; those on a key take its number.
enum class Sql {
  kFirst,         // every record in key order
  kLast,          // every record in descending key order
  kSameAfter,     // ?1 value, ?2 id: the records of that value after the id
  kAbove,         // the records of values above ?1, in key order
  kNullAfter,     // ?2 id: the records of a NULL value after the id
  kNotNull,       // the records of every value but NULL, in key order
  kAtLeast,       // the records of values from ?1 up, in key order
  kSameBefore,    // the records of value ?1 before id ?2, the last first
  kAtMost,        // the records of values up to ?1 (not NULL), the last first
  kBelow,         // the records of values below ?1 (not NULL), the last first
  kNullBefore,    // the records of a NULL value before id ?2, the last first
  kNulls,         // the records of a NULL value, the last first
  kRecordsAbove,  // the records after id ?1 in id order: id, data
  kRecordsBelow,  // the records before id ?1, the last first
  kRecord,        // record ?1: data, then each key's column
  kRecordCount,   // COUNT(*)
  kUniqueCount,   // the distinct values of a key, NULL left out
  kHighestId,     // MAX(id)
  kHighestValue,  // MAX(key_N), for autoincrement
  kInsert,        // ?1 id, ?2 data, ?(3 + k) key_k
  kUpdate,        // the same into the row of id ?1
  kDelete,        // the row of id ?1
  kCount
};

class CommonLayout final : public Layout {
 public:
  // The layout of the file attached as schema when it has the three tables; SQLITE_NOTADB
  // when it does not (it is no file of this layout), and when it does but cannot be read
  // as one (an unknown version, keys that do not hold), with a reason line then.
  static int open(sqlite3* db, const std::string& schema, const std::string& path,
                  std::string* reason, std::unique_ptr<Layout>* layout);
  ~CommonLayout() override;

  // Lays out an empty file of this description in the main database of db, as the other
  // engine's Create makes it: a status that refuses the description (48: an ACS without a
  // name), else 0 with SQLite's code in *rc.
  static std::int16_t lay_out(sqlite3* db, const FileSpec& spec, int* rc);

  int seek(int key, Search how, const std::uint8_t* value, Found* found) override;
  Rows along(int path, bool forward, bool many, const std::string& place,
             std::int64_t position) override;
  int read(std::int64_t position, RecordRow* row) override;
  int place_of(int key, std::int64_t position, const RecordRow& row, std::string* place) override;
  bool places_from_rows() const override { return true; }
  bool readers_wait() const override { return false; }
  int counts(std::uint32_t* records, std::vector<std::uint32_t>* unique) override;

  bool inserts_bare() const override { return false; }
  std::int16_t insert(WriteUnit unit, bool bare, std::string* record, int path,
                      std::int64_t* position, std::string* place, bool* wrote) override;
  std::int16_t update(WriteUnit unit, std::int64_t position, const std::string* seen,
                      std::string* record, int path, std::string* place) override;
  std::int16_t remove(WriteUnit unit, std::int64_t position, const std::string* seen) override;

  std::string touch_sql(bool write) const override;

  int version() const { return version_; }
  sqlite3_stmt* statement(Sql kind, int key = 0);  // prepared on first use; null on failure
  // A record's bytes as data_t holds them, made at least the record length long (a
  // shorter one, which no writer should leave, is zero-filled), so that every key can be
  // cut from it.
  std::string record_of(const Statement& q, int column) const;

 private:
  CommonLayout(sqlite3* db, std::string schema, std::string path, std::string* reason)
      : Layout(db, std::move(schema), std::move(path), reason) {}
  int describe();  // reads metadata_t and keys_t into spec_ (common_open.cc)
  // The columns of every key for record; the values given to autoincrement keys that
  // hold their null value are written into it first (common_writes.cc). A status.
  std::int16_t columns_for(std::string* record, std::vector<Column>* columns);

  int version_ = 3;
  std::vector<sqlite3_stmt*> statements_;  // by kind and key number
};

}  // namespace recman::common
