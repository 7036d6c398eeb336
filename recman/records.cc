// Writes: Insert, Update and Delete with their index entries, counts and currency.
#include <cstring>

#include "recman/engine_impl.h"
#include "recman/keys.h"
#include "recman/status.h"

namespace recman {
namespace {

// The record as stored: the fixed part, plus for variable-length files the variable part,
// without trailing blanks where the file truncates them.
std::string record_from(const FileSpec& spec, const void* data, std::uint16_t length) {
  // A fixed-length file stores exactly record_length bytes even when the caller passes more: with
  // a length of 20 and records of 8, the last 12 bytes are dropped. The callers have already
  // refused anything shorter than the fixed part, so this copy has its bytes.
  std::size_t n = spec.variable() ? length : spec.record_length;
  std::string record(static_cast<const char*>(data), n);
  if (spec.variable() && spec.truncate_blanks()) {
    while (record.size() > spec.record_length && record.back() == ' ') record.pop_back();
  }
  return record;
}

// The pointer goes into s itself, so s has to be a named string that stays alive and unchanged
// while the result is in use.
const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

// What a write does to one key's index, shared by the three writes.
struct IndexWork {
  // Both references are borrowed. Each write makes its own IndexWork after begin_work and drops it
  // on return, so nothing here outlives the call.
  Engine::Impl& e;
  AttachedFile& f;

  // Expects exactly one row. No row at all, or a second one, counts as a corrupt file. The second
  // step runs the statement to its end instead of leaving it half done when it is reset.
  int take_sequence(std::int64_t* sequence) {
    Statement q(e.statement(f, Sql::kTakeSequence));
    int rc = q.step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    *sequence = q.integer(0);
    return q.step() == SQLITE_DONE ? SQLITE_OK : SQLITE_CORRUPT;
  }

  // The blob is bound first and the integers after it, so the order of ints must match the
  // parameters that follow: kUpdateRecord takes the data as ?1 and the position as ?2. A finished
  // statement gives SQLITE_OK, so callers can chain on that one value.
  int run(Sql kind, int key, std::initializer_list<std::int64_t> ints,
          const std::string* blob = nullptr) {
    Statement q(e.statement(f, kind, key));
    if (!q.ok()) return SQLITE_ERROR;
    int i = 1;
    if (blob) q.bind(i++, *blob);
    for (std::int64_t v : ints) q.bind(i++, v);
    int rc = q.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // True when some entry holds this encoded value.
  int any_with(int key, const std::string& encoded, bool* any) {
    Statement q(e.statement(f, Sql::kAnyEntryIn, key));
    q.bind(1, encoded);
    // The range runs from the value itself up to, but not including, top. It needs a name because
    // the binding keeps only a pointer, which SQLite reads during the step.
    std::string top = above_entries(encoded);
    q.bind(2, top);
    int rc = q.step();
    *any = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // Writes one index entry and keeps the count of distinct values right. With duplicates allowed,
  // a second record with the value "A" finds the first one's entry, so seen is true and the count
  // stays. The first "A" adds 1.
  int add_entry(int key, const std::string& encoded, std::int64_t sequence, std::int64_t position,
                std::string* entry) {
    const Key& k = f.spec.keys[static_cast<std::size_t>(key)];
    bool seen = false;
    // The lookup has to come before the insert, or it would find the new entry and the value would
    // never count as new. A key without duplicates needs no lookup, since an entry that goes in is
    // a new value.
    int rc = k.duplicates() ? any_with(key, encoded, &seen) : SQLITE_OK;
    *entry = index_entry(k, encoded, sequence);
    if (rc == SQLITE_OK) rc = run(Sql::kInsertEntry, key, {position}, entry);
    if (rc == SQLITE_OK && !seen) rc = run(Sql::kAddUnique, key, {key, 1});
    return rc;
  }

  // The mirror of add_entry: the lookup runs after the delete, so that it sees only the entries of
  // other records. With two records holding "A", dropping the first leaves the count alone and
  // dropping the second takes 1 off.
  int drop_entry(int key, std::int64_t position, const std::string& encoded) {
    std::string entry;
    {
      Statement q(e.statement(f, Sql::kEntryOf, key));
      q.bind(1, position);
      int rc = q.step();
      if (rc == SQLITE_DONE) return SQLITE_OK;  // a null key has no entry
      if (rc != SQLITE_ROW) return rc;
      entry = q.blob(0);
    }
    int rc = run(Sql::kDeleteEntry, key, {}, &entry);
    bool left = false;
    if (rc == SQLITE_OK && f.spec.keys[static_cast<std::size_t>(key)].duplicates()) {
      rc = any_with(key, encoded, &left);
    }
    if (rc == SQLITE_OK && !left) rc = run(Sql::kAddUnique, key, {key, -1});
    return rc;
  }

  // Hands back the raw step result: SQLITE_ROW with the record filled in, or SQLITE_DONE with
  // *record untouched when no such record exists. Callers must tell these two from a real error.
  int stored(std::int64_t position, std::string* record) {
    Statement q(e.statement(f, Sql::kRecord));
    q.bind(1, position);
    int rc = q.step();
    if (rc == SQLITE_ROW) *record = q.blob(0);
    return rc;
  }

  // Takes the file for writing (through its sequence) before reading the block's record
  // as stored now, so that nobody changes it in between. A record that another user
  // deleted or changed since this block read it sets *status to 80.
  int current_record(const Cursor& c, std::int64_t* sequence, std::string* old,
                     std::int16_t* status) {
    int rc = take_sequence(sequence);
    if (rc != SQLITE_OK) return rc;
    rc = stored(c.position, old);
    // Without a hash in the block, only the disappearance of the record can be noticed, not a
    // change to it.
    if (rc == SQLITE_DONE || (rc == SQLITE_ROW && c.hashed && record_hash(*old) != c.hash)) {
      *status = kConflict;
    }
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
};

std::int16_t Engine::Impl::insert(Cursor& c, void* data, std::uint16_t* length, void* key,
                                  int key_number, std::uint8_t key_length) {
  AttachedFile& f = *c.file;
  const FileSpec& spec = f.spec;
  if (c.read_only) return kAccessDenied;
  if (data == nullptr || *length < spec.record_length) return kDataBufferLength;
  // A file without keys accepts any key number. A negative number is accepted for every file and
  // means that the insert sets no key path.
  if (key_number >= 0 && !spec.keys.empty() &&
      static_cast<std::size_t>(key_number) >= spec.keys.size()) {
    return kInvalidKeyNumber;
  }
  const Key* path = key_number >= 0 && static_cast<std::size_t>(key_number) < spec.keys.size()
                        ? &spec.keys[static_cast<std::size_t>(key_number)]
                        : nullptr;
  if (path && key_length < path->length) return kKeyBufferTooShort;
  // The work is done on a copy, so the caller's buffer stays as it was if the insert fails.
  std::string record = record_from(spec, data, *length);

  if (std::int16_t status = begin_work()) return status;
  IndexWork w{*this, f};
  std::int64_t sequence = 0;
  // Taking the sequence first also takes the write lock, so no other writer can read the same
  // highest autoincrement value before this insert is finished.
  int rc = w.take_sequence(&sequence);
  std::int16_t status = kSuccess;
  // An autoincrement key given as 0 takes the highest value + 1.
  for (std::size_t k = 0; rc == SQLITE_OK && status == kSuccess && k < spec.keys.size(); ++k) {
    const Key& key_k = spec.keys[k];
    if (!key_k.autoincrement() || autoincrement_raw(key_k, bytes(record)) != 0) continue;
    // The highest value stands at the front of a descending index and at the end of an ascending
    // one, hence the two statements.
    Statement q(statement(f, (key_k.flags & kDescending) ? Sql::kEntryAtLeast : Sql::kEntryBelow,
                          static_cast<int>(k)));
    const std::string bound =
        (key_k.flags & kDescending) ? std::string() : std::string(300, '\xff');
    q.bind(1, bound);
    rc = q.step();
    // Stays 1 when the index has no entries yet, so the first record gets the value 1.
    std::int64_t next = 1;
    if (rc == SQLITE_ROW) next = autoincrement_value(key_k, q.blob(0)) + 1;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    // A two-byte key ends at 32767: when that is the highest value, next is 32768, the status
    // stops the loop and no record is written.
    if (next > (key_k.length == 2 ? INT16_MAX : INT32_MAX)) status = kDuplicateKey;
    set_autoincrement(key_k, reinterpret_cast<std::uint8_t*>(record.data()), next);
  }
  std::int64_t position = 0;
  if (rc == SQLITE_OK && status == kSuccess) {
    rc = w.run(Sql::kInsertRecord, 0, {}, &record);
    // Read directly after the record's insert, because a later insert into a table with rowids
    // would replace the value.
    position = sqlite3_last_insert_rowid(db);
    if (position > UINT32_MAX) rc = SQLITE_FULL;  // positions are 32 bits
  }
  std::string path_entry;
  for (std::size_t k = 0; rc == SQLITE_OK && status == kSuccess && k < spec.keys.size(); ++k) {
    const Key& key_k = spec.keys[k];
    std::string value = key_value(key_k, bytes(record));
    // A null key gets no entry and leaves the unique count alone. If it is the path key,
    // path_entry stays empty.
    if (key_is_null(key_k, bytes(value))) continue;
    std::string entry;
    rc = w.add_entry(static_cast<int>(k), encode_key(spec, key_k, bytes(value)), sequence, position,
                     &entry);
    if (path == &key_k) path_entry = entry;
  }
  if (rc == SQLITE_OK && status == kSuccess) rc = w.run(Sql::kAddRecords, 0, {1});
  // A status already set by the autoincrement step is kept. Otherwise the SQLite code decides, and
  // a violated constraint becomes the duplicate key status.
  if (status == kSuccess) status = sqlite_status(rc);
  // end_work gets the outcome of the whole write, and its answer replaces status, so a failure
  // while ending the work also reaches the caller. Buffers and currency are changed only after
  // this point.
  status = end_work(status);
  if (status != kSuccess) return status;

  std::memcpy(data, record.data(), spec.record_length);  // with the autoincrement values given
  c.make_current(path ? key_number : -1, path_entry, position, record);
  if (path) {
    std::string value = key_value(*path, bytes(record));
    std::memcpy(key, value.data(), value.size());
  }
  return kSuccess;
}

std::int16_t Engine::Impl::update(Cursor& c, void* data, std::uint16_t* length, void* key,
                                  int key_number, std::uint8_t key_length) {
  AttachedFile& f = *c.file;
  const FileSpec& spec = f.spec;
  if (c.read_only) return kAccessDenied;
  // An update needs a current record that was read with its data: a block without a position, one
  // whose record it deleted, or one positioned by key only is refused.
  if (c.position == 0 || c.deleted || c.key_only) return kInvalidPositioning;
  if (data == nullptr || *length < spec.record_length) return kDataBufferLength;
  if (key_number >= 0 && !spec.keys.empty() &&
      static_cast<std::size_t>(key_number) >= spec.keys.size()) {
    return kInvalidKeyNumber;
  }
  // The key number is the path the record was read on (a negative one is taken as that
  // path), and the key area gets that key's value back. After a step there is no path:
  // any key number goes, and the key area is left as it is.
  if (key_number >= 0 && c.key_path >= 0 && key_number != c.key_path) return kDifferentKeyNumber;
  const Key* path = c.key_path >= 0 ? &spec.keys[static_cast<std::size_t>(c.key_path)] : nullptr;
  if (path && key_length < path->length) return kKeyBufferTooShort;
  std::string record = record_from(spec, data, *length);

  if (std::int16_t status = begin_work()) return status;
  IndexWork w{*this, f};
  std::int64_t sequence = 0;
  std::string old;
  std::int16_t status = kSuccess;
  int rc = w.current_record(c, &sequence, &old, &status);
  // Starts from the present place, so the block keeps it when its path key does not change.
  std::string path_entry = c.entry;
  // After a conflict old may be empty, so the test of status must end the loop before any key is
  // read from it.
  for (std::size_t k = 0; rc == SQLITE_OK && status == kSuccess && k < spec.keys.size(); ++k) {
    const Key& key_k = spec.keys[k];
    std::string before = key_value(key_k, bytes(old)), after = key_value(key_k, bytes(record));
    bool null_before = key_is_null(key_k, bytes(before)),
         null_after = key_is_null(key_k, bytes(after));
    std::string enc_before = encode_key(spec, key_k, bytes(before));
    std::string enc_after = encode_key(spec, key_k, bytes(after));
    // Values are compared in encoded form: if two differ only in ways the encoding evens out, the
    // index stays as it is and just the record gets the new bytes. Two nulls also count as
    // unchanged.
    if (null_before == null_after && (null_after || enc_before == enc_after)) continue;
    if (!key_k.modifiable()) {
      status = kModifiableKeyError;
      // Entries of earlier keys may already have been changed here. The failing status passed to
      // end_work covers them too.
      break;
    }
    if (!null_before) rc = w.drop_entry(static_cast<int>(k), c.position, enc_before);
    std::string entry;
    if (rc == SQLITE_OK && !null_after) {
      // A moved entry is built with this write's sequence number, not with that of the entry it
      // replaces.
      rc = w.add_entry(static_cast<int>(k), enc_after, sequence, c.position, &entry);
    }
    if (path == &key_k) path_entry = entry;
  }
  if (rc == SQLITE_OK && status == kSuccess) {
    rc = w.run(Sql::kUpdateRecord, 0, {c.position}, &record);
  }
  if (status == kSuccess) status = sqlite_status(rc);
  status = end_work(status);
  if (status != kSuccess) return status;
  c.entry = path_entry;  // a changed key moves the block's place along its key path
  // The hash is taken from the record as stored, blanks already cut. Without renewing it, a second
  // update through the same block would take its own first change for another user's and give 80.
  c.hash = record_hash(record);
  c.hashed = true;
  if (path) {
    std::string value = key_value(*path, bytes(record));
    std::memcpy(key, value.data(), value.size());
  }
  return kSuccess;
}

std::int16_t Engine::Impl::remove(Cursor& c) {
  AttachedFile& f = *c.file;
  const FileSpec& spec = f.spec;
  if (c.read_only) return kAccessDenied;
  if (c.position == 0 || c.deleted || c.key_only) return kInvalidPositioning;
  if (std::int16_t status = begin_work()) return status;
  IndexWork w{*this, f};
  std::int64_t sequence = 0;
  std::string old;
  std::int16_t status = kSuccess;
  int rc = w.current_record(c, &sequence, &old, &status);
  for (std::size_t k = 0; rc == SQLITE_OK && status == kSuccess && k < spec.keys.size(); ++k) {
    const Key& key_k = spec.keys[k];
    // The entries to drop come from the record as stored, since a delete gets no data from the
    // caller.
    std::string value = key_value(key_k, bytes(old));
    if (key_is_null(key_k, bytes(value))) continue;
    rc = w.drop_entry(static_cast<int>(k), c.position, encode_key(spec, key_k, bytes(value)));
  }
  if (rc == SQLITE_OK && status == kSuccess) rc = w.run(Sql::kDeleteRecord, 0, {c.position});
  if (rc == SQLITE_OK && status == kSuccess) rc = w.run(Sql::kAddRecords, 0, {-1});
  if (status == kSuccess) status = sqlite_status(rc);
  status = end_work(status);
  if (status != kSuccess) return status;
  // The block keeps its place, so that Get Next and Step Next go on from here.
  c.deleted = true;
  // The hash belonged to a record that is gone. The deleted flag makes a further update or delete
  // fail before anything could compare it.
  c.hashed = false;
  return kSuccess;
}

}  // namespace recman
