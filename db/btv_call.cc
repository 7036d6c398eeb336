// The layer's state, the one call into the record manager, and the error report.
#include "db/btv_call.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "db/btv_layer.h"
#include "fatal/fatal.h"

BtvFile* current_file = nullptr;
BtvFile* selection_stack[10] = {};
std::int16_t open_mode = 0;
std::uint16_t btv_status = 0;
std::uint16_t last_data_length = 0;
bool btrieve_present = false;
bool btrieve_absent = false;

std::uint8_t btv_open_key_area[64];
std::uint8_t btv_count_key_area[64];
std::uint8_t* btv_count_scratch = nullptr;
BtvFile* btv_create_scratch = nullptr;

namespace {

// Stands in for a position block when no file is current (a transaction call after the
// last close); the record manager has never filled it and treats it as no file.
std::uint8_t no_file_position[128];

// Insert and Update report 22 when the length given is short of the fixed record: the
// record manager has then written nothing, so that is a failure, not a short read.
bool is_short_read(std::int16_t operation) {
  return operation != kBtvInsert && operation != kBtvUpdate;
}

}  // namespace

std::uint16_t btv_call(std::int16_t operation, void* data, const void* key, std::int16_t key_number,
                       std::uint16_t data_length) {
  if (!btrieve_present) {
    if (platform::record_manager_present()) {
      btrieve_present = true;
    } else {
      if (btrieve_absent) return 0;
      btrieve_absent = true;
      fatal_error("Run BTRIEVE /P:2048 first, before running this program!");
    }
  }

  std::uint8_t* position = current_file ? current_file->position : no_file_position;
  BtvParams params;
  params.data = data;
  params.data_length = data_length;
  params.position_38 = position + 38;
  params.position = position;
  params.operation = static_cast<std::uint16_t>(operation);
  // The record manager reads the key area of Open and Create and never writes it;
  // other operations get key_buffer, which is writable.
  params.key = const_cast<void*>(key);
  params.key_length = kBtvKeyAreaLength;
  params.key_number = static_cast<std::uint8_t>(key_number);
  params.status = &btv_status;
  params.interface_id = kBtvInterfaceId;
  btv_status = 0;

  platform::record_manager_call(params);

  if (btv_status == kBtvDataBufferShort && is_short_read(operation)) {
    // The area holds the first part of the record; its last byte becomes the end mark.
    // An area shorter than the record (Get Position, Stat) gets the mark at its own end.
    if (data != nullptr && current_file != nullptr) {
      std::uint16_t end = current_file->record_length;
      if (data_length < end) end = data_length;
      if (end > 0) static_cast<std::uint8_t*>(data)[end - 1] = 0;
    }
    btv_status = 0;
  }
  last_data_length = params.data_length;
  return btv_status;
}

std::string btv_failure_text(const char* name) {
  std::string text = "status " + std::to_string(btv_status) + ": " +
                     platform::record_manager_status_text(btv_status) + ": ";
  const std::string path = platform::record_manager_file_path(name);
  text += path.empty() ? "no host path for " + std::string(name) : path;
  const std::string reason = platform::record_manager_reason();
  if (!reason.empty()) text += ": " + reason;
  return text;
}

void btv_explain_failure(const char* name) {
  fatal_explain(btv_failure_text(name).c_str());
}

namespace {
std::string held_explanation;
}  // namespace

std::uint16_t btv_hold_refusal(std::uint16_t status) {
  const char* name = current_file && current_file->file_name ? current_file->file_name : "";
  held_explanation = btv_failure_text(name);
  return status;
}

const char* btv_held_explanation() {
  return held_explanation.c_str();
}

void btv_fail(const char* label) {
  char text[40];
  std::snprintf(text, sizeof text, "%s ERROR %d", label, static_cast<int>(btv_status));
  const char* name = current_file && current_file->file_name ? current_file->file_name : "";
  btv_explain_failure(name);
  fatal_error("BTRIEVE %s ON FILE \"%s\"", text, name);
}

std::uint8_t* btv_data_or_own(void* data) {
  return data ? static_cast<std::uint8_t*>(data) : current_file->data_buffer;
}

std::int16_t btv_resolve_key(std::int16_t key_number) {
  if (key_number < 0) return current_file->last_key;
  current_file->last_key = key_number;
  return key_number;
}

void btv_load_key(const void* key, std::int16_t key_number) {
  if (key == nullptr || key_number < 0 || key_number >= kBtvMaxKeys) return;
  std::int16_t length = current_file->key_lengths[key_number];
  if (length > 0) std::memcpy(current_file->key_buffer, key, static_cast<std::size_t>(length));
}
