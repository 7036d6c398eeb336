// Inserts of many records at once (layout 2, in a transaction that holds the file): the
// rows of a batch go into `record` in one statement and each key's entries into its table
// in one more, which costs SQLite about half of what a statement per row does. What is
// stored is what the same records inserted one after the other store: the same positions,
// entries, sequences and counts.
#include <sqlite3.h>

#include <array>

#include "recman/own/keys.h"
#include "recman/own/own_layout.h"
#include "recman/own/zero_runs.h"
#include "recman/status.h"

namespace recman {
namespace {

constexpr std::size_t kRows = 32;  // records per statement

std::uint32_t bit(std::size_t key) {
  return std::uint32_t{1} << key;
}

const std::uint8_t* bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

sqlite3_stmt* OwnLayout::rows_statement(Sql kind, int key) {
  // The record's statement first, then one per key.
  std::size_t index = kind == Sql::kInsertRecord ? 0 : 1 + static_cast<std::size_t>(key);
  if (rows_statements_.empty()) rows_statements_.assign(spec_.keys.size() + 1, nullptr);
  sqlite3_stmt*& st = rows_statements_[index];
  if (!st) {
    std::string sql = rows_sql(kind, schema_, key, spec_.keys.size(), static_cast<int>(kRows));
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
        SQLITE_OK) {
      st = nullptr;
    }
  }
  return st;
}

std::int16_t OwnLayout::insert_batch(WriteUnit unit, const std::string_view* records,
                                     std::size_t count, std::size_t* done, std::int64_t* last,
                                     bool* wrote) {
  *done = 0;
  *wrote = false;
  // An autoincrement value depends on the records before it: one at a time.
  if (version_ < 2 || autoincrement_)
    return Layout::insert_batch(unit, records, count, done, last, wrote);
  while (count - *done >= kRows) {
    std::int16_t status = insert_rows(records + *done, last, wrote);
    if (status == kSuccess) {
      *done += kRows;
      continue;
    }
    if (status != kDuplicateKey || *wrote) return status;
    // A record of these is refused, and the batch took back what it wrote: one at a time
    // up to that record, which each insert takes back again.
    std::size_t one = 0;
    status = Layout::insert_batch(unit, records + *done, kRows, &one, last, wrote);
    *done += one;
    if (status != kSuccess) return status;
  }
  std::size_t rest = 0;
  std::int16_t status =
      Layout::insert_batch(unit, records + *done, count - *done, &rest, last, wrote);
  *done += rest;
  return status;
}

// kRows records; 5 when one of them repeats a value of a key without duplicates (in the
// file or in the batch), with nothing of the batch left written unless *wrote.
std::int16_t OwnLayout::insert_rows(const std::string_view* records, std::int64_t* last,
                                    bool* wrote) {
  const std::size_t keys = spec_.keys.size();
  batch_entries_.resize(kRows * keys);
  batch_sequences_.resize(kRows * keys);
  batch_with_.assign(kRows, 0);
  batch_packed_.resize(kRows);
  std::array<std::int64_t, kMaxKeys> gained{};  // values new to each key
  std::uint32_t everyone = bit(keys) - 1;       // the keys every record has a value on
  int rc = SQLITE_OK;
  // Each record's entry on each key; a duplicate's sequence follows the last entry of its
  // value, earlier in the batch or else in the file.
  for (std::size_t j = 0; j < kRows && rc == SQLITE_OK; ++j) {
    for (std::size_t k = 0; k < keys && rc == SQLITE_OK; ++k) {
      const Key& key = spec_.keys[k];
      value_buffer.resize(key.length);
      put_key_value(key, bytes(records[j]), reinterpret_cast<std::uint8_t*>(value_buffer.data()));
      if (key_is_null(key, reinterpret_cast<const std::uint8_t*>(value_buffer.data()))) {
        everyone &= ~bit(k);
        continue;
      }
      batch_with_[j] |= bit(k);
      std::string& entry = batch_entries_[j * keys + k];
      encode_key(spec_, key, reinterpret_cast<const std::uint8_t*>(value_buffer.data()), &entry);
      if (!key.duplicates()) {
        ++gained[k];
        continue;
      }
      std::int64_t sequence = -1;
      for (std::size_t i = j; i-- > 0 && sequence < 0;) {
        const std::string& earlier = batch_entries_[i * keys + k];
        if ((batch_with_[i] & bit(k)) && earlier.compare(0, key.length, entry) == 0)
          sequence = batch_sequences_[i * keys + k] + 1;
      }
      if (sequence < 0) {
        bool seen = false;
        rc = next_sequence(static_cast<int>(k), entry, &sequence, &seen);
        if (!seen) ++gained[k];
      }
      batch_sequences_[j * keys + k] = sequence;
      append_sequence(sequence, &entry);
    }
  }
  if (rc != SQLITE_OK) return sqlite_status(rc);  // nothing written yet

  // The rows, one after the other: each takes the position after the last.
  *wrote = true;
  {
    Statement q(rows_statement(Sql::kInsertRecord));
    if (!q.ok()) return kIoError;
    int p = 1;
    for (std::size_t j = 0; j < kRows; ++j) {
      StoredForm stored = store_form(bytes(records[j]), records[j].size(), &batch_packed_[j]);
      q.bind(p++, stored.length);
      for (std::size_t k = 0; k < keys; ++k, ++p) {
        if (spec_.keys[k].duplicates() && (batch_with_[j] & bit(k))) {
          q.bind(p, batch_sequences_[j * keys + k]);
        } else {
          q.bind_null(p);
        }
      }
      q.bind(p++, stored.data, stored.size);
    }
    rc = q.step();
    if (rc != SQLITE_DONE) return sqlite_status(rc);
  }
  const std::int64_t top = sqlite3_last_insert_rowid(db_);
  if (top > UINT32_MAX) return kDiskFull;  // positions are 32 bits
  const std::int64_t first = top - static_cast<std::int64_t>(kRows) + 1;

  // The entries, keys without duplicates first: their tables refuse a value that is there
  // already, and what the batch wrote goes again. A key that some record has no value on
  // takes its entries one at a time.
  for (int duplicates = 0; duplicates < 2 && rc == SQLITE_DONE; ++duplicates) {
    for (std::size_t k = 0; k < keys && rc == SQLITE_DONE; ++k) {
      if (spec_.keys[k].duplicates() != (duplicates == 1)) continue;
      const int key = static_cast<int>(k);
      if (everyone & bit(k)) {
        Statement q(rows_statement(Sql::kInsertEntry, key));
        if (!q.ok()) return kIoError;
        for (std::size_t j = 0; j < kRows; ++j) {
          q.bind(static_cast<int>(2 * j + 1), batch_entries_[j * keys + k]);
          q.bind(static_cast<int>(2 * j + 2), first + static_cast<std::int64_t>(j));
        }
        rc = q.step();
        continue;
      }
      for (std::size_t j = 0; j < kRows && rc == SQLITE_DONE; ++j) {
        if (!(batch_with_[j] & bit(k))) continue;
        Statement q(statement(Sql::kInsertEntry, key));
        if (!q.ok()) return kIoError;
        q.bind(1, batch_entries_[j * keys + k]);
        q.bind(2, first + static_cast<std::int64_t>(j));
        rc = q.step();
      }
    }
  }
  if (rc != SQLITE_DONE) {
    // A refused entry: the rows of its statement before it stay (OR FAIL), and everything
    // the batch wrote goes here. An entry is taken back only as the batch's own record's
    // (its position is one of the batch's): the value refused is another record's. Any
    // other failure loses the transaction.
    if ((rc & 0xff) != SQLITE_CONSTRAINT) return sqlite_status(rc);
    int undo = SQLITE_OK;
    for (std::size_t k = 0; k < keys; ++k) {
      for (std::size_t j = 0; j < kRows && undo == SQLITE_OK; ++j) {
        if (!(batch_with_[j] & bit(k))) continue;
        Statement q(statement(Sql::kDeleteEntryOf, static_cast<int>(k)));
        if (!q.ok()) return kIoError;
        q.bind(1, batch_entries_[j * keys + k]);
        q.bind(2, first + static_cast<std::int64_t>(j));
        int step = q.step();
        undo = step == SQLITE_DONE ? SQLITE_OK : step;
      }
    }
    for (std::size_t j = 0; j < kRows && undo == SQLITE_OK; ++j) {
      Statement q(statement(Sql::kDeleteRecord));
      if (!q.ok()) return kIoError;
      q.bind(1, first + static_cast<std::int64_t>(j));
      int step = q.step();
      undo = step == SQLITE_DONE ? SQLITE_OK : step;
    }
    if (undo != SQLITE_OK) return sqlite_status(undo);
    *wrote = false;
    return kDuplicateKey;
  }
  *wrote = false;
  pending_records += static_cast<std::int64_t>(kRows);
  for (std::size_t k = 0; k < keys; ++k) pending_unique[k] += gained[k];
  *last = top;
  return kSuccess;
}

}  // namespace recman
