// The Btrieve file layer: the only way to the record manager. It keeps one current file
// and one error policy: each operation absorbs a few statuses as a false result, and any
// other failure ends the program through fatal_error.
#pragma once

#include <cstdint>

struct BtvFile {
  std::uint8_t position[128];     // the record manager's position block
  char* file_name;                // copy of the name given to btv_open
  std::uint16_t record_length;    // size of data_buffer
  std::uint8_t* key_buffer;       // longest key + 1 bytes
  std::uint8_t* data_buffer;      // record_length bytes
  std::int16_t last_key;          // key number of the last keyed operation
  std::int16_t key_lengths[24];   // length of each key, by key number
};

// Layer state.
extern BtvFile* current_file;
extern BtvFile* selection_stack[10];
extern std::int16_t open_mode;
extern std::uint16_t btv_status;
extern std::uint16_t last_data_length;
extern bool btrieve_present;
extern bool btrieve_absent;

BtvFile* btv_open(const char* name, std::uint16_t record_length);
void btv_close(BtvFile* file);
void btv_select(BtvFile* file);
void btv_restore();
std::int16_t btv_set_open_mode(std::int16_t mode);
std::uint16_t btv_data_length();

void btv_get(void* data, const void* key, std::int16_t key_number, std::int16_t operation);
std::int16_t btv_obtain(void* data, const void* key, std::int16_t key_number,
                        std::int16_t operation);
std::int16_t btv_query(const void* key, std::int16_t key_number, std::int16_t operation);
std::int16_t btv_query_np(std::int16_t operation);
std::int16_t btv_obtain_same(void* data, std::int16_t operation);
std::int16_t btv_step(void* data, std::int16_t operation);
void btv_step_absolute(void* data);
std::int32_t btv_position();
void btv_get_absolute(void* data, std::int32_t position, std::int16_t key_number);
std::int16_t btv_try_absolute(void* data, std::int32_t position, std::int16_t key_number);
void btv_update(void* data);
void btv_update_len(void* data, std::uint16_t length);
std::int16_t btv_try_update(void* data);
std::int16_t btv_insert(void* data);
void btv_insert_len(void* data, std::uint16_t length);
void btv_insert_strict(void* data);
void btv_delete();
void btv_create(const char* name, void* specification, std::uint16_t spec_length,
                std::int16_t key_number);
std::int32_t btv_record_count();
void btv_stat(std::uint16_t length);

// Transactions over every open file (Begin, End, Abort Transaction).
void btv_begin();
void btv_end();
void btv_abort();

[[noreturn]] void btv_fail(const char* label);

// The one entry to the record manager; returns the status.
std::uint16_t btv_call(std::int16_t operation, void* data, const void* key,
                       std::int16_t key_number, std::uint16_t data_length);
