// Reads: the keyed gets with their currency, steps in physical order, positions and Stat.
#include <cstring>

#include "recman/engine_impl.h"
#include "recman/keys.h"
#include "recman/status.h"

namespace recman {
namespace {

// A bound above every index entry of every key (entries are at most 255 + 8 bytes).
const std::string kTop(300, '\xff');

void give_key(void* key, const std::string& value) {
  if (key) std::memcpy(key, value.data(), value.size());
}

}  // namespace

std::int16_t Engine::Impl::get(Cursor& c, int op, bool key_only, void* data, std::uint16_t* length,
                               void* key, int key_number, std::uint8_t key_length) {
  AttachedFile& f = *c.file;
  if (key_number < 0 || static_cast<std::size_t>(key_number) >= f.spec.keys.size()) {
    return kInvalidKeyNumber;
  }
  const Key& k = f.spec.keys[static_cast<std::size_t>(key_number)];
  if (key_length < k.length) return kKeyBufferTooShort;
  // The record placed, its key value and, unless the get is key-only, its bytes given.
  auto place = [&](Found& found) {
    give_key(key, key_value(k, reinterpret_cast<const std::uint8_t*>(found.data.data())));
    std::int16_t status = key_only ? std::int16_t{kSuccess} : give_data(data, length, found.data);
    c.make_current(key_number, std::move(found.entry), found.position, std::move(found.data));
    c.key_only = key_only;
    return status;
  };
  if ((op == kGetNext || op == kGetPrevious) && c.key_path == key_number && !c.entry.empty()) {
    Found found;
    if (std::int16_t status = walk(c, key_number, op == kGetNext, &found)) return status;
    std::int16_t status = place(found);
    c.walked = key_number;
    c.walked_forward = op == kGetNext;
    return status;
  }
  // After a step, Get Next and Get Previous find the record's place first: two statements.
  const bool alone = !((op == kGetNext || op == kGetPrevious) && c.key_path < 0);
  if (std::int16_t status = begin_read(alone)) return status;

  std::int16_t status = kSuccess;
  Sql kind = Sql::kEntryAtLeast;
  std::string bound;
  std::string wanted;  // Get Equal: the encoded value the entry must begin with
  switch (op) {
    case kGetEqual:
    case kGetGreaterOrEqual:
    case kGetGreater:
    case kGetLess:
    case kGetLessOrEqual: {
      std::string encoded = encode_key(f.spec, k, static_cast<const std::uint8_t*>(key));
      if (op == kGetEqual) wanted = encoded;
      if (op == kGetEqual || op == kGetGreaterOrEqual) bound = encoded;
      if (op == kGetGreater) kind = Sql::kEntryAbove, bound = above_entries(encoded);
      if (op == kGetLess) kind = Sql::kEntryBelow, bound = encoded;
      if (op == kGetLessOrEqual) kind = Sql::kEntryBelow, bound = above_entries(encoded);
      break;
    }
    case kGetFirst:
      break;
    case kGetLast:
      kind = Sql::kEntryBelow, bound = kTop;
      break;
    case kGetNext:
    case kGetPrevious: {
      kind = op == kGetNext ? Sql::kEntryAbove : Sql::kEntryBelow;
      if (c.key_path >= 0 && c.key_path != key_number) {
        status = kDifferentKeyNumber;
      } else if (c.key_path >= 0) {
        if (c.entry.empty()) status = kInvalidPositioning;
        bound = c.entry;
      } else if (c.position == 0 || c.deleted) {
        status = kInvalidPositioning;
      } else {
        // After a step: go on from the current record's place in this key.
        RecordRow row;
        int rc = read_row(*this, f, c.position, &row);
        if (rc == SQLITE_ROW) rc = entry_of(*this, f, key_number, c.position, row, &bound);
        if (rc != SQLITE_ROW) {
          status = rc == SQLITE_DONE ? std::int16_t{kInvalidPositioning} : sqlite_status(rc);
        }
      }
      break;
    }
    default:
      status = kInvalidOperation;
      break;
  }

  Found found;
  if (status == kSuccess) {
    Statement q(statement(f, kind, key_number));
    if (!q.ok()) {
      status = kIoError;
    } else {
      q.bind(1, bound);
      int rc = q.step();
      if (rc == SQLITE_ROW) {
        found.entry = q.blob(0);
        found.position = q.integer(1);
        found.data = q.record(2, 3);
        if (!wanted.empty() && found.entry.compare(0, wanted.size(), wanted) != 0) {
          status = kKeyNotFound;
        }
      } else if (rc == SQLITE_DONE) {
        status = op == kGetEqual ? kKeyNotFound : kEndOfFile;
      } else {
        status = sqlite_status(rc);
      }
    }
  }
  status = end_read(alone, status);
  if (status != kSuccess) return status;
  return place(found);
}

std::int16_t Engine::Impl::step(Cursor& c, int op, void* data, std::uint16_t* length) {
  AttachedFile& f = *c.file;
  Sql kind = (op == kStepFirst || op == kStepNext) ? Sql::kRecordAbove : Sql::kRecordBelow;
  std::int64_t from = 0;
  if (op == kStepLast) from = INT64_MAX;
  if (op == kStepNext || op == kStepPrevious) {
    if (c.position == 0) return kInvalidPositioning;
    Found found;
    if (std::int16_t status = walk(c, kPhysical, op == kStepNext, &found)) return status;
    std::int16_t status = give_data(data, length, found.data);
    c.make_current(-1, std::string(), found.position, std::move(found.data));
    c.walked = kPhysical;
    c.walked_forward = op == kStepNext;
    return status;
  }
  if (std::int16_t status = begin_read(true)) return status;
  std::int16_t status = kSuccess;
  std::int64_t position = 0;
  std::string record;
  {
    Statement q(statement(f, kind));
    q.bind(1, from);
    int rc = q.step();
    if (rc == SQLITE_ROW) {
      position = q.integer(0);
      record = q.record(1, 2);
    } else {
      status = rc == SQLITE_DONE ? std::int16_t{kEndOfFile} : sqlite_status(rc);
    }
  }
  status = end_read(true, status);
  if (status != kSuccess) return status;
  status = give_data(data, length, record);
  c.make_current(-1, std::string(), position, std::move(record));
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
  if (data == nullptr || *length < 4) return kDataBufferLength;
  if (key_number >= 0 && static_cast<std::size_t>(key_number) >= f.spec.keys.size()) {
    return kInvalidKeyNumber;
  }
  const Key* k = key_number >= 0 ? &f.spec.keys[static_cast<std::size_t>(key_number)] : nullptr;
  if (k && key_length < k->length) return kKeyBufferTooShort;
  std::int64_t position = get32(static_cast<const std::uint8_t*>(data));
  // Layout 1 finds the entry by a second statement.
  const bool alone = k == nullptr || f.version >= 2;
  if (std::int16_t status = begin_read(alone)) return status;
  std::int16_t status = kSuccess;
  RecordRow row;
  std::string entry;
  int rc = read_row(*this, f, position, &row);
  if (rc != SQLITE_ROW) {
    status = rc == SQLITE_DONE ? std::int16_t{kInvalidRecordAddress} : sqlite_status(rc);
  }
  if (status == kSuccess && k) {
    rc = entry_of(*this, f, key_number, position, row, &entry);  // none: the key is null
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) status = sqlite_status(rc);
  }
  status = end_read(alone, status);
  if (status != kSuccess) return status;
  if (k) give_key(key, key_value(*k, reinterpret_cast<const std::uint8_t*>(row.data.data())));
  status = give_data(data, length, row.data);
  c.make_current(k ? key_number : -1, std::move(entry), position, std::move(row.data));
  return status;
}

std::int16_t Engine::Impl::stat(Cursor& c, void* data, std::uint16_t* length) {
  AttachedFile& f = *c.file;
  if (std::int16_t status = begin_work()) return status;
  std::int16_t status = kSuccess;
  std::uint32_t records = 0;
  std::vector<std::uint32_t> unique(f.spec.keys.size(), 0);
  {
    Statement q(statement(f, Sql::kRecordCount));
    int rc = q.step();
    if (rc == SQLITE_ROW)
      records = static_cast<std::uint32_t>(q.integer(0));
    else
      status = sqlite_status(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
  }
  if (status == kSuccess) {
    Statement q(statement(f, Sql::kUniqueCounts));
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      std::size_t key = static_cast<std::size_t>(q.integer(0));
      if (key < unique.size()) unique[key] = static_cast<std::uint32_t>(q.integer(1));
    }
    if (rc != SQLITE_DONE) status = sqlite_status(rc);
  }
  status = end_work(status);
  if (status != kSuccess) return status;
  std::vector<std::uint8_t> bytes = stat_data(f.spec, records, unique);
  return give_data(data, length, std::string(bytes.begin(), bytes.end()));
}

}  // namespace recman
