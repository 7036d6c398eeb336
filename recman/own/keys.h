// Key values and their order: each key value is encoded into bytes whose plain byte
// order (memcmp, as SQLite compares blobs) is the key's order, so that SQLite's own
// indexes keep every key path sorted.
#pragma once

#include <cstdint>
#include <string>

#include "recman/filespec.h"

namespace recman {

// Length of the sequence number that follows the encoded value in an index entry of a
// key with duplicates: it keeps duplicates in the order they were inserted.
inline constexpr int kSequenceLength = 8;

// The encoded form of a key value (key.length bytes), as a new string or into *out.
std::string encode_key(const FileSpec& spec, const Key& key, const std::uint8_t* value);
void encode_key(const FileSpec& spec, const Key& key, const std::uint8_t* value, std::string* out);

// True when the value is null for a null key and so stays out of the key's index.
bool key_is_null(const Key& key, const std::uint8_t* value);

// The index entry of an encoded value: the value itself, plus the sequence for duplicates.
std::string index_entry(const Key& key, const std::string& encoded, std::int64_t sequence);
// Appends the 8-byte big-endian sequence of a duplicate's entry to its encoded value.
void append_sequence(std::int64_t sequence, std::string* entry);

// A bound above every index entry that begins with this encoded value.
std::string above_entries(const std::string& encoded);

// The value of an autoincrement key from its encoded form, and its raw form.
std::int64_t autoincrement_value(const Key& key, const std::string& encoded);
std::int64_t autoincrement_raw(const Key& key, const std::uint8_t* record);
void set_autoincrement(const Key& key, std::uint8_t* record, std::int64_t value);

}  // namespace recman
