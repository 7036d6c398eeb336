// Keyed reads, steps and reads by position on the current file.
#include <cstring>

#include "db/btv_call.h"
#include "db/btv_layer.h"

namespace {

// Statuses 4 and 9 are ordinary outcomes for btv_obtain and the query calls, which turn them into
// 0; btv_get and btv_held_get do not ask here, so for them a missing record is fatal.
bool absorbed_by_reads(std::uint16_t status) {
  return status == kBtvKeyNotFound || status == kBtvEndOfFile;
}

// A keyed read with the caller's key number rule; returns the status.
std::uint16_t keyed_read(void* area, const void* key, std::int16_t key_number,
                         std::int16_t operation) {
  // The number is resolved first because it selects how many key bytes are copied: with -1 and
  // last_key 2, key_lengths[2] applies. A null key leaves key_buffer as the previous operation
  // left it.
  std::int16_t k = btv_resolve_key(key_number);
  btv_load_key(key, k);
  return btv_call(operation, area, current_file->key_buffer, k, current_file->record_length);
}

// The wanted position goes in through the first four bytes of the same area that receives the
// record, so the area must hold at least four bytes. key_number is stored as given, without the
// negative-means-last_key rule.
std::uint16_t get_direct(void* data, std::int32_t position, std::int16_t key_number) {
  current_file->last_key = key_number;
  std::uint8_t* area = btv_data_or_own(data);
  btv_put_dword(area, static_cast<std::uint32_t>(position));
  return btv_call(kBtvGetDirect, area, current_file->key_buffer, key_number,
                  current_file->record_length);
}

}  // namespace

void btv_get(void* data, const void* key, std::int16_t key_number, std::int16_t operation) {
  if (keyed_read(btv_data_or_own(data), key, key_number, operation) != 0) btv_fail("GET");
}

std::int16_t btv_obtain(void* data, const void* key, std::int16_t key_number,
                        std::int16_t operation) {
  std::uint16_t status = keyed_read(btv_data_or_own(data), key, key_number, operation);
  if (status == 0) return 1;
  if (absorbed_by_reads(status)) return 0;
  btv_fail("OBTAIN");
}

// No data area is passed, so the operation must already be a key-only code; the key value comes
// back in key_buffer.
std::int16_t btv_query(const void* key, std::int16_t key_number, std::int16_t operation) {
  std::uint16_t status = keyed_read(nullptr, key, key_number, operation);
  if (status == 0) return 1;
  if (absorbed_by_reads(status)) return 0;
  btv_fail("QUERY");
}

std::int16_t btv_query_np(std::int16_t operation) {
  // Taking off the bias turns a key-only code into its plain read, 55 into 5, so the whole record
  // lands in the file's own buffer.
  std::uint16_t status =
      btv_call(static_cast<std::int16_t>(operation - kBtvKeyOnlyBias), current_file->data_buffer,
               current_file->key_buffer, current_file->last_key, current_file->record_length);
  if (status == 0) return 1;
  if (absorbed_by_reads(status)) return 0;
  btv_fail("QUERY-NP");
}

// Returns 1 only if a record is found and its key equals the one before the read. The old key
// waits in data_buffer meanwhile, so it survives only when data is the caller's own area.
std::int16_t btv_obtain_same(void* data, std::int16_t operation) {
  std::int16_t k = current_file->last_key;
  std::size_t length = 0;
  if (k >= 0 && k < kBtvMaxKeys && current_file->key_lengths[k] > 0) {
    length = static_cast<std::size_t>(current_file->key_lengths[k]);
  }
  // data_buffer has only record_length bytes: a 24-byte key on a 20-byte record is saved and
  // compared over 20.
  if (length > current_file->record_length) length = current_file->record_length;
  std::memcpy(current_file->data_buffer, current_file->key_buffer, length);
  if (btv_obtain(data, nullptr, -1, operation) == 0) return 0;
  // Compared as zero-terminated texts, but never beyond the key's own bytes: neither
  // the key buffer nor the copy needs to hold a zero byte.
  const char* now = reinterpret_cast<const char*>(current_file->key_buffer);
  const char* before = reinterpret_cast<const char*>(current_file->data_buffer);
  return std::strncmp(now, before, length) == 0 ? 1 : 0;
}

// Only end of file gives 0; key not found is fatal here, unlike in btv_obtain.
std::int16_t btv_step(void* data, std::int16_t operation) {
  std::uint16_t status =
      btv_call(operation, btv_data_or_own(data), nullptr, 0, current_file->record_length);
  if (status == 0) return 1;
  if (status == kBtvEndOfFile) return 0;
  btv_fail("STEP");
}

void btv_step_absolute(void* data) {
  if (btv_call(kBtvStepNext, btv_data_or_own(data), nullptr, 0, current_file->record_length) != 0) {
    btv_fail("STEP-ABSOLUTE");
  }
}

std::int32_t btv_position() {
  std::uint8_t area[4] = {};
  // The four bytes are read low byte first: 01 02 00 00 gives 513, a value btv_get_absolute takes
  // back.
  if (btv_call(kBtvGetPosition, area, nullptr, 0, sizeof area) != 0) btv_fail("ABSOLUTE");
  return static_cast<std::int32_t>(btv_dword(area));
}

void btv_get_absolute(void* data, std::int32_t position, std::int16_t key_number) {
  if (get_direct(data, position, key_number) != 0) btv_fail("GET-ABSOLUTE");
}

// Every failure gives 0, and the reason remains in btv_status.
std::int16_t btv_try_absolute(void* data, std::int32_t position, std::int16_t key_number) {
  return get_direct(data, position, key_number) == 0 ? 1 : 0;
}

std::uint16_t btv_held_get(void* data, const void* key, std::int16_t key_number,
                           std::int16_t operation) {
  std::uint16_t status = keyed_read(btv_data_or_own(data), key, key_number, operation);
  if (status == 0) return 0;
  // The explanation is kept now, since the next call overwrites btv_status.
  if (status == kBtvFileInUse) return btv_hold_refusal(status);
  btv_fail("GET");
}
