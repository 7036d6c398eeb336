// recman's own layouts (layouts 1 and 2 of SCHEMA.md) behind the Layout interface: a
// table of records by position and one table of encoded index entries per key, whose byte
// order is the key's order (keys.h). A place on a key is the record's index entry there;
// a record whose key is null has none. Files of layout 1 are read and written in layout 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recman/layout.h"
#include "recman/own/schema.h"
#include "recman/recman.h"

namespace recman {

class OwnLayout final : public Layout {
 public:
  // The layout of the file attached as schema when it is one of recman's own (SQLite's
  // code, SQLITE_NOTADB when it is not).
  static int open(sqlite3* db, const std::string& schema, const std::string& path,
                  std::string* reason, std::unique_ptr<Layout>* layout);
  ~OwnLayout() override;

  int seek(int key, Search how, const std::uint8_t* value, Found* found) override;
  Rows along(int path, bool forward, bool many, const std::string& place,
             std::int64_t position) override;
  int read(std::int64_t position, RecordRow* row) override;
  int place_of(int key, std::int64_t position, const RecordRow& row, std::string* place) override;
  bool places_from_rows() const override { return version_ >= 2; }
  int counts(std::uint32_t* records, std::vector<std::uint32_t>* unique) override;

  bool inserts_bare() const override { return version_ >= 2; }
  std::int16_t insert(WriteUnit unit, bool bare, std::string* record, int path,
                      std::int64_t* position, std::string* place, bool* wrote) override;
  std::int16_t update(WriteUnit unit, std::int64_t position, const std::string* seen,
                      std::string* record, int path, std::string* place) override;
  std::int16_t remove(WriteUnit unit, std::int64_t position, const std::string* seen) override;
  std::int16_t insert_batch(WriteUnit unit, const std::string_view* records, std::size_t count,
                            std::size_t* done, std::int64_t* last, bool* wrote) override;

  std::string touch_sql(bool write) const override;
  bool readers_wait() const override { return true; }
  int before_commit() override;
  void transaction_ended() override;

  // For the writes (own_writes.cc).
  int version() const { return version_; }
  sqlite3* db() const { return db_; }
  sqlite3_stmt* statement(Sql kind, int key = 0);  // prepared on first use; null on failure
  // Layout 2: the sequence that a new entry of this encoded value on key takes (one more
  // than the last entry of the value, 0 for the first), and whether the value is there.
  int next_sequence(int key, const std::string& encoded, std::int64_t* sequence, bool* seen);
  // Buffers that each write fills anew, kept so that a write allocates nothing.
  std::string packed;  // the packed form of the record being written (zero_runs.h)
  std::string value_buffer, encoded_buffer, bound_buffer;
  std::vector<std::string> entry_buffers;  // by key
  // What the inserts that ran bare (layout 2, in a transaction that holds the file) added
  // to the counts: written once, by before_commit, and seen by counts() until then.
  std::int64_t pending_records = 0;
  std::array<std::int64_t, kMaxKeys> pending_unique{};

 private:
  OwnLayout(sqlite3* db, std::string schema, std::string path, std::string* reason)
      : Layout(db, std::move(schema), std::move(path), reason) {}

  // A batch's rows in one statement (own_batch.cc).
  std::int16_t insert_rows(const std::string_view* records, std::int64_t* last, bool* wrote);
  sqlite3_stmt* rows_statement(Sql kind, int key = 0);

  int version_ = kSchemaVersion;
  bool autoincrement_ = false;                  // a key takes autoincrement values
  std::vector<sqlite3_stmt*> statements_;       // by Sql kind and key number
  std::vector<sqlite3_stmt*> rows_statements_;  // the record's, then each key's
  std::string bound_;                           // the bound of a seek
  // What a batch works on: each record's entry and sequence on each key (record by
  // record), the keys it has a value on, its packed form.
  std::vector<std::string> batch_entries_;
  std::vector<std::int64_t> batch_sequences_;
  std::vector<std::uint32_t> batch_with_;
  std::vector<std::string> batch_packed_;
};

}  // namespace recman
