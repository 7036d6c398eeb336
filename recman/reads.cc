// Reads: the keyed gets with their currency, steps in physical order, positions and Stat.
// What a get finds is the file's layout's to say (layout.h); where it leaves the block,
// and which status it gives, is said here for every layout.
#include <cstring>

#include "recman/engine_impl.h"
#include "recman/status.h"

namespace recman {
namespace {

const std::string kNoPlace;  // the place of a walk in physical order, which has none

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The record's value on k into the caller's key area, which has room for it.
void give_key(void* key, const Key& k, const std::string& record) {
  if (key) put_key_value(k, bytes(record), static_cast<std::uint8_t*>(key));
}

// The search of a get that starts from a key value or an end of the key.
Search search_of(int op) {
  switch (op) {
    case kGetEqual:
      return Search::kEqual;
    case kGetGreater:
      return Search::kGreater;
    case kGetGreaterOrEqual:
      return Search::kGreaterOrEqual;
    case kGetLess:
      return Search::kLess;
    case kGetLessOrEqual:
      return Search::kLessOrEqual;
    case kGetLast:
      return Search::kLast;
    default:
      return Search::kFirst;
  }
}

// The status of a read's last step: found, none (end_status), or SQLite's failure.
std::int16_t read_status(int rc, std::int16_t end_status) {
  if (rc == SQLITE_ROW) return kSuccess;
  return rc == SQLITE_DONE ? end_status : sqlite_status(rc);
}

}  // namespace

std::int16_t Engine::Impl::get(Cursor& c, int op, bool key_only, void* data, std::uint16_t* length,
                               void* key, int key_number, std::uint8_t key_length) {
  AttachedFile& f = *c.file;
  const FileSpec& spec = f.spec();
  if (key_number < 0 || static_cast<std::size_t>(key_number) >= spec.keys.size()) {
    return kInvalidKeyNumber;
  }
  const Key& k = spec.keys[static_cast<std::size_t>(key_number)];
  if (key_length < k.length) return kKeyBufferTooShort;
  // The record placed, its key value and, unless the get is key-only, its bytes given.
  Found& found = found_buffer;
  auto settle = [&] {
    give_key(key, k, found.data);
    std::int16_t status = key_only ? std::int16_t{kSuccess} : give_data(data, length, found.data);
    c.make_current(key_number, &found.place, found.position, &found.data);
    c.key_only = key_only;
    return status;
  };
  const bool along = op == kGetNext || op == kGetPrevious;
  if (along && c.key_path == key_number && !c.place.empty()) {
    if (std::int16_t status = walk(c, key_number, op == kGetNext, &found)) return status;
    std::int16_t status = settle();
    c.walked = key_number;
    c.walked_forward = op == kGetNext;
    return status;
  }
  // After a step, Get Next and Get Previous find the record's place first: two statements.
  const bool alone = !(along && c.key_path < 0);
  if (std::int16_t status = begin_on(c, alone)) return status;

  std::int16_t status = kSuccess;
  if (!along) {
    status = read_status(
        f.layout->seek(key_number, search_of(op), static_cast<const std::uint8_t*>(key), &found),
        op == kGetEqual ? kKeyNotFound : kEndOfFile);
  } else if (c.key_path >= 0) {
    // Along another key, or along this one from no place (the record's key was null).
    status = c.key_path != key_number ? kDifferentKeyNumber : kInvalidPositioning;
  } else if (c.position == 0 || c.deleted) {
    status = kInvalidPositioning;
  } else {
    // After a step: go on from the current record's place in this key.
    RecordRow row;
    std::string from;
    int rc = f.layout->read(c.position, &row);
    if (rc == SQLITE_ROW) rc = f.layout->place_of(key_number, c.position, row, &from);
    status = read_status(rc, kInvalidPositioning);
    if (status == kSuccess) {
      Rows q = f.layout->along(key_number, op == kGetNext, false, from, 0);
      status = q.ok() ? read_status(q.next(&found), kEndOfFile) : std::int16_t{kIoError};
    }
  }
  status = end_read(alone, status);
  if (status != kSuccess) return status;
  return settle();
}

std::int16_t Engine::Impl::step(Cursor& c, int op, void* data, std::uint16_t* length) {
  AttachedFile& f = *c.file;
  Found& found = found_buffer;
  if (op == kStepNext || op == kStepPrevious) {
    if (c.position == 0) return kInvalidPositioning;
    if (std::int16_t status = walk(c, kPhysical, op == kStepNext, &found)) return status;
    std::int16_t status = give_data(data, length, found.data);
    c.make_current(-1, &found.place, found.position, &found.data);
    c.walked = kPhysical;
    c.walked_forward = op == kStepNext;
    return status;
  }
  const bool first = op == kStepFirst;
  if (std::int16_t status = begin_on(c, true)) return status;
  std::int16_t status = kSuccess;
  {
    Rows q = f.layout->along(kPhysical, first, false, kNoPlace, first ? 0 : INT64_MAX);
    status = q.ok() ? read_status(q.next(&found), kEndOfFile) : std::int16_t{kIoError};
  }
  status = end_read(true, status);
  if (status != kSuccess) return status;
  status = give_data(data, length, found.data);
  c.make_current(-1, &found.place, found.position, &found.data);
  return status;
}

std::int16_t Engine::Impl::get_position(Cursor& c, void* data, std::uint16_t* length) {
  if (c.position == 0 || c.deleted) return kInvalidPositioning;
  std::string bytes(4, '\0');
  put32(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(c.position));
  return give_data(data, length, bytes);
}

std::int16_t Engine::Impl::get_direct(Cursor& c, void* data, std::uint16_t* length, void* key,
                                      int key_number, std::uint8_t key_length) {
  AttachedFile& f = *c.file;
  const FileSpec& spec = f.spec();
  if (data == nullptr || *length < 4) return kDataBufferLength;
  if (key_number >= 0 && static_cast<std::size_t>(key_number) >= spec.keys.size()) {
    return kInvalidKeyNumber;
  }
  const Key* k = key_number >= 0 ? &spec.keys[static_cast<std::size_t>(key_number)] : nullptr;
  if (k && key_length < k->length) return kKeyBufferTooShort;
  std::int64_t position = get32(static_cast<const std::uint8_t*>(data));
  // A layout that finds the place by a statement of its own needs a read transaction.
  const bool alone = k == nullptr || f.layout->places_from_rows();
  if (std::int16_t status = begin_on(c, alone)) return status;
  RecordRow row;
  std::string place;
  std::int16_t status = read_status(f.layout->read(position, &row), kInvalidRecordAddress);
  if (status == kSuccess && k) {
    // No place: the record is not in the key's order (its key is null).
    status = read_status(f.layout->place_of(key_number, position, row, &place), kSuccess);
  }
  status = end_read(alone, status);
  if (status != kSuccess) return status;
  if (k) give_key(key, *k, row.data);
  status = give_data(data, length, row.data);
  c.make_current(k ? key_number : -1, &place, position, &row.data);
  return status;
}

std::int16_t Engine::Impl::stat(Cursor& c, void* data, std::uint16_t* length) {
  AttachedFile& f = *c.file;
  if (std::int16_t status = begin_on(c, false)) return status;
  std::uint32_t records = 0;
  std::vector<std::uint32_t> unique(f.spec().keys.size(), 0);
  std::int16_t status = end_work(sqlite_status(f.layout->counts(&records, &unique)));
  if (status != kSuccess) return status;
  std::vector<std::uint8_t> bytes = stat_data(f.spec(), records, unique);
  return give_data(data, length, std::string(bytes.begin(), bytes.end()));
}

}  // namespace recman
