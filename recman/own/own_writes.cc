// The writes of recman's own layouts: a record's row, its index entries on every key and
// the counts that Stat reports, changed together by Insert, Update and Delete.
#include "recman/own/keys.h"
#include "recman/own/own_layout.h"
#include "recman/own/zero_runs.h"
#include "recman/recman.h"
#include "recman/status.h"

namespace recman {
namespace {

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::uint32_t bit(std::size_t key) {
  return std::uint32_t{1} << key;
}

// Bounds below and above every index entry of every key (entries are at most 255 + 8
// bytes).
const std::string kNoBound;
const std::string kTop(300, '\xff');

}  // namespace

// What a write does to the indexes and counts of one file, shared by the three writes.
// Layout 1 takes a sequence number from the file for every write and finds entries
// through each key table's index on position; layout 2 numbers the duplicates of each
// value on their own and finds an entry from the record's row.
struct IndexWork {
  OwnLayout& f;
  WriteUnit unit;
  std::int64_t sequence = 0;      // layout 1: the one taken by lock()
  std::int64_t record_delta = 0;  // what the record count changes by, not yet applied
  std::uint32_t added = 0;        // keys that gained a value
  std::uint32_t dropped = 0;      // keys that lost one
  std::uint32_t counted = 0;      // layout 2: keys whose gain lock() counted already
  std::array<std::int64_t, kMaxKeys> sequences{};

  bool v1() const { return f.version() == 1; }
  const Key& key(int k) const { return f.spec().keys[static_cast<std::size_t>(k)]; }

  int run(Sql kind, int k, std::initializer_list<std::int64_t> ints,
          const std::string* blob = nullptr) {
    Statement q(f.statement(kind, k));
    if (!q.ok()) return SQLITE_ERROR;
    int i = 1;
    if (blob) q.bind(i++, *blob);
    for (std::int64_t v : ints) q.bind(i++, v);
    int rc = q.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // Takes the file for writing first, so that nobody changes it between what the write
  // reads and what it writes. Layout 2 does so by changing the counts that the write
  // knows from the start (the records it adds, the keys that gain a value whatever is
  // there) or, when it changes none, by setting the user version to itself; a file this
  // SQL transaction holds already needs neither.
  int lock(std::int64_t records = 0, std::uint32_t gained = 0) {
    record_delta = records;
    if (v1()) {
      Statement q(f.statement(Sql::kTakeSequence));
      int rc = q.step();
      if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
      sequence = q.integer(0);
      return q.step() == SQLITE_DONE ? SQLITE_OK : SQLITE_CORRUPT;
    }
    int rc = SQLITE_OK;
    if (records != 0 || gained != 0) {
      counted = gained;
      record_delta = 0;
      rc = run(Sql::kAddCounts, 0, {records, gained, 0});
    } else if (!unit.write_locked) {
      rc = run(Sql::kTakeWriteLock, 0, {});
    }
    if (rc == SQLITE_OK && unit.transaction) unit.write_locked = true;
    return rc;
  }

  // The bound above every entry of an encoded value, in f.bound_buffer.
  const std::string& above(const std::string& encoded) {
    f.bound_buffer.assign(encoded).append(kSequenceLength + 1, '\xff');
    return f.bound_buffer;
  }

  // True when some entry holds this encoded value.
  int any_with(int k, const std::string& encoded, bool* any) {
    Statement q(f.statement(Sql::kAnyEntryIn, k));
    q.bind(1, encoded);
    q.bind(2, above(encoded));
    int rc = q.step();
    *any = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // The entry that a record taking this value on key k gets: after the duplicates of the
  // value already there.
  int new_entry(int k, const std::string& encoded, std::string* entry) {
    const Key& kk = key(k);
    bool seen = false;
    std::int64_t seq = 0;
    int rc = SQLITE_OK;
    if (kk.duplicates() && v1()) {
      rc = any_with(k, encoded, &seen);
      seq = sequence;
    } else if (kk.duplicates()) {
      rc = f.next_sequence(k, encoded, &seq, &seen);
    }
    entry->assign(encoded);
    if (kk.duplicates()) append_sequence(seq, entry);
    sequences[static_cast<std::size_t>(k)] = seq;
    if (!seen) added |= bit(static_cast<std::size_t>(k));
    return rc;
  }

  int add_entry(int k, const std::string& encoded, std::int64_t position, std::string* entry) {
    int rc = new_entry(k, encoded, entry);
    if (rc == SQLITE_OK) rc = run(Sql::kInsertEntry, k, {position}, entry);
    return rc;
  }

  int drop_entry(int k, std::int64_t position, const RecordRow& old, const std::string& encoded) {
    std::string entry;
    int rc = f.place_of(k, position, old, &entry);
    if (rc == SQLITE_DONE) return SQLITE_OK;  // a null key has no entry
    if (rc != SQLITE_ROW) return rc;
    rc = run(Sql::kDeleteEntry, k, {}, &entry);
    bool left = false;
    if (rc == SQLITE_OK && key(k).duplicates()) rc = any_with(k, encoded, &left);
    if (!left) dropped |= bit(static_cast<std::size_t>(k));
    return rc;
  }

  // The keys on which the record's value is not null.
  std::uint32_t keys_with_values(const std::string& record) {
    std::uint32_t with = 0;
    for (std::size_t k = 0; k < f.spec().keys.size(); ++k) {
      const Key& kk = f.spec().keys[k];
      f.value_buffer.resize(kk.length);
      put_key_value(kk, bytes(record), reinterpret_cast<std::uint8_t*>(f.value_buffer.data()));
      if (!key_is_null(kk, bytes(f.value_buffer))) with |= bit(k);
    }
    return with;
  }

  // Writes the record's row (kInsertRecord or kUpdateRecord); layout 2 leaves its zero
  // bytes out where that shortens it (zero_runs.h) and keeps the sequence of each key with
  // duplicates on which the record has a value (the keys in with).
  int write_row(Sql kind, std::int64_t position, const std::string& record, std::uint32_t with) {
    Statement q(f.statement(kind));
    if (!q.ok()) return SQLITE_ERROR;
    StoredForm stored{bytes(record), record.size(), 0};
    if (!v1()) {
      const std::vector<Key>& keys = f.spec().keys;
      stored = store_form(bytes(record), record.size(), &f.packed);
      q.bind(3, stored.length);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        int parameter = 4 + static_cast<int>(k);
        if (keys[k].duplicates() && (with & bit(k))) {
          q.bind(parameter, sequences[k]);
        } else {
          q.bind_null(parameter);
        }
      }
    }
    q.bind(1, stored.data, stored.size);
    // An insert without a position given binds NULL: SQLite gives the next one.
    if (kind == Sql::kUpdateRecord || position > 0)
      q.bind(2, position);
    else
      q.bind_null(2);
    int rc = q.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // Stores what the counts changed by.
  int apply_counts() {
    if (!v1()) {
      std::uint32_t gained = added & ~counted;
      if (record_delta == 0 && gained == 0 && dropped == 0) return SQLITE_OK;
      return run(Sql::kAddCounts, 0, {record_delta, gained, dropped});
    }
    int rc = record_delta ? run(Sql::kAddRecords, 0, {record_delta}) : SQLITE_OK;
    for (int k = 0; rc == SQLITE_OK && k < static_cast<int>(f.spec().keys.size()); ++k) {
      int delta = ((added >> k) & 1) - ((dropped >> k) & 1);
      if (delta) rc = run(Sql::kAddUnique, k, {k, delta});
    }
    return rc;
  }

  // A bare insert's counts, kept for the transaction's end (OwnLayout::before_commit).
  void keep_counts() {
    f.pending_records += 1;
    for (std::size_t k = 0; k < f.spec().keys.size(); ++k)
      if (added & bit(k)) f.pending_unique[k] += 1;
  }

  // Takes the file for writing before reading the record at position as stored now. A
  // record that another user deleted, or changed since the caller saw it as seen, sets
  // *status to 80.
  int current_record(std::int64_t position, const std::string* seen, std::int64_t records,
                     RecordRow* old, std::int16_t* status) {
    int rc = lock(records);
    if (rc != SQLITE_OK) return rc;
    rc = f.read(position, old);
    if (rc == SQLITE_DONE || (rc == SQLITE_ROW && seen && old->data != *seen)) {
      *status = kConflict;
    }
    if (rc == SQLITE_ROW && !v1()) {
      for (std::size_t k = 0; k < old->sequences.size() && k < sequences.size(); ++k)
        sequences[k] = old->sequences[k];
    }
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
};

std::int16_t OwnLayout::insert(WriteUnit unit, bool bare, std::string* given, int path,
                               std::int64_t* at, std::string* place, bool* wrote) {
  const FileSpec& spec = spec_;
  const std::size_t keys = spec.keys.size();
  std::string& record = *given;
  IndexWork w{*this, unit};
  auto value_on = [&](const Key& key) {
    value_buffer.resize(key.length);
    put_key_value(key, bytes(record), reinterpret_cast<std::uint8_t*>(value_buffer.data()));
    return bytes(value_buffer);
  };
  int rc = SQLITE_OK;
  if (!bare) {
    // Each key without duplicates gains a value unless the record's is null (or the
    // insert fails, and with it this count); an autoincrement value is known only later.
    std::uint32_t gained = 0;
    for (std::size_t k = 0; k < keys; ++k) {
      const Key& key = spec.keys[k];
      if (!key.duplicates() && !key.autoincrement() && !key_is_null(key, value_on(key)))
        gained |= bit(k);
    }
    rc = w.lock(1, gained);
  }
  std::int16_t status = kSuccess;
  // An autoincrement key given as 0 takes the highest value + 1.
  for (std::size_t k = 0; rc == SQLITE_OK && status == kSuccess && k < keys; ++k) {
    const Key& key_k = spec.keys[k];
    if (!key_k.autoincrement() || autoincrement_raw(key_k, bytes(record)) != 0) continue;
    const bool descending = key_k.flags & kDescending;
    Statement q(statement(descending ? Sql::kFirstEntryAtLeast : Sql::kLastEntryBelow,
                          static_cast<int>(k)));
    q.bind(1, descending ? kNoBound : kTop);
    rc = q.step();
    std::int64_t next = 1;
    if (rc == SQLITE_ROW) next = autoincrement_value(key_k, q.blob(0)) + 1;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    if (next > (key_k.length == 2 ? INT16_MAX : INT32_MAX)) status = kDuplicateKey;
    set_autoincrement(key_k, reinterpret_cast<std::uint8_t*>(record.data()), next);
  }
  // The record's entry on each key where its value is not null, now that the
  // autoincrement values are in: layout 2 keeps the sequences of duplicates in its row.
  entry_buffers.resize(keys);
  std::uint32_t with = 0;  // the keys with an entry
  for (std::size_t k = 0; rc == SQLITE_OK && status == kSuccess && k < keys; ++k) {
    const Key& key = spec.keys[k];
    entry_buffers[k].clear();
    const std::uint8_t* v = value_on(key);
    if (key_is_null(key, v)) continue;
    with |= bit(k);
    encode_key(spec, key, v, &encoded_buffer);
    rc = w.new_entry(static_cast<int>(k), encoded_buffer, &entry_buffers[k]);
  }
  std::int64_t position = 0;
  const bool writing = rc == SQLITE_OK && status == kSuccess;
  if (writing) {
    rc = w.write_row(Sql::kInsertRecord, unit.position, record, with);
    position = sqlite3_last_insert_rowid(db_);
    if (position > UINT32_MAX) rc = SQLITE_FULL;  // positions are 32 bits
  }
  // The entries on keys without duplicates first: their tables refuse a value that is
  // there already. A bare insert has no savepoint to go back to, so it takes back what it
  // wrote before such a refusal itself; anything else that fails once it has written
  // loses the transaction.
  bool taken_back = false;
  for (int duplicates = 0; duplicates < 2 && writing && rc == SQLITE_OK; ++duplicates) {
    for (std::size_t k = 0; rc == SQLITE_OK && k < keys; ++k) {
      if (!(with & bit(k)) || spec.keys[k].duplicates() != (duplicates == 1)) continue;
      rc = w.run(Sql::kInsertEntry, static_cast<int>(k), {position}, &entry_buffers[k]);
      if (!bare || duplicates || (rc & 0xff) != SQLITE_CONSTRAINT) continue;
      int undo = SQLITE_OK;
      for (std::size_t j = 0; undo == SQLITE_OK && j < k; ++j) {
        if ((with & bit(j)) && !spec.keys[j].duplicates())
          undo = w.run(Sql::kDeleteEntry, static_cast<int>(j), {}, &entry_buffers[j]);
      }
      if (undo == SQLITE_OK) undo = w.run(Sql::kDeleteRecord, 0, {position});
      taken_back = undo == SQLITE_OK;
      if (!taken_back) rc = undo;
    }
  }
  if (rc == SQLITE_OK && status == kSuccess) {
    if (bare) {
      w.keep_counts();
    } else {
      rc = w.apply_counts();
    }
  }
  if (status == kSuccess) status = sqlite_status(rc);
  *wrote = writing && !taken_back;
  if (status != kSuccess) return status;
  *at = position;
  if (path >= 0) place->swap(entry_buffers[static_cast<std::size_t>(path)]);
  return kSuccess;
}

std::int16_t OwnLayout::update(WriteUnit unit, std::int64_t position, const std::string* seen,
                               std::string* given, int path, std::string* place) {
  const FileSpec& spec = spec_;
  const std::string& record = *given;
  IndexWork w{*this, unit};
  RecordRow old;
  std::int16_t status = kSuccess;
  int rc = w.current_record(position, seen, 0, &old, &status);
  for (std::size_t k = 0; rc == SQLITE_OK && status == kSuccess && k < spec.keys.size(); ++k) {
    const Key& key_k = spec.keys[k];
    std::string before = key_value(key_k, bytes(old.data)), after = key_value(key_k, bytes(record));
    bool null_before = key_is_null(key_k, bytes(before)),
         null_after = key_is_null(key_k, bytes(after));
    std::string enc_before = encode_key(spec, key_k, bytes(before));
    std::string enc_after = encode_key(spec, key_k, bytes(after));
    if (null_before == null_after && (null_after || enc_before == enc_after)) continue;
    if (!key_k.modifiable()) {
      status = kModifiableKeyError;
      break;
    }
    if (!null_before) rc = w.drop_entry(static_cast<int>(k), position, old, enc_before);
    std::string entry;
    if (rc == SQLITE_OK && !null_after) {
      rc = w.add_entry(static_cast<int>(k), enc_after, position, &entry);
    }
    if (static_cast<int>(k) == path) *place = entry;
  }
  if (rc == SQLITE_OK && status == kSuccess)
    rc = w.write_row(Sql::kUpdateRecord, position, record, w.keys_with_values(record));
  if (rc == SQLITE_OK && status == kSuccess) rc = w.apply_counts();
  if (status == kSuccess) status = sqlite_status(rc);
  return status;
}

std::int16_t OwnLayout::remove(WriteUnit unit, std::int64_t position, const std::string* seen) {
  const FileSpec& spec = spec_;
  IndexWork w{*this, unit};
  RecordRow old;
  std::int16_t status = kSuccess;
  int rc = w.current_record(position, seen, -1, &old, &status);
  for (std::size_t k = 0; rc == SQLITE_OK && status == kSuccess && k < spec.keys.size(); ++k) {
    const Key& key_k = spec.keys[k];
    std::string value = key_value(key_k, bytes(old.data));
    if (key_is_null(key_k, bytes(value))) continue;
    rc = w.drop_entry(static_cast<int>(k), position, old, encode_key(spec, key_k, bytes(value)));
  }
  if (rc == SQLITE_OK && status == kSuccess) rc = w.run(Sql::kDeleteRecord, 0, {position});
  if (rc == SQLITE_OK && status == kSuccess) rc = w.apply_counts();
  if (status == kSuccess) status = sqlite_status(rc);
  return status;
}

int OwnLayout::next_sequence(int key, const std::string& encoded, std::int64_t* sequence,
                             bool* seen) {
  *sequence = 0;
  *seen = false;
  Statement q(statement(Sql::kLastEntryBelow, key));
  if (!q.ok()) return SQLITE_ERROR;
  bound_buffer.assign(encoded).append(kSequenceLength + 1, '\xff');
  q.bind(1, bound_buffer);
  int rc = q.step();
  if (rc == SQLITE_ROW) {
    const auto* last = static_cast<const std::uint8_t*>(sqlite3_column_blob(q.get(), 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(q.get(), 0));
    *seen = last != nullptr && size == encoded.size() + kSequenceLength &&
            encoded.compare(0, encoded.size(), reinterpret_cast<const char*>(last),
                            encoded.size()) == 0;
    std::int64_t seq = 0;
    for (std::size_t i = encoded.size(); *seen && i < size; ++i) seq = seq << 8 | last[i];
    if (*seen) *sequence = seq + 1;
  }
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int OwnLayout::before_commit() {
  int rc = SQLITE_OK;
  auto add = [&](std::int64_t item, std::int64_t* count) {
    if (*count == 0 || rc != SQLITE_OK) return;
    Statement q(statement(Sql::kAddCount));
    if (!q.ok()) {
      rc = SQLITE_ERROR;
      return;
    }
    q.bind(1, item);
    q.bind(2, *count);
    rc = q.step();
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    if (rc == SQLITE_OK) *count = 0;
  };
  add(-1, &pending_records);
  for (std::size_t k = 0; k < spec_.keys.size(); ++k)
    add(static_cast<std::int64_t>(k), &pending_unique[k]);
  return rc;
}

void OwnLayout::transaction_ended() {
  pending_records = 0;
  pending_unique.fill(0);
}

}  // namespace recman
