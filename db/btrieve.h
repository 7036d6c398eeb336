// The Btrieve file layer: the only way to the record manager. It keeps one current file
// and one error policy: each operation absorbs a few statuses as a false result, and any
// other failure ends the program through fatal_error.
#pragma once

#include <cstdint>

// The get operations callers pass to the keyed reads and steps below.
inline constexpr std::int16_t kBtvGetEqual = 5;
inline constexpr std::int16_t kBtvGetNext = 6;
inline constexpr std::int16_t kBtvGetGreaterOrEqual = 9;
inline constexpr std::int16_t kBtvGetFirst = 12;
inline constexpr std::int16_t kBtvGetLast = 13;
inline constexpr std::int16_t kBtvGetGreater = 8;
inline constexpr std::int16_t kBtvKeyOnly = 50;  // added to a get: the key alone, no record

// The status of a file that another program holds (file in use).
inline constexpr std::uint16_t kBtvFileInUse = 85;

// The open mode that only reads.
inline constexpr std::int16_t kBtvOpenReadOnly = -2;

struct BtvFile {
  std::uint8_t position[128];    // the record manager's position block
  char* file_name;               // copy of the name given to btv_open
  std::uint16_t record_length;   // size of data_buffer
  std::uint8_t* key_buffer;      // longest key + 1 bytes
  std::uint8_t* data_buffer;     // record_length bytes
  std::int16_t last_key;         // key number of the last keyed operation
  std::int16_t key_lengths[24];  // length of each key, by key number
};

// Layer state.
extern BtvFile* current_file;
extern BtvFile* selection_stack[10];
extern std::int16_t open_mode;
extern std::uint16_t btv_status;
extern std::uint16_t last_data_length;
extern bool btrieve_present;
extern bool btrieve_absent;

// In every operation below, a null data pointer stands for the current file's own
// data_buffer, and a key number marked "negative is last" takes last_key when negative
// and is stored into last_key otherwise. Results of 1 or 0: 1 on success, 0 for the
// statuses the operation absorbs; any other status ends the program through btv_fail.

// Opens the file with key number open_mode, sizes its key buffer from its own keys and
// selects it; a file that cannot be opened ends the program ("OPEN").
BtvFile* btv_open(const char* name, std::uint16_t record_length);
// The same, but a file that cannot be opened gives nullptr with btv_status saying why
// (and no file current), for a caller that reports it rather than ends.
BtvFile* btv_try_open(const char* name, std::uint16_t record_length);
// Closes and releases the file and takes it off the selection stack; no file is current
// afterwards. Null does nothing.
void btv_close(BtvFile* file);
// Makes the file current and pushes it on the ten-entry selection stack.
void btv_select(BtvFile* file);
// Pops the selection stack and makes its new first entry current.
void btv_restore();
std::int16_t btv_set_open_mode(std::int16_t mode);
std::uint16_t btv_data_length();  // data length returned by the last call

// Keyed reads with the caller's operation code; key numbers: negative is last. The key
// value, when given, is copied into key_buffer first.
void btv_get(void* data, const void* key, std::int16_t key_number, std::int16_t operation);
std::int16_t btv_obtain(void* data, const void* key, std::int16_t key_number,
                        std::int16_t operation);
std::int16_t btv_query(const void* key, std::int16_t key_number, std::int16_t operation);
// Issues the data read of a key-only code (operation - 50) into the file's own buffer.
std::int16_t btv_query_np(std::int16_t operation);
// Reads on with last_key; 1 only when the key value found equals the one held before.
std::int16_t btv_obtain_same(void* data, std::int16_t operation);
std::int16_t btv_step(void* data, std::int16_t operation);
void btv_step_absolute(void* data);
std::int32_t btv_position();  // Get Position of the current record
// Get Direct; the key number is used and stored into last_key as given.
void btv_get_absolute(void* data, std::int32_t position, std::int16_t key_number);
std::int16_t btv_try_absolute(void* data, std::int32_t position, std::int16_t key_number);
void btv_update(void* data);
void btv_update_len(void* data, std::uint16_t length);
std::int16_t btv_try_update(void* data);
std::int16_t btv_insert(void* data);  // 0 for a duplicate key value
void btv_insert_len(void* data, std::uint16_t length);
void btv_insert_strict(void* data);
void btv_delete();
// Creates a file from a Btrieve file specification; the create scratch record is
// current afterwards. Name and specification are borrowed, not copied.
void btv_create(const char* name, void* specification, std::uint16_t spec_length,
                std::int16_t key_number);
std::int32_t btv_record_count();
// Leaves the Stat data in the file's own data_buffer (at most record_length bytes).
void btv_stat(std::uint16_t length);

// Transactions over every open file (Begin, End, Abort Transaction).
void btv_begin();
void btv_end();
void btv_abort();

// Work on files that another program may hold: the same operations as above, but a file
// in use (85, which a file of the common SQLite layout gives at once rather than keep its
// other users waiting) ends nothing: it is given back, with what explains it kept
// (btv_held_explanation), for a caller that can undo its work and try again or stop. Any
// other failure ends the program as the plain operation does.
std::uint16_t btv_held_get(void* data, const void* key, std::int16_t key_number,
                           std::int16_t operation);                   // 0 or 85
std::uint16_t btv_held_insert_len(void* data, std::uint16_t length);  // 0, 5 or 85
std::uint16_t btv_held_update(void* data);                            // 0 or 85
// End Transaction: 0, or 85 with the transaction rolled back (whether the record manager
// ended it or kept it open for another try).
std::uint16_t btv_held_end();
// "status 85: file in use: PATH: REASON" of the last 85 that one of them gave back.
const char* btv_held_explanation();

// Ends the program with "BTRIEVE <label> ERROR <status> ON FILE "<name>"".
[[noreturn]] void btv_fail(const char* label);

// The one entry to the record manager; returns the status. Status 22 of a read counts
// as success, the area ending in a zero byte. Without the record manager the first call
// ends the program and later ones return 0 at once.
std::uint16_t btv_call(std::int16_t operation, void* data, const void* key, std::int16_t key_number,
                       std::uint16_t data_length);
