// Pieces shared by the source files of the Btrieve file layer: its private state and
// the small steps that several operations take the same way.
#pragma once

#include <cstdint>

#include "db/btrieve.h"

inline constexpr std::uint16_t kBtvStatLength = 665;
inline constexpr int kBtvMaxKeys = 24;
inline constexpr int kBtvSelectionDepth = 10;

extern std::uint8_t btv_open_key_area[64];
extern std::uint8_t btv_count_key_area[64];
extern std::uint8_t* btv_count_scratch;  // taken on first use of btv_record_count
extern BtvFile* btv_create_scratch;      // taken on first use of btv_create

// The data area of an operation: the caller's, or the current file's own buffer.
std::uint8_t* btv_data_or_own(void* data);

// The key number of a keyed read: a negative one means last_key, any other one is
// stored into last_key.
std::int16_t btv_resolve_key(std::int16_t key_number);

// Copies the key value into the current file's key_buffer, as many bytes as the file's
// key_lengths holds for the key number; a null key or a key number the file does not
// have copies nothing.
void btv_load_key(const void* key, std::int16_t key_number);

// Fills key_lengths from Stat data (kBtvStatLength bytes) and returns the size of the
// key buffer: the longest key + 1. A key's length is the sum of its segments' lengths;
// entries for keys the file does not have are 0.
std::uint16_t btv_size_keys(const std::uint8_t* stat_data, std::int16_t* key_lengths);

// Little-endian access to Stat data and the position area.
inline std::uint16_t btv_word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t btv_dword(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(btv_word(p)) |
         (static_cast<std::uint32_t>(btv_word(p + 2)) << 16);
}
inline void btv_put_dword(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}
