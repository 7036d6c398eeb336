// Insert, Update and Delete as the operations see them: the checks of the call, the unit
// of work each write runs in, and the currency it leaves; the file's layout writes.
#include <cstring>
#include <string_view>

#include "recman/engine_impl.h"
#include "recman/status.h"

namespace recman {
namespace {

// The record as given: the fixed part, plus for variable-length files the variable part,
// without trailing blanks where the file truncates them.
std::string_view record_from(const FileSpec& spec, const void* data, std::uint16_t length) {
  const char* p = static_cast<const char*>(data);
  std::size_t n = spec.variable() ? length : spec.record_length;
  if (spec.variable() && spec.truncate_blanks()) {
    while (n > spec.record_length && p[n - 1] == ' ') --n;
  }
  return std::string_view(p, n);
}

// Records that go to the layout in one batch, at most.
constexpr std::size_t kBatch = 256;

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

WriteUnit Engine::Impl::unit_of(AttachedFile& f) {
  return WriteUnit{sql_transaction, f.write_locked, 0};
}

std::int16_t Engine::Impl::ready_to_write(AttachedFile& f) {
  if (std::int16_t status = hold_for_writing(f)) return status;
  return check_wal(f);
}

std::int16_t Engine::Impl::insert(Cursor& c, void* data, std::uint16_t* length, void* key,
                                  int key_number, std::uint8_t key_length, std::int64_t at) {
  AttachedFile& f = *c.file;
  const FileSpec& spec = f.spec();
  if (c.read_only) return kAccessDenied;
  if (data == nullptr || *length < spec.record_length) return kDataBufferLength;
  if (key_number >= 0 && !spec.keys.empty() &&
      static_cast<std::size_t>(key_number) >= spec.keys.size()) {
    return kInvalidKeyNumber;
  }
  const Key* path = key_number >= 0 && static_cast<std::size_t>(key_number) < spec.keys.size()
                        ? &spec.keys[static_cast<std::size_t>(key_number)]
                        : nullptr;
  if (path && key_length < path->length) return kKeyBufferTooShort;
  std::string& record = record_buffer;
  record.assign(record_from(spec, data, *length));

  ++writes;  // whatever comes of it, no read-ahead reads past a write
  // Within a transaction that holds the file already, an insert into a layout that can
  // check first what could refuse it writes without a savepoint of its own (which would
  // copy every page it changes); a failure once it has written loses the transaction.
  const bool bare = sql_transaction && f.write_locked && f.layout->inserts_bare();
  if (std::int16_t status = bare ? transaction_lost : begin_work()) return status;
  if (!bare) {
    if (std::int16_t status = ready_to_write(f)) return end_work(status);
  }
  std::int64_t position = 0;
  std::string place;
  bool wrote = false;
  WriteUnit unit = unit_of(f);
  if (at > 0) {
    // The file is held for writing now: no record can come after its last meanwhile.
    Found last;
    int rc;
    {
      Rows rows = f.layout->along(kPhysical, false, false, std::string(), INT64_MAX);
      rc = rows.ok() ? rows.next(&last) : SQLITE_ERROR;
    }
    std::int16_t refused =
        rc == SQLITE_ROW || rc == SQLITE_DONE ? std::int16_t{kSuccess} : sqlite_status(rc);
    if (rc == SQLITE_ROW && last.position >= at) {
      refused = refuse(kInvalidRecordAddress, f.path + " holds a record at position " +
                                                  std::to_string(last.position) + ", not below " +
                                                  std::to_string(at));
    }
    if (refused) return bare ? refused : end_work(refused);
    unit.position = at;
  }
  std::int16_t status =
      f.layout->insert(unit, bare, &record, path ? key_number : -1, &position, &place, &wrote);
  status = bare ? (wrote ? lose_transaction_on(status) : status) : end_work(status);
  if (status != kSuccess) return status;

  std::memcpy(data, record.data(), spec.record_length);  // with the autoincrement values given
  if (path) put_key_value(*path, bytes(record), static_cast<std::uint8_t*>(key));
  c.make_current(path ? key_number : -1, &place, position, &record);
  return kSuccess;
}

std::int16_t Engine::Impl::insert_many(Cursor& c, const std::uint8_t* const* records,
                                       const std::uint16_t* lengths, std::size_t count,
                                       std::size_t* inserted) {
  AttachedFile& f = *c.file;
  const FileSpec& spec = f.spec();
  bool batches = f.layout->inserts_bare();
  for (const Key& k : spec.keys) batches = batches && !k.autoincrement();
  std::size_t i = 0;
  while (i < count) {
    // Once the transaction holds the file, the records go to the layout in batches; until
    // then, and for a record that Insert refuses before it writes, one Insert at a time.
    if (!batches || !sql_transaction || !f.write_locked || c.read_only ||
        lengths[i] < spec.record_length) {
      insert_area.assign(records[i], records[i] + lengths[i]);
      std::uint16_t length = lengths[i];
      if (std::int16_t status = insert(c, insert_area.data(), &length, nullptr, -1, 0))
        return status;
      *inserted = ++i;
      continue;
    }
    batch_records.clear();
    for (std::size_t j = i; j < count && batch_records.size() < kBatch; ++j) {
      if (lengths[j] < spec.record_length) break;
      batch_records.push_back(record_from(spec, records[j], lengths[j]));
    }
    ++writes;  // whatever comes of it, no read-ahead reads past a write
    std::size_t done = 0;
    std::int64_t last = 0;
    bool wrote = false;
    std::int16_t status = f.layout->insert_batch(unit_of(f), batch_records.data(),
                                                 batch_records.size(), &done, &last, &wrote);
    if (done > 0) {
      // The block stands on the last record inserted, as after its Insert.
      std::string no_place;
      record_buffer.assign(batch_records[done - 1]);
      c.make_current(-1, &no_place, last, &record_buffer);
    }
    i += done;
    *inserted = i;
    if (status != kSuccess) return wrote ? lose_transaction_on(status) : status;
  }
  return kSuccess;
}

std::int16_t Engine::Impl::update(Cursor& c, void* data, std::uint16_t* length, void* key,
                                  int key_number, std::uint8_t key_length) {
  AttachedFile& f = *c.file;
  const FileSpec& spec = f.spec();
  if (c.read_only) return kAccessDenied;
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
  std::string& record = record_buffer;
  record.assign(record_from(spec, data, *length));

  ++writes;  // whatever comes of it, no read-ahead reads past a write
  if (std::int16_t status = begin_work()) return status;
  if (std::int16_t status = ready_to_write(f)) return end_work(status);
  // A changed key moves the block's place along its key path, once the write holds.
  std::string place = c.place;
  std::int16_t status = f.layout->update(unit_of(f), c.position, c.known ? &c.seen : nullptr,
                                         &record, c.key_path, &place);
  status = end_work(status);
  if (status != kSuccess) return status;
  std::memcpy(data, record.data(), spec.record_length);  // with the autoincrement values given
  c.place = std::move(place);
  c.known = true;
  c.seen.swap(record);
  if (path) put_key_value(*path, bytes(c.seen), static_cast<std::uint8_t*>(key));
  return kSuccess;
}

std::int16_t Engine::Impl::remove(Cursor& c) {
  AttachedFile& f = *c.file;
  if (c.read_only) return kAccessDenied;
  if (c.position == 0 || c.deleted || c.key_only) return kInvalidPositioning;
  ++writes;  // whatever comes of it, no read-ahead reads past a write
  if (std::int16_t status = begin_work()) return status;
  if (std::int16_t status = ready_to_write(f)) return end_work(status);
  std::int16_t status = f.layout->remove(unit_of(f), c.position, c.known ? &c.seen : nullptr);
  status = end_work(status);
  if (status != kSuccess) return status;
  // The block keeps its place, so that Get Next and Step Next go on from here.
  c.deleted = true;
  c.known = false;
  c.seen.clear();
  return kSuccess;
}

}  // namespace recman
