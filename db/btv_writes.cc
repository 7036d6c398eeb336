// Inserts, updates and deletes on the current file.
#include "db/btv_call.h"
#include "db/btv_layer.h"

namespace {

// The file's own buffer holds record_length bytes; no longer length goes with it.
std::uint16_t length_for(const void* data, std::uint16_t length) {
  // With record_length 12, a null data pointer and length 30 give 12; a caller's own area keeps
  // its 30, since its size is not known here.
  if (data == nullptr && length > current_file->record_length) {
    return current_file->record_length;
  }
  return length;
}

std::uint16_t update(void* data, std::uint16_t length) {
  // Goes out on the key of the last read, while insert passes key 0 whatever was read before.
  return btv_call(kBtvUpdate, btv_data_or_own(data), current_file->key_buffer,
                  current_file->last_key, length_for(data, length));
}

std::uint16_t insert(void* data, std::uint16_t length) {
  return btv_call(kBtvInsert, btv_data_or_own(data), current_file->key_buffer, 0,
                  length_for(data, length));
}

}  // namespace

void btv_update(void* data) {
  btv_update_len(data, current_file->record_length);
}

void btv_update_len(void* data, std::uint16_t length) {
  if (update(data, length) != 0) btv_fail("UPDATE");
}

std::int16_t btv_try_update(void* data) {
  std::uint16_t status = update(data, current_file->record_length);
  if (status == 0) return 1;
  if (status == kBtvDuplicateKey) return 0;
  // No return follows, so this relies on btv_fail not coming back; the other functions that return
  // a value do the same.
  btv_fail("UPDATE");
}

std::int16_t btv_insert(void* data) {
  std::uint16_t status = insert(data, current_file->record_length);
  if (status == 0) return 1;
  if (status == kBtvDuplicateKey) return 0;
  btv_fail("INSERT");
}

void btv_insert_len(void* data, std::uint16_t length) {
  if (insert(data, length) != 0) btv_fail("INSERT");
}

void btv_insert_strict(void* data) {
  btv_insert_len(data, current_file->record_length);
}

void btv_delete() {
  // Neither data nor key goes along: the record to delete is the one the file is positioned on, so
  // a read must come first.
  if (btv_call(kBtvDelete, nullptr, nullptr, current_file->last_key, current_file->record_length) !=
      0) {
    btv_fail("DELETE");
  }
}

std::uint16_t btv_held_insert_len(void* data, std::uint16_t length) {
  std::uint16_t status = insert(data, length);
  // A duplicate key is handed back as its status, not as the 0 that btv_insert gives, because 0
  // means success here.
  if (status == 0 || status == kBtvDuplicateKey) return status;
  if (status == kBtvFileInUse) return btv_hold_refusal(status);
  btv_fail("INSERT");
}

// A duplicate key ends the program here, unlike in btv_try_update and btv_held_insert_len.
std::uint16_t btv_held_update(void* data) {
  std::uint16_t status = update(data, current_file->record_length);
  if (status == 0) return 0;
  if (status == kBtvFileInUse) return btv_hold_refusal(status);
  btv_fail("UPDATE");
}
